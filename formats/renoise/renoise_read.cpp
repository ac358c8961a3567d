// A Renoise instrument or song as a bank: one preset with one layer per
// instrument, one zone per run of equal values in its split map, one sample
// per sample entry. The audio stays inside the archive and is decoded from
// there (FLAC, Ogg Vorbis or WAV) whenever the sample loader asks for it.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <vorbis/vorbisfile.h>

#include "formats/audio/flac_codec.h"
#include "formats/read_losses.h"
#include "formats/renoise/renoise.h"
#include "model/file_names.h"
#include "formats/renoise/zip_archive.h"
#include "model/io/audio_header.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/wave_chunks.h"
#include "platform/reporter.h"


using vrlp::formats::ZipReader;

namespace {

// Documents larger than this are no instruments or songs of ours.
constexpr uint64_t MAX_DOCUMENT = 64ull << 20;
// Sample items are decoded whole in memory; larger ones are refused.
constexpr uint64_t MAX_ITEM = 1ull << 30;
// An Ogg Vorbis item is read whole to learn its length; larger ones are not.
constexpr uint64_t MAX_OGG_ITEM = 256ull << 20;
// How far into a FLAC or WAV item its header is looked for.
constexpr uint64_t MAX_HEADER_BYTES = 16ull << 20;
// Decoded Ogg Vorbis PCM is cut off here.
constexpr size_t MAX_OGG_PCM = 16ull * 10000000;
// What the probe extracts of each sample item first.
constexpr uint64_t PROBE_BYTES = 8192;
// Instruments past this many are not read (a layer's instrument number is 16-bit).
constexpr size_t MAX_INSTRUMENTS = 4096;
// A zone's sample index is 16-bit, 0xFFFF meaning none.
constexpr uint64_t MAX_BANK_SAMPLES = 0xFFFE;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[1200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

bool looped(const std::string& mode) { return mode == "forward" || mode == "reverse" || mode == "pingpong"; }

// ---- Which archive item holds which sample

// The numbers written after "\instrument" and after "\sample" in an item's
// name (separators unified, lower case), as their digit texts.
struct ItemName {
  std::string ext;
  bool sample_data = false;
  std::set<std::string> instruments, samples;
};

ItemName parse_item_name(const std::string& stored) {
  ItemName n;
  std::string s = "\\" + vrlp::ascii_lower(stored);
  std::replace(s.begin(), s.end(), '/', '\\');
  const size_t dot = s.find_last_of('.');
  const size_t sep = s.find_last_of('\\');
  if (dot != std::string::npos && dot > sep) n.ext = s.substr(dot);
  n.sample_data = s.find("\\sampledata") != std::string::npos;
  auto numbers = [&](const char* word, std::set<std::string>& out) {
    const size_t len = std::strlen(word);
    for (size_t p = s.find(word); p != std::string::npos; p = s.find(word, p + 1)) {
      size_t e = p + len;
      while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
      if (e > p + len) out.insert(s.substr(p + len, e - (p + len)));
    }
  };
  numbers("\\instrument", n.instruments);
  numbers("\\sample", n.samples);
  return n;
}

std::string two_digits(int32_t v) { return format("%02i", int(v)); }

// Whether an item belongs to the sample of instrument i, entry k: in a song
// by both numbers, in an instrument file by the sample number under the
// sample folder. Numbers are compared whole ("Sample12" is not "Sample120").
bool item_matches(const ItemName& n, bool song, int32_t instrument, int32_t sample) {
  if (!n.samples.count(two_digits(sample))) return false;
  return song ? n.instruments.count(two_digits(instrument)) != 0 : n.sample_data;
}

// ---- Ogg Vorbis from memory

struct OggMemory {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

size_t ogg_read(void* dst, size_t size, size_t n, void* src) {
  auto* m = static_cast<OggMemory*>(src);
  if (size == 0) return 0;
  const size_t want = std::min(n, (m->size - m->pos) / size);
  std::memcpy(dst, m->data + m->pos, want * size);
  m->pos += want * size;
  return want;
}

int ogg_seek(void* src, ogg_int64_t offset, int whence) {
  auto* m = static_cast<OggMemory*>(src);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->size);
  const int64_t to = base + offset;
  if (to < 0 || uint64_t(to) > m->size) return -1;
  m->pos = size_t(to);
  return 0;
}

long ogg_tell(void* src) { return long(static_cast<OggMemory*>(src)->pos); }

bool ogg_open(OggVorbis_File& vf, OggMemory& m) {
  const ov_callbacks cb = {ogg_read, ogg_seek, nullptr, ogg_tell};
  return ov_open_callbacks(&m, &vf, nullptr, 0, cb) == 0;
}

// ---- WAV items

struct WaveItem {
  bool has_fmt = false, has_data = false;
  uint16_t tag = 0, channels = 0, align = 0, bits = 0;
  uint32_t rate = 0;
  uint64_t data_offset = 0, data_size = 0;
};

// Walks the chunks of a RIFF WAVE item; a LIST chunk is passed over whole.
// item_size bounds the data chunk when only the item's first bytes are here.
WaveItem walk_wave(const vrlp::io::ByteSource& src, uint64_t item_size) {
  WaveItem w;
  vrlp::io::FormHeader form;
  if (!vrlp::io::read_form_header(src, 0, vrlp::io::Endian::Little, form)) return w;
  if (form.id != vrlp::io::fourcc("RIFF") || form.type != vrlp::io::fourcc("WAVE")) return w;
  const vrlp::io::WaveWalk rules{.enter_riff = false, .skip_rmid = false, .enter_lists = false};
  vrlp::io::walk_wave_chunks(src, 12, rules, [&](const vrlp::io::Chunk& c) {
    if (c.id == vrlp::io::fourcc("fmt ") && !w.has_fmt) {
      // A short chunk's missing fields read as 0; the tag stays as stored.
      vrlp::io::WaveFormat f;
      vrlp::io::read_wave_format(src, c, f);
      w.has_fmt = true;
      w.tag = f.stored_tag;
      w.channels = f.channels;
      w.rate = f.rate;
      w.align = f.align;
      w.bits = f.bits;
    } else if (c.id == vrlp::io::fourcc("data") && !w.has_data) {
      w.has_data = true;
      w.data_offset = c.body;
      const uint64_t room = item_size > c.body ? item_size - c.body : 0;
      w.data_size = std::min<uint64_t>(c.declared, room);
    }
  });
  return w;
}

// The bits code raw data of a WAV item is passed on with.
int wave_code(uint16_t tag, uint16_t bits) {
  if (tag == 3 && bits == 32) return BITS_FLOAT32;
  if (tag == 3 && bits == 64) return BITS_FLOAT64;
  return bits;
}

}  // namespace

// ---- The volume envelope

namespace {

// The envelope as our writer draws it, in seconds and as a level 0..1.
struct Ahdsr {
  double attack = 0, hold = 0, decay = 0, sustain = 1, release = 0;
};

// Takes the volume envelope back when it has the writer's shape: from
// (0, 0) up to 1 over the attack (or starting at 1, or at the sustain level,
// when there is none), held at 1 for the hold, down to the sustain level over
// the decay, the sustain on that point, then to 0 over the release; x in
// ticks of 1/40 s, added up. Any other drawing has no place in the model and
// is left out.
bool writer_envelope(const RENOISE::ENVELOPE& e, Ahdsr& out) {
  const RENOISE::ENVELOPE::NODES& n = e.nodes;
  const int count = n.points_read;
  if (!e.active || !e.sustain_active || count < 2 || count > 5 || e.decay != 0.0f) return false;
  if (!e.loop_mode.empty() && e.loop_mode != "off") return false;
  if (n.x[0] != 0.0f || n.y[size_t(count - 1)] != 0.0f) return false;
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(n.x[size_t(i)]) || !(n.y[size_t(i)] >= 0.0f && n.y[size_t(i)] <= 1.0f)) return false;
    if (i && n.x[size_t(i)] < n.x[size_t(i - 1)]) return false;
  }
  // The sustain stands on the point before the release's end.
  const int sustain = count - 2;
  if (std::fabs(double(e.sustain_pos) - double(n.x[size_t(sustain)])) > 1.0) return false;
  auto seconds = [&](int from, int to) { return (double(n.x[size_t(to)]) - double(n.x[size_t(from)])) / 40.0; };
  int base = 0;
  if (sustain >= 1 && n.y[0] == 0.0f) {
    out.attack = seconds(0, 1);
    base = 1;
  }
  switch (sustain - base) {
    case 0:
      break;
    case 1:
      if (n.y[size_t(base)] != 1.0f) return false;
      out.decay = seconds(base, sustain);
      break;
    case 2:
      if (n.y[size_t(base)] != 1.0f || n.y[size_t(base + 1)] != 1.0f) return false;
      out.hold = seconds(base, base + 1);
      out.decay = seconds(base + 1, sustain);
      break;
    default:
      return false;
  }
  out.sustain = n.y[size_t(sustain)];
  out.release = seconds(sustain, count - 1);
  return true;
}

