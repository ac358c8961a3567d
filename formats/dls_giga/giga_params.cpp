// Dimension-region parameters of GigaStudio files as zone generators, and
// the two filter curves the reader and the writer share.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/giga_layout.h"
#include "formats/dls_giga/wsmp.h"
#include "formats/program_samples/curve.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/endian.h"

using vrlp::io::get_i16le;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;

namespace {

constexpr float kCutoffPoints[][2] = {
    {0, 20},      {1, 37},      {3, 100},     {5, 180},     {7, 250},     {10, 370},    {15, 550},    {20, 753},
    {25, 940},    {30, 1130},   {35, 1327},   {40, 1503},   {45, 1700},   {50, 1926},   {55, 2106},   {60, 2318},
    {65, 2500},   {70, 2690},   {75, 2900},   {80, 3128},   {85, 3360},   {90, 3558},   {95, 3760},   {100, 4016},
    {105, 4250},  {110, 4450},  {115, 4730},  {120, 4970},  {127, 6000}};
constexpr float kResonancePoints[][2] = {{0, 0},     {30, 1},    {60, 3},    {80, 6},    {100, 9},   {105, 11},
                                         {110, 12},  {115, 14},  {120, 17},  {125, 19},  {126, 20},  {127, 22}};

void set(ZONEDATA& z, int slot, double value) {
  z.gens[slot] = float(value);
  z.gen_set[slot] = 1;
}

// Seconds of a time field: 2^(v / 78643200).
double seconds(uint32_t v) { return std::exp2(double(int32_t(v)) / 78643200.0); }
// Absolute cents of an LFO frequency field (8.176 Hz when it holds none).
double lfo_cents(uint32_t v) {
  double f = v == giga_layout::NOT_SET ? 8.176 : seconds(v);
  if (f <= 0) f = 0.01;
  return 1200.0 * std::log2(f) - 3638.0;
}
bool internal_lfo(uint8_t controller) {
  const int c = controller & 0x0F;
  return c == 0 || c == 3 || c == 4;
}

}  // namespace

float GIGA::cutoff_curve(float x, bool inverse) {
  return vrlp::formats::curve_lookup(kCutoffPoints, std::size(kCutoffPoints), x, inverse);
}

float GIGA::resonance_curve(float x, bool inverse) {
  return vrlp::formats::curve_lookup(kResonancePoints, std::size(kResonancePoints), x, inverse);
}

