// The Solton MS sound file: word and byte codecs, the region record's
// fields, the reader and the sample loader, and the format's registration.
#include "formats/solton/solton.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "formats/builtin.h"
#include "model/io/endian.h"
#include "model/text_printf.h"

namespace vrlp::formats::snd {

uint16_t encode_word(int16_t value) { return uint16_t(((uint16_t(value) ^ 0xFFF0u) >> 4) & 0xFFF); }

int16_t decode_word(uint16_t code) { return int16_t(uint16_t(~((uint32_t(code & 0xFFF) << 4) | 0xF))); }

void put_word(uint8_t* dst, int16_t value) {
  const uint16_t code = encode_word(value);
  dst[0] = uint8_t(code & 0x7F);
  dst[1] = uint8_t((code >> 7) & 0x1F);
}

int16_t get_word(const uint8_t* src) { return decode_word(uint16_t((src[0] & 0x7F) | ((src[1] & 0x1F) << 7))); }

void put_signed(uint8_t* dst, int value) {
  value = std::clamp(value, -128, 127);
  dst[0] = uint8_t(value > 0 ? value : value < 0 ? value + 128 : 0);
  dst[1] = value < 0 ? 1 : 0;
}

int get_signed(uint8_t magnitude, uint8_t sign) { return sign ? int(magnitude) - 128 : int(magnitude); }

int32_t NearestInt(double x) {
  if (!(x == x)) return 0;
  const double a = std::min(std::fabs(x), 2147483647.0);
  const double whole = std::floor(a);
  const int32_t n = int32_t(whole) + (a - whole > 0.5 && whole < 2147483647.0 ? 1 : 0);
  return x < 0 ? -n : n;
}

namespace {
constexpr uint8_t PAN_CODES[16] = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x6E,
                                   0x66, 0x5E, 0x56, 0x4E, 0x46, 0x46, 0x46, 0x46};
constexpr int PAN_LEFT[6] = {-63, -50, -40, -30, -20, -10};
constexpr int PAN_RIGHT[6] = {63, 50, 40, 30, 20, 10};
}  // namespace

uint8_t pan_code(int pan) { return PAN_CODES[NearestInt((pan + 63) * 12 * (1.0 / 126)) & 15]; }

int pan_of_code(uint8_t code) {
  const int left = (code >> 3) & 7, right = code & 7;
  if (left >= 6 && right <= 5) return PAN_LEFT[right];
  if (right >= 6 && left <= 5) return PAN_RIGHT[left];
  return 0;
}

void put_addresses(uint8_t* r, const RecordAddresses& a) {
  r[R_LOOP_START] = uint8_t((a.loop_start >> 8) & 0x7F);
  r[R_LOOP_START + 1] = uint8_t((a.loop_start >> 15) & 0x07);
  r[R_START] = uint8_t((a.start >> 8) & 0x7F);
  r[R_START_END] = uint8_t(((a.start >> 15) & 0x03) | (((a.end >> 8) & 0x1F) << 2));
  r[R_END] = uint8_t(((a.end >> 13) & 0x0F) | 0x10);
}

RecordView::RecordView(const std::vector<uint8_t>& image, uint64_t pos, uint64_t size)
    : image_(image), pos_(pos), size_(std::min<uint64_t>(size, image.size())), shift_(0) {
  shift_ = int(at(12)) - RECORD_BASE;
}

uint8_t RecordView::at(int offset) const {
  const int64_t p = int64_t(pos_) + offset;
  return p >= 0 && uint64_t(p) < size_ ? image_[size_t(p)] : 0;
}

uint8_t RecordView::shifted(int offset) const { return at(offset + shift_); }

RecordAddresses RecordView::addresses() const {
  const uint32_t b23 = shifted(R_LOOP_START), b24 = shifted(R_LOOP_START + 1);
  const uint32_t b27 = shifted(R_START), b28 = shifted(R_START_END), b29 = shifted(R_END);
  const uint32_t bank = ((b24 >> 2) & 1) * BANK2_WORD;
  RecordAddresses a;
  a.loop_start = ((b23 & 0x7F) << 8) | ((b24 & 0x03) << 15);
  a.start = ((b27 & 0x7F) << 8) | ((b28 & 0x03) << 15);
  a.end = (((b28 >> 2) & 0x1F) << 8) | ((b29 & 0x0F) << 13);
  a.loop_start += bank;
  a.start += bank;
  a.end += bank;
  return a;
}

