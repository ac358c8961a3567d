// Writing the marked presets as one Emulator X bank: the bank's folders and
// name, one sample file per sample and loop its zones play (a stereo pair in
// one file), then the bank file with one voice per zone. The bank is only
// read; what the writer decides per sample (its list number, how it is
// written) lives in its own plan.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "formats/emulatorx/emulatorx.h"
#include "formats/kontakt/kontakt.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "model/stereo.h"
#include "model/text_printf.h"

namespace vrlp::formats::EMULATORX {
namespace {

using io::ByteSink;
using io::ByteWriter;

std::string text(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

// The writing helpers take the file's sink or a voice's plain bytes.
template <class W>
void chunk(W& w, const char (&id)[5], uint32_t size) {
  w.id(id);
  w.u32be(size);
}
template <class W>
void f32(W& w, float v) { w.u32be(std::bit_cast<uint32_t>(v)); }
template <class W>
void s8(W& w, int v) { w.u8(uint8_t(int8_t(std::clamp(v, -128, 127)))); }

// What the writer decides for each sample of the bank.
struct SamplePlan {
  int32_t list = 0;     // 1-based number of the sample's first sample list, 0 none
  int16_t channel = 1;  // 0 written in its partner's file, 1 mono, 2 stereo
  int32_t frames = 0;
};

// One sample list: the sample whose file it is (the left half of a pair) and
// the sample of its right channel (-1 none; the sample itself when
// interleaved), with the loop of each channel. A sample file holds one loop
// per channel: zones that loop a sample otherwise than its first list get a
// list (and file) of their own.
struct SampleList {
  uint16_t sample = 0;
  int32_t partner = -1;
  std::string name;
  KONTAKT::SAMPLE_LOOP loop, right_loop;
  bool claimed = false;  // a zone plays it: its loops are that zone's
};

bool same_loop(const KONTAKT::SAMPLE_LOOP& a, const KONTAKT::SAMPLE_LOOP& b) {
  return (a.loop_mode != 0) == (b.loop_mode != 0) &&
         (a.loop_mode == 0 || (a.loop_start == b.loop_start && a.loop_end == b.loop_end));
}

// The loop a zone plays its sample with: none unless the zone sets its
// sample modes to loop (1 or 3), then the loop it plays (zone_loop_points).
// A zone that sets no modes plays its sample once, as every reader of the
// program marks a looping zone; it gets an unlooped list even when another
// zone loops the same sample.
KONTAKT::SAMPLE_LOOP zone_loop(const ZONEDATA& z, const SAMPLEDATA& s) {
  if (!z.gen_set[GEN_SAMPLE_MODES]) return {};
  const int32_t m = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
  if (m == 0 || m == 2) return {};
  const LoopPoints loop = zone_loop_points(z, s);
  return {1, loop.start, loop.end};
}

// A preset's zone as a voice will play it, with its sample list.
struct ZoneVoice {
  KONTAKT::EXPORT_ZONE zone;
  int32_t list = 0;  // 1-based
};

struct VoicePlan {
  int key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  int root = 60;
  int semitones = 0, coarse2 = 0;
  float cents = 0;
  uint8_t tracking_off = 0;
  int pan = 0;
  float volume = 0;
  float amp[6] = {};  // normalized delay, attack, hold, decay, release; [5] sustain percent
  float flt[6] = {};
  float filter_amount = 0, pitch_amount = 0;  // the filter envelope's depths (cords)
  float cutoff = 1, resonance = 0;
  float lfo_delay[2] = {}, lfo_rate[2] = {};
  float vibrato = 0, lfo1_pitch = 0, lfo1_cutoff = 0;  // the LFOs' depths (cords)
  int key_fade_in = 0, key_fade_out = 0, vel_fade_in = 0, vel_fade_out = 0;
  std::vector<std::array<uint8_t, 10>> dims;
  float start_percent = 0;
  int32_t list = 0;
};

struct PresetPlan {
  int32_t preset = 0;
  uint16_t number = 0;
  std::string name;
  std::vector<VoicePlan> voices;
};

// Delay, attack, hold, decay, sustain (percent) and release in seconds, as
// the time curve stores them; the decay is lengthened to reach a sustain
// level below full in the time a full-scale fall would take.
void envelope(float out[6], double delay, double attack, double hold, double decay, double sustain, double release) {
  sustain = std::clamp(sustain, 0.0, 100.0);
  if (sustain < 100) decay = decay * 100 / (100 - sustain);
  auto t = [](double s) { return time_curve(float(s), false); };
  out[0] = t(delay), out[1] = t(attack), out[2] = t(hold), out[3] = t(decay), out[4] = t(release);
  out[5] = float(sustain);
}

VoicePlan plan_voice(const SF2& bank, const KONTAKT::EXPORT_ZONE& e, int32_t list, const std::vector<SamplePlan>& plans) {
  const float* p = e.params;
  const ZONEDATA& z = bank.zones[size_t(e.zone)];
  const SAMPLEDATA& s = bank.samples[size_t(e.sample)];
  VoicePlan v;
  v.key_low = e.key_low, v.key_high = e.key_high, v.vel_low = e.vel_low, v.vel_high = e.vel_high;
  // A zone that sets no root key plays at its sample's.
  v.root = std::clamp<int>(z.gen_set[GEN_ROOT_KEY] ? e.root_key : s.root_key, 0, 127);

  // Tuning: semitones, a second coarse tune for what one byte cannot take,
  // and the cents left.
  const int32_t source = bank.source_format;
  const bool own_tune = sample_tune_is_separate(source);
  double cents = double(p[GEN_FINE_TUNE]) + SF2::round_int(p[GEN_COARSE_TUNE]) * 100.0;
  if (own_tune) cents += s.fine_tune;
  int64_t semitones = 0;
  for (int i = 0; i < 120; ++i) {
    if (cents >= 100) cents -= 100, ++semitones;
    else if (cents <= -100) cents += 100, --semitones;
  }
  int64_t coarse2 = 0;
  if (semitones > 36) {
    semitones -= 24, coarse2 = 24;
  } else if (semitones < -36) {
    semitones += 36, coarse2 = -36;
    if (semitones < -36) semitones += 36, coarse2 -= 36;
  }
  v.semitones = int(std::clamp<int64_t>(semitones, -128, 127));
  v.coarse2 = int(std::clamp<int64_t>(coarse2, -128, 127));
  v.cents = float(cents);
  v.tracking_off = p[GEN_SCALE_TUNING] < 1.0f ? 1 : 0;
  v.pan = std::clamp(SF2::round_int(p[GEN_PAN] * 64.0 * 0.02), -64, 63);
  v.volume = std::clamp(p[GEN_ATTENUATION], -96.0f, 12.0f);

  // SoundFont decay and release times run long on the Emulator.
  const double scale = source == SOURCE_SF2 || source == SOURCE_SFP ? 2.0 / 3.0 : 1.0;
  envelope(v.amp, p[GEN_VOL_ENV_DELAY], p[GEN_VOL_ENV_ATTACK], p[GEN_VOL_ENV_HOLD], p[GEN_VOL_ENV_DECAY] * scale,
           p[GEN_VOL_ENV_SUSTAIN] * 100.0, p[GEN_VOL_ENV_RELEASE] * scale);
  envelope(v.flt, p[GEN_MOD_ENV_DELAY], p[GEN_MOD_ENV_ATTACK], p[GEN_MOD_ENV_HOLD], p[GEN_MOD_ENV_DECAY],
           p[GEN_MOD_ENV_SUSTAIN], p[GEN_MOD_ENV_RELEASE]);
  // A cord's amount reaches one octave at most.
  const auto depth = [](double cents) { return std::clamp(float(cents * 100.0 / CORD_FULL_CENTS), -100.0f, 100.0f); };
  v.filter_amount = depth(p[GEN_MOD_ENV_TO_FILTER]);
  v.pitch_amount = depth(p[GEN_MOD_ENV_TO_PITCH]);
  if (p[GEN_FILTER_CUTOFF] < 19999.0f) v.cutoff = cutoff_curve(p[GEN_FILTER_CUTOFF], false);
  if (p[GEN_FILTER_Q] != 0) v.resonance = p[GEN_FILTER_Q] / 24.0f;
  v.lfo_delay[0] = p[GEN_MOD_LFO_DELAY], v.lfo_rate[0] = p[GEN_MOD_LFO_FREQ];
  v.lfo_delay[1] = p[GEN_VIB_LFO_DELAY], v.lfo_rate[1] = p[GEN_VIB_LFO_FREQ];
  v.vibrato = depth(p[GEN_VIB_LFO_TO_PITCH]);
  v.lfo1_pitch = depth(p[GEN_MOD_LFO_TO_PITCH]);
  v.lfo1_cutoff = depth(p[GEN_MOD_LFO_TO_FILTER]);

  const uint8_t* f = z.fades;
  v.key_fade_in = f[0] < f[1] ? f[1] - f[0] : 0;
  v.key_fade_out = f[2] < f[3] ? f[3] - f[2] : 0;
  v.vel_fade_in = f[4] < f[5] ? f[5] - f[4] : 0;
  v.vel_fade_out = f[6] < f[7] ? f[7] - f[6] : 0;
  for (int d = 0; d < std::clamp(z.dim_count, 0, 20); ++d) {
    std::array<uint8_t, 10> entry;
    std::memcpy(entry.data(), z.dims[d], 10);
    v.dims.push_back(entry);
  }
  const int32_t frames = plans[size_t(e.sample)].frames;
  if (z.start_override_set && z.start_override > 0 && frames > 0)
    v.start_percent = float(double(z.start_override) * 100.0 / frames);
  v.list = list;
  return v;
}

template <class W>
void write_envelope(W& w, const float* e) {
  chunk(w, "E5Ev", 64);
  w.u32be(2);
  w.zeros(4);
  w.u8(1);
  // Attack to full, hold, decay to the sustain level, release to silence; a
  // delay takes the first segment and moves the attack to the second.
  float time[6] = {e[1], 0, e[2], e[3], e[4], 0};
  const float level[6] = {100, 100, 100, e[5], 0, 0};
  float first_level = 100;
  if (e[0] > 0.001f) time[0] = e[0], first_level = 0, time[1] = e[1];
  for (int j = 0; j < 6; ++j) {
    w.u8(0);
    f32(w, time[j]);
    f32(w, j == 0 ? first_level : level[j]);
  }
  w.u8(0);
}

template <class W>
void window(W& w, int low, int fade_in, int fade_out, int high) {
  chunk(w, "ETW ", 8);
  w.u32be(1);
  w.u8(uint8_t(std::clamp(low, 0, 127)));
  w.u8(uint8_t(std::clamp(fade_in, 0, 127)));
  w.u8(uint8_t(std::clamp(fade_out, 0, 127)));
  w.u8(uint8_t(std::clamp(high, 0, 127)));
}

// A voice made in memory with plain stores and handed to the file in one
// write, instead of its several hundred fields one call each.
class VoiceBytes {
 public:
  void raw(const void* p, size_t n) { std::memcpy(room(n), p, n); }
  void u8(uint8_t v) { *room(1) = v; }
  void u16be(uint16_t v) { io::put_u16be(room(2), v); }
  void u32be(uint32_t v) { io::put_u32be(room(4), v); }
  void id(const char (&s)[5]) { raw(s, 4); }
  void zeros(size_t n) { std::memset(room(n), 0, n); }
  // Appends the voice to out and starts the next.
  void write_to(ByteSink& out) {
    out.raw(bytes_.data(), fill_);
    fill_ = 0;
  }

 private:
  uint8_t* room(size_t n) {
    if (n > bytes_.size() - fill_) bytes_.resize(fill_ + n);
    uint8_t* p = bytes_.data() + fill_;
    fill_ += n;
    return p;
  }
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(VOICE_SIZE);
  size_t fill_ = 0;
};

void write_voice(VoiceBytes& w, const VoicePlan& v) {
  chunk(w, "E5V1", VOICE_SIZE - 8);
  chunk(w, "Vhdr", 16);
  w.u32be(1);
  w.u8(1), w.u8(0), w.u8(1);
  f32(w, 2.0f), f32(w, 2.0f);
  w.u8(0);
  chunk(w, "E5Vs", 14);
  w.u32be(2);
  for (uint16_t x : {100, 0, 0, 0, 100}) w.u16be(x);
  chunk(w, "E5MP", 12);
  w.u32be(1);
  w.zeros(8);

  chunk(w, "LIST", 52);
  w.id("TWL ");
  window(w, v.key_low, v.key_fade_in, v.key_fade_out, v.key_high);
  window(w, v.vel_low, v.vel_fade_in, v.vel_fade_out, v.vel_high);
  window(w, 0, 0, 0, 127);

  // Controller windows from the dimension entries that have a source.
  chunk(w, "LIST", 94);
  w.id("CCWL");
  int filled = 0;
  for (const auto& d : v.dims) {
    const int source = source_of_control(d[0]);
    if (source == 0 || filled == 5) continue;
    chunk(w, "ECCw", 10);
    w.u32be(1);
    w.u8(d[1]);
    w.u8(uint8_t(std::max(0, d[6] - d[5])));
    w.u8(uint8_t(std::max(0, d[8] - d[7])));
    w.u8(d[2]);
    w.u8(0);
    w.u8(uint8_t(source));
    ++filled;
  }
  for (; filled < 5; ++filled) {
    chunk(w, "ECCw", 10);
    w.u32be(1);
    w.u8(0), w.u8(0), w.u8(0), w.u8(127), w.u8(0), w.u8(0);
  }

  chunk(w, "E5Oc", 40);
  w.u32be(2);
  w.zeros(6);  // link flag, linked preset
  f32(w, v.start_percent);
  s8(w, v.semitones);
  s8(w, v.coarse2);
  f32(w, v.cents);
  w.zeros(4);
  w.u8(v.tracking_off);
  w.zeros(15);

  chunk(w, "E5Am", 12);
  w.u32be(1);
  f32(w, v.volume);
  s8(w, v.pan);
  w.zeros(3);

  chunk(w, "E5Fl", 62);
  w.u32be(1);
  w.u8(v.cutoff < 1.0f ? 1 : 127);
  f32(w, v.cutoff < 1.0f ? v.cutoff : 1.0f);
  f32(w, v.resonance);
  w.zeros(49);

  chunk(w, "LIST", 220);
  w.id("EvL ");
  write_envelope(w, v.amp);
  write_envelope(w, v.flt);
  chunk(w, "E5Ev", 64);
  w.u32be(2);
  w.zeros(4);
  w.u8(1);
  w.zeros(55);

  chunk(w, "LIST", 64);
  w.id("LFOL");
  for (int k = 0; k < 2; ++k) {
    chunk(w, "E5LF", 22);
    w.u32be(2);
    f32(w, v.lfo_delay[k]);
    f32(w, v.lfo_rate[k]);
    w.u8(0), w.u8(1);
    w.zeros(8);
  }

  chunk(w, "LIST", 652);
  w.id("CrdL");
  const struct {
    uint8_t source, destination;
    float amount;
  } cords[] = {{12, 64, 100},
               {17, 170, 6},
               {CORD_LFO1, CORD_TO_PITCH, v.lfo1_pitch},
               {CORD_LFO2, CORD_TO_PITCH, v.vibrato},
               {22, 8, 100},
               {CORD_FILTER_ENVELOPE, CORD_TO_CUTOFF, v.filter_amount},
               {12, 56, 0},
               // What the zone's modulators do besides: the modulation
               // LFO on the cutoff, the filter envelope on the pitch.
               {CORD_LFO1, CORD_TO_CUTOFF, v.lfo1_cutoff},
               {CORD_FILTER_ENVELOPE, CORD_TO_PITCH, v.pitch_amount}};
  constexpr int used = int(std::size(cords));
  for (int c = 0; c < 36; ++c) {
    chunk(w, "E5Cd", 10);
    w.u32be(1);
    w.u8(c < used ? cords[c].source : 0);
    w.u8(c < used ? cords[c].destination : 0);
    f32(w, c < used ? cords[c].amount : 0.0f);
  }

  chunk(w, "LIST", 72);
  w.id("E5ZL");
  chunk(w, "Zhdr", 16);
  w.u32be(1);
  w.u16be(uint16_t(v.list));
  f32(w, 0);
  w.u8(uint8_t(v.root));
  f32(w, 0);
  w.u8(0);
  chunk(w, "LIST", 36);
  w.id("TWL ");
  window(w, 0, 0, 0, 127);
  window(w, 0, 0, 0, 127);
}

void write_preset_head(ByteSink& w, const PresetPlan& p) {
  const uint32_t voices = uint32_t(p.voices.size());
  chunk(w, "E5P1", uint32_t(PRESET_HEAD - 8 + VOICE_SIZE * voices));
  w.u16be(p.number);
  chunk(w, "Phdr", 142);
  w.u32be(1);
  put_name(w, p.name);
  w.zeros(64);
  w.u32be(voices);
  w.zeros(6);
  chunk(w, "E5IC", 20);
  w.u32be(1);
  for (int i = 0; i < 16; ++i) w.u8(255);
  chunk(w, "E5CL", 516);
  w.u32be(1);
  w.zeros(512);
  chunk(w, "E5MP", 12);
  w.u32be(1);
  w.zeros(8);
  chunk(w, "EXPs", 12);
  w.u32be(1);
  w.u16be(100);
  w.zeros(6);
  chunk(w, "LIST", 44);
  w.id("AEL ");
  for (int i = 0; i < 2; ++i) {
    chunk(w, "E5E1", 12);
    w.u32be(1);
    w.zeros(8);
  }
  chunk(w, "LIST", 48);
  w.id("RmpL");
  for (int i = 0; i < 2; ++i) {
    chunk(w, "ERmp", 14);
    w.u32be(1);
    w.u16be(0);
    w.u32be(16000);
    w.zeros(4);
  }
  chunk(w, "LIST", 220);
  w.id("CrdL");
  for (int i = 0; i < 12; ++i) {
    chunk(w, "E5Cd", 10);
    w.u32be(1);
    w.zeros(6);
  }
  chunk(w, "LIST", uint32_t(4 + VOICE_SIZE * voices));
  w.id("E5VL");
}

void toc_entry(ByteSink& w, const char (&id)[5], uint32_t size, uint32_t offset, uint16_t index,
               const std::string& name) {
  chunk(w, id, size);
  w.u32be(offset);
  w.u16be(index);
  put_name(w, name);
}

// 24-bit and 32-bit integers and doubles become 32-bit floats; 16-bit and
// float data stay as they are.
void to_float(std::vector<uint8_t>& data, uint32_t& bytes, int bits) {
  if (bits == 16 || bits == BITS_FLOAT32 || data.empty()) return;
  const uint32_t width = bits == 24 ? 3 : bits == 32 ? 4 : 8;
  const uint32_t n = std::min<size_t>(bytes, data.size()) / width;
  std::vector<uint8_t> out(size_t(n) * 4 + 256, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = data.data() + size_t(i) * width;
    float x;
    if (bits == 24) x = float(int32_t(io::get_u24le(p) << 8) >> 8) * 0x1p-23f;
    else if (bits == 32) x = float(double(io::get_i32le(p)) * 0x1p-31);
    else x = float(io::get_f64le(p));
    io::put_u32le(out.data() + size_t(i) * 4, std::bit_cast<uint32_t>(x));
  }
  data = std::move(out);
  bytes = n * 4;
}

// The sample file of one list: header, left data, right data. With words
// (audio then unused), one channel of 16-bit words copied file to file by the
// kernel; copy_failed tells that they could not be read (no file is made).
bool write_sample_file(const std::string& path, const SampleList& list, SAMPLEBUFFERS& audio,
                       const SampleSource::Words* words, uint32_t rate, const KONTAKT::SAMPLE_LOOP& loop,
                       const KONTAKT::SAMPLE_LOOP* right_loop, std::string& error, int& code,
                       bool* copy_failed = nullptr) {
  if (copy_failed) *copy_failed = false;
  if (!words) {
    to_float(audio.left, audio.left_bytes, audio.bits);
    to_float(audio.right, audio.right_bytes, audio.bits);
  }
  const uint32_t b = words || audio.bits == 16 ? 2 : 4;
  const uint64_t t = words ? words->bytes : std::min<uint64_t>(audio.left_bytes, audio.left.size());
  const uint64_t u = words ? 0 : std::min<uint64_t>(audio.right_bytes, audio.right.size());
  if (SAMPLE_HEADER + t + u > 0xFFFFFFFFu) {
    error = "more audio than a sample file can hold";
    return false;
  }
  // Positions are counted from byte 108; loop ends are inclusive. A loop is
  // kept inside its channel; one with nothing of it inside the left channel
  // is left out (the file does not loop).
  auto held = [&](const KONTAKT::SAMPLE_LOOP& l, uint64_t length) {
    return vrlp::formats::held_loop(l.loop_start, l.loop_end, int64_t(length / b));
  };
  auto loop_positions = [&](const KONTAKT::SAMPLE_LOOP& l, uint64_t start, uint64_t length, uint32_t& ls,
                            uint32_t& le) {
    const vrlp::formats::HeldSpan h = held(l, length);
    if (h.empty()) return;
    ls = uint32_t(184 + start + b * uint64_t(h.start));
    le = uint32_t(184 + start + b * uint64_t(h.end) - b);
  };
  const uint32_t left_start = 184, right_start = uint32_t(184 + t);
  uint32_t lls = left_start, lle = left_start, rls = right_start, rle = right_start;
  const bool looped = loop.loop_mode != 0 && !held(loop, t).empty();
  if (looped) {
    loop_positions(loop, 0, t, lls, lle);
    if (right_loop) loop_positions(*right_loop, t, u, rls, rle);
  }

  ByteWriter h;
  h.id("FORM");
  h.u32be(uint32_t(SAMPLE_HEADER + t + u - 8));
  h.id("E5B0");
  h.id("TOC2");
  h.u32be(uint32_t(TOC_ENTRY));
  toc_entry(h, "E5S1", uint32_t(t + u + 184), 98, 0, list.name);
  h.id("E5S1");
  h.u32be(uint32_t(t + u + 186));
  h.zeros(4);
  h.u16le(1);
  put_name(h, list.name);
  h.u16le(0);
  h.u16le(11521);
  for (uint32_t x : {left_start, right_start, uint32_t(184 + t - b), uint32_t(184 + t + u - b), lls, rls, lle, rle})
    h.u32le(x);
  h.u32le(rate);
  h.u16le(0);
  h.u8(looped ? 1 : 0);
  h.u8(0);
  h.u8(t > 0 ? 1 : 0);
  h.u8(u > 0 ? 1 : 0);
  h.u8(uint8_t((t > 0 ? 1 : 0) | (u > 0 ? 2 : 0)));
  h.u8(uint8_t(b));
  h.zeros(68);

  std::unique_ptr<io::FileSink> file = io::FileSink::create(path, &code);
  if (!file) return false;
  file->raw(h.bytes().data(), h.size());
  if (words) {
    if (!file->copy_from(words->file->fd(), words->offset, t)) {
      if (copy_failed) *copy_failed = true;
      code = EIO;
      return false;
    }
  } else {
    if (t > 0) file->raw(audio.left.data(), size_t(t));
    if (u > 0) file->raw(audio.right.data(), size_t(u));
  }
  return file->commit(&code);
}

// Makes folder unless it is there (created says which); false with the
// errno when it cannot be.
bool make_folder(const std::string& folder, int& error, bool* created = nullptr) {
  if (created) *created = false;
  if (::mkdir(folder.c_str(), 0755) == 0) {
    if (created) *created = true;
    return true;
  }
  error = errno;
  struct stat st;
  return error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The reason in the words and the language of the other write failures.
std::string cant_make_folder(const FormOptions& o, const std::string& folder, int error) {
  return text(o, "Can't create folder ", "Nie mogę utworzyć katalogu ") + folder + " (" +
         io::failure_reason(error, o.FLanguage) + ")";
}

// A bank that cannot be completed leaves none of its own new files: the
// sample files this write made, then the folders it made when empty.
void discard(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
  for (const std::string& f : files) ::unlink(f.c_str());
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
}

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

WriteResult write(const WriteInputs& in) {
  WriteResult result;
  const SF2& bank = in.bank;
  const FormOptions& o = in.options;
  Reporter& report = in.report;
  const uint32_t S = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));

  // 1. The bank's name and folders.
  std::string target = in.path;
  const size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string file = target.substr(folder.size());
  const size_t dot = file.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
  std::string bank_name;
  {
    std::vector<char> name(file.size() + 1, 0);
    const std::string stem = trimmed(file.substr(0, file.size() - extension.size()));
    std::memcpy(name.data(), stem.data(), stem.size());
    SF2::sanitize_name(name.data());
    bank_name = name.data();
  }
  int error = 0;
  std::vector<std::string> made_folders;
  bool created = false;
  if (o.FCreateEXBFolder) {
    // The bank lives in a folder named like its file.
    if (!in.replace_existing && SF2::ansi_file_exists(target)) target = free_numbered_path(folder + bank_name, ".exb");
    if (!make_folder(target, error, &created)) {
      result.error = cant_make_folder(o, target, error);
      result.system_error = error;
      return result;
    }
    if (created) made_folders.push_back(target);
    const std::string name = file_name_part(target);
    const size_t ext = name.rfind('.');
    folder = target + "/";
    target = folder + bank_name + (ext == std::string::npos ? std::string() : name.substr(ext));
  } else if (!in.replace_existing && SF2::ansi_file_exists(target)) {
    target = free_numbered_path(folder + bank_name, ".exb");
    bank_name = name_without_extension(target);
  }
  const std::string pool = folder + SAMPLE_FOLDER;
  if (!make_folder(pool, error, &created)) {
    result.error = cant_make_folder(o, pool, error);
    result.system_error = error;
    discard({}, made_folders);
    return result;
  }
  if (created) made_folders.push_back(pool);
  result.path = target;
  report.status_bar(1, target);
  report.pump();

  // 2. Presets.
  std::vector<PresetPlan> presets;
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) {
    const PRESETDATA& P = bank.presets[p];
    if (!P.export_mark) continue;
    PresetPlan plan;
    plan.preset = int32_t(p);
    plan.name = get_text(P.name);
    plan.number = P.drum ? uint16_t(0x4000 + (P.program & 0x7F)) : uint16_t((P.program & 0x7F) + (P.bank & 0x1FF) * 128);
    presets.push_back(std::move(plan));
  }