namespace giga_layout {

int crossfade_controller(uint8_t code) {
  static const int kControllers[] = {64, 1, 2, 4, 67, 5, 12, 13, 16, 17, 18, 19, 65, 66, 80, 81, 82, 83, 91, 92, 93, 94, 95};
  if (code == 47) return DIM_AFTERTOUCH;
  if (code % 2 == 1 && code <= 45) return kControllers[code / 2];
  return -1;
}

void convert_dimension_region(const DimensionRegion& d, const WaveSampleValues& w, ZONEDATA& z) {
  const uint8_t* e = d.ewa;
  const dls_wsmp::RecordLoop loop = dls_wsmp::record_loop(w.loop_start, w.loop_length);
  z.loop_start = loop.start;
  z.loop_end = loop.end;
  if (w.looped) set(z, GEN_SAMPLE_MODES, 1);

  // Envelope times: a field without a value leaves the slot at -12000, unset.
  int64_t attack_ms = 0;
  auto time = [&](uint32_t offset, int slot) {
    const uint32_t v = get_u32le(e + offset);
    if (v == NOT_SET) {
      z.gens[slot] = -12000;
      return 0.0;
    }
    const double s = std::max(seconds(v), 0.00001);
    set(z, slot, 1200.0 * std::log2(s));
    return s;
  };
  attack_ms = int64_t(time(EWA_EG1_ATTACK, GEN_VOL_ENV_ATTACK) * 1000.0);
  time(EWA_EG1_DECAY, GEN_VOL_ENV_DECAY);
  time(EWA_EG1_RELEASE, GEN_VOL_ENV_RELEASE);
  time(EWA_EG2_ATTACK, GEN_MOD_ENV_ATTACK);
  time(EWA_EG2_DECAY, GEN_MOD_ENV_DECAY);
  time(EWA_EG2_RELEASE, GEN_MOD_ENV_RELEASE);

  const uint16_t sustain1 = get_u16le(e + EWA_EG1_SUSTAIN);
  const double pct = sustain1 / 10.0;
  set(z, GEN_VOL_ENV_SUSTAIN, sustain1 == 1000 ? 0.0 : pct > 0 ? 400.0 - 200.0 * std::log10(pct) : 1000.0);
  const uint16_t sustain2 = get_u16le(e + EWA_EG2_SUSTAIN);
  set(z, GEN_MOD_ENV_SUSTAIN, sustain2 == 1000 ? 0.0 : 1000.0 - sustain2);

  const uint8_t cutoff = e[EWA_FILTER_CUTOFF];
  if (cutoff >= 128) {
    const int c = cutoff - 128;
    const double hz = c == 127 ? 20000.0 : double(GIGA::cutoff_curve(float(c), false));
    set(z, GEN_FILTER_CUTOFF, 1200.0 * std::log2(hz) - 3638.0);
  } else if (cutoff == 127) {
    set(z, GEN_FILTER_CUTOFF, 1200.0 * std::log2(20000.0) - 3638.0);
  }
  const uint8_t resonance = e[EWA_FILTER_RESONANCE];
  if (resonance > 128) set(z, GEN_FILTER_Q, 10.0 * std::trunc(GIGA::resonance_curve(float(resonance - 128), false)));

  if (w.attenuation != 0) set(z, GEN_ATTENUATION, w.attenuation * 2.5974025974025974);

  if (e[EWA_EG1_HOLD] & 0x80) {
    set(z, GEN_VOL_ENV_HOLD, -12000);
    // The envelope holds until the loop starts; a rate of 0 gives no time.
    const SAMPLEDATA* s = d.sample;
    const int32_t rate = s ? SF2::round_int(s->rate) : 0;
    if (s && s->loop_mode != 0 && rate > 0) {
      const int64_t loop_ms = int64_t(s->loop_start) * 1000 / rate;
      const int64_t h = loop_ms - attack_ms;
      if (h > 0) set(z, GEN_VOL_ENV_HOLD, 1200.0 * std::log2(double(h) / 1000.0));
    }
  }

  const int16_t depth3 = get_i16le(e + EWA_EG3_DEPTH);
  if (depth3 != 0) {
    set(z, GEN_MOD_ENV_TO_PITCH, -double(depth3));
    const uint32_t a = get_u32le(e + EWA_EG3_ATTACK);
    if (a != NOT_SET) set(z, GEN_MOD_ENV_ATTACK, 1200.0 * std::log2(seconds(a)));
  }

  const uint32_t f1 = get_u32le(e + EWA_LFO1_FREQUENCY), f2 = get_u32le(e + EWA_LFO2_FREQUENCY),
                 f3 = get_u32le(e + EWA_LFO3_FREQUENCY);
  const bool lfo1_rate = f1 != NOT_SET && internal_lfo(e[EWA_LFO1_CONTROLLER]);
  // A depth whose LFO turns its phase over works the other way. (Files
  // written before held a negative depth as a signed number: read so, they
  // keep it.)
  auto flipped = [](int16_t depth, uint8_t controller) {
    return (controller & LFO_FLIP_PHASE) ? -int(depth) : int(depth);
  };
  if (lfo1_rate) {
    set(z, GEN_MOD_LFO_FREQ, lfo_cents(f1));
    const int depth = flipped(get_i16le(e + EWA_LFO1_DEPTH), e[EWA_LFO1_CONTROLLER]);
    if (depth != 0) set(z, GEN_MOD_LFO_TO_VOLUME, depth / 10);
  }
  // The model has one modulation LFO for both: a filter LFO without a rate
  // leaves the amplitude LFO's rate, and gives its default only where that
  // set none.
  if (f2 == NOT_SET) {
    if (!lfo1_rate) set(z, GEN_MOD_LFO_FREQ, lfo_cents(f2));
  } else if (internal_lfo(e[EWA_LFO2_CONTROLLER])) {
    set(z, GEN_MOD_LFO_FREQ, lfo_cents(f2));
    const int depth = flipped(get_i16le(e + EWA_LFO2_DEPTH), e[EWA_LFO2_CONTROLLER]);
    if (depth != 0) set(z, GEN_MOD_LFO_TO_FILTER, depth);
  }
  set(z, GEN_VIB_LFO_FREQ, lfo_cents(f3));
  if (internal_lfo(e[EWA_LFO3_CONTROLLER])) {
    const int16_t depth = get_i16le(e + EWA_LFO3_DEPTH);
    if (depth != 0) set(z, GEN_VIB_LFO_TO_PITCH, depth);
  }

  if (e[EWA_PITCH_FLAGS] & 1) set(z, GEN_SCALE_TUNING, 0);

  if (const int f = w.fine) {
    if (f >= -50 && f <= 50) {
      set(z, GEN_FINE_TUNE, f);
    } else {
      int s = f / 100, c = f - 100 * s;
      if (c < -50) {
        --s;
        c += 100;
      } else if (c > 50) {
        ++s;
        c -= 100;
      }
      if (s) set(z, GEN_COARSE_TUNE, s);
      if (c) set(z, GEN_FINE_TUNE, c);
    }
  }

  const int32_t offset = int32_t(get_u32le(e + EWA_SAMPLE_OFFSET));
  if (offset > 0) {
    z.start_override = z.start_override_at_load = offset;
    z.start_override_set = 1;
  }

  set(z, GEN_ROOT_KEY, w.unity);

  const int p = e[EWA_PAN] & 0x7F;
  double pan = p < 64 ? (p == 63 ? 64 : p) * 500.0 / 64.0 : (63 - p) * 500.0 / 64.0;
  if (d.channel_dimension) pan = d.right_channel ? std::min(pan + 500.0, 500.0) : std::max(pan - 500.0, -500.0);
  z.gens[GEN_PAN] = float(pan);
  z.gen_set[GEN_PAN] = pan != 0;

  std::memcpy(z.crossfade, w.crossfade, 4);
  z.crossfade_controller = e[EWA_ATTENUATION_CONTROLLER];
  z.crossfade_invert = uint8_t(e[EWA_LFO3_CONTROLLER] >> 7);
  if (z.crossfade_controller != 0 && !(w.crossfade[0] | w.crossfade[1] | w.crossfade[2] | w.crossfade[3])) {
    const uint8_t inverted[4] = {0, 0, 0, 127}, plain[4] = {0, 127, 127, 127};
    std::memcpy(z.crossfade, z.crossfade_invert ? inverted : plain, 4);
    z.crossfade_invert = 0;
  }
}

void adjust_loaded_zone(ZONEDATA& z) {
  if (z.gen_set[GEN_SCALE_TUNING] && z.gens[GEN_SCALE_TUNING] < 10 && z.gen_set[GEN_KEY_RANGE]) {
    z.gens[GEN_SCALE_TUNING] = 0;
    set(z, GEN_ROOT_KEY, int32_t(z.gens[GEN_KEY_RANGE]) & 0x7F);
  }
  const uint8_t code = z.crossfade_controller;
  if (code == 255) {
    z.fades[4] = z.crossfade[0];
    z.fades[5] = z.crossfade[1];
    z.fades[6] = z.crossfade[2];
    z.fades[7] = z.crossfade[3];
    const int32_t v = SF2::round_int(z.gens[GEN_VEL_RANGE]);
    const int low = std::max(v & 0xFF, int(z.crossfade[0])), high = std::min((v >> 8) & 0xFF, int(z.crossfade[3]));
    set(z, GEN_VEL_RANGE, low + 256 * high);
    z.vel_invert = z.crossfade_invert;
    return;
  }
  const int controller = crossfade_controller(code);
  if (controller < 0 || z.dim_count >= 20 || z.dim_count < 0) return;
  uint8_t* entry = z.dims[z.dim_count++];
  std::memset(entry, 0, 10);
  entry[0] = uint8_t(controller);
  entry[1] = z.crossfade[0];
  entry[2] = z.crossfade[3];
  std::memcpy(entry + 5, z.crossfade, 4);
  entry[9] = z.crossfade_invert;
}

}  // namespace giga_layout