int RecordView::fine() const { return get_signed(shifted(R_FINE), shifted(R_FINE + 1)); }
int RecordView::coarse() const { return get_signed(shifted(R_COARSE), shifted(R_COARSE + 1)); }

std::string RecordView::name() const {
  std::string s;
  for (int k = 1; k <= 7; ++k) {
    const uint8_t c = at(k) & 0x7F;
    if (!c) break;
    s += char(c);
  }
  return s;
}

int root_of_coarse(int coarse) { return std::clamp(53 - coarse, 0, 127); }

float cents_of_fine(int fine) { return float(fine == 127 ? 128 : fine) * 100.0f / 128.0f; }

Envelope read_volume_envelope(const RecordView& r) {
  Envelope e;
  const int b = r.at(R_VOLUME_ENVELOPE);
  const uint8_t type = r.at(b + 4);
  if (type == 0x72) {
    e.type = 'r';
    e.release = int16_t(127 - (r.at(b + 9) & 0x7F));
  } else if (type == 0x7A) {
    e.type = 'z';
    e.initial = r.at(b + 2) & 0x7F;
    e.attack = r.at(b + 5) & 0x7F;
    e.release = r.at(b + 9) & 0x7F;
  } else {
    e.type = 'x';
    e.initial = r.at(b + 3) & 0x7F;
    e.attack = r.at(b + 9) & 0x7F;
    e.decay_level = r.at(b + 7) & 0x7F;
    e.decay = r.at(b + 13) & 0x7F;
    e.sustain = r.at(b + 11) & 0x7F;
  }
  return e;
}

bool read_filter_envelope(const RecordView& r, Envelope& e) {
  const int b = r.at(R_FILTER_ENVELOPE);
  if (b == 0) return false;
  e.type = 'x';
  e.initial = r.at(b + 3) & 0x7F;
  e.attack = r.at(b + 9) & 0x7F;
  e.decay_level = r.at(b + 7) & 0x7F;
  e.decay = r.at(b + 13) & 0x7F;
  e.sustain = r.at(b + 11) & 0x7F;
  return true;
}

}  // namespace vrlp::formats::snd

using namespace vrlp::formats::snd;

namespace {

constexpr uint64_t LARGEST_FILE = 64ull << 20;

std::string text(int32_t language, const char* en, const char* pl) { return language == 1 ? pl : en; }

}  // namespace

bool SOLTON::scan(const std::vector<uint8_t>& image, std::vector<int16_t>& memory, Layout& layout, int32_t language,
                  std::string* error) {
  const uint64_t size = image.size();
  // Only as much memory as the messages fill: a small sound holds little.
  memory.clear();
  layout = Layout{};
  uint64_t pos = 0;
  while (pos < size) {
    if (image[pos] != 0xF0 || pos + HEAD > size) {
      ++pos;
      continue;
    }
    const uint8_t type = image[pos + 6];
    if (type == TYPE_DATA) {
      if (pos + DATA_MESSAGE <= size) {
        const uint32_t block = (image[pos + 7] & 0x7Fu) | ((image[pos + 8] & 0x1Fu) << 7);
        const uint32_t word = block * BLOCK_WORDS;
        // The memory's last block (words 262,080 to 262,143) is as valid as any other.
        if (word + BLOCK_WORDS <= MEMORY_WORDS) {
          if (memory.size() < word + BLOCK_WORDS) memory.resize(word + BLOCK_WORDS, 0);
          for (uint32_t k = 0; k < BLOCK_WORDS; ++k) memory[word + k] = get_word(&image[pos + 9 + 2 * k]);
        }
      }
      pos += DATA_MESSAGE;
      continue;
    }
    if (type == TYPE_PARAMETERS && !layout.has_parameters) {
      layout.has_parameters = true;
      layout.parameters = pos;
    }
    ++pos;
  }
  if (!layout.has_parameters) return true;

  // The region table: 4 bytes per region before the first record.
  const uint64_t p = layout.parameters;
  auto cut = [&](const std::string& what) {
    if (error)
      *error = language == 1 ? "Komunikat parametrów barwy Soltona jest uszkodzony: " + what
                             : "The parameter message of this Solton sound is damaged: " + what;
    return false;
  };
  if (p + HEAD + NAME + 4 > size) return cut(text(language, "its region table is cut short.", "tabela regionów jest ucięta."));
  const int first = int(image[p + 17] & 0x7F) + 128 * int(image[p + 18] & 0x7F);
  const int regions = std::clamp((first - int(NAME)) / 4, 0, FILE_REGIONS);
  if (p + HEAD + NAME + 4 * uint64_t(regions) > size)
    return cut(text(language, "its region table is cut short.", "tabela regionów jest ucięta."));
  for (int i = 0; i < regions; ++i) {
    const uint8_t* t = &image[p + HEAD + NAME + 4 * size_t(i)];
    const uint64_t record = p + HEAD + (t[2] & 0x7Fu) + 128u * (t[3] & 0x7Fu);
    if (record + RECORD > size)
      return cut(vrlp::text_printf(language == 1 ? "rekord regionu %i leży poza plikiem." : "region record %i lies outside the file.",
                                   i + 1));
    layout.records.push_back(record);
    layout.keys.push_back(t[0] & 0x7F);
  }
  layout.regions = regions;
  return true;
}