// The envelope's values on a zone, in the model's units: times in
// timecents, the sustain as centibels below full.
void set_envelope(ZONEDATA& z, const Ahdsr& a) {
  auto set = [&](int slot, double v) {
    z.gens[slot] = float(v);
    z.gen_set[slot] = 1;
  };
  auto time = [&](int slot, double s) {
    if (s > 0) set(slot, std::clamp(1200.0 * std::log2(s), -12000.0, 8000.0));
  };
  time(GEN_VOL_ENV_ATTACK, a.attack);
  time(GEN_VOL_ENV_HOLD, a.hold);
  time(GEN_VOL_ENV_DECAY, a.decay);
  time(GEN_VOL_ENV_RELEASE, a.release);
  if (a.sustain < 1.0) set(GEN_VOL_ENV_SUSTAIN, a.sustain > 1e-5 ? -200.0 * std::log10(a.sustain) : 1000.0);
}

// An item of the archive at path as the status lines name it:
// "<path> (SampleData/Sample00 (Tone).flac)".
std::string item_shown(const std::string& path, const std::string& item) { return path + " (" + item + ")"; }

}  // namespace

// ---- Reading the document into the bank

bool RENOISE::read(SF2& bank, const vrlp::io::ByteSource& file, const std::string& path, int32_t language,
                   std::string* error, vrlp::formats::ReadLosses* losses, vrlp::Reporter& report,
                   std::string* said) {
  const bool pl = language == 1;
  auto fail = [&](const std::string& en, const std::string& polish) {
    if (error) *error = pl ? polish : en;
    return false;
  };
  ZipReader zip(file);
  if (!zip.is_open())
    return fail("This file is no readable Renoise archive (ZIP).",
                "Ten plik nie jest czytelnym archiwum Renoise (ZIP).");

  instruments.clear();
  doc_version.clear();
  document.clear();
  is_song = 0;
  file_path = path;
  int doc = zip.find("Instrument.xml");
  if (doc < 0) {
    doc = zip.find("Song.xml");
    is_song = doc >= 0;
  }
  // A damaged directory lists fewer items than it announces: what it does
  // not list is lost, the document itself when it is among them.
  const auto unlisted_in = [&](bool polish) {
    const auto n = (unsigned long long)zip.unlisted(), of = (unsigned long long)zip.announced();
    if (!n) return std::string();
    return polish ? format("uszkodzony katalog archiwum, nie odczytano %llu z %llu pozycji", n, of)
                  : format("the archive's directory is damaged: %llu of its %llu items could not be listed", n, of);
  };
  const std::string unlisted = unlisted_in(pl);
  if (doc < 0 && !unlisted.empty())
    return fail("This Renoise archive holds no readable document: " + unlisted_in(false) + ".",
                "To archiwum Renoise nie zawiera czytelnego dokumentu: " + unlisted_in(true) + ".");
  if (losses && !unlisted.empty()) losses->add(unlisted, uint32_t(std::min<uint64_t>(zip.unlisted(), UINT32_MAX)));
  if (doc >= 0) {
    std::vector<uint8_t> bytes;
    if (!zip.extract(doc, bytes, MAX_DOCUMENT, true))
      return fail(format("The document %s of this archive is damaged or too large.", zip.items()[size_t(doc)].name.c_str()),
                  format("Dokument %s tego archiwum jest uszkodzony lub zbyt duży.", zip.items()[size_t(doc)].name.c_str()));
    document.assign(bytes.begin(), bytes.end());
  }

  if (!document.empty()) parse_xml(document);
  if (instruments.size() > MAX_INSTRUMENTS)
    return fail(format("This Renoise file holds more than %zu instruments.", MAX_INSTRUMENTS),
                format("Ten plik Renoise zawiera więcej niż %zu instrumentów.", MAX_INSTRUMENTS));
  uint64_t S = 0, Z = 0;
  for (INSTRDATA& I : instruments) {
    build_key_zones(I);
    S += I.samples.size();
    for (const KEY_ZONE& k : I.key_zones)
      Z += k.sample >= 0 && size_t(k.sample) < I.samples.size();
  }
  if (S > MAX_BANK_SAMPLES)
    return fail(format("This Renoise file holds %llu samples, more than a bank can hold.", (unsigned long long)S),
                format("Ten plik Renoise zawiera %llu sampli, więcej niż może mieć bank.", (unsigned long long)S));

  const uint32_t n = uint32_t(instruments.size());
  std::vector<PRESETDATA> presets(n + 4);
  std::vector<LAYERDATA> layers(n + 4);
  std::vector<ZONEDATA> zones(size_t(Z) + 4);
  std::vector<SAMPLEDATA> samples(size_t(S) + 4);
  uint32_t f = 0, z = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const INSTRDATA& I = instruments[i];
    PRESETDATA& P = presets[i + 1];
    reflist::append_layer(P.layer_list, i);
    if (I.midi.active) {
      if (I.midi.bank >= 0) P.bank = uint16_t(std::min(I.midi.bank, 65535));
      if (I.midi.program >= 0) P.program = uint16_t(std::min(I.midi.program, 65535));
    }
    P.export_mark = 1;
    if (is_song)
      set_text(P.name, cut(I.name.empty() ? format("P%02X", i) : format("P%02X ", i) + I.name, 256));
    else
      set_text(P.name, cut(I.name.empty() ? std::string("Unnamed") : I.name, 256));

    LAYERDATA& L = layers[i];
    set_text(L.name, I.name.empty() ? format("%02X", i) : I.name);
    L.gens[GEN_KEY_RANGE] = L.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    L.gen_set[GEN_KEY_RANGE] = L.gen_set[GEN_VEL_RANGE] = 1;
    L.gens[GEN_INSTRUMENT] = int16_t(i);
    L.gen_set[GEN_INSTRUMENT] = 1;

    for (size_t k = 0; k < I.samples.size(); ++k) {
      const RSAMPLE& R = I.samples[k];
      SAMPLEDATA& s = samples[f + k];
      const std::string t = trim(R.name);
      std::string name;
      if (is_song) name = t.empty() ? format("P%02X Sample%02i", i, int(k)) : format("P%02X ", i) + t;
      else name = t.empty() ? format("Sample%02i", int(k)) : t;
      name = cut(name, 256);
      set_text(s.name, name);
      set_text(s.output_name, name);
      s.renoise_instrument = int32_t(i);
      s.renoise_sample = int32_t(k);
      s.own_file = 1;
      s.source_path = path;
      s.rate = 44100;
      s.bits = 16;
      s.bytes_per_sample = 2;
      s.channels = 1;
      s.data_offset = 44;
      s.data_bytes = 44;
      s.file_kind = 1;
      s.encoding = 1;
      s.stereo_role = SAMPLE_MONO;
      s.root_key = int16_t(std::clamp(R.base_note, 0, 127));
      // The loop, read as every reader reads one: in order, named; one of
      // no length is left out. (Its frames are known once decoded.)
      vrlp::formats::ReadLosses unnamed;
      const vrlp::formats::ReadLosses::Loop loop =
          (losses ? *losses : unnamed).read_loop(name, R.loop_start, R.loop_end, -1, looped(R.loop_mode));
      s.loop_start = loop.start;
      s.loop_end = loop.end;
      if (loop.loops) s.loop_mode = 1;
      s.renoise_beat_sync = R.beat_sync;
      s.renoise_beat_lines = R.beat_sync_lines;
      set_text(s.renoise_nna, R.new_note_action);
      set_text(s.renoise_interpolation, R.interpolation);
    }

    Ahdsr envelope;
    const bool has_envelope = writer_envelope(I.envelopes[0], envelope);
    for (const KEY_ZONE& K : I.key_zones) {
      // A split value that names no sample entry of its instrument makes no zone.
      if (K.sample < 0 || size_t(K.sample) >= I.samples.size()) continue;
      const RSAMPLE& R = I.samples[size_t(K.sample)];
      ZONEDATA& Zd = zones[z];
      Zd.reset();
      reflist::append_zone(L.zone_list, z);
      ++z;
      const uint32_t absolute = f + uint32_t(K.sample);
      Zd.sample = uint16_t(absolute);
      auto set = [&](int slot, double v) {
        Zd.gens[slot] = float(v);
        Zd.gen_set[slot] = 1;
      };
      set(GEN_KEY_RANGE, K.low + 256 * K.high);
      set(GEN_VEL_RANGE, FULL_RANGE);
      set(GEN_SAMPLE_ID, absolute);
      set(GEN_ROOT_KEY, R.base_note);
      const SAMPLEDATA& S = samples[absolute];
      Zd.loop_start = S.loop_start;
      Zd.loop_end = S.loop_end;
      if (S.loop_mode) set(GEN_SAMPLE_MODES, 1);
      if (R.panning != 0.5f) set(GEN_PAN, double(R.panning) * 1000.0 - 500.0);
      if (R.finetune != 0) {
        set(GEN_FINE_TUNE, R.finetune);
        if (R.finetune < -99 || R.finetune > 99) {
          set(GEN_COARSE_TUNE, R.finetune / 100);
          set(GEN_FINE_TUNE, R.finetune % 100);
        }
      }
      if (R.volume != 1.0f) {
        double db = R.volume >= 1e-7f ? 20.0 * std::log10(double(R.volume)) : -144.0;
        if (db < -144.0) db = -144.0;
        set(GEN_ATTENUATION, db * -25.974026);
      }
      if (has_envelope) set_envelope(Zd, envelope);
    }
    f += uint32_t(I.samples.size());
  }

  read_samples(zip, path, samples, f, language, losses, report, said);

  for (std::string& info : bank.info_texts) info.clear();
  bank.bank_image.clear();
  bank.bank_image_size = 0;
  bank.samples = std::move(samples);
  bank.presets = std::move(presets);
  bank.layers = std::move(layers);
  bank.zones = std::move(zones);
  bank.sample_count = f;
  bank.preset_count = bank.layer_count = n;
  bank.zone_count = z;
  return true;
}

