#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/dls_connections.h"
#include "model/io/endian.h"

namespace {

enum class Kind { Plain, Time, Pan, Sustain, Cutoff, KeyScale, KeyTime };

struct Mapping {
  uint16_t source, destination;
  int slot;
  Kind kind;
};

// Connection blocks without a control source, by source and destination.
constexpr Mapping kMappings[] = {
    {dls_conn::SRC_NONE, dls_conn::DST_PAN, GEN_PAN, Kind::Pan},
    {dls_conn::SRC_NONE, dls_conn::DST_LFO_FREQUENCY, GEN_MOD_LFO_FREQ, Kind::Plain},
    {dls_conn::SRC_NONE, dls_conn::DST_LFO_DELAY, GEN_MOD_LFO_DELAY, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_VIB_FREQUENCY, GEN_VIB_LFO_FREQ, Kind::Plain},
    {dls_conn::SRC_NONE, dls_conn::DST_VIB_DELAY, GEN_VIB_LFO_DELAY, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG1_ATTACK, GEN_VOL_ENV_ATTACK, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG1_DECAY, GEN_VOL_ENV_DECAY, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG1_RELEASE, GEN_VOL_ENV_RELEASE, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG1_SUSTAIN, GEN_VOL_ENV_SUSTAIN, Kind::Sustain},
    {dls_conn::SRC_NONE, dls_conn::DST_EG1_DELAY, GEN_VOL_ENV_DELAY, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG1_HOLD, GEN_VOL_ENV_HOLD, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG2_ATTACK, GEN_MOD_ENV_ATTACK, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG2_DECAY, GEN_MOD_ENV_DECAY, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG2_RELEASE, GEN_MOD_ENV_RELEASE, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG2_SUSTAIN, GEN_MOD_ENV_SUSTAIN, Kind::Sustain},
    {dls_conn::SRC_NONE, dls_conn::DST_EG2_DELAY, GEN_MOD_ENV_DELAY, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_EG2_HOLD, GEN_MOD_ENV_HOLD, Kind::Time},
    {dls_conn::SRC_NONE, dls_conn::DST_FILTER_CUTOFF, GEN_FILTER_CUTOFF, Kind::Cutoff},
    {dls_conn::SRC_NONE, dls_conn::DST_FILTER_Q, GEN_FILTER_Q, Kind::Plain},
    {dls_conn::SRC_EG2, dls_conn::DST_PITCH, GEN_MOD_ENV_TO_PITCH, Kind::Plain},
    {dls_conn::SRC_EG2, dls_conn::DST_FILTER_CUTOFF, GEN_MOD_ENV_TO_FILTER, Kind::Plain},
    {dls_conn::SRC_LFO, dls_conn::DST_ATTENUATION, GEN_MOD_LFO_TO_VOLUME, Kind::Plain},
    {dls_conn::SRC_LFO, dls_conn::DST_PITCH, GEN_MOD_LFO_TO_PITCH, Kind::Plain},
    {dls_conn::SRC_LFO, dls_conn::DST_FILTER_CUTOFF, GEN_MOD_LFO_TO_FILTER, Kind::Plain},
    {dls_conn::SRC_VIBRATO, dls_conn::DST_PITCH, GEN_VIB_LFO_TO_PITCH, Kind::Plain},
    {dls_conn::SRC_KEY_NUMBER, dls_conn::DST_PITCH, GEN_SCALE_TUNING, Kind::KeyScale},
    // An envelope stage that follows the key: the slot of its timecents per key.
    {dls_conn::SRC_KEY_NUMBER, dls_conn::DST_EG1_HOLD, GEN_KEY_TO_VOL_ENV_HOLD, Kind::KeyTime},
    {dls_conn::SRC_KEY_NUMBER, dls_conn::DST_EG1_DECAY, GEN_KEY_TO_VOL_ENV_DECAY, Kind::KeyTime},
    {dls_conn::SRC_KEY_NUMBER, dls_conn::DST_EG2_HOLD, GEN_KEY_TO_MOD_ENV_HOLD, Kind::KeyTime},
    {dls_conn::SRC_KEY_NUMBER, dls_conn::DST_EG2_DECAY, GEN_KEY_TO_MOD_ENV_DECAY, Kind::KeyTime},
};

// The stage each key-tracking slot shortens, and the longest time a
// SoundFont gives that stage (timecents).
struct TrackedStage {
  int per_key, stage;
  double longest;
};
constexpr TrackedStage kTrackedStages[] = {
    {GEN_KEY_TO_VOL_ENV_HOLD, GEN_VOL_ENV_HOLD, 5000},
    {GEN_KEY_TO_VOL_ENV_DECAY, GEN_VOL_ENV_DECAY, 8000},
    {GEN_KEY_TO_MOD_ENV_HOLD, GEN_MOD_ENV_HOLD, 5000},
    {GEN_KEY_TO_MOD_ENV_DECAY, GEN_MOD_ENV_DECAY, 8000},
};

void set_slot(ZONEDATA& z, int slot, double v) {
  z.gens[slot] = float(v);
  z.gen_set[slot] = 1;
}

}  // namespace

