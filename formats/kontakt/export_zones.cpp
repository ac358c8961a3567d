// A preset as the program writers see it: a flat list of zones whose ranges
// are those of layer and zone together and whose parameters are in physical
// units, the loops its zones give their samples, and the zones that play the
// two halves of one stereo pair.
#include <algorithm>
#include <cmath>
#include <set>

#include "formats/kontakt/kontakt.h"
#include "formats/held_spans.h"
#include "model/bank_model.h"
#include "model/stereo.h"

namespace {

// Presets count from 1 here, so 0 is refused although the vector has a slot 0. The count and the
// vector's size are both checked, because either may be the smaller.
bool valid_preset(const SF2& bank, int32_t preset) {
  return preset >= 1 && uint32_t(preset) <= bank.preset_count && size_t(preset) < bank.presets.size();
}
bool valid_layer(const SF2& bank, int l) { return l >= 0 && uint32_t(l) < bank.layer_count && size_t(l) < bank.layers.size(); }
bool valid_zone(const SF2& bank, int z) { return z >= 0 && uint32_t(z) < bank.zone_count && size_t(z) < bank.zones.size(); }
// The negative test comes first: cast to unsigned, -1 would turn into a huge index. The 64-bit
// parameter takes signed and unsigned sample numbers alike.
bool valid_sample(const SF2& bank, int64_t s) {
  return s >= 0 && uint64_t(s) < bank.sample_count && uint64_t(s) < bank.samples.size();
}

// Calls f(layer index, zone index) for every zone of the preset, in walk order.
template <class F>
void for_each_zone(const SF2& bank, int32_t preset, F f) {
  if (!valid_preset(bank, preset)) return;
  for (int l : reflist::layers(bank.presets[size_t(preset)].layer_list)) {
    if (!valid_layer(bank, l)) continue;
    for (int z : reflist::zones(bank.layers[size_t(l)].zone_list))
      if (valid_zone(bank, z)) f(l, z);
  }
}

// 2 to the power e / 1200, as the formats' time and frequency units say it.
float cents_power(double e) { return float(std::exp(M_LN2 * e / 1200.0)); }

enum class LayerRule { Ignored, Multiply, Add };
// Decides how a layer's value joins the zone's. Multiply is for slots held as exponents, where
// adding cents means multiplying the converted values; Add is for linear ones. With Ignored, a
// layer's setting never reaches the parameters.
LayerRule layer_rule(int slot) {
  switch (slot) {
    case 8: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 30:
    case 33: case 34: case 35: case 36: case 38:
      return LayerRule::Multiply;
    case 5: case 6: case 7: case 9: case 10: case 11: case 13: case 15: case 16: case 17:
    case 29: case 37: case 48: case 51: case 52: case 56:
      return LayerRule::Add;
    default:
      return LayerRule::Ignored;
  }
}

}  // namespace

void KONTAKT::apply_zone_loops(const SF2& bank, int32_t preset) {
  // Sized by the bank's count, which may exceed the samples actually held; entries past those stay
  // unlooped.
  export_loops.assign(bank.sample_count, SAMPLE_LOOP{});
  for (uint32_t i = 0; i < bank.sample_count && i < bank.samples.size(); ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    export_loops[i] = {s.loop_mode, s.loop_start, s.loop_end};
  }
  for_each_zone(bank, preset, [&](int, int z) {
    const ZONEDATA& zone = bank.zones[size_t(z)];
    // A zone that leaves its sample modes unset changes nothing, so the loop of the sample or of
    // an earlier zone stands.
    if (!valid_sample(bank, zone.sample) || !zone.gen_set[GEN_SAMPLE_MODES]) return;
    const int32_t m = SF2::round_int(zone.gens[GEN_SAMPLE_MODES]);
    const vrlp::formats::LoopPoints loop = vrlp::formats::zone_loop_points(zone, bank.samples[zone.sample]);
    export_loops[zone.sample] = m == 0 || m == 2 ? SAMPLE_LOOP{} : SAMPLE_LOOP{1, loop.start, loop.end};
  });
}