void RENOISE::read_samples(ZipReader& zip, const std::string& path, std::vector<SAMPLEDATA>& samples, uint32_t count,
                           int32_t language, vrlp::formats::ReadLosses* losses, vrlp::Reporter& report,
                           std::string* said) const {
  const bool pl = language == 1;
  const auto say = [pl](const char* en, const char* polish) { return pl ? polish : en; };
  // The first sample with an instrument's and an entry's two-digit numbers,
  // and the first with an entry's number alone.
  std::map<std::pair<std::string, std::string>, uint32_t> by_numbers;
  std::map<std::string, uint32_t> by_entry;
  for (uint32_t s = count; s-- > 0;) {
    const std::string k = two_digits(samples[s].renoise_sample);
    by_numbers[{two_digits(samples[s].renoise_instrument), k}] = s;
    by_entry[k] = s;
  }
  std::vector<uint8_t> found(count, 0);

  for (size_t item = 0; item < zip.items().size(); ++item) {
    const ItemName n = parse_item_name(zip.items()[item].name);
    if (n.samples.empty()) continue;
    // The first sample the item belongs to takes it.
    uint32_t best = UINT32_MAX;
    for (const std::string& k : n.samples) {
      if (is_song) {
        for (const std::string& i : n.instruments) {
          auto it = by_numbers.find({i, k});
          if (it != by_numbers.end()) best = std::min(best, it->second);
        }
      } else if (n.sample_data) {
        auto it = by_entry.find(k);
        if (it != by_entry.end()) best = std::min(best, it->second);
      }
    }
    if (best == UINT32_MAX) continue;
    SAMPLEDATA& s = samples[best];
    const uint64_t item_size = zip.items()[item].size;

    std::vector<uint8_t> head;
    // Whether the item told the sample's audio format; an item that does not
    // leaves the sample without audio.
    bool known = false;
    // Whether the item's data disagrees with what the archive's directory
    // says of it (its size or checksum): the archive's fault, not the audio's.
    bool damaged = false;
    const char* why = say("it is no audio this program reads", "nie jest dźwiękiem, który ten program odczytuje");
    if (n.ext == ".flac") {
      zip.extract(int(item), head, PROBE_BYTES, false);
      // Metadata blocks (padding, pictures) may reach past the first bytes,
      // though not past the first 16 MB.
      FLAC flac;
      flac.stream_name = item_shown(path, zip.items()[item].name);
      flac.language = language;
      bool info = flac.read_info(nullptr, head.data(), head.size(), report, said);
      if (!info && item_size > head.size() && zip.extract(int(item), head, MAX_HEADER_BYTES, false))
        info = flac.read_info(nullptr, head.data(), head.size(), report, said);
      known = info && flac.channels() > 0;
      if (!known) why = say("it holds no FLAC stream information", "nie zawiera informacji o strumieniu FLAC");
      if (known) {
        s.rate = float(flac.rate());
        s.bits = int16_t(flac.bits());
        s.bytes_per_sample = int16_t(flac.block_align());
        s.channels = int16_t(flac.channels());
        s.interleaved = flac.channels() == 2;
        // STREAMINFO tells the length; without it the placeholder stays.
        if (flac.total_samples > 0)
          s.data_bytes = int32_t(std::min<uint64_t>(uint64_t(flac.total_samples) * flac.block_align(), INT32_MAX));
      }
    } else if (n.ext == ".ogg") {
      why = item_size > MAX_OGG_ITEM
                ? say("it is larger than 256 MB", "jest większa niż 256 MB")
                : say("it is no readable Ogg Vorbis stream", "nie jest czytelnym strumieniem Ogg Vorbis");
      if (item_size <= MAX_OGG_ITEM) {
        // Read whole: an item that does not come out whole with its checksum is damaged.
        damaged = !zip.extract(int(item), head, MAX_OGG_ITEM, true);
        OggMemory m{head.data(), head.size()};
        OggVorbis_File vf;
        if (!damaged && ogg_open(vf, m)) {
          if (const vorbis_info* info = ov_info(&vf, -1)) {
            known = info->channels > 0;
            s.channels = int16_t(info->channels);
            s.rate = float(info->rate);
            s.bits = 16;
            s.bytes_per_sample = int16_t(info->channels * 2);
            s.interleaved = info->channels == 2;
            const ogg_int64_t frames = ov_pcm_total(&vf, -1);
            if (frames > 0)
              s.data_bytes = int32_t(std::min<int64_t>(int64_t(frames) * info->channels * 2, INT32_MAX));
          }
          ov_clear(&vf);
        }
      }
    } else if (n.ext == ".wav") {
      zip.extract(int(item), head, PROBE_BYTES, false);
      vrlp::io::MemorySource src(head.data(), head.size());
      WaveItem w = walk_wave(src, item_size);
      if (!w.has_fmt && item_size > head.size() && zip.extract(int(item), head, MAX_HEADER_BYTES, false)) {
        vrlp::io::MemorySource first(head.data(), head.size());
        w = walk_wave(first, item_size);
      }
      known = w.has_fmt && w.has_data;
      if (!known) why = say("it holds no WAV format and data chunks", "nie zawiera fragmentów formatu i danych WAV");
      if (w.has_fmt) {
        s.rate = float(w.rate);
        s.bits = int16_t(w.bits);
        s.channels = int16_t(w.channels);
        s.bytes_per_sample = int16_t(w.align);
        s.interleaved = w.channels == 2;
        s.file_kind = 0;
        s.encoding = int16_t(w.tag);
      }
      if (w.has_data) {
        s.data_offset = int32_t(std::min<uint64_t>(w.data_offset, INT32_MAX));
        s.data_bytes = int32_t(std::min<uint64_t>(w.data_size, INT32_MAX));
      }
    }
    // Only the first bytes of a FLAC or WAV item were read: the item is
    // read through (a stream the loader would decode, whole; otherwise as
    // far as its header is looked for) to see that its data agrees with the
    // directory, which a stream cut open or reaching past the archive's end
    // does not.
    if (n.ext == ".flac" || n.ext == ".wav") damaged = !zip.intact(int(item), known ? MAX_ITEM : MAX_HEADER_BYTES);
    found[best] = 1;
    // Both channels of a stereo item play: the sample is no mono one.
    if (s.interleaved) s.stereo_role = 0;
    if (!known || damaged) {
      // The loader would find nothing to play in it: no audio, told.
      s.data_bytes = 0;
      std::string cause = why;
      if (damaged) {
        s.unreadable_cause = UNREADABLE_ARCHIVE_DAMAGED;
        cause = vrlp::formats::unreadable_cause_text(language, s.unreadable_cause);
      }
      const char* item_name = zip.items()[item].name.c_str();
      if (losses)
        losses->add(pl ? format("sampel '%s': pominięto jego pozycję %s: %s", s.name, item_name, cause.c_str())
                       : format("sample '%s': its item %s is left out: %s", s.name, item_name, cause.c_str()));
    }
  }
  for (uint32_t s = 0; s < count; ++s) {
    if (found[s]) continue;
    if (losses)
      losses->add(pl ? format("sampel '%s': archiwum nie zawiera dla niego pozycji z dźwiękiem", samples[s].name)
                     : format("sample '%s': the archive holds no audio item for it", samples[s].name));
    set_text(samples[s].name, format("P%02X", int(samples[s].renoise_instrument)));
  }
}

