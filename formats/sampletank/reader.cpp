/*
 * Reads a SampleTank instrument from companion files whose paths differ in the last character, and
 * fetches its audio on request. read loads the instrument file and hands it to read_instrument,
 * which has parse check the tables before it replaces the bank with samples, one preset, up to two
 * layers, and zones per group, key range, split and element. Articulation records are then reduced
 * to Working values, using the controller positions from the header, and laid over the zones that
 * name them. No audio is decoded on that path; load_sample later uses the offsets and sizes it
 * left in the samples.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "formats/read_losses.h"
#include "formats/sampletank/sampletank.h"
#include "model/file_names.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "model/sample_loader.h"
#include "model/text_printf.h"

using vrlp::formats::ReadInputs;
using vrlp::formats::ReadResult;
using vrlp::text_printf;

namespace {

const char* pick(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

// The companion file of a SampleTank path: its last character replaced.
std::string companion(const std::string& path, char last) {
  if (path.empty()) return path;
  std::string p = path;
  p.back() = last;
  return p;
}

// What the three files hold, checked against the bytes present before the
// bank is touched.
struct Parsed {
  SAMPLETANK::Header header;
  std::vector<uint8_t> sti;
  SAMPLETANK::InstrumentHead head;
  std::vector<SAMPLETANK::GroupRecord> groups;
  std::vector<SAMPLETANK::Articulation> articulations;
  std::vector<SAMPLETANK::SampleEntry> entries;  // empty when the wave data is missing
};

// Stops at the first failed check with error filled. The order of the checks matters, because each
// read relies on earlier ones having proved that its bytes exist.
bool parse(const ReadInputs& in, Parsed& f, bool wave_present, std::string& error) {
  const FormOptions& o = in.options;
  std::vector<uint8_t> header(SAMPLETANK::HEADER_SIZE, 0);
  if (in.file) in.file->read_at(0, header.data(), header.size());
  f.header = SAMPLETANK::Header::decode(header.data());

  const std::vector<uint8_t>& b = f.sti;
  if (b.size() < 6 || std::memcmp(b.data(), "I1TS", 4) != 0) {
    error = pick(o, "UNKNOWN SAMPLETANK FILE (*.sti) !", "NIEZNANY PLIK (*.sti) SAMPLETANK !");
    return false;
  }
  // The low byte comes first: bytes 00 01 read as 0x100, version 1.0. b[5] is the major number, so
  // a value above 1 gets its own message.
  const uint16_t version = vrlp::io::get_u16le(b.data() + 4);
  if (version != 0x100 && version != 0x101) {
    error = b[5] > 1 ? "SampleTank 2.0 - NOT SUPPORTED"
                     : pick(o, "UNKNOWN SAMPLETANK FILE (*.sti) !", "NIEZNANY PLIK (*.sti) SAMPLETANK !");
    return false;
  }
  const std::string name = vrlp::file_name_part(companion(in.path, 'i'));
  if (b.size() < SAMPLETANK::INSTRUMENT_HEAD) {
    error = text_printf("The instrument file %s is damaged: it ends inside its %u-byte header.", name.c_str(),
                        SAMPLETANK::INSTRUMENT_HEAD);
    return false;
  }
  f.head = SAMPLETANK::InstrumentHead::decode(b.data());
  const uint64_t size = b.size();
  const uint64_t body = size - SAMPLETANK::INSTRUMENT_HEAD;
  const uint32_t G = f.head.groups, S = f.head.samples, A = f.head.articulations;
  // The counts come from the file, so products are formed in 64 bits; in 32 bits a huge count
  // could wrap round to a small size and pass.
  if (uint64_t(G) * SAMPLETANK::GROUP_SIZE > body) {
    error = text_printf("The instrument file %s is damaged: its %u groups run past its end.", name.c_str(), G);
    return false;
  }
  const uint64_t groups_end = SAMPLETANK::INSTRUMENT_HEAD + uint64_t(G) * SAMPLETANK::GROUP_SIZE;
  if (uint64_t(S) * SAMPLETANK::ENTRY_SIZE > size - groups_end) {
    error = text_printf("The instrument file %s is damaged: its %u sample entries do not fit in it.", name.c_str(), S);
    return false;
  }
  if (S > SAMPLETANK::MAX_SAMPLES) {
    error = text_printf("The instrument file %s names %u samples; at most %u can be read.", name.c_str(), S,
                        SAMPLETANK::MAX_SAMPLES);
    return false;
  }
  // The sample entries close the file, on a 4-byte boundary.
  const uint64_t entries_at = (size - uint64_t(S) * SAMPLETANK::ENTRY_SIZE) & ~uint64_t(3);
  if (entries_at < groups_end) {
    error = text_printf("The instrument file %s is damaged: its sample entries overlap its groups.", name.c_str());
    return false;
  }
  for (uint32_t g = 0; g < G; ++g)
    f.groups.push_back(SAMPLETANK::GroupRecord::decode(b.data() + SAMPLETANK::INSTRUMENT_HEAD + size_t(g) * 256));

  // Articulation records lie one after another between the groups and the entries.
  uint64_t pos = groups_end;
  for (uint32_t a = 0; a < A; ++a) {
    // Room is counted in words. pos never passes entries_at, because each record is measured
    // against room before pos moves on, so the subtraction cannot wrap.
    const uint64_t room = (entries_at - pos) / 4;
    if (room < SAMPLETANK::ARTICULATION_WORDS) {
      error = text_printf("The instrument file %s is damaged: articulation record %u runs into its sample entries.",
                          name.c_str(), a + 1);
      return false;
    }
    // Word 31 holds the number of modulation entries, and it can be read because the fixed words
    // are known to fit. The limit comes from dividing the room, so the count is tested before it
    // is used in a size.
    const int32_t n = vrlp::io::get_i32le(b.data() + pos + 4 * 31);
    if (n < 0 || uint64_t(n) > (room - SAMPLETANK::ARTICULATION_WORDS) / SAMPLETANK::MODULATION_WORDS) {
      error = text_printf("The instrument file %s is damaged: articulation record %u runs into its sample entries.",
                          name.c_str(), a + 1);
      return false;
    }
    SAMPLETANK::Articulation r;
    r.words.resize(SAMPLETANK::ARTICULATION_WORDS + SAMPLETANK::MODULATION_WORDS * size_t(n));
    for (size_t w = 0; w < r.words.size(); ++w) r.words[w] = vrlp::io::get_u32le(b.data() + pos + 4 * w);
    pos += 4 * uint64_t(r.words.size());
    f.articulations.push_back(std::move(r));
  }

  // Without the wave data the instrument is read with no samples behind its zones.
  if (!wave_present) return true;
  // Offsets and sizes end up in int32_t fields, so the running total has to stay within INT32_MAX.
  // A compressed sample doubles in size when decoded, and that size must fit too.
  int64_t data = 0;
  for (uint32_t i = 0; i < S; ++i) {
    SAMPLETANK::SampleEntry e = SAMPLETANK::SampleEntry::decode(b.data() + entries_at + size_t(i) * 32);
    const uint64_t in_model = e.compressed ? uint64_t(e.bytes) * 2 : e.bytes;
    if (data + int64_t(e.bytes) > INT32_MAX || in_model > INT32_MAX) {
      error = text_printf("The instrument file %s is damaged: sample %u lies beyond the 2 GB its wave data can hold.",
                          name.c_str(), i + 1);
      return false;
    }
    data += e.bytes;
    f.entries.push_back(e);
  }
  return true;
}

void set_gen(ZONEDATA& z, int slot, double value) {
  z.gens[slot] = float(value);
  z.gen_set[slot] = 1;
}
void set_shown(ZONEDATA& z, int slot, double value) {
  z.edit_present[slot] = 1;
  z.edit_values[slot] = float(value);
}
void set_both(ZONEDATA& z, int slot, double value, double shown) {
  set_gen(z, slot, value);
  set_shown(z, slot, shown);
}

// A time in seconds as timecents, shown as the limited seconds.
void set_time(ZONEDATA& z, int slot, double seconds) {
  // The lower limit keeps log2 finite. 2 s becomes 1200 timecents and 0.5 s becomes -1200.
  const double t = std::clamp(seconds, 0.001, 100.0);
  set_both(z, slot, 1200.0 * std::log2(t), t);
}

// The working values of one articulation record after its modulation list.
struct Working {
  double pitch[2] = {}, key_tracking[2] = {}, lfo_pitch[2] = {};
  double volume = 0, cutoff = 0, resonance = 0;
  double amp[5] = {}, filter[5] = {};  // attack, hold, decay, sustain, release
  double lfo_rate = 0, lfo_delay = 0, lfo_depth = 0;
  double filter_depth = 1.0, lfo_scale = 1.0, lfo_volume = 0, lfo_cutoff = 0;
};

// Starts from the record's fixed words, then walks the modulation list. Order matters: key
// tracking and filter depth are assigned, so their last entry wins, while the others add or
// multiply. Values that are not finite read as 0, except the cutoff word, which becomes 60000.
Working working_values(const SAMPLETANK::Articulation& r, const float controllers[4]) {
  auto f = [&r](uint32_t w) {
    const double v = r.f(w);
    return std::isfinite(v) ? v : 0.0;
  };
  Working v;
  v.pitch[0] = f(0) * 1200.0;
  v.pitch[1] = (f(0) + f(1)) * 1200.0;
  v.volume = f(6);
  v.cutoff = std::isfinite(r.f(7)) ? double(r.f(7)) : 60000.0;
  v.resonance = f(8);
  for (int k = 0; k < 5; ++k) {
    v.amp[k] = f(12 + uint32_t(k));
    v.filter[k] = f(17 + uint32_t(k));
  }
  v.lfo_rate = f(23);
  v.lfo_delay = f(24);
  v.lfo_depth = f(25);
  // Maps destinations 12 to 16 and 17 to 21 onto the envelope stages. Sustain has no pointer, so
  // the switch below must not list 15 or 20.
  double* amp_times[5] = {&v.amp[0], &v.amp[1], &v.amp[2], nullptr, &v.amp[4]};
  double* filter_times[5] = {&v.filter[0], &v.filter[1], &v.filter[2], nullptr, &v.filter[4]};
  const uint32_t n = r.modulations();
  for (uint32_t e = 0; e < n; ++e) {
    const uint32_t at = 32 + SAMPLETANK::MODULATION_WORDS * e;
    const int32_t src = r.i(at), dst = r.i(at + 1);
    const double x = f(at + 2);
    if (src == 0 && (dst == 0 || dst == 1)) v.key_tracking[dst] = x;
    else if (src == 2 && (dst == 0 || dst == 1)) v.lfo_pitch[dst] += x;
    else if (src == 2 && dst == 3) v.lfo_volume += x;
    else if (src == 2 && dst == 4) v.lfo_cutoff += x;
    else if (src == 5 && dst == 4) v.filter_depth = std::exp2(-x);
    else if ((src == 7 || src == 8) && dst == 4) v.cutoff *= std::exp2(-x);
    else if ((src == 7 || src == 8) && dst == 7) v.lfo_scale *= std::pow(10.0, -x);
    else if (src == 8 && dst == 3) v.volume -= x;
    else if (src >= 10 && src <= 13) {
      double c = controllers[src - 10];
      // A controller below -0.5 or at exactly 127 changes nothing. Other values pull the opposite
      // way to x: 64 gives -0.5 times x, and 0 gives the full -1 times x.
      c = c < -0.5 || c == 127.0 ? 0.0 : (c - 128.0) / 128.0 * x;
      switch (dst) {
        case 0: v.pitch[0] += 1200.0 * c; break;
        case 1: v.pitch[1] += 1200.0 * c; break;
        case 3: v.volume += c; break;
        case 4: v.cutoff *= std::exp2(c); break;
        case 5: v.resonance = std::clamp(v.resonance + c, 0.0, 48.0); break;
        case 6: v.lfo_rate *= std::exp2(c); break;
        case 12: case 13: case 14: case 16: *amp_times[dst - 12] *= std::pow(10.0, c); break;
        case 17: case 18: case 19: case 21: *filter_times[dst - 17] *= std::pow(10.0, c); break;
        default: break;
      }
    }
  }
  return v;
}

// Envelope sustain as an attenuation in centibels (always set).
void set_sustain(ZONEDATA& z, int slot, double s) {
  // A sustain of -0.2 becomes 200 centibels and is shown as 80.
  if (s != 0.0) set_both(z, slot, std::clamp(-1000.0 * s, 0.0, 1000.0), 100.0 + 100.0 * s);
  else set_both(z, slot, 0.0, 100.0);
}

// The inverse of the conversion used for writing: 1024 Hz gives 12000 - 3638 = 8362. hz must be
// above 0.
double cutoff_cents(double hz) { return 1200.0 * std::log2(hz) - 3638.0; }

// Lays one record over a zone that already has its group's values. For volume, resonance and
// times, zero means there is nothing to set and the generator is left as it was; sustain and
// cutoff are written every time.
void apply_articulation(ZONEDATA& z, const Working& v, int element) {
  // Division truncates toward zero, so both parts carry the same sign: -130 cents give coarse -1
  // and fine -30.
  const int32_t t = SF2::round_int(v.pitch[element]);
  const int32_t coarse = t / 100, fine = t - 100 * coarse;
  if (coarse != 0) set_both(z, GEN_COARSE_TUNE, coarse, coarse);
  if (fine != 0) set_both(z, GEN_FINE_TUNE, fine, fine);

  const double tracking = std::clamp(100.0 + 100.0 * v.key_tracking[element], 0.0, 200.0);
  if (SF2::round_int(tracking) != 100) set_both(z, GEN_SCALE_TUNING, tracking, tracking);

  // Adds to the attenuation that the split's volume may have set: 100 there and a record volume of
  // -3.85 give 200. The zone must therefore have its own volume before this runs.
  if (v.volume != 0.0)
    set_both(z, GEN_ATTENUATION, (z.gen_set[GEN_ATTENUATION] ? z.gens[GEN_ATTENUATION] : 0.0) - 25.974026 * v.volume,
             v.volume);

  // Index 3 is a placeholder. Sustain is a level, not a time, so the loops skip it and set_sustain
  // handles it.
  const int amp_slots[5] = {GEN_VOL_ENV_ATTACK, GEN_VOL_ENV_HOLD, GEN_VOL_ENV_DECAY, 0, GEN_VOL_ENV_RELEASE};
  const int filter_slots[5] = {GEN_MOD_ENV_ATTACK, GEN_MOD_ENV_HOLD, GEN_MOD_ENV_DECAY, 0, GEN_MOD_ENV_RELEASE};
  for (int k : {0, 1, 2, 4}) {
    if (v.amp[k] != 0.0) set_time(z, amp_slots[k], v.amp[k]);
  }
  set_sustain(z, GEN_VOL_ENV_SUSTAIN, v.amp[3]);
  for (int k : {0, 1, 2, 4}) {
    if (v.filter[k] != 0.0) set_time(z, filter_slots[k], v.filter[k]);
  }
  set_sustain(z, GEN_MOD_ENV_SUSTAIN, v.filter[3]);

  const double f = SAMPLETANK::cutoff_to_hz(v.cutoff);
  if (v.cutoff < 20000.0) set_both(z, GEN_FILTER_CUTOFF, cutoff_cents(f), f);
  else set_both(z, GEN_FILTER_CUTOFF, cutoff_cents(20000.0), 20000.0);
  if (v.resonance != 0.0) set_both(z, GEN_FILTER_Q, 10.0 * v.resonance, v.resonance);
  // The record's cutoff is the one at the full envelope amount. It is replaced here by the cutoff
  // with the envelope at rest, and the envelope gets the distance between them: f0 of 2000 Hz and
  // f1 of 500 Hz give 2400 cents.
  if (v.filter_depth != 1.0) {
    const double f0 = SAMPLETANK::cutoff_to_hz(v.cutoff);
    double f1 = SAMPLETANK::cutoff_to_hz(v.cutoff * v.filter_depth);
    if (f1 < 0.0) f1 = 0.001;
    set_both(z, GEN_FILTER_CUTOFF, cutoff_cents(f1), f1);
    const double cents = 1200.0 * std::log2(f0 / f1);
    set_both(z, GEN_MOD_ENV_TO_FILTER, cents, cents);
  }

  // Depth 0 switches the LFO off whatever the entries say. The floor on the rate keeps its log2
  // finite.
  if (v.lfo_depth != 0.0) {
    const double rate = std::max(v.lfo_rate, 0.001);
    set_both(z, GEN_MOD_LFO_FREQ, 1200.0 * std::log2(rate / 8.176), rate);
    if (v.lfo_delay != 0.0) set_time(z, GEN_MOD_LFO_DELAY, v.lfo_delay);
    const double p = -1200.0 * v.lfo_pitch[element] * v.lfo_depth * v.lfo_scale;
    if (p != 0.0) set_both(z, GEN_MOD_LFO_TO_PITCH, p, p);
    if (v.lfo_volume != 0.0) {
      const double product = v.lfo_volume * v.lfo_scale * v.lfo_depth;
      set_both(z, GEN_MOD_LFO_TO_VOLUME, 10.0 * product, product);
    }
    if (v.lfo_cutoff != 0.0) {
      const double c = -1200.0 * v.lfo_cutoff * v.lfo_scale * v.lfo_depth;
      set_both(z, GEN_MOD_LFO_TO_FILTER, c, c);
    }
  }
  // An LFO rate that is still unset becomes 5 Hz, about -851 cents from 8.176 Hz. The test on
  // gen_set keeps a rate taken from the record.
  const double five = 1200.0 * std::log2(5.0 / 8.176);
  for (int slot : {GEN_MOD_LFO_FREQ, GEN_VIB_LFO_FREQ})
    if (!z.gen_set[slot]) set_both(z, slot, five, 5.0);
}

// A key range of a group: first and last key.
struct KeyRange {
  int first = -1, last = -1;
  bool exists() const { return first >= 0; }
};

}  // namespace

// A missing instrument file is an error, but a missing wave file is not: the zones are still read,
// with no audio behind them. Only the presence and size of the wave file matter here.
ReadResult SAMPLETANK::read(const ReadInputs& in) {
  ReadResult result;
  std::vector<uint8_t> instrument;
  const std::string sti = companion(in.path, 'i');
  if (sti.empty() || !vrlp::io::read_whole_file(sti, instrument)) {
    result.error = "Missing files (*.sti and *.stw required) !!!";
    return result;
  }
  const auto wave = vrlp::io::open_source(companion(in.path, 'w'));
  SAMPLETANK tank;
  return tank.read_instrument(in, std::move(instrument), wave != nullptr, wave ? wave->size() : 0);
}

ReadResult SAMPLETANK::read_instrument(const ReadInputs& in, std::vector<uint8_t> instrument, bool wave_present,
                                       uint64_t wave_size) {
  ReadResult result;
  Parsed f;
  f.sti = std::move(instrument);
  if (!parse(in, f, wave_present, result.error)) return result;

  SF2& bank = in.bank;
  // Counted from the entries parsed, not from the instrument's header: without the wave file this
  // is 0, while the zones still keep their sample numbers.
  const uint32_t S = uint32_t(f.entries.size());
  const uint32_t G = uint32_t(f.groups.size());

  // Key map to key ranges: a group's first run of keys, and its last later one.
  std::vector<KeyRange> first(G), second(G);
  // The loop runs one past the last key with 0xFF as the next value, so a run that reaches key 127
  // is closed too. With keys 0 to 59 on group 0 and the rest on group 1, k = 60 records 0 to 59
  // and k = 128 records 60 to 127. A third run of a group replaces its second.
  int run_start = 0;
  for (int k = 1; k <= 128; ++k) {
    const uint8_t prev = f.head.key_map[k - 1];
    const uint8_t cur = k == 128 ? 0xFF : f.head.key_map[k];
    if (cur == prev) continue;
    if (prev != 0xFF && prev < G) {
      KeyRange& r = first[prev].exists() ? second[prev] : first[prev];
      r.first = run_start;
      r.last = k - 1;
    }
    run_start = k;
  }

  // Two elements at the most: a group never plays more than A and B.
  int32_t layers = 0;
  for (const GroupRecord& g : f.groups) layers = std::max(layers, std::clamp(g.elements, 0, 2));

  // The bank is replaced from here on.
  for (std::string& t : bank.info_texts) t.clear();
  bank.bank_image = f.sti;
  bank.bank_image_size = int32_t(std::min<size_t>(f.sti.size(), INT32_MAX));
  bank.allocate(2 * S + 8, 4, uint32_t(layers) + 8, 0);
  bank.zones.clear();
  value86 = f.header.value86;
  // working_values reads these controller positions further down, so they must be copied before
  // the articulations are applied.
  for (int i = 0; i < CONTROLLERS; ++i) {
    controllers[i] = f.header.controllers[i];
    controller_names[i] = f.header.controller_names[i];
    controller_short_names[i] = f.header.controller_short_names[i];
  }
  std::memcpy(controller_table, f.header.controller_table, sizeof controller_table);
  version_major = f.sti[5];
  version_minor = f.sti[4];

  // Information texts.
  bank.info_texts[4] = f.header.copyright;
  std::string comment;
  if (!f.header.comment1.empty()) comment += f.header.comment1 + "\r\n";
  if (!f.header.comment2.empty()) comment += f.header.comment2 + "\r\n";
  for (int i = 0; i < 32; ++i)
    if (!f.header.names[i].empty()) comment += (i == 0 ? "" : ", ") + f.header.names[i];
  bank.info_texts[3] = comment;
  const std::string label = text_printf("SampleTank %d.%d", int(version_major), int(version_minor));
  bank.info_texts[6] = label;
  bank.info_texts[10] = vrlp::name_without_extension(in.path);
  result.label = label;

  // Samples, their data one after another in the wave file.
  for (uint32_t i = 0; i < 2 * S + 8; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
    s.root_key = 60;
  }
  // What the instrument names and the files do not hold.
  vrlp::formats::ReadLosses losses;
  if (!wave_present && f.head.samples)
    losses.add("the wave file \"" + vrlp::file_name_part(companion(in.path, 'w')) + "\" is not there",
               f.head.samples);
  // Each sample begins where the one before it ends, so position moves on by the stored size, even
  // after a sample that runs past the end of the file; that one is reported but kept.
  int32_t position = 0;
  for (uint32_t i = 0; i < S; ++i) {
    const SampleEntry& e = f.entries[i];
    if (uint64_t(position) + e.bytes > wave_size)
      losses.add("the audio of sample " + std::to_string(i + 1) + " runs past the end of the wave file");
    SAMPLEDATA& s = bank.samples[i];
    s.sampletank_compressed = e.compressed != 0;
    if (e.channels == 2) {
      s.channels = 2;
      s.interleaved = 1;
    }
    s.rate = float(e.rate);
    s.data_bytes = int32_t(e.bytes);
    s.data_offset = position;
    position += int32_t(e.bytes);
    s.loop_end = e.end_frame;
    if (e.loop_start != -1) {
      s.loop_start = e.loop_start;
      s.loop_mode = 1;
    }
    s.sampletank_end_frame = e.end_frame;
    const std::string name = text_printf(s.sampletank_compressed ? "comp%u" : "sample%u", i + 1);
    // From here on data_bytes is the decoded size: 1000 stored bytes count as 2000, and
    // load_sample halves it again to know how much to read.
    if (s.sampletank_compressed) s.data_bytes *= 2;
    set_text(s.name, name);
    set_text(s.output_name, name);
  }
  bank.sample_count = S;

  // One preset.
  bank.preset_count = 1;
  PRESETDATA& preset = bank.presets[1];
  const char* raw_name = reinterpret_cast<const char*>(f.head.name);
  set_text(preset.name, std::string(raw_name, strnlen(raw_name, NAME_FIELD)));

  uint32_t zone_estimate = 0;
  for (uint32_t g = 0; g < G; ++g)
    for (int j = 0; j < SPLITS; ++j)
      zone_estimate += ((f.groups[g].sample_a[j] & 0xFFFF) != 0) + ((f.groups[g].sample_b[j] & 0xFFFF) != 0);
  if (layers == 0 || G == 0 || zone_estimate == 0) {
    name_samples(bank, in.options);
    losses.tell(in.report, in.path, in.options.FLanguage);
    result.ok = true;
    return result;
  }

  bank.layer_count = uint32_t(layers);
  for (int32_t l = 0; l < layers; ++l) {
    LAYERDATA& layer = bank.layers[size_t(l)];
    set_text(layer.name, text_printf("layer %d", l + 1));
    reflist::append_layer(preset.layer_list, uint32_t(l));
    layer.gens[GEN_INSTRUMENT] = int16_t(l);
    layer.gen_set[GEN_INSTRUMENT] = 1;
    layer.gens[GEN_KEY_RANGE] = int16_t(FULL_RANGE);
    layer.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    layer.gen_set[GEN_KEY_RANGE] = layer.gen_set[GEN_VEL_RANGE] = 1;
  }

  // Zones: per group and key range, per split, element A then B.
  bank.zones.reserve(2 * size_t(zone_estimate) + 100);
  // Both lists run parallel to bank.zones, one entry per push_back, so the articulations can be
  // applied after the zones exist.
  std::vector<int32_t> zone_articulation;
  std::vector<uint8_t> zone_element;
  for (uint32_t g = 0; g < G; ++g) {
    const GroupRecord& gr = f.groups[g];
    const size_t zones_before = bank.zones.size();
    for (const KeyRange* range : {&first[g], &second[g]}) {
      if (!range->exists()) continue;
      if (range == &second[g] && range->first == 127 && range->last == 127) continue;
      const int32_t pan = std::clamp(SF2::round_int((double(gr.pan) - 0.5) * 1000.0), -500, 500);
      // Each split begins one above the previous top, even if the previous split had no samples:
      // tops of 63 and 127 give 0 to 63 and 64 to 127. A top below the split's start opens the
      // split up to 127, so tops of 63 and 0 give 64 to 127 for the second.
      int lower = 0;
      for (int j = 0; j < SPLITS; ++j) {
        int upper = std::min(gr.top[j] & 0xFF, 127);
        lower = std::min(lower, 127);
        if (lower > upper) upper = 127;
        for (int element = 0; element < 2; ++element) {
          // Sample numbers count from 1 in the low 16 bits, and 0 means the element has no sample
          // in this split.
          const int32_t s = (element == 0 ? gr.sample_a[j] : gr.sample_b[j]) & 0xFFFF;
          if (s <= 0) continue;
          ZONEDATA z;
          z.sample = uint16_t(s - 1);
          // The first key goes in the low byte and the last in the high one: 60 to 72 is 60 + 256
          // * 72 = 18492. Velocities are packed the same way.
          set_gen(z, GEN_KEY_RANGE, range->first + 256 * range->last);
          set_gen(z, GEN_VEL_RANGE, lower + 256 * upper);
          set_gen(z, GEN_ROOT_KEY, gr.root & 0xFF);
          set_gen(z, GEN_SAMPLE_ID, s - 1);
          if (pan != 0) set_both(z, GEN_PAN, pan, std::clamp((double(gr.pan) - 0.5) * 100.0, -50.0, 50.0));
          const float volume = element == 0 ? gr.volume_a[j] : gr.volume_b[j];
          if (volume != 0.0f) set_both(z, GEN_ATTENUATION, -25.974026 * volume, volume);
          if (gr.exclusive != -1) set_both(z, GEN_EXCLUSIVE_CLASS, double(gr.exclusive) + 1.0, double(gr.exclusive) + 1.0);
          const uint32_t index = uint32_t(bank.zones.size());
          bank.zones.push_back(z);
          zone_articulation.push_back(gr.articulation);
          // A B element of a group that claims one element is in no layer's list: it plays as A.
          const bool listed = uint32_t(element) < bank.layer_count;
          zone_element.push_back(uint8_t(listed ? element : 0));
          if (listed) reflist::append_zone(bank.layers[size_t(element)].zone_list, index);
        }
        lower = upper + 1;
      }
    }
    // A group whose zones name an articulation record the file lacks plays
    // them with no envelope, filter or modulation of its own.
    if (bank.zones.size() > zones_before && (gr.articulation < 0 || uint32_t(gr.articulation) >= f.articulations.size()))
      losses.add(text_printf("group %u names articulation record %lld, which the instrument lacks (it holds %zu)",
                             g + 1, (long long)gr.articulation + 1, f.articulations.size()));
  }
  bank.zone_count = uint32_t(bank.zones.size());
  bank.zones.resize(bank.zones.size() + 100);

  // Loops from the samples; the sample takes the root of its last zone.
  for (uint32_t i = 0; i < bank.zone_count; ++i) {
    ZONEDATA& z = bank.zones[i];
    // Without the wave file sample_count is 0 and every zone lands here, so a loss is added only
    // when the wave file is present.
    if (z.sample >= bank.sample_count) {
      if (wave_present) losses.add("a zone names sample " + std::to_string(z.sample + 1) + ", which the instrument lacks");
      continue;
    }
    SAMPLEDATA& s = bank.samples[z.sample];
    z.loop_start = s.loop_start;
    z.loop_end = s.loop_end;
    if (s.loop_mode) set_gen(z, GEN_SAMPLE_MODES, 1);
    if (z.gen_set[GEN_ROOT_KEY]) s.root_key = int16_t(SF2::round_int(z.gens[GEN_ROOT_KEY]));
  }

  // Articulations, each applied to the zones that name it.
  std::unordered_map<int32_t, std::vector<uint32_t>> by_articulation;
  // Grouping the zones first lets each record be worked out once for all of them. Zones that name
  // a record the file lacks sit under a key that is never looked up.
  for (uint32_t i = 0; i < bank.zone_count; ++i) by_articulation[zone_articulation[i]].push_back(i);
  for (uint32_t a = 0; a < f.articulations.size(); ++a) {
    auto it = by_articulation.find(int32_t(a));
    if (it == by_articulation.end()) continue;
    const Working v = working_values(f.articulations[a], controllers);
    for (uint32_t z : it->second) apply_articulation(bank.zones[z], v, zone_element[z]);
  }

  // Has to follow the loop over the zones, because a name may carry the root key that loop gave
  // the sample.
  name_samples(bank, in.options);
  losses.tell(in.report, in.path, in.options.FLanguage);
  result.ok = true;
  return result;
}

// With all three options off the names given while reading stay. With only the instrument name
// chosen, samples are called after the preset with .1, .2 and so on; otherwise names are built
// from parts and numbered when they clash.
void SAMPLETANK::name_samples(SF2& bank, const FormOptions& options) {
  const SETTINGS& o = options.settings;
  const uint32_t S = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  if (S == 0 || (!o.STankNameFromInstr && !o.STankAddRootKeyNumber && !o.STankAddRootKeyName)) return;
  const std::string preset = bank.presets.size() > 1 ? get_text(bank.presets[1].name) : std::string();
  if (o.STankNameFromInstr && !o.STankAddRootKeyNumber && !o.STankAddRootKeyName) {
    for (uint32_t i = 0; i < S; ++i) {
      const std::string name = text_printf("%s.%u", preset.c_str(), i + 1);
      set_text(bank.samples[i].name, name);
      set_text(bank.samples[i].output_name, name);
    }
    return;
  }
  // The names taken so far, and per first-choice name the number to try next:
  // every name of a series below it is taken already.
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> next_number;
  for (uint32_t i = 0; i < S; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    // Brings any root into 0 to 127: -1 becomes 127, where a single % would leave it at -1.
    const int r = ((s.root_key % 128) + 128) % 128;
    auto build = [&](int k) {
      const char* plain = s.sampletank_compressed ? "comp" : "sample";
      // k = 1 leaves the number out: two uncompressed samples with root 60 and just the root
      // number option become sample.60 and sample2.60.
      std::string name = k == 1 ? (o.STankNameFromInstr ? preset : std::string(plain))
                                : text_printf("%s%d", o.STankNameFromInstr ? preset.c_str() : plain, k);
      if (o.STankAddRootKeyNumber) name += text_printf(".%d", r);
      if (o.STankAddRootKeyName) {
        const int index = r + o.MiddleC - 48;
        const std::string note = index >= 0 && index < 256 ? get_text(options.FNoteNames[index]) : std::string();
        name += "." + note;
      }
      return name;
    };
    const std::string series = build(1);
    // A new series reads 0 from the map, so max starts it at 1. For a known series the stored
    // number is itself taken, and the loop moves past it.
    int k = std::max(1, next_number[series]);
    std::string name = build(k);
    while (taken.count(name)) name = build(++k);
    next_number[series] = k;
    taken.insert(name);
    set_text(s.name, name);
    set_text(s.output_name, name);
  }
}

// Fetches one sample by the offset and size that read_instrument stored. A bad index or channel
// count returns without a message; a wave file that does not open is reported through open_failed
// if errors are to be shown.
void SAMPLETANK::load_sample(SampleRequest& request) {
  if (request.index >= request.bank.sample_count || request.index >= request.bank.samples.size()) return;
  const SAMPLEDATA& s = request.bank.samples[request.index];
  auto wave = vrlp::io::open_source(companion(request.path, 'w'));
  if (!wave) {
    if (request.show_errors && request.open_failed) request.open_failed();
    return;
  }
  if (s.channels != 1 && s.channels != 2) return;
  const uint32_t n = uint32_t(std::max(s.data_bytes, 0));
  const uint64_t offset = uint32_t(s.data_offset);
  std::vector<uint8_t> raw;
  if (s.sampletank_compressed) {
    std::vector<uint8_t> coded;
    wave->read_clamped(offset, n / 2, coded);
    const std::vector<int16_t> pcm = decode_compressed(coded.data(), coded.size(), n / 2, s.channels,
                                                       s.sampletank_end_frame);
    // Grows by RAW_SLACK and then shrinks back: the vector keeps its capacity, so growing by that
    // much later needs no new allocation.
    raw.resize(pcm.size() * 2 + RAW_SLACK, 0);
    for (size_t i = 0; i < pcm.size(); ++i) vrlp::io::put_u16le(raw.data() + 2 * i, uint16_t(pcm[i]));
    raw.resize(pcm.size() * 2);
  } else {
    wave->read_clamped(offset, n, raw);
  }
  const uint32_t bytes = uint32_t(raw.size());
  if (bytes == 0) return;
  ensure_room(raw, bytes, RAW_SLACK);
  deinterleave_stereo_pcm(request.options, s.channels == 2 ? 1 : 0, 16, raw, bytes, request.target, request.depth);
}