// ---- The writer's side: a zone's parameters into a "3ewa" block.

int32_t GIGA::round_int(double x) { return SF2::round_int(x); }

std::vector<uint8_t> GIGA::default_parameters(int version) {
  std::vector<uint8_t> b(version >= 3 ? 148 : 140, 0);
  auto u16 = [&](uint32_t at, uint16_t v) { vrlp::io::put_u16le(&b[at], v); };
  auto u32 = [&](uint32_t at, uint32_t v) { vrlp::io::put_u32le(&b[at], v); };
  using namespace giga_layout;
  u32(0, uint32_t(b.size()));
  u32(EWA_LFO3_FREQUENCY, 0x0AE2504F);
  u32(EWA_EG3_ATTACK, NOT_SET);
  u32(EWA_EG1_ATTACK, NOT_SET);
  u32(EWA_EG1_DECAY, 0xDC2B5F61);
  u16(EWA_EG1_SUSTAIN, 1000);
  u32(EWA_EG1_RELEASE, 0xF7DBA42C);
  u32(EWA_LFO1_FREQUENCY, 0x076DF47A);
  u32(EWA_EG2_ATTACK, NOT_SET);
  u32(EWA_EG2_DECAY, 0xDC2B5F61);
  u16(EWA_EG2_SUSTAIN, 1000);
  u32(EWA_EG2_RELEASE, 0x04B00000);
  u32(EWA_LFO2_FREQUENCY, 0x076DF47A);
  u32(80, 0x7FFFFFFF);
  u32(88, 0x7FFFFFFF);
  u16(98, 20);
  u16(100, 10);
  u16(128, 3);
  u16(EWA_FILTER_CUTOFF, 0x017F);
  u16(134, 20);
  u16(EWA_FILTER_RESONANCE, 0x3C80);
  u16(138, 3);
  if (version >= 3) std::memset(&b[EWA_DIMENSION_UPPER_LIMITS], 0x7F, 8);
  return b;
}

