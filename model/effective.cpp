#include "model/effective.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "model/bank_model.h"

namespace {

// Slots below this come from global layers and zones; the rest only from the
// zone and layer themselves.
constexpr int GLOBAL_SLOTS = 60;

enum class Kind { Other, Plain, Cutoff, Time, LfoFreq };

// The editor leaves the two envelope delays out.
Kind kind_of(int slot, bool editor) {
  switch (slot) {
    case 5: case 6: case 7: case 9: case 10: case 11: case 13: case 15: case 16: case 17:
    case 29: case 37: case 48: case 51: case 52: case 56: case 57:
      return Kind::Plain;
    case 8:
      return Kind::Cutoff;
    case 25: case 33:
      return editor ? Kind::Other : Kind::Time;
    case 21: case 23: case 26: case 27: case 28: case 30: case 34: case 35: case 36: case 38:
      return Kind::Time;
    case 22: case 24:
      return Kind::LfoFreq;
    default:
      return Kind::Other;
  }
}

double default_of(int slot) {
  switch (slot) {
    case GEN_FILTER_CUTOFF: return 20000.0;
    case GEN_MOD_LFO_FREQ: case GEN_VIB_LFO_FREQ: return 8.176;
    case GEN_SCALE_TUNING: return 100.0;
    default: return 0.0;
  }
}

// -12000 timecents, the default of every envelope and LFO time.
constexpr double UNSET_TIME = -12000.0;

// The range a SoundFont player holds an instrument value plus a preset amount
// to when it plays it, in the generator's own units; false for a slot it plays
// as summed: the tunings, the attenuation (a sum below 0 is a gain) and the
// cutoff (an LFO or envelope moves the summed cutoff before the filter holds
// it to its range).
bool sum_range(int slot, double& low, double& high) {
  switch (slot) {
    case 5: case 6: case 7: case 10: case 11: low = -12000, high = 12000; return true;
    case 9: low = 0, high = 960; return true;
    case 13: low = -960, high = 960; return true;
    case 15: case 16: case 29: low = 0, high = 1000; return true;
    case 17: low = -500, high = 500; return true;
    case 37: low = 0, high = 1440; return true;
    case 21: case 23: case 25: case 27: case 33: case 35: low = -12000, high = 5000; return true;
    case 26: case 28: case 30: case 34: case 36: case 38: low = -12000, high = 8000; return true;
    case 22: case 24: low = -16000, high = 4500; return true;
    default: return false;
  }
}

double cents_factor(double cents) { return std::pow(2.0, cents / 1200.0); }

}  // namespace

double held_sum(int slot, double sum) {
  double low = 0, high = 0;
  return sum_range(slot, low, high) ? std::clamp(sum, low, high) : sum;
}

