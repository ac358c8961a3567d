#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/dls_chunks.h"
#include "formats/dls_giga/dls_connections.h"
#include "formats/dls_giga/out_file.h"
#include "formats/dls_giga/wsmp.h"
#include "formats/held_spans.h"
#include "formats/side_task.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/chunks.h"
#include "model/pipeline.h"
#include "model/stereo.h"
#include "model/text_printf.h"
#include "platform/host.h"

using vrlp::io::ByteWriter;
using vrlp::formats::WriteInputs;
using vrlp::formats::WriteResult;
using vrlp::formats::cant_write;

namespace {

std::string lang(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

// The status texts of the text table take a number and a name.
std::string printf_text(const std::string& fmt, int number, const std::string& text) {
  return vrlp::text_printf(fmt.c_str(), number, text.c_str());
}

int16_t clamp_i16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }
// A connection-block value with x in its high 16 bits.
int32_t hi(int64_t x) { return int32_t(uint32_t(uint16_t(clamp_i16(x))) << 16); }
// Time cents x 65536 from seconds, 1 microsecond at the least.
int32_t time_cents(double seconds) { return DLS::round_value(78643200.0 * std::log2(std::max(seconds, 1e-6))); }
// Absolute pitch cents of a frequency, as the LFO rates are written.
int32_t rate_cents(double hz) { return DLS::round_value(1200.0 * std::log2(std::max(hz, 1e-6)) - 3638.0); }

std::string trimmed(std::string s) {
  s.resize(strnlen(s.c_str(), s.size()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A "wsmp" chunk of the collection (fulOptions 3: no truncation, no
// compression). Returns the position of the loop's start (0 when there is
// no loop).
size_t put_wsmp(ByteWriter& w, uint16_t unity, int16_t fine, int32_t attenuation, bool loop, uint32_t start,
                uint32_t length, uint32_t loop_type = 0) {
  return dls_wsmp::put(w, {unity, fine, attenuation, 3, loop, loop_type, start, length});
}

// The name a wave is written under: the sample's name; a half of a linked
// pair tells its channel as its name has it ("(L)", "-L", "_L"), or else as
// its output name adds it, or else with "(L)" / "(R)", so that the two
// halves of one sound never share a name. The two halves of one stereo file
// share the file's name and get "(L)" / "(R)" as well (the "-L" the split
// gave their output names is not the file's).
std::string wave_name(const SF2& bank, uint32_t i) {
  const SAMPLEDATA& s = bank.samples[i];
  const std::string name = trimmed(s.stereo_role != 0 ? get_text(s.name) : get_text(s.output_name));
  if (!mutual_stereo_pair(bank, i)) return name;
  const char channel = s.stereo_role == SAMPLE_LEFT ? 'L' : 'R';
  if (dls_chunks::ends_with_channel(name, channel)) return name;
  const std::string output = trimmed(get_text(s.output_name));
  if (!s.interleaved && output.size() > name.size() && output.compare(0, name.size(), name) == 0 &&
      dls_chunks::ends_with_channel(output, channel) && output.size() - name.size() <= 3)
    return output;
  return name + (channel == 'L' ? "(L)" : "(R)");
}

// A text sub-chunk of a LIST INFO: the text and at least one zero byte,
// padded to a size of `unit`.
void put_text(ByteWriter& w, const char* id, const std::string& text, size_t unit) {
  const size_t size = (text.size() / unit) * unit + unit;
  w.raw(id, 4);
  w.u32le(uint32_t(size));
  w.raw(text.data(), text.size());
  w.zeros(size - text.size());
}

// A 16-byte id chunk holding the next id of the running collection id.
void put_next_id(ByteWriter& w, const char (&chunk)[5], GIGA& ids) {
  w.id(chunk);
  w.u32le(16);
  uint8_t id[16];
  GIGA::next_id(ids.collection_id, id);
  w.raw(id, 16);
}

// A looped region's loop record: where its start lies in the file (0: its
// "wsmp" holds no record, its loop having nothing inside the wave), the pool
// entry and sample it plays, and the loop the model gives it (start equal to
// end: the whole wave).
struct RegionLoop {
  uint64_t at = 0;
  uint32_t entry = 0, sample = 0;
  int32_t start = 0, end = 0;
};

// The envelope stages whose time may follow the key, each with the slot of
// its timecents per key (counted from key 60, shorter for higher keys).
struct KeyTracked {
  int stage, per_key;
};
constexpr KeyTracked kKeyTracked[] = {
    {GEN_VOL_ENV_HOLD, GEN_KEY_TO_VOL_ENV_HOLD},
    {GEN_VOL_ENV_DECAY, GEN_KEY_TO_VOL_ENV_DECAY},
    {GEN_MOD_ENV_HOLD, GEN_KEY_TO_MOD_ENV_HOLD},
    {GEN_MOD_ENV_DECAY, GEN_KEY_TO_MOD_ENV_DECAY},
};

struct Resolved {
  float phys[EFFECTIVE_SLOTS];
  int32_t integer[EFFECTIVE_SLOTS];
  uint8_t set[EFFECTIVE_SLOTS];
  // Per slot of kKeyTracked's stages: timecents per key, 0 none.
  double per_key[EFFECTIVE_SLOTS] = {};
  // The stages whose timecents per key were held to what a connection holds.
  uint32_t tracking_held = 0;
};

// The most timecents per key the key number's connection to a stage holds:
// its 32-bit scale covers the 128 keys (-128 n x 65536 for n a key), and its
// most negative value, 0x80000000, stands for a time of no length.
constexpr double kMostPerKey = 2147483647.0 / (128.0 * 65536.0);

enum class Value { Integer, Time, Sustain, Cutoff, Q, Rate };
struct Block {
  int slot;
  uint16_t source, destination;
  Value value;
};
// The connection blocks of a region, in the order they are written.
constexpr Block kBlocks[] = {
    {GEN_PAN, dls_conn::SRC_NONE, dls_conn::DST_PAN, Value::Integer},
    {GEN_VOL_ENV_DELAY, dls_conn::SRC_NONE, dls_conn::DST_EG1_DELAY, Value::Time},
    {GEN_VOL_ENV_ATTACK, dls_conn::SRC_NONE, dls_conn::DST_EG1_ATTACK, Value::Time},
    {GEN_VOL_ENV_HOLD, dls_conn::SRC_NONE, dls_conn::DST_EG1_HOLD, Value::Time},
    {GEN_VOL_ENV_DECAY, dls_conn::SRC_NONE, dls_conn::DST_EG1_DECAY, Value::Time},
    {GEN_VOL_ENV_SUSTAIN, dls_conn::SRC_NONE, dls_conn::DST_EG1_SUSTAIN, Value::Sustain},
    {GEN_VOL_ENV_RELEASE, dls_conn::SRC_NONE, dls_conn::DST_EG1_RELEASE, Value::Time},
    {GEN_MOD_ENV_DELAY, dls_conn::SRC_NONE, dls_conn::DST_EG2_DELAY, Value::Time},
    {GEN_MOD_ENV_ATTACK, dls_conn::SRC_NONE, dls_conn::DST_EG2_ATTACK, Value::Time},
    {GEN_MOD_ENV_HOLD, dls_conn::SRC_NONE, dls_conn::DST_EG2_HOLD, Value::Time},
    {GEN_MOD_ENV_DECAY, dls_conn::SRC_NONE, dls_conn::DST_EG2_DECAY, Value::Time},
    {GEN_MOD_ENV_SUSTAIN, dls_conn::SRC_NONE, dls_conn::DST_EG2_SUSTAIN, Value::Sustain},
    {GEN_MOD_ENV_RELEASE, dls_conn::SRC_NONE, dls_conn::DST_EG2_RELEASE, Value::Time},
    {GEN_FILTER_CUTOFF, dls_conn::SRC_NONE, dls_conn::DST_FILTER_CUTOFF, Value::Cutoff},
    {GEN_FILTER_Q, dls_conn::SRC_NONE, dls_conn::DST_FILTER_Q, Value::Q},
    {GEN_MOD_LFO_DELAY, dls_conn::SRC_NONE, dls_conn::DST_LFO_DELAY, Value::Time},
    {GEN_MOD_LFO_FREQ, dls_conn::SRC_NONE, dls_conn::DST_LFO_FREQUENCY, Value::Rate},
    {GEN_VIB_LFO_DELAY, dls_conn::SRC_NONE, dls_conn::DST_VIB_DELAY, Value::Time},
    {GEN_VIB_LFO_FREQ, dls_conn::SRC_NONE, dls_conn::DST_VIB_FREQUENCY, Value::Rate},
    {GEN_VIB_LFO_TO_PITCH, dls_conn::SRC_VIBRATO, dls_conn::DST_PITCH, Value::Integer},
    {GEN_MOD_ENV_TO_PITCH, dls_conn::SRC_EG2, dls_conn::DST_PITCH, Value::Integer},
    {GEN_MOD_ENV_TO_FILTER, dls_conn::SRC_EG2, dls_conn::DST_FILTER_CUTOFF, Value::Integer},
    {GEN_MOD_LFO_TO_PITCH, dls_conn::SRC_LFO, dls_conn::DST_PITCH, Value::Integer},
    {GEN_MOD_LFO_TO_FILTER, dls_conn::SRC_LFO, dls_conn::DST_FILTER_CUTOFF, Value::Integer},
    {GEN_MOD_LFO_TO_VOLUME, dls_conn::SRC_LFO, dls_conn::DST_ATTENUATION, Value::Integer},
};

// Sources whose samples carry a tuning that their zones do not repeat.
bool sample_tuning_applies(int32_t source) {
  return sample_tune_is_separate(source);
}

// One write: the plan (wave-pool numbers, stereo pairs) and the file.
class DlsWriter {
 public:
  DlsWriter(DLS& module, const WriteInputs& in, GIGA& ids)
      : dls_(module), in_(in), bank_(in.bank), ids_(ids), audition_(in.temporary),
        S_(std::min<uint32_t>(in.bank.sample_count, uint32_t(in.bank.samples.size()))) {}
  WriteResult run();

 private:
  DLS& dls_;
  const WriteInputs& in_;
  const SF2& bank_;
  GIGA& ids_;
  const bool audition_;
  const uint32_t S_;
  GigaOutFile out_;
  std::string path_;
  std::vector<int32_t> pool_index_;    // per sample: its number in the wave pool, -1 not written
  std::vector<uint32_t> pool_;         // the written samples in order
  std::vector<uint64_t> wave_pos_;     // per pool entry: where its LIST wave begins
  std::vector<uint32_t> frames_;       // per pool entry: frames of the audio written
  std::vector<uint8_t> unread_;        // per pool entry: its audio could not be read
  // Looped regions: where their loop record lies, and the loop the model
  // gives them, held inside their wave once it is written.
  std::vector<RegionLoop> region_loops_;
  bool aborted_ = false;
  std::string failure_;

  void status(const std::string& line) {
    if (!audition_) in_.report.status(line);
  }
  // Sample's loop ran backwards or past its audio: told once of each kind.
  vrlp::formats::HeldLoopsTold loops_told_;
  void tell_loop(uint32_t sample, const vrlp::formats::HeldSpan& loop) {
    if (loops_told_.first(sample, loop))
      status(vrlp::formats::held_loop_text(in_.options.FLanguage, get_text(bank_.samples[sample].name), loop));
  }
  bool marked_sample(uint32_t s) const { return s < S_ && pool_index_[s] >= 0; }
  void write_header();
  // One instrument's "ins " list, and where in it its regions' loops lie.
  struct Instrument {
    ByteWriter bytes;
    std::vector<RegionLoop> loops;
    uint32_t tracking_held = 0;  // the key trackings its regions hold to what a connection holds
  };
  Instrument build_instrument(uint32_t preset) const;
  // Writes the instrument, the number-th of the file, made of preset.
  void write_instrument(const Instrument& instrument, int number, uint32_t preset);
  void resolve_region_values(uint32_t layer, uint32_t zone, uint32_t preset, const ZoneGlobals& globals,
                             Resolved& r) const;
  bool write_region(ByteWriter& w, uint32_t zone, int key_low, int key_high, int vel_low, int vel_high,
                    const Resolved& r, std::vector<RegionLoop>& loops) const;
  void write_wave_pool();
  void write_info();
  void append_info_text(ByteWriter& w, const char* id, const std::string& text) const;
  WriteResult finish_file();
  WriteResult fail(const std::string& message, int system_error = 0);
};

WriteResult DlsWriter::fail(const std::string& message, int system_error) {
  WriteResult r;
  out_.discard();
  r.error = message;
  r.system_error = system_error;
  r.path = path_;
  if (audition_ && !message.empty()) in_.report.message(message, in_.report.caption(), vrlp::MB_OK | vrlp::MB_ICONWARNING);
  return r;
}

WriteResult DlsWriter::run() {
  const FormOptions& o = in_.options;
  uint32_t instruments = 0;
  for (uint32_t p = 1; p <= bank_.preset_count && p < bank_.presets.size(); ++p) instruments += bank_.presets[p].export_mark != 0;

  path_ = in_.path;
  if (!audition_) {
    path_ = vrlp::formats::output_path(path_, ".dls", in_.replace_existing);
    in_.report.status_bar(0, path_);
  }
  int error = 0;
  if (!out_.create(path_, audition_ || in_.replace_existing, &error)) return fail(cant_write(o, path_, error), error);

  struct Busy {
    uint8_t& flag;
    explicit Busy(uint8_t& f) : flag(f) { flag = 1; }
    ~Busy() { flag = 0; }
  } busy(dls_.busy);

  pool_index_.assign(S_, -1);
  for (uint32_t s = 0; s < S_; ++s)
    if (bank_.samples[s].export_mark) {
      pool_index_[s] = int32_t(pool_.size());
      pool_.push_back(s);
    }
  wave_pos_.assign(pool_.size(), 0);
  frames_.assign(pool_.size(), 0);
  unread_.assign(pool_.size(), 0);

  write_header();
  if (instruments) {
    const uint64_t lins = out_.pos();
    out_.write("LIST\0\0\0\0lins", 12);
    std::vector<uint32_t> marked;
    for (uint32_t p = 1; p <= bank_.preset_count && p < bank_.presets.size(); ++p)
      if (bank_.presets[p].export_mark) marked.push_back(p);
    // Where a processor is free, a second thread builds the later half of
    // the instruments while this one builds and writes the first half; each
    // instrument's bytes depend on nothing written before it.
    const size_t half = marked.size() > 1 && vrlp::formats::second_thread_wanted() ? marked.size() / 2 : marked.size();
    std::vector<Instrument> later(marked.size() - half);
    std::optional<vrlp::formats::SideTask> side;
    if (!later.empty())
      side.emplace([&] {
        for (size_t i = half; i < marked.size(); ++i) later[i - half] = build_instrument(marked[i]);
      });
    for (size_t i = 0; i < marked.size(); ++i) {
      const uint32_t p = marked[i];
      status(printf_text(lang(o, "Saving instrument %i  '%s'", "Zapisywanie instrumentu %i  '%s'"), int(i + 1),
                         get_text(bank_.presets[p].name)));
      in_.report.pump();
      if (i < half) {
        write_instrument(build_instrument(p), int(i + 1), p);
      } else {
        if (i == half) side->wait();
        write_instrument(later[i - half], int(i + 1), p);
        later[i - half] = Instrument();
      }
    }
    out_.patch_u32(lins + 4, uint32_t(out_.pos() - lins - 8));
  }
  write_wave_pool();
  if (!failure_.empty()) return fail(failure_);
  if (aborted_) return fail(std::string());
  write_info();
  return finish_file();
}

void DlsWriter::write_header() {
  ByteWriter w;
  w.id("RIFF");
  w.u32le(0);
  w.id("DLS ");
  put_next_id(w, "dlid", ids_);
  w.id("colh");
  w.u32le(4);
  uint32_t instruments = 0;
  for (uint32_t p = 1; p <= bank_.preset_count && p < bank_.presets.size(); ++p) instruments += bank_.presets[p].export_mark != 0;
  w.u32le(instruments);
  w.id("vers");
  w.u32le(8);
  w.u32le(65536);
  w.u32le(1);
  out_.write(w.bytes().data(), w.size());
}

void DlsWriter::resolve_region_values(uint32_t layer, uint32_t zone, uint32_t preset, const ZoneGlobals& globals,
                                      Resolved& r) const {
  resolve_zone_physical(bank_, preset, layer, zone, r.phys, r.set, &globals);
  // A preset's cutoff amount adds to its zone's cutoff, or where neither the
  // zone nor its global zone sets one, to the SoundFont default of 13,500
  // cents (19,916 Hz), not to the open filter's 20,000 Hz the sum starts from.
  const bool zone_cutoff = bank_.zones[zone].gen_set[GEN_FILTER_CUTOFF] ||
                           (globals.zone >= 0 && bank_.zones[size_t(globals.zone)].gen_set[GEN_FILTER_CUTOFF]);
  if (r.set[GEN_FILTER_CUTOFF] && !zone_cutoff)
    r.phys[GEN_FILTER_CUTOFF] =
        float(double(r.phys[GEN_FILTER_CUTOFF]) * std::exp2((13500.0 + 3638.0) / 1200.0) / 20000.0);
  for (int j = 0; j < EFFECTIVE_SLOTS; ++j) r.integer[j] = SF2::round_int(r.phys[j]);
  // An amount past what the connection holds is held to it; the time at
  // key 0 is worked from the amount written, so that key 60 (the
  // SoundFont's reference) keeps its time.
  for (const KeyTracked& k : kKeyTracked) {
    const double amount = key_tracking_amount(bank_, layer, zone, globals, k.per_key);
    r.per_key[k.stage] = std::clamp(amount, -kMostPerKey, kMostPerKey);
    r.tracking_held += r.per_key[k.stage] != amount;
  }
}

DlsWriter::Instrument DlsWriter::build_instrument(uint32_t preset) const {
  const PRESETDATA& P = bank_.presets[preset];
  Instrument made;
  ByteWriter& w = made.bytes;
  std::vector<RegionLoop>& loops = made.loops;
  const size_t ins = w.begin_chunk("LIST");
  w.id("ins ");
  w.id("insh");
  w.u32le(12);
  const size_t regions_at = w.size();
  w.u32le(0);
  w.u32le(((uint32_t(P.bank) & 0x7F) << 8) | (P.drum ? 0x80000000u : 0));
  w.u32le(uint32_t(P.program) & 0x7F);
  {
    const size_t info = w.begin_chunk("LIST");
    w.id("INFO");
    put_text(w, "INAM", trimmed(get_text(P.name)), 2);
    w.end_chunk(info);
  }
  const size_t lrgn = w.begin_chunk("LIST");
  w.id("lrgn");
  uint32_t regions = 0;
  PresetGlobals preset_globals(bank_, preset);
  for (int l : reflist::layers_in(P.layer_list)) {
    if (l < 0 || uint32_t(l) >= bank_.layer_count || uint32_t(l) >= bank_.layers.size()) continue;
    const LAYERDATA& L = bank_.layers[l];
    int layer_key_low = 0, layer_key_high = 127, layer_vel_low = 0, layer_vel_high = 127;
    if (L.gen_set[GEN_KEY_RANGE]) {
      layer_key_low = L.gens[GEN_KEY_RANGE] & 0x7F;
      layer_key_high = (L.gens[GEN_KEY_RANGE] >> 8) & 0x7F;
    }
    if (L.gen_set[GEN_VEL_RANGE]) {
      layer_vel_low = L.gens[GEN_VEL_RANGE] & 0x7F;
      layer_vel_high = (L.gens[GEN_VEL_RANGE] >> 8) & 0x7F;
    }
    const ZoneGlobals globals = preset_globals.of(uint32_t(l));
    for (int z : reflist::zones_in(L.zone_list)) {
      if (z < 0 || uint32_t(z) >= bank_.zone_count || uint32_t(z) >= bank_.zones.size()) continue;
      const ZONEDATA& Z = bank_.zones[z];
      if (Z.global) continue;
      int key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
      if (Z.gen_set[GEN_KEY_RANGE]) {
        const int32_t v = SF2::round_int(Z.gens[GEN_KEY_RANGE]);
        key_low = v & 0x7F;
        key_high = v / 256;
      }
      if (Z.gen_set[GEN_VEL_RANGE]) {
        const int32_t v = SF2::round_int(Z.gens[GEN_VEL_RANGE]);
        vel_low = v & 0x7F;
        vel_high = v / 256;
      }
      key_low = std::max(key_low, layer_key_low);
      key_high = std::min(key_high, layer_key_high);
      vel_low = std::max(vel_low, layer_vel_low);
      vel_high = std::min(vel_high, layer_vel_high);
      if (key_low > key_high || vel_low > vel_high) continue;
      Resolved r;
      resolve_region_values(uint32_t(l), uint32_t(z), preset, globals, r);
      if (write_region(w, uint32_t(z), key_low, key_high, vel_low, vel_high, r, loops)) {
        ++regions;
        made.tracking_held += r.tracking_held;
      }
    }
  }
  w.end_chunk(lrgn);
  w.patch_u32le(regions_at, regions);
  w.end_chunk(ins);
  return made;
}

void DlsWriter::write_instrument(const Instrument& instrument, int number, uint32_t preset) {
  const uint64_t base = out_.pos();
  for (RegionLoop loop : instrument.loops) {
    if (loop.at) loop.at += base;
    region_loops_.push_back(loop);
  }
  out_.write(instrument.bytes.bytes().data(), instrument.bytes.size());
  const uint32_t held = instrument.tracking_held;
  if (held)
    status(vrlp::text_printf(
        lang(in_.options,
             "===> WARNING: Instrument %i '%s': %s of 256 timecents a key or more, past what the file holds, %s cut "
             "to 255.99.",
             "===> UWAGA: Instrument %i '%s': %s o 256 lub więcej centów czasu na klawisz, ponad to, co mieści plik, "
             "przycięto do 255,99.")
            .c_str(),
        number, get_text(bank_.presets[preset].name).c_str(),
        vrlp::formats::count_words(in_.options.FLanguage, held, "key tracking of an envelope time",
                                   "key trackings of envelope times", "śledzenie klawisza przez czas obwiedni",
                                   "śledzenia klawisza przez czasy obwiedni", "śledzeń klawisza przez czasy obwiedni")
            .c_str(),
        held == 1 ? "was" : "were"));
}

bool DlsWriter::write_region(ByteWriter& w, uint32_t zone, int key_low, int key_high, int vel_low, int vel_high,
                             const Resolved& r, std::vector<RegionLoop>& loops) const {
  const ZONEDATA& Z = bank_.zones[zone];
  // A region must name a wave that this file holds.
  if (!marked_sample(Z.sample)) return false;
  const SAMPLEDATA& s = bank_.samples[Z.sample];

  int64_t tuning = 0;
  if (r.set[GEN_COARSE_TUNE]) tuning += 100 * int64_t(r.integer[GEN_COARSE_TUNE]);
  if (r.set[GEN_FINE_TUNE]) tuning += r.integer[GEN_FINE_TUNE];
  // The sample's own correction belongs to its root key, so players scale it
  // with the zone's cents per key; the region's fine tune is not scaled.
  const int scale = r.set[GEN_SCALE_TUNING] ? r.integer[GEN_SCALE_TUNING] : 100;
  if (sample_tuning_applies(bank_.source_format)) tuning += SF2::round_int(s.fine_tune * scale / 100.0);
  // A zone without a root key of its own plays at its sample's.
  int unity = Z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(Z.gens[GEN_ROOT_KEY]) & 0x7F : s.root_key & 0x7F;
  // Whole octaves of tuning move into the unity note only where an octave of
  // keys is an octave of pitch; at any other step per key the tuning stays.
  while (scale == 100 && tuning < -1200 && unity + 12 < 128) {
    unity += 12;
    tuning += 1200;
  }
  while (scale == 100 && tuning > 1200 && unity - 12 > 0) {
    unity -= 12;
    tuning -= 1200;
  }
  const int32_t attenuation =
      r.set[GEN_ATTENUATION] ? hi(SF2::round_int(double(r.phys[GEN_ATTENUATION]) * -0.385)) : 0;
  // The zone's own key group, 0 for none: players read the field as an
  // exclusive class, so a right half given a group of its own would cut the
  // right channel of every note before it.
  const int64_t key_group = r.set[GEN_EXCLUSIVE_CLASS] ? r.integer[GEN_EXCLUSIVE_CLASS] : 0;
  const int32_t mode = Z.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(Z.gens[GEN_SAMPLE_MODES]) : 0;
  const bool looped = mode != 0 && mode != 2;
  // A zone that loops until the key is released, then plays on to the end,
  // has DLS's loop of that kind (type 1); every other loop is forward (0).
  const uint32_t loop_type = mode == 3 ? 1 : 0;

  const size_t rgn = w.begin_chunk("LIST");
  w.id("rgn2");
  w.id("rgnh");
  w.u32le(12);
  w.u16le(uint16_t(key_low));
  w.u16le(uint16_t(key_high));
  w.u16le(uint16_t(vel_low));
  w.u16le(uint16_t(vel_high));
  w.u16le(0);
  w.u16le(uint16_t(std::clamp<int64_t>(key_group, 0, 0xFFFF)));
  // The loop the zone plays (zone_loop_points). The loop is written once its
  // wave's frames are known; one of no length, or that the sample's frames
  // leave nothing of, is not written.
  const vrlp::formats::LoopPoints loop = vrlp::formats::zone_loop_points(Z, s);
  const bool kept =
      !vrlp::formats::held_played_loop(loop.start, loop.end, vrlp::formats::foreseen_frames(s)).empty();
  const size_t loop_at =
      put_wsmp(w, uint16_t(unity), clamp_i16(tuning), attenuation, looped && kept, 0, 0, loop_type);
  if (looped && pool_index_[Z.sample] >= 0)
    loops.push_back({loop_at, uint32_t(pool_index_[Z.sample]), Z.sample, loop.start, loop.end});
  // The channel the region plays of its wave: the right one (2) for the
  // right half of a pair whose waves are written as one (their "wvst"
  // chunks), else the left (1), as for a mono wave.
  const bool right_half = s.stereo_role == SAMPLE_RIGHT && mutual_stereo_pair(bank_, Z.sample) &&
                          marked_sample(uint32_t(s.partner_index()));
  w.id("wlnk");
  w.u32le(12);
  w.u16le(0);
  w.u16le(0);
  w.u32le(right_half ? 2 : 1);
  w.u32le(uint32_t(pool_index_[Z.sample]));

  const size_t lar2 = w.begin_chunk("LIST");
  w.id("lar2");
  const size_t art2 = w.begin_chunk("art2");
  w.u32le(8);
  const size_t count_at = w.size();
  w.u32le(0);
  uint32_t count = 0;
  for (const Block& b : kBlocks) {
    // A vibrato with a depth keeps its rate even where the zone leaves it at
    // the default: a DLS synthesiser's own default rate is another (5 Hz).
    const bool vibrato_rate = b.slot == GEN_VIB_LFO_FREQ && r.set[GEN_VIB_LFO_TO_PITCH];
    // A stage that follows the key states its time at key 0 (below).
    const double per_key = r.per_key[b.slot];
    if (!r.set[b.slot] && !vibrato_rate && per_key == 0) continue;
    const double phys = r.phys[b.slot];
    const int32_t integer = r.integer[b.slot];
    int32_t scale = 0;
    switch (b.value) {
      case Value::Integer: scale = hi(integer); break;
      case Value::Time:
        if (per_key == 0) {
          scale = time_cents(phys);
        } else {
          // The key number's connection counts from key 0, a SoundFont's
          // tracking from key 60: the time at key 0 is 60 keys' worth longer
          // (a stage left unset is the SoundFont's shortest, -12,000).
          const double at_60 = r.set[b.slot] ? 1200.0 * std::log2(std::max(double(phys), 1e-6)) : -12000.0;
          scale = DLS::round_value(65536.0 * (at_60 + 60.0 * per_key));
        }
        break;
      case Value::Sustain: scale = hi(1000 - int64_t(integer)); break;
      case Value::Cutoff:
        // An open filter is DLS's own default (no filter): it takes no block.
        // Any other cutoff is its absolute pitch, the cents of the bank's.
        if (!(phys < 19999.0)) continue;
        scale = hi(DLS::round_value(DLS::map_cutoff(phys, true)));
        break;
      case Value::Q: scale = hi(std::clamp(integer, 0, 230)); break;
      case Value::Rate: scale = hi(rate_cents(phys)); break;
    }
    w.u16le(b.source);
    w.u16le(0);
    w.u16le(b.destination);
    w.u16le(0);
    w.u32le(uint32_t(scale));
    ++count;
  }
  // Cents a key other than 100: the key number's connection to pitch, whose
  // scale covers the 128 keys (12,800 cents for 100 a key).
  if (r.set[GEN_SCALE_TUNING] && r.integer[GEN_SCALE_TUNING] != 100) {
    w.u16le(dls_conn::SRC_KEY_NUMBER);
    w.u16le(0);
    w.u16le(dls_conn::DST_PITCH);
    w.u16le(0);
    // (The 32-bit scale holds up to 255 cents a key either way: a negative
    // step per key plays lower as the key rises.)
    w.u32le(uint32_t(int32_t(std::clamp(r.integer[GEN_SCALE_TUNING], -255, 255) * 128 * 65536)));
    ++count;
  }
  // A stage that shortens by n timecents a key: the key number's
  // connection to it, whose scale covers the 128 keys (-128 n).
  for (const KeyTracked& k : kKeyTracked) {
    const double per_key = r.per_key[k.stage];
    if (per_key == 0) continue;
    uint16_t destination = 0;
    for (const Block& b : kBlocks)
      if (b.slot == k.stage) destination = b.destination;
    w.u16le(dls_conn::SRC_KEY_NUMBER);
    w.u16le(0);
    w.u16le(destination);
    w.u16le(0);
    w.u32le(uint32_t(DLS::round_value(-128.0 * 65536.0 * per_key)));
    ++count;
  }
  w.patch_u32le(count_at, count);
  w.end_chunk(art2);
  w.end_chunk(lar2);
  w.end_chunk(rgn);
  return true;
}

void DlsWriter::write_wave_pool() {
  const FormOptions& o = in_.options;
  const uint32_t n = uint32_t(pool_.size());
  if (n == 0) return;
  const uint64_t ptbl = out_.pos();
  {
    ByteWriter w;
    w.id("ptbl");
    w.u32le(8 + 4 * n);
    w.u32le(8);
    w.u32le(n);
    w.zeros(size_t(4) * n);
    out_.write(w.bytes().data(), w.size());
  }
  const uint64_t wvpl = out_.pos();
  out_.write("LIST\0\0\0\0wvpl", 12);

  // The halves of a stereo pair share an id; the channel byte tells left (0) from right (1).
  std::vector<std::array<uint8_t, 16>> pair_id(n);
  std::vector<int> channel(n, -1);
  for (uint32_t k = 0; k < n; ++k) {
    const SAMPLEDATA& s = bank_.samples[pool_[k]];
    if (channel[k] >= 0 || !mutual_stereo_pair(bank_, pool_[k])) continue;
    const uint32_t partner = uint32_t(s.partner_index());
    if (!marked_sample(partner) || channel[size_t(pool_index_[partner])] >= 0 || partner == pool_[k]) continue;
    const uint32_t q = uint32_t(pool_index_[partner]);
    GIGA::next_id(ids_.collection_id, pair_id[k].data());
    pair_id[q] = pair_id[k];
    channel[k] = s.stereo_role == SAMPLE_LEFT ? 0 : 1;
    channel[q] = 1 - channel[k];
  }

  const int depth = writer_depth(o, 16);
  for (uint32_t k = 0; k < n; ++k) {
    if (audition_ && dls_.abort_audition) {
      aborted_ = true;
      return;
    }
    const uint32_t i = pool_[k];
    const SAMPLEDATA& s = bank_.samples[i];
    // Mono 16-bit words that nothing changes are copied file to file; when
    // they cannot be read after all, the wave is written again from the
    // fetched audio.
    vrlp::formats::SampleSource::Words words;
    bool copy = (depth == 0 || depth == 16) && in_.samples.untouched_words(uint16_t(i), words) &&
                words.bytes <= 0xFFFFFFFEu;
    // Once a sample is lost at its fetch the file is written again without
    // it (finish_file): the samples after it are said then, not twice.
    const bool lost_before = !audition_ && in_.samples.lost_any();
    for (;;) {
      SAMPLEBUFFERS b;
      const bool read_ok = copy || in_.samples.fetch(uint16_t(i), 1, depth, b);
      const bool usable = copy || (b.left_bytes > 0 && (b.bits == 16 || b.bits == 24 || b.bits == 32));
      const bool lost = !copy && !audition_ && !lost_before && in_.samples.lost_any();
      const bool unread = !read_ok || (!usable && s.data_bytes > 0) || lost;
      if (unread) {
        unread_[k] = 1;
        status(printf_text(lang(o, "===> ERROR: Reading sample %i  '%s'", "===> ERROR: Nie można odczytać sampla %i  '%s'"),
                           int(k + 1), get_text(s.output_name)));
      } else if (!lost_before) {
        std::string shown = get_text(s.output_name);
        if (s.interleaved && (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT))
          shown = get_text(s.name) + (s.stereo_role == SAMPLE_LEFT ? "-L" : "-R");
        status(printf_text(lang(o, "Saving sample #%i  '%s'", "Kopiowanie sampla #%i  '%s'"), int(k + 1), shown));
      }
      const int bits = copy ? 16 : usable ? b.bits : depth;
      const uint32_t bytes = copy ? uint32_t(words.bytes) : usable ? b.left_bytes : 0;
      const uint16_t align = uint16_t(bits / 8);
      frames_[k] = bytes / align;
      const int32_t rate = DLS::round_value(s.rate);

      ByteWriter w;
      const size_t wave = w.begin_chunk("LIST");
      w.id("wave");
      put_next_id(w, "guid", ids_);
      if (channel[k] >= 0) {
        w.id("wvst");
        w.u32le(18);
        w.u8(uint8_t(channel[k]));
        w.raw(pair_id[k].data(), 16);
        w.u8(0);
      }
      w.id("fmt ");
      w.u32le(16);
      w.u16le(1);
      w.u16le(1);
      w.u32le(uint32_t(rate));
      w.u32le(uint32_t(int64_t(rate) * align));
      w.u16le(align);
      w.u16le(uint16_t(bits));
      // The wave's loop inside its frames and in order; one of no length,
      // or with nothing left inside them, is not written.
      const vrlp::formats::HeldSpan loop = vrlp::formats::held_played_loop(s.loop_start, s.loop_end, frames_[k]);
      const bool looped = s.loop_mode != 0 && !loop.empty();
      // A wave whose audio could not be read has no loop to tell of.
      if (s.loop_mode != 0 && !unread) tell_loop(i, loop);
      // The wave keeps its own tuning; each region's "wsmp" holds it as well.
      const int16_t own = sample_tuning_applies(bank_.source_format) ? clamp_i16(SF2::round_int(s.fine_tune)) : 0;
      put_wsmp(w, uint16_t(s.root_key & 0x7F), own, 0, looped, uint32_t(loop.start), uint32_t(loop.end - loop.start));
      {
        const size_t info = w.begin_chunk("LIST");
        w.id("INFO");
        put_text(w, "INAM", wave_name(bank_, i), 2);
        w.end_chunk(info);
      }
      if (bytes) {
        w.id("data");
        w.u32le(bytes);
      }
      // The LIST wave's size counts the audio that follows the header.
      const uint64_t list_size = uint64_t(w.size() - wave - 4) + bytes + (bytes & 1);
      if (out_.pos() + w.size() + bytes + 1 + 64 * 1024 > 0xFFFFFFFFull) {
        failure_ = path_ + ": the samples exceed the 4 GB a DLS file can hold; nothing was saved.";
        return;
      }
      w.patch_u32le(wave, uint32_t(list_size));
      wave_pos_[k] = out_.pos();
      out_.write(w.bytes().data(), w.size());
      if (copy && !out_.copy_from(words.file->fd(), words.offset, bytes)) {
        out_.truncate(wave_pos_[k]);
        copy = false;
        continue;
      }
      if (bytes) {
        if (!copy) out_.write(b.left.data(), bytes);
        if (bytes & 1) out_.zeros(1);
      }
      break;
    }
    in_.report.sample_progress(int(uint64_t(k + 1) * 1000 / n));
    in_.report.pump();
  }

  out_.patch_u32(wvpl + 4, uint32_t(out_.pos() - wvpl - 8));
  for (uint32_t k = 0; k < n; ++k) out_.patch_u32(ptbl + 16 + 4 * uint64_t(k), uint32_t(wave_pos_[k] - (wvpl + 12)));
  // Each region's loop inside its wave. One with nothing left inside was
  // written without a record where the model's frames foretold it; where the
  // wave came out shorter than foretold, its record becomes a "JUNK" chunk
  // behind a "wsmp" of no loop, so that the chunk's size still agrees with
  // its loop count.
  for (const RegionLoop& r : region_loops_) {
    const int64_t frames = frames_[r.entry];
    vrlp::formats::HeldSpan loop = vrlp::formats::held_played_loop(r.start, r.end, frames);
    if (r.at == 0 && !loop.nothing) loop = {0, 0, true};
    if (!unread_[r.entry]) tell_loop(r.sample, loop);
    if (r.at == 0) continue;
    if (loop.empty()) {
      dls_wsmp::drop_loop(out_, r.at);
      continue;
    }
    out_.patch_u32(r.at, uint32_t(loop.start));
    out_.patch_u32(r.at + 4, uint32_t(loop.end - loop.start));
  }
}

void DlsWriter::append_info_text(ByteWriter& w, const char* id, const std::string& text) const {
  const std::string t = trimmed(text);
  if (!t.empty()) put_text(w, id, t, 4);
}

void DlsWriter::write_info() {
  ByteWriter w;
  const size_t info = w.begin_chunk("LIST");
  w.id("INFO");
  for (int slot = 1; slot <= 16; ++slot) {
    std::string text = bank_.info_texts[slot];
    text.resize(strnlen(text.c_str(), text.size()));
    text.resize(std::min<size_t>(text.size(), slot == 3 ? 1023 : 127));
    append_info_text(w, SF2::info_ids[slot], text);
  }
  w.end_chunk(info);
  out_.write(w.bytes().data(), w.size());
}

WriteResult DlsWriter::finish_file() {
  const FormOptions& o = in_.options;
  const uint64_t size = out_.pos();
  if (size > 7) out_.patch_u32(4, uint32_t(size - 8));
  int error = 0;
  // None of its waves could be read: the file would play nothing.
  if (!audition_ && in_.samples.nothing_read())
    return fail(vrlp::formats::no_sample_read(o.FLanguage, path_), vrlp::formats::SOURCE_LACKS);
  // A wave whose audio its fetch could not bring would play silence: the
  // file is written again without the zones that play it.
  if (!audition_ && in_.samples.lost_any()) {
    WriteResult r = fail(std::string());
    r.lost_samples = true;
    return r;
  }
  if (!out_.commit(&error)) return fail(cant_write(o, path_, error), error);
  WriteResult r;
  r.ok = true;
  r.path = path_;
  r.written_size = int64_t(size);
  if (!audition_) {
    if (in_.report.status_count() > 20000) in_.report.clear_status();
    status(vrlp::text_printf(lang(o, "Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów").c_str(),
                             path_.c_str(), int(std::min<uint64_t>(size, 0x7FFFFFFF))));
  }
  return r;
}

}  // namespace

WriteResult DLS::write(const WriteInputs& in, GIGA& ids) { return DlsWriter(*this, in, ids).run(); }

namespace vrlp::formats {
WriteResult write_dls(const WriteInputs& in) {
  RunOfCall run(in.run);
  DLS module;
  return module.write(in, run->state<GIGA>());
}
}  // namespace vrlp::formats