// Works in three steps whose order matters: the zone's value or a default is converted, the
// layer's is combined with it, and only then are tenths and sustains turned into final units. A
// zone pan of 100 with a layer pan of 50 becomes 150, then 15.
void KONTAKT::convert_generators(const LAYERDATA& layer, const ZONEDATA& zone, float out[PARAM_SLOTS]) {
  for (int i = 0; i < PARAM_SLOTS; ++i) out[i] = 0;
  // These defaults are already in final units, since a slot set by neither zone nor layer skips
  // the conversions below.
  out[GEN_FILTER_CUTOFF] = 20000.0f;
  out[GEN_MOD_LFO_FREQ] = out[GEN_VIB_LFO_FREQ] = 8.176f;
  out[GEN_MOD_ENV_SUSTAIN] = 100.0f;
  out[GEN_VOL_ENV_SUSTAIN] = 1.0f;
  out[GEN_SCALE_TUNING] = 100.0f;
  for (int i = 0; i < PARAM_SLOTS; ++i) {
    const LayerRule rule = layer_rule(i);
    const bool by_zone = zone.gen_set[i] != 0;
    const bool by_layer = layer.gen_set[i] != 0 && rule != LayerRule::Ignored;
    if (!by_zone && !by_layer) continue;
    float x;
    if (by_zone) {
      const double v = zone.gens[i];
      // Adding 3638 cents multiplies by about 8.18, which turns the zone's cents into Hz: 6000
      // gives about 262 Hz.
      if (i == GEN_FILTER_CUTOFF) x = cents_power(v + 3638);
      else if (i == GEN_MOD_LFO_FREQ || i == GEN_VIB_LFO_FREQ) x = float(8.176 * cents_power(v));
      else if (rule == LayerRule::Multiply) x = cents_power(v);
      else x = float(v);
    } else if (i == GEN_FILTER_CUTOFF) {
      // A layer cutoff alone shifts the open filter's default: -1200 halves it to 10000 Hz.
      x = 20000.0f;
    } else if (i == GEN_MOD_LFO_FREQ || i == GEN_VIB_LFO_FREQ) {
      x = 8.176f;
    } else if (i == GEN_SCALE_TUNING) {
      x = 100.0f;
    } else {
      // A layer value alone adds to nothing (a layer coarse tune of 2 is 2
      // semitones), and a time's offsets the zone's default of -12000
      // timecents (a layer attack of 1200 lengthens about 1 ms to 2 ms).
      x = rule == LayerRule::Add ? 0.0f : cents_power(-12000.0);
    }
    if (by_layer) {
      const double L = layer.gens[i];
      // The product of two powers is the power of the summed cents: a zone time of 1200 (2 s) with
      // a layer's -1200 (factor 0.5) gives 1 s.
      if (rule == LayerRule::Multiply) x = float(x * cents_power(L));
      else x = float(x + L);
    }
    switch (i) {
      case GEN_FILTER_Q: case GEN_MOD_LFO_TO_VOLUME: case GEN_CHORUS_SEND: case GEN_REVERB_SEND: case GEN_PAN:
        x = float(x * 0.1);
        break;
      case GEN_MOD_ENV_SUSTAIN:
        // The source value is a drop from full level in tenths of a percent: 250 gives 75 percent.
        x = float((1000.0 - x) * 0.1);
        break;
      case GEN_VOL_ENV_SUSTAIN: {
        // Here the drop is in tenths of a dB, and y is 100 minus that drop in dB. A value of 200
        // gives y = 80, then 10 to the power -1, a gain of 0.1.
        const float y = float((1000.0 - x) * 0.1);
        x = float(std::pow(10.0, (y - 100.0) * 0.05));
        break;
      }
      case GEN_ATTENUATION:
        // The sign turns, as attenuation lowers the volume: 100 gives -3.85.
        x = float(x * -0.0385);
        break;
      default:
        break;
    }
    out[i] = x;
  }
}

int64_t KONTAKT::written_frames(int32_t sample) const {
  // After clear_export the table is empty, so any sample reads as not known instead of being
  // looked up out of bounds.
  return sample >= 0 && size_t(sample) < export_frames.size() ? export_frames[size_t(sample)] : -1;
}