namespace {

bool layer_is_global(const SF2& bank, uint32_t index) {
  return index < bank.layer_count && index < bank.layers.size() && bank.layers[index].global;
}
bool zone_is_global(const SF2& bank, uint32_t index) {
  return index < bank.zone_count && index < bank.zones.size() && bank.zones[index].global;
}

const std::string* preset_layer_list(const SF2& bank, uint32_t preset) {
  if (preset < 1 || preset > bank.preset_count || preset >= bank.presets.size()) return nullptr;
  return &bank.presets[preset].layer_list;
}

// The last global layer of a preset's list, -1 none.
int32_t last_global_layer(const SF2& bank, uint32_t preset) {
  const std::string* list = preset_layer_list(bank, preset);
  if (!list) return -1;
  for (int i = reflist::layer_count(*list) - 1; i >= 0; --i) {
    const int g = reflist::layer_at(*list, i);
    if (g >= 0 && layer_is_global(bank, uint32_t(g))) return g;
  }
  return -1;
}

// The last global zone of a layer's list, -1 none (or no such layer).
int32_t last_global_zone(const SF2& bank, uint32_t layer) {
  if (layer >= bank.layer_count || layer >= bank.layers.size()) return -1;
  const std::string& list = bank.layers[layer].zone_list;
  for (int i = reflist::zone_count(list) - 1; i >= 0; --i) {
    const int g = reflist::zone_at(list, i);
    if (g >= 0 && zone_is_global(bank, uint32_t(g))) return g;
  }
  return -1;
}

// A slot's value in the units the writers take (scale), else as it is.
float scaled(int slot, double v, bool scale) {
  switch (scale ? slot : -1) {
    case GEN_FILTER_Q: case GEN_MOD_LFO_TO_VOLUME: case GEN_CHORUS_SEND: case GEN_REVERB_SEND: case GEN_PAN:
      v *= 0.1;
      break;
    case GEN_MOD_ENV_SUSTAIN: case GEN_VOL_ENV_SUSTAIN:
      v = (1000.0 - v) * 0.1;
      break;
    case GEN_ATTENUATION:
      v *= -0.0385;
      break;
    default:
      break;
  }
  return float(v);
}

// The value of a slot that nothing sets: its default, scaled.
float unset_value(int slot, bool scale) {
  static const auto table = [] {
    std::array<std::array<float, EFFECTIVE_SLOTS>, 2> t{};
    for (int j = 0; j < EFFECTIVE_SLOTS; ++j)
      for (int s = 0; s < 2; ++s) t[size_t(s)][size_t(j)] = scaled(j, default_of(j), s != 0);
    return t;
  }();
  return table[scale ? 1 : 0][size_t(slot)];
}

// Shared by the writers' resolvers and the quick editor's; false when the
// layer or zone index lies outside its array. Without scale the values stay in
// the units the zone conversion gives (Hz, seconds, the rest as stored).
// zone_as, when given, stands in for the zone's own record.
// Only the slots whose bits are set in slots are resolved; the others stay 0 and unset.
bool resolve(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone, float* values, uint8_t* flags,
             bool editor, bool scale = true, const ZONEDATA* zone_as = nullptr, const ZoneGlobals* globals = nullptr,
             uint64_t slots = ~uint64_t(0)) {
  std::memset(values, 0, sizeof(float) * EFFECTIVE_SLOTS);
  std::memset(flags, 0, EFFECTIVE_SLOTS);
  if (layer >= bank.layer_count || layer >= bank.layers.size()) return false;
  if (zone >= bank.zone_count || zone >= bank.zones.size()) return false;

  int16_t layer_values[EFFECTIVE_SLOTS] = {};
  uint8_t layer_set[EFFECTIVE_SLOTS] = {};
  float zone_values[EFFECTIVE_SLOTS] = {};
  uint8_t zone_set[EFFECTIVE_SLOTS] = {};

  // A later global layer or zone replaces an earlier one as a whole, so
  // only the last of each counts.
  const ZoneGlobals found = globals ? *globals : zone_globals(bank, preset, layer);
  if (found.layer >= 0) {
    const LAYERDATA& G = bank.layers[size_t(found.layer)];
    std::copy(G.gens, G.gens + GLOBAL_SLOTS, layer_values);
    std::copy(G.gen_set, G.gen_set + GLOBAL_SLOTS, layer_set);
  }
  if (found.zone >= 0) {
    const ZONEDATA& G = bank.zones[size_t(found.zone)];
    std::copy(G.gens, G.gens + GLOBAL_SLOTS, zone_values);
    std::copy(G.gen_set, G.gen_set + GLOBAL_SLOTS, zone_set);
  }
  const ZONEDATA& Z = zone_as ? *zone_as : bank.zones[zone];
  const LAYERDATA& L = bank.layers[layer];
  for (int j = 0; j < EFFECTIVE_SLOTS; ++j) {
    if (Z.gen_set[j]) {
      zone_values[j] = Z.gens[j];
      zone_set[j] = 1;
    }
    if (L.gen_set[j]) {
      layer_values[j] = L.gens[j];
      layer_set[j] = 1;
    }
  }

  for (int j = 0; j < EFFECTIVE_SLOTS; ++j) {
    if (!((slots >> j) & 1)) continue;
    // A slot neither sets takes its default, scaled as below.
    if (!zone_set[j] && !layer_set[j]) {
      values[j] = unset_value(j, scale);
      continue;
    }
    const Kind kind = kind_of(j, editor);
    double v = default_of(j);
    bool set = false;
    if (zone_set[j] && kind != Kind::Other) {
      const double z = zone_values[j];
      switch (kind) {
        case Kind::Plain: v = z; break;
        case Kind::Cutoff: v = cents_factor(z + 3638.0); break;
        case Kind::Time: v = cents_factor(z); break;
        case Kind::LfoFreq: v = 8.176 * cents_factor(z); break;
        case Kind::Other: break;
      }
      set = true;
    }
    if (layer_set[j] && kind != Kind::Other && j != GEN_EXCLUSIVE_CLASS) {
      // The preset amount adds to the zone's value (or to the default where
      // the zone leaves it unset; a time's is -12000 timecents), and players
      // hold most sums to the generator's range.
      double sum = layer_values[j];
      switch (kind) {
        case Kind::Plain: sum += zone_set[j] ? zone_values[j] : default_of(j); break;
        case Kind::Cutoff: sum += zone_set[j] ? zone_values[j] : 1200.0 * std::log2(default_of(j)) - 3638.0; break;
        case Kind::Time: sum += zone_set[j] ? zone_values[j] : UNSET_TIME; break;
        case Kind::LfoFreq: sum += zone_set[j] ? zone_values[j] : 0.0; break;
        case Kind::Other: break;
      }
      sum = held_sum(j, sum);
      switch (kind) {
        case Kind::Plain: v = sum; break;
        case Kind::Cutoff: v = cents_factor(sum + 3638.0); break;
        case Kind::Time: v = cents_factor(sum); break;
        case Kind::LfoFreq: v = 8.176 * cents_factor(sum); break;
        case Kind::Other: break;
      }
      set = true;
    }
    values[j] = scaled(j, v, scale);
    if (set) flags[j] = 1;
  }
  return true;
}

// Integer part towards zero, plus one when the fraction is above one half.
int32_t round_up_half(double x) {
  if (!std::isfinite(x)) return 0;
  x = std::clamp(x, -2147483647.0, 2147483647.0);
  const double t = std::trunc(x);
  return int32_t(t) + (x - t > 0.5 ? 1 : 0);
}

int16_t to_int16(double x) {
  if (!std::isfinite(x)) return 0;
  return int16_t(std::clamp(std::trunc(x), -32768.0, 32767.0));
}

struct Range {
  int low = 0, high = 127;
};

}  // namespace