  // 3. Sample lists: the marked samples and those the presets' zones play.
  KONTAKT k;
  std::vector<uint8_t> used(S, 0);
  for (uint32_t i = 0; i < S; ++i) used[i] = bank.samples[i].export_mark;
  for (const PresetPlan& p : presets) {
    k.collect_preset_zones(bank, p.preset);
    for (const KONTAKT::EXPORT_ZONE& e : k.export_zones) used[size_t(e.sample)] = 1;
  }
  std::vector<SamplePlan> plans(S);
  std::vector<SampleList> lists;
  for (uint32_t i = 0; i < S; ++i) {
    if (!used[i] || plans[i].list != 0) continue;
    const SAMPLEDATA& s = bank.samples[i];
    SampleList l;
    const int32_t c = int32_t(lists.size());
    // Only halves that name each other are a pair; a one-sided half is mono.
    const bool pair = !s.interleaved && mutual_stereo_pair(bank, i);
    if (pair) {
      // The file always starts from the left half, whichever half comes first.
      const uint16_t left = s.stereo_role == SAMPLE_LEFT ? uint16_t(i) : uint16_t(s.partner_index());
      const uint16_t right = uint16_t(bank.samples[left].partner_index());
      l.sample = left;
      l.partner = right;
      l.name = get_text(bank.samples[left].name);
      plans[left].list = plans[right].list = c + 1;
      used[left] = used[right] = 1;
      plans[left].channel = 2;
      plans[right].channel = 0;
    } else {
      l.sample = uint16_t(i);
      l.name = get_text(s.output_name);
      plans[i].list = c + 1;
      if (s.interleaved) plans[i].channel = 2, l.partner = int32_t(i);
    }
    lists.push_back(std::move(l));
  }