namespace {

// Time code: timecents in 16.16 fixed point, held to 32 bits.
uint32_t time_code(double seconds) { return uint32_t(GIGA::round_int(1200.0 * std::log2(seconds) * 65536.0)); }
uint32_t frequency_code(double hz) { return time_code(hz); }
// Milliseconds of an envelope time, held to 100 s; none or less: the shortest time.
uint32_t clamped_time(int64_t ms) { return ms > 0 ? time_code(double(std::min<int64_t>(ms, 100000)) / 1000.0) : time_code(0.000001); }

// The cutoff byte (filter on) whose frequency lies nearest to hz in pitch;
// the top code stands for the open filter, 20 kHz.
uint8_t cutoff_code(double hz) {
  // The pitch each code is heard at, worked out once.
  static const std::array<double, 128> heard = [] {
    std::array<double, 128> t{};
    for (int c = 0; c < 128; ++c) t[size_t(c)] = std::log2(c == 127 ? 20000.0 : double(GIGA::cutoff_curve(float(c), false)));
    return t;
  }();
  const double want = std::log2(std::max(hz, 1.0));
  int best = std::clamp(GIGA::round_int(GIGA::cutoff_curve(float(hz), true)), 0, 127);
  for (int c = 0; c < 128; ++c)
    if (std::fabs(heard[size_t(c)] - want) < std::fabs(heard[size_t(best)] - want)) best = c;
  return uint8_t(128 + best);
}

// The resonance byte whose level, as the reader takes it (whole decibels),
// lies nearest to db.
uint8_t resonance_code(double db) {
  static const std::array<double, 128> heard = [] {
    std::array<double, 128> t{};
    for (int c = 1; c < 128; ++c) t[size_t(c)] = std::trunc(double(GIGA::resonance_curve(float(c), false)));
    return t;
  }();
  int best = std::clamp(GIGA::round_int(GIGA::resonance_curve(float(db), true)), 0, 127);
  for (int c = 0; c < 128; ++c)
    if (std::fabs(heard[size_t(c)] - db) < std::fabs(heard[size_t(best)] - db)) best = c;
  return uint8_t(128 + best);
}

}  // namespace