ZoneGlobals zone_globals(const SF2& bank, uint32_t preset, uint32_t layer) {
  return {last_global_layer(bank, preset), last_global_zone(bank, layer)};
}

BankGlobals::BankGlobals(const SF2& bank) {
  const uint32_t presets = uint32_t(bank.presets.size()), layers = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  preset_layer_.resize(presets);
  for (uint32_t p = 0; p < presets; ++p) preset_layer_[p] = last_global_layer(bank, p);
  layer_zone_.resize(layers);
  for (uint32_t l = 0; l < layers; ++l) layer_zone_[l] = last_global_zone(bank, l);
}

PresetGlobals::PresetGlobals(const SF2& bank, uint32_t preset) : bank_(bank), layer_(last_global_layer(bank, preset)) {}

const ZoneGlobals& PresetGlobals::of(uint32_t layer) {
  auto it = found_.find(layer);
  if (it == found_.end()) it = found_.emplace(layer, ZoneGlobals{layer_, last_global_zone(bank_, layer)}).first;
  return it->second;
}

double key_tracking_amount(const SF2& bank, uint32_t layer, uint32_t zone, const ZoneGlobals& globals, int slot) {
  if (slot < 0 || slot >= GLOBAL_SLOTS) return 0;
  if (layer >= bank.layer_count || layer >= bank.layers.size()) return 0;
  if (zone >= bank.zone_count || zone >= bank.zones.size()) return 0;
  double sum = 0;
  const ZONEDATA& Z = bank.zones[zone];
  if (Z.gen_set[slot])
    sum += Z.gens[slot];
  else if (globals.zone >= 0 && size_t(globals.zone) < bank.zones.size() && bank.zones[size_t(globals.zone)].gen_set[slot])
    sum += bank.zones[size_t(globals.zone)].gens[slot];
  const LAYERDATA& L = bank.layers[layer];
  if (L.gen_set[slot])
    sum += L.gens[slot];
  else if (globals.layer >= 0 && size_t(globals.layer) < bank.layers.size() &&
           bank.layers[size_t(globals.layer)].gen_set[slot])
    sum += bank.layers[size_t(globals.layer)].gens[slot];
  return std::isfinite(sum) ? std::clamp(sum, -1200.0, 1200.0) : 0.0;
}

