// The Solton MS sound writer: the samples of the editor's regions are split
// over the two banks, their loops fitted to whole 256-word pages (unrolled
// and resampled where needed), placed in the sample memory and sent as data
// messages, followed by the parameter message of the regions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/solton/editor.h"
#include "formats/write_failure.h"
#include "model/io/byte_sink.h"
#include "model/io/endian.h"
#include "model/text_printf.h"

namespace vrlp::formats::snd {

namespace {

// The first word past bank 1's usable pages, and past bank 2's: an end
// address holds page bits 8..16 only, so a sample must end on or before the
// last page of its bank.
constexpr uint32_t BANK1_END = 0x1FF00;
constexpr uint32_t BANK2_END = BANK2_WORD + 0x1FF00;
constexpr uint32_t FILLER_WORDS = 2048;
constexpr int16_t FILLER_VALUE = 0x3FF0;
constexpr uint8_t HEADER[6] = {0xF0, 0x00, 0x20, 0x00, 0x00, 0x00};

std::vector<int> tokens(const std::string& list) {
  std::vector<int> out;
  for (size_t p = 0; p + 5 <= list.size(); p += 5) out.push_back(reflist::layer_at(list, int(p / 5)));
  return out;
}

// The cubic value between the words around position x (0 outside the words).
int16_t cubic(const std::vector<int16_t>& w, double x) {
  const int64_t i = int64_t(x);
  const double t = x - double(i);
  auto at = [&](int64_t k) { return k >= 0 && k < int64_t(w.size()) ? double(w[size_t(k)]) : 0.0; };
  const double y0 = at(i - 1), y1 = at(i), y2 = at(i + 1), y3 = at(i + 2);
  const double v = y1 + t * ((6 * y2 - y3 - 3 * y1 - 2 * y0) / 6) + t * t * ((y0 + y2 - 2 * y1) / 2) +
                   t * t * t * ((3 * y1 + y3 - y0 - 3 * y2) / 6);
  return int16_t(std::clamp(v, -32768.0, 32767.0));
}

int16_t masked(int32_t v) { return int16_t(uint16_t(v) & 0xFFF0); }

// One sample brought to the keyboard's pages: its words up to the loop end.
struct Fitted {
  std::vector<int16_t> words;
  uint32_t loop_start = 0, loop_end = 0;
  int32_t rate = 44100;
};

Fitted filler() {
  Fitted f;
  f.words.assign(FILLER_WORDS, FILLER_VALUE);
  f.loop_start = 256;
  f.loop_end = 512;
  return f;
}

Fitted fit_sample(const std::vector<int16_t>& input, const SampleValues& v) {
  const int64_t frames = int64_t(input.size());
  if (frames == 0) return filler();
  Fitted out;
  out.rate = v.rate;
  if (v.loop_mode == 0) {
    // The sample ends in a silent loop of one page.
    const int64_t P = (frames + PAGE - 1) / PAGE * PAGE;
    out.words.assign(size_t(P + PAGE), 0);
    for (int64_t k = 0; k < frames; ++k) out.words[size_t(k)] = masked(input[size_t(k)]);
    out.loop_start = uint32_t(P);
    out.loop_end = uint32_t(P + PAGE);
    return out;
  }
  if (!(v.loop_end > v.loop_start && v.loop_start >= 0 && v.loop_end <= frames)) return filler();

  const int32_t L = v.loop_end - v.loop_start;
  const LoopFit fit = fit_loop(L);
  int64_t ls = v.loop_start, le = v.loop_end;
  std::vector<int16_t> unrolled;
  const std::vector<int16_t>* src = &input;
  if (fit.D / L > 1) {
    unrolled.reserve(size_t(frames - L + fit.D));
    unrolled.insert(unrolled.end(), input.begin(), input.begin() + ls);
    for (int32_t c = 0; c < fit.D / L; ++c) unrolled.insert(unrolled.end(), input.begin() + ls, input.begin() + le);
    unrolled.insert(unrolled.end(), input.begin() + le, input.end());
    le = ls + fit.D;
    src = &unrolled;
  }
  const double F = double(fit.T) / double(fit.D);
  const int64_t new_ls = NearestInt(double(ls) * F), new_le = NearestInt(double(le) * F);
  const int64_t lead = new_ls % PAGE ? PAGE - new_ls % PAGE : 0;
  // Only the words up to the loop end reach the file.
  out.words.assign(size_t(lead + new_le), 0);
  for (int64_t j = 0; j < new_le; ++j) {
    const int16_t w = fit.T == fit.D ? (j < int64_t(src->size()) ? (*src)[size_t(j)] : int16_t(0))
                                     : cubic(*src, double(j) / F);
    out.words[size_t(lead + j)] = masked(w);
  }
  out.loop_start = uint32_t(new_ls + lead);
  out.loop_end = uint32_t(new_le + lead);
  out.rate = NearestInt(double(v.rate) * F);
  return out;
}

}  // namespace

void SoltonStep2::ChooseBankSplit(const SF2& bank, const ResampleSaved* resampled) {
  FBank1Mask = 0;
  std::vector<int32_t> sizes;
  for (int n : tokens(FSampleList)) {
    const uint16_t s = uint16_t(n < 0 ? 0xFFFF : n);
    int32_t size = SoltonSampleSize(bank, s, resampled);
    if (sample_values(bank, s, resampled).interleaved) size /= 2;
    sizes.push_back(size);
  }
  const BankSplit split = best_split(sizes);
  if (split.found) FBank1Mask = split.mask;
}

void SoltonStep2::FreeSampleSlots() {
  for (SOLTON_SAMPLE_SLOT& s : FSlots) s = SOLTON_SAMPLE_SLOT{};
}

bool SoltonStep2::BuildSoundImage(const SoltonWriteInputs& in, std::string* error) {
  FreeSampleSlots();
  const std::vector<int> list = tokens(FSampleList);
  uint32_t next = 0;  // word address of the next free page
  for (size_t k = 0; k < list.size() && k < size_t(REGIONS); ++k) {
    const uint16_t n = uint16_t(list[k] < 0 ? 0xFFFF : list[k]);
    std::vector<int16_t> input;
    if (n < in.bank.sample_count) {
      SAMPLEBUFFERS buffers;
      if (in.samples.fetch(n, 1, 16, buffers)) {
        const size_t frames = std::min<size_t>(buffers.left_bytes, buffers.left.size()) / 2;
        input.resize(frames);
        for (size_t f = 0; f < frames; ++f) input[f] = io::get_i16le(&buffers.left[2 * f]);
      }
    }
    Fitted fitted = fit_sample(input, sample_values(in.bank, n, in.resampled));

    // A sample that would run past bank 1's last page starts bank 2.
    const uint32_t length = fitted.loop_end;
    uint32_t start = next;
    if (start < BANK2_WORD && uint64_t(start) + length > BANK1_END) start = BANK2_WORD;
    if (uint64_t(start) + length > BANK2_END) {
      FreeSampleSlots();
      const std::string name = n < in.bank.sample_count ? get_text(in.bank.samples[n].name) : std::string();
      if (error)
        *error = in.language == 1
                     ? text_printf("Sampel '%s' nie mieści się w pamięci klawiatury (2 × 255 KB). Wyłącz niektóre "
                                   "sample lub zawęź zakres klawiatury.",
                                   name.c_str())
                     : text_printf("The sample '%s' does not fit into the keyboard's sample memory (2 x 255 KB). "
                                   "Switch off some samples or narrow the key range.",
                                   name.c_str());
      return false;
    }
    SOLTON_SAMPLE_SLOT& slot = FSlots[k];
    slot.sample = n;
    fitted.words.resize(length, 0);
    slot.words = std::move(fitted.words);
    slot.offset = start * 2;
    slot.loop_start = fitted.loop_start;
    slot.loop_end = fitted.loop_end;
    slot.rate = fitted.rate;
    // A SoundFont's pitch correction (and a DLS wave's own tuning) is the
    // sample's alone: the zones' tunes the regions took leave it out.
    if (n < in.bank.sample_count && sample_tune_is_separate(in.source_format))
      slot.correction = NearestInt(double(in.bank.samples[n].fine_tune));
    next = start + length;
  }
  return true;
}

void SoltonStep2::RatesToCents() {
  for (SOLTON_SAMPLE_SLOT& s : FSlots)
    s.cents = s.rate > 0 ? NearestInt(1200.0 * std::log(s.rate / 44100.0) / std::log(2.0)) : 0;
}

int SoltonStep2::slot_of(int32_t sample) const {
  if (sample < 0) return -1;
  const std::string token = reflist::layer_token(uint32_t(sample));
  for (size_t p = 0; p + 5 <= FSampleList.size(); p += 5)
    if (FSampleList.compare(p, 5, token) == 0) return int(p / 5);
  return -1;
}

std::vector<uint8_t> SoltonStep2::DataMessages() const {
  std::vector<uint8_t> out;
  const size_t count = std::min<size_t>(FSampleList.size() / 5, REGIONS);
  for (size_t k = 0; k < count; ++k) {
    const SOLTON_SAMPLE_SLOT& s = FSlots[k];
    uint32_t block = s.offset / 128;
    for (uint32_t w = 0; w < s.loop_end; w += BLOCK_WORDS, ++block) {
      const size_t at = out.size();
      out.resize(at + DATA_MESSAGE, 0);
      uint8_t* m = &out[at];
      std::memcpy(m, HEADER, sizeof HEADER);
      m[6] = TYPE_DATA;
      m[7] = uint8_t(block & 0x7F);
      m[8] = uint8_t((block >> 7) & 0x7F);
      for (uint32_t j = 0; j < BLOCK_WORDS; ++j)
        put_word(m + 9 + 2 * j, w + j < s.words.size() ? s.words[w + j] : int16_t(0));
      m[DATA_MESSAGE - 1] = 0xF7;
    }
  }
  return out;
}

std::vector<uint8_t> SoltonStep2::ParameterMessage(int32_t source_format) const {
  const int n = std::clamp(FRegionCount, 0, REGIONS);
  std::vector<uint8_t> m(HEAD + NAME + 120 * size_t(n) + 1, 0);
  std::memcpy(m.data(), HEADER, sizeof HEADER);
  m[6] = TYPE_PARAMETERS;
  for (size_t k = 0; k < NAME && k < FSoundName.size(); ++k) m[HEAD + k] = uint8_t(FSoundName[k]) & 0x7F;
  for (int k = 0; k < n; ++k) {
    const SOLTON_REGION& g = FRegions[k];
    const uint32_t offset = uint32_t(NAME + 4 * n + RECORD * k);
    uint8_t* t = &m[HEAD + NAME + 4 * size_t(k)];
    t[0] = uint8_t(g.high & 0x7F);
    t[1] = 0x7F;
    t[2] = uint8_t(offset & 0x7F);
    t[3] = uint8_t((offset >> 7) & 0x7F);

    uint8_t* r = &m[HEAD + offset];
    r[0] = 0x10;
    for (int c = 0; c < 7 && g.name[c]; ++c) r[1 + c] = uint8_t(g.name[c]) & 0x7F;
    if (k == n - 1) {
      r[9] = 1;
      r[10] = 0x74;
    }
    r[12] = RECORD_BASE;
    r[16] = 0x52;
    r[18] = 0x65;
    r[22] = 0x18;
    r[26] = 0x18;
    r[30] = 0x08;

    const int slot = slot_of(g.sample);
    const SOLTON_SAMPLE_SLOT& s = FSlots[slot < 0 ? 0 : slot];
    const uint32_t S = s.offset / 2;
    put_addresses(r, RecordAddresses{S, S + s.loop_start, S + s.loop_end});

    // The coarse value carries whole semitones of the tuning; the rest is in 1/128 semitone.
    int B = 53 - g.root + g.transpose;
    int F = s.cents + s.correction + g.tune - (source_format != SOURCE_SOLTON ? KEYBOARD_CENTS : 0);
    B += F / 100;
    F -= 100 * (F / 100);
    F = NearestInt(F * 128 * 0.01);
    put_signed(r + R_COARSE, B);
    put_signed(r + R_FINE, F);

    r[R_MODULATION] = uint8_t(g.modulation & 0x7F);
    r[42] = 0x38, r[43] = 0x51;
    r[R_VOLUME] = uint8_t(g.volume & 0x7F);
    r[50] = 0x38, r[51] = 0x15, r[52] = 0x7F;
    r[57] = 0x28, r[58] = 0x50, r[59] = 0x7F;
    r[65] = 0x38, r[66] = 0x16, r[67] = 0x7F, r[68] = 0x40;
    r[R_VELOCITY] = uint8_t(g.velocity & 0x7F);
    r[73] = 0x20;
    r[R_PAN] = pan_code(g.pan);
    r[75] = 0x6F;
    r[77] = 0x7F;
    r[80] = 0x19, r[81] = 0x14;

    const int16_t* ve = g.volume_envelope;
    uint8_t* v = r + 82;
    auto b7 = [](int x) { return uint8_t(x & 0x7F); };
    if (g.type == 'r') {
      v[2] = 0x7F, v[3] = 0x7F, v[4] = 0x72, v[5] = 0x7F, v[6] = 0x01, v[7] = 0, v[8] = 0x7F, v[9] = b7(ve[5]);
    } else if (g.type == 'z') {
      v[2] = b7(ve[0]), v[3] = b7(ve[0]), v[4] = 0x7A, v[5] = b7(ve[1]), v[6] = 0x03, v[7] = 0, v[8] = 0;
      v[9] = b7(ve[5]);
    } else {
      v[2] = b7(ve[0]), v[3] = b7(ve[0]), v[4] = 0x78, v[5] = 0x7F, v[6] = 0x03, v[7] = b7(ve[2]), v[8] = 0;
      v[9] = b7(ve[1]), v[11] = b7(ve[4]), v[12] = 0x5A, v[13] = b7(ve[3]);
    }
    r[98] = 0x43, r[99] = 0x63, r[100] = 0x01;
    const int16_t* fe = g.filter_envelope;
    uint8_t* f = r + 101;
    f[2] = b7(fe[0]), f[3] = b7(fe[0]), f[4] = 0x78, f[5] = 0x7F, f[6] = 0x03, f[7] = b7(fe[2]);
    f[9] = b7(fe[1]), f[11] = b7(fe[4]), f[12] = 0x5B, f[13] = b7(fe[3]);
  }
  m.back() = 0xF7;
  return m;
}

SoltonWriteResult SoltonStep2::WriteSndFile(const SoltonWriteInputs& in) {
  SoltonWriteResult result;
  if (FSampleList.empty()) {
    result.ok = true;
    return result;
  }
  ChooseBankSplit(in.bank, in.resampled);
  if (FBank1Mask) {
    // Bank 1's samples first, then the others, each in list order.
    const std::vector<int> list = tokens(FSampleList);
    std::string first, rest;
    for (size_t k = 0; k < list.size(); ++k)
      ((FBank1Mask >> k) & 1 ? first : rest) += FSampleList.substr(5 * k, 5);
    FSampleList = first + rest;
  }
  if (!BuildSoundImage(in, &result.error)) return result;
  RatesToCents();
  const std::vector<uint8_t> data = DataMessages();
  const std::vector<uint8_t> parameters = ParameterMessage(in.source_format);
  FreeSampleSlots();

  int code = 0;
  std::unique_ptr<io::FileSink> sink =
      io::FileSink::create(in.path, &code, in.replace_existing ? io::Existing::Replace : io::Existing::Keep);
  if (!sink) {
    result.error = cant_write_text(in.language, in.path, io::failure_reason(code, in.language));
    result.system_error = code;
    return result;
  }
  sink->raw(data.data(), data.size());
  sink->raw(parameters.data(), parameters.size());
  if (!sink->commit(&code)) {
    result.error = std::string(editor_text(33, in.language)) + "\n" + io::failure_reason(code, in.language);
    result.system_error = code;
    return result;
  }
  result.ok = result.written = true;
  result.size = int64_t(data.size() + parameters.size());
  result.losses = LossLines(in.language);
  return result;
}

}  // namespace vrlp::formats::snd