bool GIGA::convert_dimension_parameters(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                                        std::vector<uint8_t>& b, const ZoneGlobals* globals) {
  float v[EFFECTIVE_SLOTS];
  uint8_t set[EFFECTIVE_SLOTS];
  resolve_zone_parameters(bank, preset, layer, zone, v, set, nullptr, true, globals);
  return convert_resolved_parameters(bank, zone, v, set, b);
}

const std::vector<int>& GIGA::block_slots() {
  static const std::vector<int> slots = {
      GEN_FILTER_CUTOFF,     GEN_FILTER_Q,          GEN_MOD_ENV_ATTACK,    GEN_MOD_ENV_DECAY,
      GEN_MOD_ENV_RELEASE,   GEN_MOD_ENV_SUSTAIN,   GEN_MOD_ENV_TO_FILTER, GEN_MOD_ENV_TO_PITCH,
      GEN_MOD_LFO_FREQ,      GEN_MOD_LFO_TO_FILTER, GEN_MOD_LFO_TO_PITCH,  GEN_MOD_LFO_TO_VOLUME,
      GEN_PAN,               GEN_SCALE_TUNING,      GEN_VIB_LFO_FREQ,      GEN_VIB_LFO_TO_PITCH,
      GEN_VOL_ENV_ATTACK,    GEN_VOL_ENV_DECAY,     GEN_VOL_ENV_HOLD,      GEN_VOL_ENV_RELEASE,
      GEN_VOL_ENV_SUSTAIN};
  return slots;
}

vrlp::formats::HeldSpan GIGA::zone_range(const SF2& bank, const ZONEDATA& zone) {
  const bool end_set = zone.end_override_set && zone.end_override > 0;
  const int64_t frames = zone.sample < bank.sample_count && zone.sample < bank.samples.size()
                             ? vrlp::formats::foreseen_frames(bank.samples[zone.sample])
                             : -1;
  return vrlp::formats::held_range(zone.start_override_set ? std::max(zone.start_override, 0) : 0,
                                   end_set ? zone.end_override : -1, frames);
}