bool SOLTON::load_solton_snd_file(const vrlp::io::ByteSource& file, std::vector<uint8_t>& image, int32_t language,
                                  std::string* error) {
  const uint64_t size = file.size();
  if (size > LARGEST_FILE) {
    if (error) *error = text(language, "The file is too large for a Solton MS sound.", "Plik jest za duży na barwę Soltona MS.");
    return false;
  }
  image.clear();
  if (file.read_clamped(0, size, image) < size) {
    if (error) *error = text(language, "CAN'T READ SOLTON FILE!", "NIE MOGĘ ODCZYTAĆ PLIKU z SOLTONa !");
    return false;
  }
  return true;
}

bool SOLTON::read(SF2& bank, const vrlp::io::ByteSource& file, int32_t language, std::string* error) {
  std::vector<uint8_t> image;
  return load_solton_snd_file(file, image, language, error) && read_solton_snd(bank, std::move(image), language, error);
}

bool SOLTON::read_solton_snd(SF2& bank, std::vector<uint8_t> image, int32_t language, std::string* error) {
  const uint64_t size = image.size();
  std::vector<int16_t> memory;
  Layout layout;
  loop_names = vrlp::formats::ReadLosses();
  if (!scan(image, memory, layout, language, error)) return false;
  // The parameter message comes last in the file: without it there is no
  // sound to read (a cut file loses it first), and an empty bank would pass
  // for one read whole.
  if (!layout.has_parameters) {
    if (error)
      *error = text(language,
                    "The file holds no parameter message (it may be cut short): there is no sound in it to read.",
                    "Plik nie zawiera komunikatu parametrów (może jest ucięty): nie ma w nim barwy do odczytania.");
    return false;
  }

  // Everything below only builds records; the bank and the module change at the end.
  std::vector<SAMPLEDATA> samples(64);
  std::vector<PRESETDATA> presets(8);
  std::vector<LAYERDATA> layers(8);
  std::vector<ZONEDATA> zones(64);
  uint32_t sample_count = 0;
  const int n = layout.regions;
  if (layout.has_parameters) {
    PRESETDATA& preset = presets[1];
    std::string name;
    for (size_t k = 0; k < NAME; ++k) {
      const uint8_t c = image[layout.parameters + HEAD + k] & 0x7F;
      if (!c) break;
      name += char(c);
    }
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    set_text(preset.name, upper);
    preset.layer_list = reflist::layer_token(0);
    LAYERDATA& layer = layers[0];
    set_text(layer.name, name);
    layer.gens[GEN_INSTRUMENT] = 0;
    layer.gens[GEN_KEY_RANGE] = layer.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    layer.gen_set[GEN_INSTRUMENT] = layer.gen_set[GEN_KEY_RANGE] = layer.gen_set[GEN_VEL_RANGE] = 1;

    struct Region {
      RecordAddresses a;
      int root = 60;
      float cents = 0;
      int volume = 127;
    };
    std::vector<Region> regions(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      reflist::append_zone(layer.zone_list, uint32_t(i));
      const RecordView r(image, layout.records[size_t(i)], size);
      Region& g = regions[size_t(i)];
      g.a = r.addresses();
      if (g.a.end < g.a.start) g.a = RecordAddresses{};
      g.root = root_of_coarse(r.coarse());
      g.cents = cents_of_fine(r.fine()) + float(KEYBOARD_CENTS);
      g.volume = r.shifted(R_VOLUME) & 0x7F;
      // A whole semitone of that goes to the root key, so that the tune stays within one.
      if (g.cents >= 100.0f && g.root > 0) {
        g.root -= 1;
        g.cents -= 100.0f;
      }

      // One sample per distinct piece of memory.
      const int32_t offset = int32_t(g.a.start), bytes = int32_t((g.a.end - g.a.start) * 2);
      bool known = false;
      for (uint32_t s = 0; s < sample_count; ++s)
        if (samples[s].data_offset == offset && samples[s].data_bytes == bytes) known = true;
      if (known) continue;
      SAMPLEDATA& s = samples[sample_count++];
      set_text(s.name, r.name());
      set_text(s.output_name, r.name());
      s.data_offset = offset;
      s.data_bytes = bytes;
      s.rate = 44100.0f;
      s.bits = 16;
      s.bytes_per_sample = 2;
      s.channels = 1;
      s.stereo_role = SAMPLE_MONO;
      // The loop runs from its start to the sample's end, read as every
      // reader reads one: a start outside the audio loops the whole sample,
      // one at its end is a loop of no length, left out; each named.
      const vrlp::formats::ReadLosses::Loop loop = loop_names.read_loop(
          r.name(), int64_t(g.a.loop_start) - int64_t(g.a.start), int64_t(g.a.end - g.a.start), bytes / 2);
      s.loop_mode = loop.loops ? 1 : 0;
      s.loop_start = loop.start;
      s.loop_end = loop.end;
      s.root_key = s.sort_key = int16_t(g.root);
    }

    int low = 0;
    for (int i = 0; i < n; ++i) {
      const Region& g = regions[size_t(i)];
      ZONEDATA& z = zones[size_t(i)];
      z.reset();
      const int high = layout.keys[size_t(i)];
      // Keys out of order in a damaged table still give a valid range.
      low = std::min(low, high);
      for (int slot : {GEN_KEY_RANGE, GEN_VEL_RANGE, GEN_SAMPLE_ID, GEN_SAMPLE_MODES, GEN_ROOT_KEY, GEN_FINE_TUNE})
        z.gen_set[slot] = 1;
      z.gens[GEN_VEL_RANGE] = float(FULL_RANGE);
      z.gens[GEN_SAMPLE_MODES] = 1;
      z.gens[GEN_KEY_RANGE] = float(low + 256 * high);
      z.gens[GEN_ROOT_KEY] = float(g.root);
      z.sample = 0xFFFF;
      z.gens[GEN_SAMPLE_ID] = 255.0f;
      const int32_t offset = int32_t(g.a.start), bytes = int32_t((g.a.end - g.a.start) * 2);
      for (uint32_t s = 0; s < sample_count; ++s) {
        if (samples[s].data_offset != offset || samples[s].data_bytes != bytes) continue;
        z.sample = uint16_t(s);
        z.gens[GEN_SAMPLE_ID] = float(s);
        z.loop_start = samples[s].loop_start;
        z.loop_end = samples[s].loop_end;
        z.gens[GEN_SAMPLE_MODES] = samples[s].loop_mode ? 1.0f : 0.0f;
        samples[s].fine_tune = g.cents;
        break;
      }
      z.gens[GEN_FINE_TUNE] = g.cents;
      // The volume is the level the editor makes of an attenuation: 127 the
      // full level, each step below it 1440 / 127 centibels less.
      if (g.volume < 127) {
        z.gens[GEN_ATTENUATION] = float(SF2::round_int((127 - g.volume) * 1440.0 / 127.0));
        z.gen_set[GEN_ATTENUATION] = 1;
      }
      low = std::min(high + 1, 127);
    }
  }

  for (std::string& info : bank.info_texts) info.clear();
  bank.samples = std::move(samples);
  bank.presets = std::move(presets);
  bank.layers = std::move(layers);
  bank.zones = std::move(zones);
  bank.sample_count = sample_count;
  bank.preset_count = layout.has_parameters ? 1 : 0;
  bank.layer_count = layout.has_parameters ? 1 : 0;
  bank.zone_count = uint32_t(n);
  bank.bank_image_size = int32_t(size);
  image.resize(size_t(size) + 16, 0);
  bank.bank_image = std::move(image);

  FSoltonMemory = std::move(memory);
  FSoltonHasParams = layout.has_parameters;
  FSoltonParamPos = uint32_t(layout.parameters);
  FSoltonRegionCount = uint16_t(n);
  std::fill(std::begin(FSoltonRecordPos), std::end(FSoltonRecordPos), 0u);
  for (int i = 0; i < n; ++i) FSoltonRecordPos[i] = uint32_t(layout.records[size_t(i)]);
  bank.reader_data.set(std::make_shared<const SOLTON>(*this));
  return true;
}