double DLS::map_cutoff(double value, bool inverse) {
  // DLS gives the cutoff as an absolute pitch, in the cents a SoundFont's
  // cutoff has (6900 is 440 Hz); both ways the frequency is held to
  // 20..20000 Hz, and a cutoff of 20000 Hz or more is an open filter (the
  // largest value, 0x7FFF in the high word, means no filter).
  if (!inverse) return std::clamp(std::exp2((value + 3638.0) / 1200.0), 20.0, 20000.0);
  return 1200.0 * std::log2(std::clamp(value, 20.0, 20000.0)) - 3638.0;
}

int32_t DLS::round_value(double x) {
  if (!std::isfinite(x)) return 0;
  x = std::clamp(x, -2147483648.0, 2147483647.0);
  const double t = std::trunc(x);
  const double frac = x - t;
  if (frac > 0.5) return int32_t(t + 1);
  if (frac < -0.5) return int32_t(t - 1);
  return int32_t(t);
}

bool DLS::convert_articulation(const uint8_t* body, uint64_t size, ZONEDATA& zone, std::string& why,
                               TrackedTimesHeld* held) {
  using vrlp::io::get_u16le;
  using vrlp::io::get_u32le;
  if (size < 8) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "holds %llu bytes, fewer than the 8 of its header", (unsigned long long)size);
    why = buf;
    return false;
  }
  const uint32_t header = get_u32le(body), count = get_u32le(body + 4);
  if (count == 0) return true;
  if (header < 8 || header > size || (size - header) / 12 < count) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "declares %u connection blocks from offset %u, past its %llu bytes", count, header,
                  (unsigned long long)size);
    why = buf;
    return false;
  }
  // The key number's scale of each tracked stage in this chunk (timecents
  // over the 128 keys), by its slot.
  double key_scale[GEN_SLOT_COUNT] = {};
  bool key_tracked[GEN_SLOT_COUNT] = {};
  for (uint32_t b = 0; b < count; ++b) {
    const uint8_t* block = body + header + 12 * uint64_t(b);
    const uint16_t source = get_u16le(block), control = get_u16le(block + 2), destination = get_u16le(block + 4);
    const int32_t scale = int32_t(get_u32le(block + 8));
    if (control != 0) continue;
    const double T = scale / 65536.0;
    const int H = int16_t(uint32_t(scale) >> 16);
    for (const Mapping& m : kMappings) {
      if (m.source != source || m.destination != destination) continue;
      switch (m.kind) {
        case Kind::Plain: set_slot(zone, m.slot, H); break;
        case Kind::Time: set_slot(zone, m.slot, T); break;
        case Kind::Pan: set_slot(zone, m.slot, std::clamp(H, -500, 500)); break;
        case Kind::Sustain: set_slot(zone, m.slot, std::clamp(1000 - H, 0, 1000)); break;
        case Kind::Cutoff: set_slot(zone, m.slot, 1200.0 * std::log2(map_cutoff(H, false)) - 3638.0); break;
        // The key number runs over 128 keys: 12,800 cents is 100 cents a key.
        case Kind::KeyScale: set_slot(zone, m.slot, std::round(T / 128.0)); break;
        case Kind::KeyTime:
          key_scale[m.slot] = T;
          key_tracked[m.slot] = true;
          break;
      }
      break;
    }
  }
  // A stage's time that follows the key is stated for key 0 and moves by
  // the scale over the 128 keys; a SoundFont states it for key 60 and
  // shortens it by its timecents per key above that. A stage the blocks
  // leave unset starts from the shortest time (-12,000) as it would read.
  // A time at key 60 past the SoundFont's range is held to it, and told.
  for (const TrackedStage& t : kTrackedStages) {
    if (!key_tracked[t.per_key]) continue;
    const double T = key_scale[t.per_key];
    const double at_0 = zone.gen_set[t.stage] ? double(zone.gens[t.stage]) : -12000.0;
    const double at_60 = at_0 + 60.0 * T / 128.0;
    const double kept = std::clamp(at_60, -12000.0, t.longest);
    if (kept != at_60 && held && held->count++ == 0) {
      held->stage = t.stage;
      held->time = at_60;
      held->held = kept;
    }
    set_slot(zone, t.stage, kept);
    set_slot(zone, t.per_key, -T / 128.0);
  }
  // What a DLS synthesiser assumes where the blocks are silent.
  if (!zone.gen_set[GEN_VOL_ENV_SUSTAIN]) set_slot(zone, GEN_VOL_ENV_SUSTAIN, 0);
  if (!zone.gen_set[GEN_MOD_ENV_SUSTAIN]) set_slot(zone, GEN_MOD_ENV_SUSTAIN, 0);
  if (!zone.gen_set[GEN_FILTER_CUTOFF]) set_slot(zone, GEN_FILTER_CUTOFF, 1200.0 * std::log2(20000.0) - 3638.0);
  if (!zone.gen_set[GEN_VIB_LFO_FREQ]) set_slot(zone, GEN_VIB_LFO_FREQ, 1200.0 * std::log2(0.611545988258317));
  return true;
}