vrlp::formats::HeldSpan KONTAKT::zone_range(const ZONEDATA& zone, int32_t sample, bool unset_end_counts) const {
  return vrlp::formats::held_range(zone.start_override_set ? zone.start_override : 0,
                                   range_end_set(zone, unset_end_counts) ? zone.end_override : -1, written_frames(sample));
}

vrlp::formats::HeldSpan KONTAKT::zone_loop(const ZONEDATA& zone, const SAMPLEDATA& s, int32_t sample) const {
  return vrlp::formats::zone_held_loop(zone, s, written_frames(sample));
}

void KONTAKT::tell_held_zones(const SF2& bank, vrlp::Reporter& report, int32_t language,
                              bool unset_end_counts) const {
  std::set<int32_t> ranges;
  for (const EXPORT_ZONE& e : export_zones) {
    if (!e.write || e.sample < 0 || size_t(e.sample) >= export_slots.size()) continue;
    // Zone and sample are indexed without a check because collect_preset_zones validated them;
    // bank must be the one that list was built from.
    const ZONEDATA& z = bank.zones[size_t(e.zone)];
    const std::string name = get_text(bank.samples[size_t(e.sample)].name);
    // The insert runs only for a held range, so a zone whose range fits doesn't use up its
    // sample's one message.
    if (zone_range(z, e.sample, unset_end_counts).held && ranges.insert(e.sample).second)
      report.status(vrlp::formats::range_held_text(language, name));
    // Only a zone that loops is told, once of each kind with what the
    // sample's file told.
    const int32_t modes = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
    const bool looped = z.gen_set[GEN_SAMPLE_MODES] && modes != 0 && modes != 2;
    const vrlp::formats::HeldSpan loop = zone_loop(z, bank.samples[size_t(e.sample)], e.sample);
    // looped is tested first so that an unlooped zone doesn't mark its sample's loop as told.
    if (looped && loops_told.first(uint32_t(e.sample), loop))
      report.status(vrlp::formats::held_loop_text(language, name, loop));
  }
}

void KONTAKT::collect_preset_zones(const SF2& bank, int32_t preset) {
  export_zones.clear();
  export_zone_count = 0;
  // A first walk counts the zones to reserve room once. It is an upper limit, as the second walk
  // drops some.
  size_t most = 0;
  for_each_zone(bank, preset, [&](int, int) { ++most; });
  export_zones.reserve(most);
  for_each_zone(bank, preset, [&](int l, int z) {
    const LAYERDATA& layer = bank.layers[size_t(l)];
    const ZONEDATA& zone = bank.zones[size_t(z)];
    int32_t key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
    if (layer.gen_set[GEN_KEY_RANGE]) {
      // The low byte holds the lowest key and the high byte the highest: 18492 (72 * 256 + 60) is
      // keys 60 to 72.
      const uint16_t v = uint16_t(layer.gens[GEN_KEY_RANGE]);
      key_low = v & 0x7F, key_high = (v >> 8) & 0x7F;
    }
    if (layer.gen_set[GEN_VEL_RANGE]) {
      const uint16_t v = uint16_t(layer.gens[GEN_VEL_RANGE]);
      vel_low = v & 0x7F, vel_high = (v >> 8) & 0x7F;
    }
    int32_t zk_low = 0, zk_high = 127, zv_low = 0, zv_high = 127;
    if (zone.gen_set[GEN_KEY_RANGE]) {
      const int32_t r = SF2::round_int(zone.gens[GEN_KEY_RANGE]);
      // The upper end isn't masked here; taking the minimum with the layer's end keeps it at 127
      // or below.
      zk_low = r & 0x7F, zk_high = r / 256;
    }
    if (zone.gen_set[GEN_VEL_RANGE]) {
      const int32_t r = SF2::round_int(zone.gens[GEN_VEL_RANGE]);
      zv_low = r & 0x7F, zv_high = r / 256;
    }
    EXPORT_ZONE e;
    e.key_low = std::max(key_low, zk_low), e.key_high = std::min(key_high, zk_high);
    e.vel_low = std::max(vel_low, zv_low), e.vel_high = std::min(vel_high, zv_high);
    // Ranges that don't meet leave nothing to play: a layer of keys 0 to 59 and a zone of 60 to 72
    // give 60 above 59, and the zone is dropped.
    if (!valid_sample(bank, zone.sample) || e.key_low > e.key_high || e.vel_low > e.vel_high) return;
    // Taken after the drops, so the numbers run without gaps and match the list positions.
    e.group = int32_t(export_zones.size());
    e.layer = l;
    e.zone = z;
    e.sample = zone.sample;
    // A zone without a root key of its own plays its sample at the sample's
    // root, as every player of the source does (an unpitched one at 60).
    const int32_t sample_root = bank.samples[size_t(zone.sample)].root_key;
    const int32_t root = sample_root >= 0 && sample_root <= 127 ? sample_root : 60;
    e.root_key = zone.gen_set[GEN_ROOT_KEY] ? SF2::round_int(zone.gens[GEN_ROOT_KEY]) : root;
    if (zone.gen_set[GEN_EXCLUSIVE_CLASS]) e.exclusive_class = SF2::round_int(zone.gens[GEN_EXCLUSIVE_CLASS]);
    convert_generators(layer, zone, e.params);
    // Must follow convert_generators, which clears the slot when nothing sets it.
    if (!zone.gen_set[GEN_ROOT_KEY] && !layer.gen_set[GEN_ROOT_KEY]) e.params[GEN_ROOT_KEY] = float(root);
    // The right half of a pair plays through its left half; a half whose
    // link is one-sided is a mono sample of its own.
    e.write = bank.samples[zone.sample].stereo_role == SAMPLE_RIGHT && mutual_stereo_pair(bank, zone.sample) ? 0 : 1;
    export_zones.push_back(e);
  });
  export_zone_count = int32_t(export_zones.size());
}