bool GIGA::convert_resolved_parameters(const SF2& bank, uint32_t zone, const float* v, const uint8_t* set,
                                       std::vector<uint8_t>& b) {
  using namespace giga_layout;
  if (b.size() < 148) b.resize(148, 0);
  auto u16 = [&](uint32_t at, uint16_t x) { vrlp::io::put_u16le(&b[at], x); };
  auto i16 = [&](uint32_t at, int x) { vrlp::io::put_u16le(&b[at], uint16_t(int16_t(x))); };
  auto u32 = [&](uint32_t at, uint32_t x) { vrlp::io::put_u32le(&b[at], x); };
  auto ms = [&](int slot) { return int64_t(round_int(double(v[slot]) * 1000.0)); };

  const int m = set[GEN_MOD_ENV_TO_FILTER] ? round_int(v[GEN_MOD_ENV_TO_FILTER]) : 0;
  if (zone < bank.zones.size() && bank.zones[zone].start_override_set)
    u32(EWA_SAMPLE_OFFSET, uint32_t(zone_range(bank, bank.zones[zone]).start));
  // The file holds key tracking on or off: a scale tuning nearer none than
  // a semitone a key plays closer without it.
  if (set[GEN_SCALE_TUNING] && v[GEN_SCALE_TUNING] < 50.0f)
    u16(EWA_PITCH_FLAGS, uint16_t(get_u16le(&b[EWA_PITCH_FLAGS]) + 1));
  if (set[GEN_PAN]) {
    const int p = std::clamp(round_int(double(v[GEN_PAN]) * 64 * 0.02), -64, 63);
    // The pan is the high byte; the low byte keeps the key-tracking flag.
    u16(EWA_PITCH_FLAGS, uint16_t((get_u16le(&b[EWA_PITCH_FLAGS]) & 0xFF) | ((p >= 0 ? p : 63 - p) * 256)));
  }
  // The attack is written as long as it is: the reader takes the field as it
  // stands, and so do players.
  if (set[GEN_VOL_ENV_ATTACK]) {
    u32(EWA_EG1_ATTACK, clamped_time(ms(GEN_VOL_ENV_ATTACK)));
  } else {
    u32(EWA_EG1_ATTACK, NOT_SET);
  }
  u32(EWA_EG1_RELEASE, set[GEN_VOL_ENV_RELEASE] ? clamped_time(ms(GEN_VOL_ENV_RELEASE)) : NOT_SET);
  if (set[GEN_VOL_ENV_HOLD] && v[GEN_VOL_ENV_HOLD] >= 0.1f) b[EWA_EG1_HOLD] |= 0x80;
  const int64_t decay1 = set[GEN_VOL_ENV_DECAY] ? std::clamp<int64_t>(ms(GEN_VOL_ENV_DECAY), 1, 100000) : 1;
  u32(EWA_EG1_DECAY, time_code(double(decay1) / 1000.0));
  u16(EWA_EG1_SUSTAIN, uint16_t(set[GEN_VOL_ENV_SUSTAIN]
                                    ? std::clamp(round_int(std::exp2((double(v[GEN_VOL_ENV_SUSTAIN]) - 100.0) / 6.0) * 1000.0), 0, 1000)
                                    : 1000));
  // GigaStudio's filter envelope opens the filter up to its cutoff: with an
  // envelope of its own the zone's filter is written open as far as the
  // envelope takes it.
  if (set[GEN_FILTER_CUTOFF]) {
    const double hz = double(v[GEN_FILTER_CUTOFF]) * (m > 0 ? std::exp2(m / 1200.0) : 1.0);
    b[EWA_FILTER_CUTOFF] = hz >= 19999.0 ? 0x7F : cutoff_code(hz);
  }
  if (set[GEN_FILTER_Q]) b[EWA_FILTER_RESONANCE] = resonance_code(v[GEN_FILTER_Q]);
  u32(EWA_EG2_ATTACK, set[GEN_MOD_ENV_ATTACK] ? clamped_time(ms(GEN_MOD_ENV_ATTACK)) : NOT_SET);
  u32(EWA_EG2_RELEASE, set[GEN_MOD_ENV_RELEASE] ? clamped_time(ms(GEN_MOD_ENV_RELEASE)) : NOT_SET);
  const int64_t decay2 = set[GEN_MOD_ENV_DECAY] ? std::clamp<int64_t>(ms(GEN_MOD_ENV_DECAY), 1, 100000) : 1;
  u32(EWA_EG2_DECAY, time_code(double(decay2) / 1000.0));
  u16(EWA_EG2_SUSTAIN,
      uint16_t(set[GEN_MOD_ENV_SUSTAIN] ? std::clamp(round_int(10.0 * double(v[GEN_MOD_ENV_SUSTAIN])), 0, 1000) : 1000));
  if (m == 0) u32(EWA_EG2_RELEASE, time_code(60.0));
  const int d = set[GEN_MOD_ENV_TO_PITCH] ? std::clamp(round_int(-double(v[GEN_MOD_ENV_TO_PITCH])), -1200, 1200) : 0;
  if (d != 0) {
    i16(EWA_EG3_DEPTH, d);
    u32(EWA_EG3_ATTACK, get_u32le(&b[EWA_EG2_ATTACK]));
  }
  // Values are clamped before they become integers (a damaged bank may hold
  // any float), then to what the file holds: 1200 each way, the amplitude
  // and filter LFOs holding a negative depth as its size with their phase
  // turned over. A depth past that is cut, and said so.
  bool cut = false;
  auto held = [&](double x) {
    const double c = std::clamp(x, -double(LFO_DEPTH_LIMIT), double(LFO_DEPTH_LIMIT));
    cut |= c != x;
    return int(c);
  };
  auto depth = [](float x) { return std::clamp(std::trunc(double(x)), -1e6, 1e6); };
  // GigaStudio has one pitch LFO: it carries the vibrato, or else the
  // modulation LFO's pitch depth at that LFO's rate.
  const bool vibrato = set[GEN_VIB_LFO_TO_PITCH] && v[GEN_VIB_LFO_TO_PITCH] != 0.0f;
  double pitch_depth = set[GEN_MOD_LFO_TO_PITCH] ? depth(v[GEN_MOD_LFO_TO_PITCH]) : 0;
  if (vibrato) pitch_depth = round_int(v[GEN_VIB_LFO_TO_PITCH]);
  const int q = held(pitch_depth);
  const int volume = held(set[GEN_MOD_LFO_TO_VOLUME] ? round_int(100.0 * double(v[GEN_MOD_LFO_TO_VOLUME])) : 0);
  const int filter = held(set[GEN_MOD_LFO_TO_FILTER] ? depth(v[GEN_MOD_LFO_TO_FILTER]) : 0);
  // An LFO with a depth runs at its own rate (the resolver's default when
  // the zone names none); one without keeps the block's 5 Hz.
  const bool modulation = volume != 0 || filter != 0 || (q != 0 && !vibrato);
  const double mod_rate = set[GEN_MOD_LFO_FREQ] || modulation ? double(v[GEN_MOD_LFO_FREQ]) : 5.0;
  const double pitch_rate = vibrato ? double(v[GEN_VIB_LFO_FREQ])
                            : q != 0 ? double(v[GEN_MOD_LFO_FREQ])
                            : set[GEN_VIB_LFO_FREQ] ? double(v[GEN_VIB_LFO_FREQ])
                                                    : 5.0;
  u32(EWA_LFO1_FREQUENCY, frequency_code(mod_rate));
  u32(EWA_LFO2_FREQUENCY, frequency_code(mod_rate));
  u32(EWA_LFO3_FREQUENCY, frequency_code(pitch_rate));
  i16(EWA_LFO3_DEPTH, q);
  i16(26, q);
  u16(EWA_LFO1_DEPTH, uint16_t(std::abs(volume)));
  u16(22, uint16_t(std::abs(volume)));
  u16(EWA_LFO2_DEPTH, uint16_t(std::abs(filter)));
  u16(70, uint16_t(std::abs(filter)));
  // An LFO with a depth of its own runs by itself (controller 0); without
  // one the pitch and amplitude LFOs wait for the modulation wheel (1).
  b[EWA_LFO3_CONTROLLER] = q != 0 ? 0 : 1;
  b[EWA_ATTENUATION_CONTROLLER] = 0;
  b[EWA_LFO2_CONTROLLER] = uint8_t(filter < 0 ? LFO_FLIP_PHASE : 0);
  b[EWA_LFO1_CONTROLLER] = uint8_t((volume != 0 ? 0 : 1) | (volume < 0 ? LFO_FLIP_PHASE : 0));
  return cut;
}