  // 4. Loops: each list starts with its samples' own; the first zone that
  // plays it gives it its loops, and a zone that loops the sample otherwise
  // gets a list of its own (after all the others, so that the first lists
  // keep the samples' order).
  for (SampleList& l : lists) {
    const SAMPLEDATA& s = bank.samples[l.sample];
    l.loop = {s.loop_mode, s.loop_start, s.loop_end};
    if (l.partner >= 0) {
      const SAMPLEDATA& r = bank.samples[size_t(l.partner)];
      l.right_loop = {r.loop_mode, r.loop_start, r.loop_end};
    }
  }
  std::vector<std::vector<ZoneVoice>> preset_zones(presets.size());
  for (size_t p = 0; p < presets.size(); ++p) {
    k.collect_preset_zones(bank, presets[p].preset);
    k.pair_stereo_zones(bank);
    for (const KONTAKT::EXPORT_ZONE& e : k.export_zones) {
      const SamplePlan& sp = plans[size_t(e.sample)];
      // The right half of a pair plays through its left half's file.
      if (sp.list == 0 || sp.channel == 0) continue;
      const size_t first = size_t(sp.list - 1);
      SampleList wanted = lists[first];
      wanted.loop = zone_loop(bank.zones[size_t(e.zone)], bank.samples[size_t(e.sample)]);
      if (wanted.partner == int32_t(e.sample)) {
        wanted.right_loop = wanted.loop;
      } else if (wanted.partner >= 0 && e.stereo_partner >= 0) {
        const KONTAKT::EXPORT_ZONE& other = k.export_zones[size_t(e.stereo_partner)];
        wanted.right_loop = zone_loop(bank.zones[size_t(other.zone)], bank.samples[size_t(other.sample)]);
      }
      int32_t list = 0;
      if (!lists[first].claimed) {
        lists[first].loop = wanted.loop, lists[first].right_loop = wanted.right_loop;
        lists[first].claimed = true;
        list = int32_t(first + 1);
      }
      for (size_t c = first; c < lists.size() && list == 0; ++c)
        if (lists[c].sample == wanted.sample && lists[c].partner == wanted.partner && same_loop(lists[c].loop, wanted.loop) &&
            (wanted.partner < 0 || same_loop(lists[c].right_loop, wanted.right_loop)))
          list = int32_t(c + 1);
      if (list == 0) {
        wanted.claimed = true;
        lists.push_back(std::move(wanted));
        list = int32_t(lists.size());
      }
      preset_zones[p].push_back({e, list});
    }
  }