// Call it once per collected list: the pans are summed in place, and a second call would sum the
// sums.
void KONTAKT::pair_stereo_zones(const SF2& bank) {
  for (EXPORT_ZONE& e : export_zones) e.stereo_paired = 0, e.stereo_partner = -1;
  // Returns the first free entry in list order. The pointers stay good because the list doesn't
  // grow while pairing.
  const auto first_unpaired = [&](int32_t sample, const EXPORT_ZONE* other) -> EXPORT_ZONE* {
    for (EXPORT_ZONE& e : export_zones)
      if (!e.stereo_paired && e.sample == sample && &e != other) return &e;
    return nullptr;
  };
  for (EXPORT_ZONE& entry : export_zones) {
    if (entry.stereo_paired || !valid_sample(bank, entry.sample)) continue;
    const SAMPLEDATA& s = bank.samples[size_t(entry.sample)];
    if (!mutual_stereo_pair(bank, uint32_t(entry.sample))) continue;
    EXPORT_ZONE* j = first_unpaired(entry.sample, nullptr);
    EXPORT_ZONE* k = first_unpaired(s.partner_index(), j);
    // With two zones on the left sample and one on the right, the second left zone finds no
    // partner and stays unpaired with its own pan.
    if (!j || !k) continue;
    j->stereo_paired = k->stereo_paired = 1;
    j->stereo_partner = int32_t(k - export_zones.data());
    k->stereo_partner = int32_t(j - export_zones.data());
    // Halves panned -50 and 50 both end at 0, the middle; -50 and 30 both end at -20.
    const float pan = j->params[GEN_PAN] + k->params[GEN_PAN];
    j->params[GEN_PAN] = k->params[GEN_PAN] = pan;
  }
}

// Also empties unique_samples, which reading uses too, so keep_named_files has to run before it. A
// fresh loops_told lets the next program name its held loops again.
void KONTAKT::clear_export() {
  export_zones.clear();
  export_zone_count = 0;
  export_loops.clear();
  export_slots.clear();
  export_frames.clear();
  mono_halves.clear();
  unique_samples.clear();
  program_path.clear();
  loops_told = vrlp::formats::HeldLoopsTold();
}