void SOLTON::load_sample(SampleRequest& request) const {
  SAMPLEBUFFERS& target = request.target;
  target.clear();
  if (request.index >= request.bank.sample_count || request.index >= request.bank.samples.size()) return;
  const SAMPLEDATA& s = request.bank.samples[request.index];
  // The data offset is a word address in the memory; the byte count covers
  // two bytes a word. Words past those the sound filled are silent.
  const uint64_t first = uint64_t(std::max(s.data_offset, 0));
  const uint64_t words =
      first < MEMORY_WORDS ? std::min<uint64_t>(uint64_t(std::max(s.data_bytes, 0)) / 2, MEMORY_WORDS - first) : 0;
  std::vector<uint8_t> raw(size_t(words) * 2);
  const uint64_t filled = first < FSoltonMemory.size() ? std::min<uint64_t>(words, FSoltonMemory.size() - first) : 0;
  for (uint64_t k = 0; k < filled; ++k) vrlp::io::put_u16le(&raw[size_t(2 * k)], uint16_t(FSoltonMemory[first + k]));
  const uint32_t bytes = uint32_t(raw.size());
  // A zero word follows the audio.
  ensure_room(raw, bytes, RAW_SLACK);
  deinterleave_stereo_pcm(request.options, 0, 16, raw, bytes, target, request.depth);
}