  // 5. Sample files.
  std::string sample_failure;
  HeldLoopsTold loops_told;
  std::vector<std::string> new_files;
  for (size_t c = 0; c < lists.size(); ++c) {
    const SampleList& l = lists[c];
    const SAMPLEDATA& s = bank.samples[l.sample];
    const std::string path = pool + "/" + sample_file_name(bank_name, int64_t(c + 1));
    SAMPLEBUFFERS audio;
    const int channels = plans[l.sample].channel == 2 ? 2 : 1;
    const int depth = writer_depth(o, 0);
    const uint32_t rate = s.rate > 0 && s.rate < 4294967040.0f ? uint32_t(s.rate) : 0;
    const KONTAKT::SAMPLE_LOOP* right_loop = l.partner >= 0 ? &l.right_loop : nullptr;
    std::string reason;
    int code = 0;
    // Mono 16-bit words that nothing changes are copied file to file; when
    // they cannot be read after all, the audio is fetched as for any sample.
    SampleSource::Words words;
    bool written = false, copied = false;
    if (channels == 1 && (depth == 0 || depth == 16) && in.samples.untouched_words(l.sample, words) &&
        words.bytes <= 0xFFFFFFFEu) {
      plans[l.sample].frames = int32_t(std::min<uint64_t>(words.bytes / 2, 0x7FFFFFFF));
      bool copy_failed = false;
      written = write_sample_file(path, l, audio, &words, rate, l.loop, right_loop, reason, code,
                                  &copy_failed);
      copied = !copy_failed;
      if (copy_failed) code = 0;
    }
    if (!copied) {
      const bool read = in.samples.fetch(l.sample, channels, depth, audio);
      if (!read || (audio.left_bytes == 0 && s.data_bytes > 0))
        report.status("===> ERROR: the audio of sample '" + get_text(s.name) + "' could not be read.");
      const int width = std::max(1, audio.bits / 8);
      const uint32_t bytes = audio.left_bytes > 0 ? audio.left_bytes : audio.right_bytes;
      plans[l.sample].frames = int32_t(std::min<uint32_t>(bytes / uint32_t(width), 0x7FFFFFFF));
      written = write_sample_file(path, l, audio, nullptr, rate, l.loop, right_loop, reason, code);
    }
    if (written) {
      new_files.push_back(path);
      // The file holds the loop inside the frames written and in order, or
      // none.
      const HeldSpan loop = held_loop(l.loop.loop_start, l.loop.loop_end, plans[l.sample].frames);
      if (l.loop.loop_mode != 0 && loops_told.first(l.sample, loop))
        report.status(held_loop_text(o.FLanguage, get_text(s.name), loop));
    } else {
      const std::string message = code ? cant_write(o, path, code) : cant_write_text(o.FLanguage, path, reason);
      report.status(message);
      if (sample_failure.empty()) {
        sample_failure = message;
        result.system_error = code;
      }
    }
    report.sample_progress(int((uint64_t(c) * 1000 + 1000) / lists.size()));
    report.pump();
    // Stopped: no bank file will name the samples written so far.
    if (report.cancelled()) {
      discard(new_files, made_folders);
      result.system_error = 0;
      return result;
    }
  }