void resolve_zone_parameters(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                             float values[EFFECTIVE_SLOTS], uint8_t flags[EFFECTIVE_SLOTS], const ZONEDATA* zone_as,
                             bool envelope_delays, const ZoneGlobals* globals) {
  resolve(bank, preset, layer, zone, values, flags, !envelope_delays, true, zone_as, globals);
}

void resolve_zone_slots(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone, uint64_t slots,
                        float values[EFFECTIVE_SLOTS], uint8_t flags[EFFECTIVE_SLOTS], const ZoneGlobals* globals) {
  resolve(bank, preset, layer, zone, values, flags, false, true, nullptr, globals, slots);
}

void resolve_zone_physical(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                           float values[EFFECTIVE_SLOTS], uint8_t flags[EFFECTIVE_SLOTS], const ZoneGlobals* globals) {
  resolve(bank, preset, layer, zone, values, flags, false, false, nullptr, globals);
}

void compute_zone_values(SF2& bank, uint16_t layer, uint32_t zone, uint32_t preset) {
  float values[EFFECTIVE_SLOTS];
  uint8_t flags[EFFECTIVE_SLOTS];
  if (!resolve(bank, preset, layer, zone, values, flags, true)) return;
  ZONEDATA& Z = bank.zones[zone];
  for (int j = 0; j < GLOBAL_SLOTS; ++j) {
    if (!flags[j]) continue;
    Z.edit_present[j] = 1;
    Z.edit_values[j] = values[j];
  }
}