namespace vrlp::formats {

ReadResult read_solton(const ReadInputs& in) {
  ReadResult r;
  if (!in.file) return r;
  std::string error;
  SOLTON module;
  if (!module.read(in.bank, *in.file, in.options.FLanguage, &error)) {
    r.error = error;
    return r;
  }
  module.loop_names.hand_on(r.extras);
  r.ok = true;
  r.label = "Solton MS";
  r.set_label4 = true;  // no version text
  return r;
}

void register_solton_formats() {
  FormatDescriptor f;
  f.code = SOURCE_SOLTON;
  f.name = "Solton MS";
  f.tag = ".snd";
  f.extensions = {{".snd", 57}};
  f.in_all_formats = false;  // ".snd" is also the MPC samples' extension
  f.filter = {"Menu_SOLTON", "Solton &MS   (*.snd)", 30, "solton", 104, 150};
  f.captions.label3 = {72};
  f.captions.static3 = {80};
  f.captions.static4 = {75};
  f.captions.bank = "Banks";
  f.captions.presets = "Programs";
  f.captions.samples = "Samples";
  f.accepts = [](const uint8_t* h) {
    return h[0] == 0xF0 && h[1] == 0 && h[2] == 0x20 && h[3] == 0 && h[4] == 0 && h[5] == 0 &&
           (h[6] == TYPE_PARAMETERS || h[6] == TYPE_DATA);
  };
  f.refusal = Refusal::ClearBank;
  f.refusal_slot = 173;
  f.label = "Solton MS";
  f.fills_sample_list = true;
  f.read = read_solton;
  f.sample_data.load = [](SampleRequest& request) {
    if (const SOLTON* module = SOLTON::of(request.bank))
      module->load_sample(request);
    else
      request.target.clear();
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