  // A sample whose audio its fetch could not bring would play silence: the
  // bank and its sample files are written again without the zones that play it.
  if (!in.temporary && in.samples.lost_any()) {
    discard(new_files, made_folders);
    result.system_error = 0;
    result.lost_samples = true;
    return result;
  }
  // A bank naming sample files that are not there is not written; the
  // samples written for it go with it.
  if (!sample_failure.empty()) {
    result.error = program_without_samples(o.FLanguage, target);
    discard(new_files, made_folders);
    return result;
  }

  // 7. Voices: one per zone on a written sample.
  for (size_t p = 0; p < presets.size(); ++p)
    for (const ZoneVoice& z : preset_zones[p]) presets[p].voices.push_back(plan_voice(bank, z.zone, z.list, plans));

  // 8. The bank file: its layout is known before anything is written.
  const uint64_t entries = presets.size() + lists.size();
  uint64_t offset = 20 + TOC_ENTRY * entries;
  // Written straight to the file: the bank is never whole in memory.
  int code = 0;
  std::unique_ptr<io::FileSink> out =
      io::FileSink::create(target, &code, in.replace_existing ? io::Existing::Replace : io::Existing::Keep);
  if (!out) {
    result.error = cant_write(o, target, code);
    result.system_error = code;
    discard(new_files, made_folders);
    return result;
  }
  ByteSink& w = *out;
  w.id("FORM");
  w.u32be(0);
  w.id("E5B0");
  w.id("TOC2");
  w.u32be(uint32_t(TOC_ENTRY * entries));
  for (size_t i = 0; i < presets.size(); ++i) {
    const uint64_t length = PRESET_HEAD + VOICE_SIZE * presets[i].voices.size();
    toc_entry(w, "E5P1", uint32_t(length - 10), uint32_t(offset), uint16_t(i), presets[i].name);
    offset += length;
  }
  for (size_t c = 0; c < lists.size(); ++c) {
    toc_entry(w, "E5SL", uint32_t(LIST_CHUNK - 10), uint32_t(offset), uint16_t(c + 1), lists[c].name);
    offset += LIST_CHUNK;
  }
  if (offset > 0xFFFFFFFFu) {
    result.error = cant_write_text(o.FLanguage, target, "more than an Emulator X bank can hold");
    discard(new_files, made_folders);
    return result;
  }
  VoiceBytes voice;
  for (const PresetPlan& p : presets) {
    write_preset_head(w, p);
    for (const VoicePlan& v : p.voices) {
      write_voice(voice, v);
      voice.write_to(w);
    }
  }
  for (size_t c = 0; c < lists.size(); ++c) {
    chunk(w, "E5SL", 6);
    w.u16be(uint16_t(c + 1));
    w.u32be(uint32_t(c + 1));
  }
  const uint64_t size = w.position();
  w.patch_u32be(4, uint32_t(size - 8));
  if (!out->commit(&code)) {
    result.error = cant_write(o, target, code);
    result.system_error = code;
    discard(new_files, made_folders);
    return result;
  }
  result.written_size = int64_t(size);
  if (report.status_count() > 20000) report.clear_status();
  report.status(text_printf(text(o, "Created EXB file '%s' %lld bytes", "Utworzono plik EXB '%s' %lld bytes").c_str(),
                            target.c_str(), static_cast<long long>(size)));
  for (size_t c = 0; c < lists.size(); ++c) result.named_files.push_back(pool + "/" + sample_file_name(bank_name, int64_t(c + 1)));
  result.ok = true;
  return result;
}

}  // namespace vrlp::formats::EMULATORX