void compute_layer_values(const SF2& bank, EffectiveValues& effective, int32_t preset, int32_t layer_position,
                          int32_t zone_position) {
  const std::string* layer_list = preset < 1 ? nullptr : preset_layer_list(bank, uint32_t(preset));
  if (!layer_list) return;
  int16_t* out = effective.FEffectiveValues;
  uint8_t* out_set = effective.FEffectiveSet;
  std::memset(out, 0, sizeof effective.FEffectiveValues);
  std::memset(out_set, 0, sizeof effective.FEffectiveSet);
  int16_t S_values[GLOBAL_SLOTS] = {};
  uint8_t S_set[GLOBAL_SLOTS] = {};

  // The layer side: the preset's global layers, then the chosen layer's own values.
  for (int g : reflist::layers_in(*layer_list)) {
    if (g < 0 || !layer_is_global(bank, uint32_t(g))) continue;
    std::copy(bank.layers[g].gens, bank.layers[g].gens + GLOBAL_SLOTS, S_values);
    std::copy(bank.layers[g].gen_set, bank.layers[g].gen_set + GLOBAL_SLOTS, S_set);
  }
  const int layer = reflist::layer_at(*layer_list, layer_position);
  if (layer < 0 || uint32_t(layer) >= bank.layer_count || uint32_t(layer) >= bank.layers.size()) return;
  const LAYERDATA& L = bank.layers[layer];
  for (int j = 0; j < GLOBAL_SLOTS; ++j) {
    if (!L.gen_set[j]) continue;
    S_values[j] = L.gens[j];
    S_set[j] = 1;
  }

  // The zone side: the layer's global zones, then the chosen zone's own values.
  const auto zone_list = reflist::zones_in(L.zone_list);
  for (int g : zone_list) {
    if (g < 0 || !zone_is_global(bank, uint32_t(g))) continue;
    const ZONEDATA& G = bank.zones[g];
    for (int j = 0; j < GLOBAL_SLOTS; ++j) {
      out_set[j] = G.gen_set[j];
      out[j] = to_int16(G.gens[j]);
    }
  }
  auto valid_zone = [&bank](int z) { return z >= 0 && uint32_t(z) < bank.zone_count && uint32_t(z) < bank.zones.size(); };
  const bool zone_inside = zone_position >= 0 && size_t(zone_position) < zone_list.size();
  if (zone_inside && valid_zone(zone_list[zone_position])) {
    const ZONEDATA& Z = bank.zones[zone_list[zone_position]];
    for (int j = 0; j < GLOBAL_SLOTS; ++j) {
      if (!Z.gen_set[j]) continue;
      out_set[j] = Z.gen_set[j];
      out[j] = to_int16(Z.gens[j]);
    }
  }

  if (zone_list.empty()) return;
  // Nothing to fold when the zone lies outside the layer's key or velocity range.
  const int range_zone = zone_inside ? zone_list[zone_position] : zone_list.back();
  for (int slot : {GEN_KEY_RANGE, GEN_VEL_RANGE}) {
    Range l, z;
    if (S_set[slot]) {
      l.low = S_values[slot] & 0x7F;
      l.high = (S_values[slot] / 256) & 0x7F;
    }
    if (valid_zone(range_zone) && bank.zones[range_zone].gen_set[slot]) {
      const int32_t v = SF2::round_int(bank.zones[range_zone].gens[slot]);
      z.low = v & 0x7F;
      z.high = v / 256;
    }
    z.low = std::max(z.low, l.low);
    z.high = std::min(z.high, l.high);
    if (l.high < l.low || z.high < z.low) return;
  }

  for (int i = 0; i < GLOBAL_SLOTS; ++i) {
    if (!S_set[i]) continue;
    const bool z = out_set[i] != 0;
    // An unset zone slot counts as 0, as value and as the value it is compared with.
    const double U = z ? out[i] : 0;
    const double S = S_values[i];
    double V = U;
    switch (i) {
      case 5: case 6: case 7: case 9: case 10: case 11: case 13: case 15: case 16: case 17: case 29: case 37:
        // Held to the generator's range, as when the writers resolve the sum.
        V = held_sum(i, U + S);
        break;
      case 48: V = std::clamp(U + S, 0.0, 1440.0); break;
      case 51: case 52: V = U + S; break;
      case 8: {
        double f = z ? cents_factor(U + 3638.0) : 20000.0;
        f = std::clamp(f * cents_factor(S), 20.0, 20000.0);
        V = round_up_half(1200.0 * std::log2(f) - 3638.0);
        break;
      }
      case 21: case 23: case 25: case 26: case 27: case 28: case 30: case 33: case 34: case 35: case 36: case 38:
      {
        // A time the zone leaves unset is at its default of -12000 timecents.
        double t = cents_factor(z ? U : UNSET_TIME) * cents_factor(S);
        if (t < 0.0009) t = 0.001;
        if (t > 100.0) t = 100.0;
        V = round_up_half(1200.0 * std::log2(t));
        break;
      }
      case 22: case 24: {
        double f = cents_factor(U + 3638.0) * cents_factor(S);
        if (f < 0.001) f = 0.001;
        if (f > 100.0) f = 100.0;
        V = round_up_half(1200.0 * std::log2(f) - 3638.0);
        break;
      }
      case 31: case 32: case 39: case 40:
        V = round_up_half(1200.0 * std::log2(cents_factor(U) * cents_factor(S)));
        break;
      default:
        break;
    }
    const int16_t stored = z ? out[i] : 0;
    const int16_t v16 = to_int16(V);
    if (v16 != stored) {
      out[i] = v16;
      out_set[i] = 1;
    }
  }
}

void take_out_sample_correction(ZONEDATA& z, double correction) {
  if (correction == 0) return;
  const double scale = z.gen_set[GEN_SCALE_TUNING] ? z.gens[GEN_SCALE_TUNING] : 100.0;
  const int64_t tuning = int64_t(z.gen_set[GEN_COARSE_TUNE] ? SF2::round_int(z.gens[GEN_COARSE_TUNE]) : 0) * 100 +
                         (z.gen_set[GEN_FINE_TUNE] ? SF2::round_int(z.gens[GEN_FINE_TUNE]) : 0) -
                         SF2::round_int(correction * scale / 100.0);
  const int64_t q = tuning / 100, rest = tuning % 100;
  z.gens[GEN_FINE_TUNE] = float(rest);
  z.gen_set[GEN_FINE_TUNE] = rest != 0;
  z.gens[GEN_COARSE_TUNE] = float(q);
  z.gen_set[GEN_COARSE_TUNE] = q != 0;
}