// ---- Decoding a sample's item

bool RENOISE::decode_ogg(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm, int& channels, int& rate) {
  pcm.clear();
  if (!data || size == 0) return false;
  OggMemory m{data, size};
  OggVorbis_File vf;
  if (!ogg_open(vf, m)) return false;
  const vorbis_info* info = ov_info(&vf, -1);
  if (!info) {
    ov_clear(&vf);
    return false;
  }
  channels = info->channels;
  rate = int(info->rate);
  char buf[4096];
  int section = 0;
  while (pcm.size() < MAX_OGG_PCM) {
    const long got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
    if (got <= 0) break;
    pcm.insert(pcm.end(), buf, buf + got);
  }
  ov_clear(&vf);
  return true;
}

void RENOISE::load_sample(SampleRequest& request) {
  request.target.clear();
  auto file = vrlp::io::open_source(request.path);
  if (!file) {
    if (request.show_errors && request.open_failed) request.open_failed();
    return;
  }
  load_sample_from(*file, request);
}

void RENOISE::load_sample_from(const vrlp::io::ByteSource& archive, SampleRequest& request) {
  SAMPLEBUFFERS& target = request.target;
  target.clear();
  if (request.index >= request.bank.sample_count || request.index >= request.bank.samples.size()) return;
  const SAMPLEDATA& s = request.bank.samples[request.index];
  // A sample whose item the reader found unreadable has no audio.
  if (s.data_bytes <= 0) return;
  ZipReader zip(archive);
  if (!zip.is_open()) return;
  const bool song = zip.find("Instrument.xml") < 0 && zip.find("Song.xml") >= 0;
  int item = -1;
  ItemName name;
  for (size_t i = 0; i < zip.items().size() && item < 0; ++i) {
    name = parse_item_name(zip.items()[i].name);
    if (item_matches(name, song, s.renoise_instrument, s.renoise_sample)) item = int(i);
  }
  if (item < 0) return;
  std::vector<uint8_t> data;
  if (!zip.extract(item, data, MAX_ITEM, true)) return;

  std::vector<uint8_t> raw;
  uint32_t bytes = 0;
  int code = 0, channels = 0;
  if (name.ext == ".flac") {
    FLAC flac;
    flac.stream_name = item_shown(request.path, zip.items()[size_t(item)].name);
    flac.language = request.options.FLanguage;
    const bool decoded = flac.decode(nullptr, data.data(), data.size(), request.reporter(), request.flac_damage_said);
    // What the stream's header said wrongly, or the audio it could not give,
    // is told by whoever writes the sample out, naming the item; also when
    // none of it could be used.
    target.read_note = flac_read_note(request.options.FLanguage, flac.stream_name, flac);
    if (!decoded) {
      // Nothing of it is used: the stream is told as damaged, not as read in part.
      const std::string damage = flac.problem_text(request.options.FLanguage, flac.stream_name);
      if (!damage.empty()) target.read_note = damage;
      return;
    }
    channels = flac.channels();
    code = flac.bits();
    raw = std::move(flac.decoded);
    flac.decoded.clear();
    bytes = uint32_t(std::min<size_t>({flac.data_size(), raw.size(), size_t(UINT32_MAX - RAW_SLACK)}));
  } else if (name.ext == ".ogg") {
    int rate = 0;
    if (!decode_ogg(data.data(), data.size(), raw, channels, rate)) return;
    code = 16;
    bytes = uint32_t(raw.size());
  } else if (name.ext == ".wav") {
    vrlp::io::MemorySource src(data.data(), data.size());
    const WaveItem w = walk_wave(src, data.size());
    if (!w.has_fmt || !w.has_data || (w.tag != 1 && w.tag != 3)) return;
    channels = w.channels;
    code = wave_code(w.tag, w.bits);
    bytes = uint32_t(std::min<uint64_t>(w.data_size, UINT32_MAX - RAW_SLACK));
    raw.assign(data.begin() + std::ptrdiff_t(w.data_offset), data.begin() + std::ptrdiff_t(w.data_offset + bytes));
  } else {
    return;
  }
  // Only mono and stereo data can be split into the two channel buffers.
  if (bytes == 0 || channels < 1 || channels > 2) return;
  ensure_room(raw, bytes, RAW_SLACK);
  deinterleave_stereo_pcm(request.options, channels == 2, code, raw, bytes, target, request.depth);
}
