#include "formats/soundfont/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/stereo.h"
#include "model/text_printf.h"
#include "platform/host.h"

namespace {

constexpr uint32_t NONE = 0xFFFF;
constexpr size_t TAIL_BYTES = 92;  // 46 zero frames behind every sample, as SoundFont 2.01 asks

std::string text(const FormOptions& options, const char* en, const char* pl) { return options.FLanguage == 1 ? pl : en; }

// Cuts a name to the n bytes of its field, between characters.
std::string cut(const std::string& s, size_t n) { return vrlp::fit_name(s, n); }

// The zones of two lists are the same: byte for byte where both exist.
bool same_zones(const SF2& bank, const std::string& a, const std::string& b) {
  const auto za = reflist::zones_in(a), zb = reflist::zones_in(b);
  if (za.size() != zb.size()) return false;
  for (size_t k = 0; k < za.size(); ++k) {
    const bool va = za[k] >= 0 && uint32_t(za[k]) < bank.zone_count;
    const bool vb = zb[k] >= 0 && uint32_t(zb[k]) < bank.zone_count;
    if (!(va && vb ? bank.zones[za[k]].same_bytes(bank.zones[zb[k]]) &&
                         bank.zone_modulators_of(uint32_t(za[k])) == bank.zone_modulators_of(uint32_t(zb[k]))
                   : za[k] == zb[k]))
      return false;
  }
  return true;
}

// "#j" at the end of a name cut so that name and number fit 20 characters.
void number_name(char (&name)[sizeof(LAYERDATA::name)], uint32_t j) {
  const std::string number = "#" + std::to_string(j);
  std::string n = vrlp::fit_name(get_text(name), 20 - std::min<size_t>(number.size(), 20));
  n.resize(20 - std::min<size_t>(number.size(), 20), ' ');
  set_text(name, n + number);
}

// One layer as the file will hold it. Layers without zones are left out (a
// global layer stays, unmarked); the rest keep their order, and their place
// in that order is their number.
struct PlanLayer {
  uint32_t source = 0;     // the bank's layer
  uint32_t list = 0;       // the plan layer whose zone list it writes (itself, or the one it merged into)
  char name[sizeof(LAYERDATA::name)] = {};
  bool exported = false;
  bool global = false;
  bool merged = false;     // a preset merged it into an identical earlier layer
  uint32_t instrument = NONE;
};

// Everything the writer decides before it writes the hydra: the layers with
// their names, instruments and zone lists, and each preset's layers.
struct Plan {
  std::vector<PlanLayer> layers;
  std::vector<std::vector<uint32_t>> preset_layers;  // by preset number: plan layers
  std::vector<uint32_t> instruments;                 // instrument number -> its first plan layer

  const std::string& zone_list(const SF2& bank, uint32_t l) const { return bank.layers[layers[layers[l].list].source].zone_list; }
};

Plan plan_layers(const SF2& bank) {
  Plan plan;
  const uint32_t n = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  std::vector<int64_t> planned(n, -1);
  for (uint32_t l = 0; l < n; ++l) {
    const LAYERDATA& layer = bank.layers[l];
    if (layer.zone_list.empty() && !layer.global) continue;
    planned[l] = int64_t(plan.layers.size());
    PlanLayer p;
    p.source = l;
    p.list = uint32_t(plan.layers.size());
    std::memcpy(p.name, layer.name, sizeof p.name);
    p.exported = layer.export_mark && !layer.zone_list.empty();
    p.global = layer.global != 0;
    plan.layers.push_back(p);
  }
  const uint32_t presets = std::min<uint32_t>(bank.preset_count, uint32_t(bank.presets.size() ? bank.presets.size() - 1 : 0));
  plan.preset_layers.resize(size_t(presets) + 1);
  for (uint32_t p = 1; p <= presets; ++p)
    for (int l : reflist::layers_in(bank.presets[p].layer_list))
      if (l >= 0 && uint32_t(l) < n && planned[l] >= 0) plan.preset_layers[p].push_back(uint32_t(planned[l]));

  // Identical layers of a preset that asks for it: the later takes the
  // earlier's name and zones.
  for (uint32_t p = 1; p <= presets; ++p) {
    if (!bank.presets[p].export_mark || !bank.presets[p].merge_layers) continue;
    const std::vector<uint32_t>& list = plan.preset_layers[p];
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j) {
        PlanLayer& a = plan.layers[list[i]];
        PlanLayer& b = plan.layers[list[j]];
        if (b.merged || list[i] == list[j]) continue;
        if (!same_zones(bank, plan.zone_list(bank, list[i]), plan.zone_list(bank, list[j]))) continue;
        std::memcpy(b.name, a.name, sizeof b.name);
        b.list = a.list;
        b.merged = true;
      }
  }

  // Exported layers of other zones that share a name are numbered apart.
  // Zone lists can be long and many layers share one: compare them by a
  // number given to each distinct list, not text against text.
  std::vector<uint32_t> list_id(plan.layers.size());
  {
    std::unordered_map<std::string_view, uint32_t> ids;
    for (uint32_t l = 0; l < plan.layers.size(); ++l)
      list_id[l] = ids.emplace(plan.zone_list(bank, l), uint32_t(ids.size())).first->second;
  }
  // Each layer in turn, in order, against the later layers that bear its
  // name at that moment (a numbered layer takes part under its new name),
  // found through the exported layers kept by name in order.
  std::unordered_map<std::string, std::vector<uint32_t>> by_name;
  for (uint32_t l = 0; l < plan.layers.size(); ++l)
    if (plan.layers[l].exported) by_name[plan.layers[l].name].push_back(l);
  std::vector<uint32_t> later;
  for (uint32_t i = 0; i < plan.layers.size(); ++i) {
    if (!plan.layers[i].exported) continue;
    const std::vector<uint32_t>& same = by_name[plan.layers[i].name];
    later.assign(std::upper_bound(same.begin(), same.end(), i), same.end());
    for (uint32_t j : later) {
      if (list_id[i] == list_id[j]) continue;
      PlanLayer& b = plan.layers[j];
      std::vector<uint32_t>& was = by_name[b.name];
      was.erase(std::lower_bound(was.begin(), was.end(), j));
      number_name(b.name, j);
      std::vector<uint32_t>& now = by_name[b.name];
      now.insert(std::lower_bound(now.begin(), now.end(), j), j);
    }
  }

  // Layers with the same zone list share one instrument.
  std::unordered_map<std::string, uint32_t> by_list;
  for (uint32_t l = 0; l < plan.layers.size(); ++l) {
    PlanLayer& layer = plan.layers[l];
    if (!layer.exported || layer.global) continue;
    const auto [it, added] = by_list.emplace(plan.zone_list(bank, l), uint32_t(plan.instruments.size()));
    if (added) plan.instruments.push_back(l);
    layer.instrument = it->second;
  }
  return plan;
}

// Where each written sample's data is in the file.
struct WrittenSample {
  uint32_t data_pos = 0;       // from the first data byte
  uint32_t bytes = 0;          // 16-bit mono data written
  uint32_t index = NONE;       // its index in the file
};

// The zone as written: its start and end overrides, and a loop of its own,
// as offset generators of the written data.
// The loop a sample header holds: the sample's, inside the written frames
// and in order (readers refuse a whole file for one header whose loop runs
// backwards or past its sample); one with nothing of it inside them is left
// out: the header holds what a sample without a loop holds (0, 1), and the
// zones that played it do not loop.
std::pair<int32_t, int32_t> written_loop(const SAMPLEDATA& s, int64_t frames) {
  const vrlp::formats::HeldSpan loop = vrlp::formats::held_loop(s.loop_start, s.loop_end, std::max<int64_t>(frames, 0));
  if (loop.held && loop.empty()) return {0, frames > 0 ? 1 : 0};
  return {loop.start, loop.end};
}

// A play range that runs backwards (a start marker past the end marker) is
// written in order, and one that starts at or past the data's end plays from
// the first frame; the samples of such zones go into held.
ZONEDATA written_zone(const SF2& bank, const ZONEDATA& from, const std::vector<WrittenSample>& written,
                      std::set<uint32_t>& held, vrlp::formats::HeldLoopsTold& loops_told,
                      std::vector<std::pair<uint32_t, vrlp::formats::HeldSpan>>& loops_held) {
  ZONEDATA zone = from;
  if (zone.sample >= written.size()) return zone;
  const int32_t frames = int32_t(written[zone.sample].bytes / 2);
  if (frames > 0 && zone.start_override_set) {
    const int32_t end = zone.end_override_set ? std::min(zone.end_override, frames) : frames;
    if (zone.start_override >= frames) {
      zone.start_override = 0;
      held.insert(zone.sample);
    } else if (zone.end_override_set && end > 0 && zone.start_override > end) {
      zone.end_override = zone.start_override;
      zone.start_override = end;
      held.insert(zone.sample);
    }
  }
  auto split = [&](int32_t v, int fine, int coarse) {
    zone.gens[fine] = float(v % 32768);
    zone.gen_set[fine] = 1;
    zone.gens[coarse] = float(v / 32768);
    zone.gen_set[coarse] = 1;
  };
  auto none = [&](int fine, int coarse) {
    zone.gens[fine] = zone.gens[coarse] = 0;
    zone.gen_set[fine] = zone.gen_set[coarse] = 0;
  };
  // The overrides are in the frames of the sample as written (edits
  // included), so they replace the offsets read with the bank: a start at 0
  // (trimmed off, or dragged back) and an end at or past the written end
  // play the sample from its first frame or to its last.
  if (zone.start_override_set && frames > 0) {
    if (zone.start_override > 0 && zone.start_override < frames)
      split(zone.start_override, GEN_START_OFFSET, GEN_START_COARSE_OFFSET);
    else if (zone.start_override == 0)
      none(GEN_START_OFFSET, GEN_START_COARSE_OFFSET);
  }
  if (zone.end_override_set && frames > 0) {
    if (zone.end_override > 0 && zone.end_override < frames)
      split(zone.end_override - frames, GEN_END_OFFSET, GEN_END_COARSE_OFFSET);
    else if (zone.end_override >= frames)
      none(GEN_END_OFFSET, GEN_END_COARSE_OFFSET);
  }
  // A zone may loop differently from its sample (readers keep that loop in
  // the zone, whatever the source); the sample header carries only one loop,
  // so the difference goes into the zone's loop offsets, or it would be lost.
  const SAMPLEDATA& s = bank.samples[zone.sample];
  // A SoundFont or native source keeps even the loop of a zone that does not
  // play it; other sources' zones that do not loop may hold no loop at all.
  const int modes = zone.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(zone.gens[GEN_SAMPLE_MODES]) : 0;
  const bool keeps_loops = bank.source_format == SOURCE_SF2 || bank.source_format == SOURCE_SFP ||
                           bank.source_format == SOURCE_NEWFORMAT;
  // The zone's loop goes inside the written frames and in order as the
  // header's does (a cut in the edit script moves the zones' loops with the
  // sample's); a looping zone with nothing of its loop inside them plays
  // without a loop.
  const bool looped = modes == 1 || modes == 3;
  if ((keeps_loops || looped) && frames > 0) {
    const vrlp::formats::HeldSpan loop = vrlp::formats::zone_held_loop(zone, s, frames);
    if (looped && loops_told.first(zone.sample, loop)) loops_held.emplace_back(zone.sample, loop);
    if (loop.empty() && loop.held && looped) {
      zone.gens[GEN_SAMPLE_MODES] = 0;
    } else if (!loop.empty()) {
      const auto [loop_start, loop_end] = written_loop(s, frames);
      if (loop.start != loop_start)
        split(loop.start - loop_start, GEN_LOOP_START_OFFSET, GEN_LOOP_START_COARSE_OFFSET);
      if (loop.end != loop_end) split(loop.end - loop_end, GEN_LOOP_END_OFFSET, GEN_LOOP_END_COARSE_OFFSET);
    }
  }
  return zone;
}

// A SoundFont zone's generators as the file will hold them, in order: key
// range, velocity range, the rest by number (the sample id goes last).
using Generators = std::vector<std::pair<int, int16_t>>;

// The range a SoundFont gives an instrument zone's generator, in its own
// units; false for one it leaves open (the loop offsets), which the 16 bits
// of the amount still hold.
bool generator_range(int g, int32_t& low, int32_t& high) {
  switch (g) {
    case GEN_START_OFFSET: case GEN_START_COARSE_OFFSET: low = 0, high = 32767; return true;
    case GEN_END_OFFSET: case GEN_END_COARSE_OFFSET: low = -32768, high = 0; return true;
    case GEN_MOD_LFO_TO_PITCH: case GEN_VIB_LFO_TO_PITCH: case GEN_MOD_ENV_TO_PITCH: case GEN_MOD_LFO_TO_FILTER:
    case GEN_MOD_ENV_TO_FILTER:
      low = -12000, high = 12000; return true;
    case GEN_FILTER_CUTOFF: low = 1500, high = 13500; return true;
    case GEN_FILTER_Q: low = 0, high = 960; return true;
    case GEN_MOD_LFO_TO_VOLUME: low = -960, high = 960; return true;
    case GEN_CHORUS_SEND: case GEN_REVERB_SEND: case GEN_MOD_ENV_SUSTAIN: low = 0, high = 1000; return true;
    case GEN_PAN: low = -500, high = 500; return true;
    case GEN_MOD_LFO_DELAY: case GEN_VIB_LFO_DELAY: case GEN_MOD_ENV_DELAY: case GEN_MOD_ENV_HOLD:
    case GEN_VOL_ENV_DELAY: case GEN_VOL_ENV_HOLD:
      low = -12000, high = 5000; return true;
    case GEN_MOD_LFO_FREQ: case GEN_VIB_LFO_FREQ: low = -16000, high = 4500; return true;
    case GEN_MOD_ENV_ATTACK: case GEN_MOD_ENV_DECAY: case GEN_MOD_ENV_RELEASE: case GEN_VOL_ENV_ATTACK:
    case GEN_VOL_ENV_DECAY: case GEN_VOL_ENV_RELEASE:
      low = -12000, high = 8000; return true;
    case 31: case 32: case 39: case 40: low = -1200, high = 1200; return true;  // key number to hold and decay
    case GEN_VOL_ENV_SUSTAIN: case GEN_ATTENUATION: low = 0, high = 1440; return true;
    case 46: case 47: case GEN_EXCLUSIVE_CLASS: case GEN_ROOT_KEY: low = 0, high = 127; return true;
    case GEN_COARSE_TUNE: low = -120, high = 120; return true;
    case GEN_FINE_TUNE: low = -99, high = 99; return true;
    case GEN_SAMPLE_MODES: low = 0, high = 3; return true;
    case GEN_SCALE_TUNING: low = 0, high = 1200; return true;
    default: low = -32768, high = 32767; return false;
  }
}

// Every generator is held to its range, as players hold it: a time of no
// length converted without the format's floor of -12,000 timecents is
// written at the floor. A fine tune past a semitone gives its whole
// semitones to the coarse tune, which keeps the pitch. A scale tuning below
// 0 (a preset's amount summed into the zone: the notes fall as the keys
// rise) stays, down to -1200, as players play it. A fixed key, fixed velocity or root key
// below 0 is none, and is left out. The attenuation is held to the 0..1440
// centibels of the format; louder counts the zones that asked for more than
// full level, quieter those that asked for more than the 144 dB the format
// holds.
Generators zone_generators(const ZONEDATA& zone, uint64_t& louder, uint64_t& quieter) {
  Generators out;
  int32_t tune[2] = {zone.gen_set[GEN_COARSE_TUNE] ? SF2::round_int(zone.gens[GEN_COARSE_TUNE]) : 0,
                     zone.gen_set[GEN_FINE_TUNE] ? SF2::round_int(zone.gens[GEN_FINE_TUNE]) : 0};
  const bool fold = tune[1] < -99 || tune[1] > 99;
  if (fold) tune[0] += tune[1] / 100, tune[1] %= 100;
  auto put = [&](int g) {
    int32_t v = SF2::round_int(zone.gens[g]);
    if (g == GEN_COARSE_TUNE || g == GEN_FINE_TUNE) v = tune[g - GEN_COARSE_TUNE];
    if (g == GEN_ATTENUATION) {
      louder += v < 0;
      quieter += v > 1440;
    }
    if ((g == 46 || g == 47 || g == GEN_ROOT_KEY) && v < 0) return;
    if (g == GEN_KEY_RANGE || g == GEN_VEL_RANGE) {
      // Each end of a range is a key or velocity.
      v = std::min(v & 0xFF, 127) | (std::min((v >> 8) & 0xFF, 127) << 8);
    } else {
      int32_t low = 0, high = 0;
      generator_range(g, low, high);
      if (g == GEN_SCALE_TUNING) low = -1200;
      v = std::clamp(v, low, high);
    }
    out.emplace_back(g, int16_t(v));
  };
  if (zone.gen_set[GEN_KEY_RANGE]) put(GEN_KEY_RANGE);
  if (zone.gen_set[GEN_VEL_RANGE]) put(GEN_VEL_RANGE);
  for (int g = 0; g < 60; ++g) {
    const bool folded = fold && g == GEN_COARSE_TUNE && tune[0] != 0;
    if ((!zone.gen_set[g] && !folded) || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE || g == GEN_SAMPLE_ID) continue;
    if (g == GEN_FILTER_CUTOFF && !(zone.gens[g] < 19999.0f)) continue;  // an open filter
    put(g);
  }
  return out;
}

// The value a SoundFont player takes for a generator no zone sets. Only the
// generators a global zone may share are listed; the rest (ranges, offsets,
// the root key) stay with their zones as they are.
constexpr int32_t NOT_SHARED = INT32_MIN;
int32_t shared_default(int g) {
  switch (g) {
    case GEN_FILTER_CUTOFF: return 13500;
    case GEN_MOD_LFO_DELAY: case GEN_VIB_LFO_DELAY: case GEN_MOD_ENV_DELAY: case GEN_MOD_ENV_ATTACK:
    case GEN_MOD_ENV_HOLD: case GEN_MOD_ENV_DECAY: case GEN_MOD_ENV_RELEASE: case GEN_VOL_ENV_DELAY:
    case GEN_VOL_ENV_ATTACK: case GEN_VOL_ENV_HOLD: case GEN_VOL_ENV_DECAY: case GEN_VOL_ENV_RELEASE:
      return -12000;
    case GEN_SCALE_TUNING: return 100;
    case GEN_MOD_LFO_TO_PITCH: case GEN_VIB_LFO_TO_PITCH: case GEN_MOD_ENV_TO_PITCH: case GEN_FILTER_Q:
    case GEN_MOD_LFO_TO_FILTER: case GEN_MOD_ENV_TO_FILTER: case GEN_MOD_LFO_TO_VOLUME: case GEN_CHORUS_SEND:
    case GEN_REVERB_SEND: case GEN_PAN: case GEN_MOD_LFO_FREQ: case GEN_VIB_LFO_FREQ: case GEN_MOD_ENV_SUSTAIN:
    case 31: case 32: case GEN_VOL_ENV_SUSTAIN: case 39: case 40: case GEN_ATTENUATION: case GEN_COARSE_TUNE:
    case GEN_FINE_TUNE: case GEN_SAMPLE_MODES: case GEN_EXCLUSIVE_CLASS:
      return 0;
    default: return NOT_SHARED;
  }
}

// One instrument's zones written economically, for sources whose zones carry
// every value in full (everything but SoundFont and native banks, which keep
// their own layout): a zone leaves out what it would inherit anyway, and what
// most zones share goes once into a global zone in front of them, where the
// instrument has none. The file plays the same; the generator table shrinks to
// what the bank really holds.
// zones: the generators of each zone; sample_ids: each zone's sample (-1 for
// a global zone). Returns the global zone to put in front (empty for none).
Generators economise(std::vector<Generators>& zones, const std::vector<int32_t>& sample_ids) {
  const size_t n = zones.size();
  auto value_of = [](const Generators& z, int g, int32_t otherwise) {
    for (const auto& [gen, v] : z)
      if (gen == g) return int32_t(v);
    return otherwise;
  };
  auto drop = [](Generators& z, int g) {
    z.erase(std::remove_if(z.begin(), z.end(), [&](const auto& p) { return p.first == g; }), z.end());
  };
  int existing = -1;
  for (size_t i = 0; i < n && existing < 0; ++i)
    if (sample_ids[i] < 0) existing = int(i);
  // A cutoff above the highest a SoundFont filter has plays open, as the
  // default does.
  for (size_t i = 0; i < n; ++i)
    for (auto& [g, v] : zones[i])
      if (g == GEN_FILTER_CUTOFF && v > 13500) v = 13500;
  Generators global;
  for (int g = 0; g < 60; ++g) {
    if (shared_default(g) == NOT_SHARED) continue;
    if (existing >= 0) {
      // A zone that sets what it would inherit from the global zone (or, where
      // that is silent, the default) leaves it out.
      const int32_t inherited = value_of(zones[existing], g, NOT_SHARED);
      for (size_t i = 0; i < n; ++i) {
        if (int(i) == existing) continue;
        const int32_t v = value_of(zones[i], g, NOT_SHARED);
        if (v != NOT_SHARED && v == (inherited != NOT_SHARED ? inherited : shared_default(g))) drop(zones[i], g);
      }
      continue;
    }
    // Each zone's value as it plays, and the cost of writing it per zone or
    // with the commonest value once in a global zone.
    std::vector<int32_t> plays(n);
    std::unordered_map<int32_t, size_t> count;
    size_t own = 0;
    for (size_t i = 0; i < n; ++i) {
      plays[i] = value_of(zones[i], g, shared_default(g));
      if (plays[i] != shared_default(g)) ++own;
      ++count[plays[i]];
    }
    int32_t best = 0;
    size_t best_count = 0;
    for (const auto& [v, c] : count)
      if (c > best_count || (c == best_count && v < best)) best = v, best_count = c;
    // Our reader lets a global zone's loop mode win over a zone's own, so the
    // loop mode stays with the zones.
    const bool share = n >= 2 && g != GEN_SAMPLE_MODES && 1 + (n - best_count) < own;
    for (size_t i = 0; i < n; ++i) {
      const int32_t inherited = share ? best : shared_default(g);
      if (plays[i] == inherited) {
        drop(zones[i], g);
      } else if (value_of(zones[i], g, NOT_SHARED) == NOT_SHARED) {
        // It played the default, which the global zone no longer gives it.
        Generators& z = zones[i];
        auto at = std::find_if(z.begin(), z.end(), [&](const auto& p) {
          return p.first != GEN_KEY_RANGE && p.first != GEN_VEL_RANGE && p.first > g;
        });
        z.insert(at, {g, int16_t(plays[i])});
      }
    }
    if (share) global.emplace_back(g, int16_t(best));
  }
  return global;
}

// The zones one instrument writes: each with its bank zone, generators,
// written sample (-1 for a global zone) and modulators.
struct InstrumentZones {
  std::vector<int> sources;
  std::vector<Generators> gens;
  std::vector<int32_t> sample_ids;
  std::vector<const std::vector<SF2MODULATOR>*> modulators;
};

// The generators a preset zone may add to its instrument's, with the range a
// player holds an instrument's own value to.
struct Addable {
  int gen;
  int32_t low, high;
};
constexpr Addable kAddable[] = {
    {GEN_MOD_LFO_TO_PITCH, -12000, 12000}, {GEN_VIB_LFO_TO_PITCH, -12000, 12000}, {GEN_MOD_ENV_TO_PITCH, -12000, 12000},
    {GEN_FILTER_CUTOFF, 1500, 13500},      {GEN_FILTER_Q, 0, 960},               {GEN_MOD_LFO_TO_FILTER, -12000, 12000},
    {GEN_MOD_ENV_TO_FILTER, -12000, 12000}, {GEN_MOD_LFO_TO_VOLUME, -960, 960},  {GEN_CHORUS_SEND, 0, 1000},
    {GEN_REVERB_SEND, 0, 1000},            {GEN_PAN, -500, 500},                 {GEN_MOD_LFO_DELAY, -12000, 5000},
    {GEN_MOD_LFO_FREQ, -16000, 4500},      {GEN_VIB_LFO_DELAY, -12000, 5000},    {GEN_VIB_LFO_FREQ, -16000, 4500},
    {GEN_MOD_ENV_DELAY, -12000, 5000},     {GEN_MOD_ENV_ATTACK, -12000, 8000},   {GEN_MOD_ENV_HOLD, -12000, 5000},
    {GEN_MOD_ENV_DECAY, -12000, 8000},     {GEN_MOD_ENV_SUSTAIN, 0, 1000},       {GEN_MOD_ENV_RELEASE, -12000, 8000},
    {31, -1200, 1200},                     {32, -1200, 1200},                    {GEN_VOL_ENV_DELAY, -12000, 5000},
    {GEN_VOL_ENV_ATTACK, -12000, 8000},    {GEN_VOL_ENV_HOLD, -12000, 5000},     {GEN_VOL_ENV_DECAY, -12000, 8000},
    {GEN_VOL_ENV_SUSTAIN, 0, 1440},        {GEN_VOL_ENV_RELEASE, -12000, 8000},  {39, -1200, 1200},
    {40, -1200, 1200},                     {GEN_ATTENUATION, 0, 1440},           {GEN_COARSE_TUNE, -120, 120},
    {GEN_FINE_TUNE, -99, 99},              {GEN_SCALE_TUNING, 0, 1200}};

// Sets generator g of a zone, in the order the zone keeps them.
void set_generator(Generators& z, int g, int16_t v) {
  for (auto& [gen, value] : z)
    if (gen == g) {
      value = v;
      return;
    }
  auto at = std::find_if(z.begin(), z.end(), [&](const auto& p) {
    return p.first != GEN_KEY_RANGE && p.first != GEN_VEL_RANGE && p.first > g;
  });
  z.insert(at, {g, v});
}

// Lifts out of an instrument's zones, generator by generator, an amount its
// preset zone adds back: the value most zones play (so that they leave it
// out), or where that would take a value out of range, the amount that puts
// the lowest or the highest at its limit. Each choice follows the
// zones' values, so two instruments that differ only by an amount added to
// every zone come out the same and are written once, each preset zone adding
// its own amount. Returns the amounts (the generators a preset zone adds).
Generators lift_shared_offsets(InstrumentZones& u) {
  Generators lifted;
  const size_t n = u.gens.size();
  if (n == 0) return lifted;
  // A global zone of the bank's own stays as it is.
  for (int32_t id : u.sample_ids)
    if (id < 0) return lifted;
  for (const Addable& a : kAddable) {
    const int32_t fallback = shared_default(a.gen);
    std::vector<int32_t> plays(n);
    std::unordered_map<int32_t, size_t> count;
    for (size_t i = 0; i < n; ++i) {
      int32_t v = fallback;
      for (const auto& [g, value] : u.gens[i])
        if (g == a.gen) v = value;
      if (a.gen == GEN_FILTER_CUTOFF) v = std::min(v, a.high);  // above the top the filter plays open
      plays[i] = v;
      ++count[v];
    }
    int32_t commonest = 0;
    size_t most = 0;
    for (const auto& [v, c] : count)
      if (c > most || (c == most && v < commonest)) commonest = v, most = c;
    const int32_t lowest = *std::min_element(plays.begin(), plays.end());
    const int32_t highest = *std::max_element(plays.begin(), plays.end());
    // Both levels stay in the generator's range: some players hold a preset
    // zone's amount to it too.
    auto fits = [&](int32_t add) {
      return lowest - add >= a.low && highest - add <= a.high && add >= a.low && add <= a.high;
    };
    int32_t add = 0;
    for (const int32_t candidate : {commonest - fallback, lowest - a.low, highest - a.high})
      if (fits(candidate)) {
        add = candidate;
        break;
      }
    if (add == 0) continue;
    for (size_t i = 0; i < n; ++i) set_generator(u.gens[i], a.gen, int16_t(plays[i] - add));
    lifted.emplace_back(a.gen, int16_t(add));
  }
  return lifted;
}

// A written instrument as one preset zone plays it: what the zone adds, and
// the key and velocity ranges it keeps (-1 for none).
struct Part {
  uint32_t instrument = 0;
  Generators adds;
  int32_t key_range = -1, vel_range = -1;
};

constexpr int32_t FULL_RANGE = 127 << 8;
constexpr int32_t EMPTY_RANGE = -2;

// Two ranges (-1 for none) together: the keys in both.
int32_t both_ranges(int32_t a, int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  const int low = std::max(a & 0xFF, b & 0xFF), high = std::min(a >> 8, b >> 8);
  return low > high ? EMPTY_RANGE : low | (high << 8);
}

// Takes a range generator out of an instrument's zones: a full range always
// (it is what a zone without one plays), and a range every zone shares, which
// is returned for the preset zone to keep (-1 when there is none).
int32_t lift_common(InstrumentZones& u, int g) {
  for (int32_t id : u.sample_ids)
    if (id < 0) return -1;
  std::vector<int32_t> values;
  for (const Generators& z : u.gens) {
    int32_t v = FULL_RANGE;
    for (const auto& [gen, value] : z)
      if (gen == g) v = uint16_t(value);
    values.push_back(v);
  }
  const bool shared = !values.empty() && std::all_of(values.begin(), values.end(), [&](int32_t v) { return v == values[0]; });
  for (size_t i = 0; i < u.gens.size(); ++i)
    if (shared || values[i] == FULL_RANGE)
      std::erase_if(u.gens[i], [&](const auto& p) { return p.first == g; });
  return shared && values[0] != FULL_RANGE ? values[0] : -1;
}

// A flattened list of zones cut into runs that were most likely one
// instrument's zones under one preset zone: zones of one velocity range
// together, in their order, a run ending where the keys start again lower.
// The cuts depend on the zones alone, so the same instrument under two
// presets is cut the same way.
std::vector<InstrumentZones> split_runs(const InstrumentZones& whole) {
  std::vector<InstrumentZones> runs;
  for (int32_t id : whole.sample_ids)
    if (id < 0) return {whole};  // a global zone belongs to every zone after it
  auto range_of = [](const Generators& z, int g) {
    for (const auto& [gen, value] : z)
      if (gen == g) return int32_t(uint16_t(value));
    return FULL_RANGE;
  };
  std::vector<int32_t> velocities;
  for (const Generators& z : whole.gens)
    if (std::find(velocities.begin(), velocities.end(), range_of(z, GEN_VEL_RANGE)) == velocities.end())
      velocities.push_back(range_of(z, GEN_VEL_RANGE));
  for (const int32_t velocity : velocities) {
    int32_t last_low = -1;
    for (size_t i = 0; i < whole.gens.size(); ++i) {
      if (range_of(whole.gens[i], GEN_VEL_RANGE) != velocity) continue;
      const int32_t low = range_of(whole.gens[i], GEN_KEY_RANGE) & 0xFF;
      if (last_low < 0 || low < last_low) runs.emplace_back();
      last_low = low;
      InstrumentZones& run = runs.back();
      run.sources.push_back(whole.sources[i]);
      run.gens.push_back(whole.gens[i]);
      run.sample_ids.push_back(whole.sample_ids[i]);
      run.modulators.push_back(whole.modulators[i]);
    }
  }
  return runs;
}

// An instrument's zones as one text, to find instruments written alike.
std::string zones_key(const InstrumentZones& u) {
  std::string key;
  auto put = [&](int32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  for (size_t i = 0; i < u.gens.size(); ++i) {
    put(u.sample_ids[i]);
    put(int32_t(u.gens[i].size()));
    for (const auto& [g, v] : u.gens[i]) put(g), put(v);
    put(int32_t(u.modulators[i]->size()));
    for (const SF2MODULATOR& m : *u.modulators[i])
      put(m.source), put(m.destination), put(m.amount), put(m.amount_source), put(m.transform);
  }
  return key;
}

// What the preset level of the file needs at the least, counted from the
// bank before anything is planned or written: a bag for every layer a preset
// plays, and in it a generator for each the layer sets and one naming its
// instrument. However the levels are then laid out, none holds fewer, so a
// count above the 16-bit indexes of the file means the bank cannot be saved.
struct PresetNeeds {
  uint64_t pbag = 0, pgen = 0, pmod = 0;
};
struct TableNeeds {
  PresetNeeds total;
  std::vector<std::pair<uint32_t, PresetNeeds>> presets;  // each exported preset's own
};

// The layer surely gets a bag of its own: a zone of it is written (its
// sample is written, or it names none) and no range the layer keeps shuts
// that zone out.
bool surely_written(const SF2& bank, const LAYERDATA& layer) {
  auto opens = [&](const ZONEDATA& zone, int g) {
    if (!zone.gen_set[g] || !layer.gen_set[g]) return true;
    // A zone's full range is no range at all: its layer's is the bag's.
    const int32_t own = uint16_t(int16_t(SF2::round_int(zone.gens[g])));
    return own == FULL_RANGE || both_ranges(uint16_t(layer.gens[g]), own) != EMPTY_RANGE;
  };
  const uint32_t S = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (int z : reflist::zones_in(layer.zone_list)) {
    if (z < 0 || uint32_t(z) >= std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()))) continue;
    const ZONEDATA& zone = bank.zones[z];
    if (zone.gen_set[GEN_SAMPLE_ID]) {
      const int32_t s = SF2::round_int(zone.gens[GEN_SAMPLE_ID]);
      if (s < 0 || uint32_t(s) >= S || !bank.samples[s].export_mark || bank.samples[s].data_bytes <= 0) continue;
    }
    if (opens(zone, GEN_KEY_RANGE) && opens(zone, GEN_VEL_RANGE)) return true;
  }
  return false;
}

TableNeeds table_needs(const SF2& bank) {
  TableNeeds needs;
  const uint32_t n = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  const uint32_t presets = std::min<uint32_t>(bank.preset_count, uint32_t(bank.presets.size() ? bank.presets.size() - 1 : 0));
  std::vector<int8_t> bagged(n, -1);  // per layer, once known: it gets a bag
  for (uint32_t p = 1; p <= presets; ++p) {
    if (!bank.presets[p].export_mark) continue;
    PresetNeeds own;
    for (int l : reflist::layers_in(bank.presets[p].layer_list)) {
      if (l < 0 || uint32_t(l) >= n) continue;
      const LAYERDATA& layer = bank.layers[l];
      if (bagged[l] < 0)
        bagged[l] = layer.global || (layer.export_mark && !layer.zone_list.empty() && surely_written(bank, layer));
      if (!bagged[l]) continue;
      ++own.pbag;
      own.pmod += layer.modulators.size();
      for (int g = 0; g < 60; ++g) own.pgen += g != GEN_INSTRUMENT && layer.gen_set[g];
      own.pgen += !layer.global;
    }
    needs.total.pbag += own.pbag;
    needs.total.pgen += own.pgen;
    needs.total.pmod += own.pmod;
    needs.presets.emplace_back(p, own);
  }
  return needs;
}

// The refusal of a bank that needs more than a table of the file holds, with
// advice that can help: where one preset alone needs more, fewer layers or
// another format; else fewer presets at a time. Empty when everything fits.
std::string refusal_before_writing(const SF2& bank, const std::string& path) {
  const TableNeeds needs = table_needs(bank);
  const struct {
    const char* table;
    uint64_t PresetNeeds::*count;
  } tables[] = {{"pbag", &PresetNeeds::pbag}, {"pgen", &PresetNeeds::pgen}, {"pmod", &PresetNeeds::pmod}};
  for (const auto& t : tables) {
    if (needs.total.*t.count <= 0xFFFF) continue;
    char message[800];
    int written = std::snprintf(message, sizeof message,
                                "%s: the bank is too large for a SoundFont file (its \"%s\" table needs more than "
                                "65535 entries); nothing was saved. ",
                                path.c_str(), t.table);
    written = std::clamp<int>(written, 0, int(sizeof message) - 1);
    const auto alone = std::find_if(needs.presets.begin(), needs.presets.end(),
                                    [&](const auto& p) { return p.second.*t.count > 0xFFFF; });
    if (alone != needs.presets.end())
      std::snprintf(message + written, sizeof message - size_t(written),
                    "The preset \"%s\" alone has too many layers for a SoundFont: give it fewer layers, or convert "
                    "it to another format, such as SFZ or DLS.",
                    get_text(bank.presets[alone->first].name).c_str());
    else
      std::snprintf(message + written, sizeof message - size_t(written), "Convert fewer presets at a time.");
    return message;
  }
  return {};
}

// The refusal of a bank whose laid-out levels or sample headers overflow
// table: fewer presets at a time helps only a selection of several.
std::string too_large(const SF2& bank, const Plan& plan, const std::string& path, const std::string& table) {
  uint32_t exported = 0;
  for (uint32_t p = 1; p < plan.preset_layers.size(); ++p) exported += bank.presets[p].export_mark != 0;
  char message[600];
  std::snprintf(message, sizeof message,
                "%s: the bank is too large for a SoundFont file (its \"%s\" table needs more than 65535 "
                "entries); nothing was saved. %s",
                path.c_str(), table.c_str(),
                exported > 1 ? "Convert fewer presets at a time."
                             : "Its preset has too many layers and zones for a SoundFont: give it fewer, or "
                               "convert it to another format, such as SFZ or DLS.");
  return message;
}

// True when the levels as the bank holds them or written economically surely
// fit the file's 16-bit indexes, and the sample headers too: counted from the
// plan at the most each could need (economising never adds an entry to the
// generators, only a global zone to an instrument), without laying anything
// out.
bool surely_fits(const SF2& bank, const Plan& plan, uint32_t S) {
  uint64_t pbag = 0, pgen = 0, pmod = 0, ibag = 0, igen = 0, imod = 0, headers = 0;
  for (uint32_t p = 1; p < plan.preset_layers.size(); ++p) {
    if (!bank.presets[p].export_mark) continue;
    for (uint32_t l : plan.preset_layers[p]) {
      const PlanLayer& planned = plan.layers[l];
      if (!planned.global && planned.instrument == NONE) continue;
      const LAYERDATA& layer = bank.layers[planned.source];
      ++pbag;
      pmod += layer.modulators.size();
      pgen += 1;  // the instrument it names
      for (int g = 0; g < 60; ++g) pgen += g != GEN_INSTRUMENT && layer.gen_set[g];
    }
  }
  for (uint32_t first : plan.instruments) {
    ++ibag;  // a global zone
    for (int z : reflist::zones_in(plan.zone_list(bank, first))) {
      if (z < 0 || uint32_t(z) >= bank.zone_count) continue;
      const ZONEDATA& zone = bank.zones[z];
      ++ibag;
      imod += bank.zone_modulators_of(uint32_t(z)).size();
      // Its own generators and sample, and the offsets its play range and
      // loop may take as written.
      igen += 1 + 2 * (zone.start_override_set != 0) + 2 * (zone.end_override_set != 0) +
              4 * vrlp::formats::has_own_loop(zone);
      for (int g = 0; g < 60; ++g) igen += g != GEN_SAMPLE_ID && zone.gen_set[g];
    }
  }
  for (uint32_t i = 0; i < S; ++i)
    if (bank.samples[i].export_mark) headers += 1 + (bank.samples[i].interleaved != 0);
  return plan.instruments.size() < 0xFFFF && headers < 0xFFFF &&
         std::max({pbag, pgen, pmod, ibag, igen, imod}) <= 0xFFFF;
}

// The samples as they are written when every one marked for writing is read
// whole: each takes the next index, and the right half of a stereo record
// goes to its partner. count gets the number of sample headers.
std::vector<WrittenSample> every_sample_written(const SF2& bank, uint32_t S, uint32_t& count) {
  std::vector<WrittenSample> written(S);
  count = 0;
  for (uint32_t i = 0; i < S; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark || written[i].index != NONE) continue;
    const int width = s.bits / 8;
    const int64_t frames = width > 0 ? s.data_bytes / width / (s.interleaved ? 2 : 1) : 0;
    const uint32_t bytes = uint32_t(std::clamp<int64_t>(frames * 2, 0, 0xFFFFFFFEll));
    if (bytes == 0) continue;
    written[i].index = count++;
    written[i].bytes = bytes;
    if (s.interleaved && s.stereo_role == SAMPLE_LEFT && mutual_stereo_pair(bank, i) &&
        written[s.partner_index()].index == NONE) {
      written[s.partner_index()].index = count++;
      written[s.partner_index()].bytes = bytes;
    }
  }
  return written;
}

}  // namespace

namespace vrlp::formats {

WriteResult write_soundfont(const WriteInputs& in) {
  WriteResult result;
  const SF2& bank = in.bank;
  const FormOptions& form = in.options;
  const bool temporary = in.temporary;
  Reporter& report = in.report;
  std::string path = in.path;
  auto status = [&](const std::string& line) {
    if (!temporary) report.status(line);
  };
  // The caller shows the error in the status list; the audition's file shows it in a box.
  auto fail = [&](const std::string& message) {
    if (temporary) report.message(message, report.caption(), vrlp::MB_OK | vrlp::MB_ICONWARNING);
    result.error = message;
    result.path = path;
    return result;
  };
  // A bank too large for the file is refused in a box, whoever writes it.
  auto refuse = [&](const std::string& message) {
    report.message(message, report.caption(), vrlp::MB_OK | vrlp::MB_ICONWARNING);
    result.error = message;
    result.path = path;
    return result;
  };

  // 1. A free name. The audition's file is the program's own and replaced each time.
  if (!temporary) {
    path = output_path(path, ".sf2", in.replace_existing);
    report.status_bar(0, path);
  }

  // What the preset level needs at the least is known from the bank: a bank
  // that cannot fit is refused before anything is planned or written.
  if (const std::string refusal = refusal_before_writing(bank, path); !refusal.empty()) return refuse(refusal);

  // 2. The plan: layers with zones, identical layers merged, names made apart,
  // instruments numbered.
  const Plan plan = plan_layers(bank);
  const uint32_t S = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));

  // The hydra, built in memory from the samples as written (their indexes
  // and lengths); every 16-bit index is checked before it is stored.
  using vrlp::io::ByteWriter;
  auto put_gen = [](ByteWriter& w, uint16_t oper, uint16_t amount) {
    w.u16le(oper);
    w.u16le(amount);
  };
  // A bag's modulators go out as they came in; a linked destination names a
  // modulator of the same bag by its place, which stays the same.
  auto put_mods = [](ByteWriter& w, const std::vector<SF2MODULATOR>& mods, uint64_t& count) {
    for (const SF2MODULATOR& m : mods) {
      w.u16le(m.source);
      w.u16le(m.destination);
      w.u16le(uint16_t(m.amount));
      w.u16le(m.amount_source);
      w.u16le(m.transform);
      ++count;
    }
  };

  // The preset and instrument levels, three ways: as the bank holds them;
  // economically (each zone leaves out what it would inherit, a global zone
  // holds what most of an instrument's zones share); or rebuilt, for a bank
  // whose flattened zones would not fit the file's 16-bit indexes otherwise:
  // each instrument cut into runs, what a run's zones share lifted into the
  // preset zone that plays it, and runs that then match written once.
  enum class Written { Kept, Economical, Rebuilt };
  struct Levels {
    ByteWriter phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
    std::string overflow;
  };
  // The levels laid out for the samples as written, with what the status list
  // is told of: zones left out for want of their sample, play ranges held
  // inside their sample, zones and presets held to full level or to 144 dB.
  struct Layout {
    std::unique_ptr<Levels> levels;
    uint64_t zones_left_out = 0, zones_louder = 0, zones_quieter = 0;
    std::set<uint32_t> ranges_held;
    std::set<uint32_t> presets_quieter;  // a preset zone lowers the level more than a SoundFont holds
    // The samples whose loops were held, and whether inside them (told once
    // of each kind, with the headers' loops).
    vrlp::formats::HeldLoopsTold loops_told;
    std::vector<std::pair<uint32_t, vrlp::formats::HeldSpan>> loops_held;
  };
  auto lay_out = [&](const std::vector<WrittenSample>& written, uint32_t next_index) {
    // The root key each written sample's header holds.
    std::vector<int32_t> written_root(next_index, -1);
    for (uint32_t i = 0; i < S; ++i)
      if (written[i].index < next_index) written_root[written[i].index] = bank.samples[i].root_key & 0x7F;

    // The zones each planned instrument writes, with their generators.
    Layout laid;
    uint64_t &zones_left_out = laid.zones_left_out, &zones_louder = laid.zones_louder,
             &zones_quieter = laid.zones_quieter;
    std::set<uint32_t>& ranges_held = laid.ranges_held;
    std::vector<InstrumentZones> planned_zones(plan.instruments.size());
    for (size_t i = 0; i < plan.instruments.size(); ++i) {
      InstrumentZones& u = planned_zones[i];
      for (int z : reflist::zones_in(plan.zone_list(bank, plan.instruments[i]))) {
        if (z < 0 || uint32_t(z) >= bank.zone_count) continue;
        const ZONEDATA zone = written_zone(bank, bank.zones[z], written, ranges_held, laid.loops_told, laid.loops_held);
        int32_t sample_id = -1;
        if (zone.gen_set[GEN_SAMPLE_ID]) {
          const int32_t s = SF2::round_int(zone.gens[GEN_SAMPLE_ID]);
          const uint32_t index = s >= 0 && uint32_t(s) < S ? written[s].index : NONE;
          // A zone whose sample was not written would name some other sample.
          if (index == NONE) {
            ++zones_left_out;
            continue;
          }
          sample_id = int32_t(index);
        }
        u.sources.push_back(z);
        u.gens.push_back(zone_generators(zone, zones_louder, zones_quieter));
        u.sample_ids.push_back(sample_id);
        u.modulators.push_back(&bank.zone_modulators_of(uint32_t(z)));
      }
    }

    auto build_levels = [&](Written how) {
      auto levels = std::make_unique<Levels>();
      Levels& L = *levels;
      auto index16 = [&](uint64_t v, const char* table) {
        if (v > 0xFFFF && L.overflow.empty()) L.overflow = table;
        return uint16_t(v);
      };
      // Planned instrument -> the written instruments that play its zones,
      // each with what its preset zone adds and the ranges it keeps.
      std::vector<std::vector<Part>> parts(plan.instruments.size());
      std::vector<InstrumentZones> instruments;
      std::vector<std::string> instrument_names;
      if (how == Written::Rebuilt) {
        struct Run {
          InstrumentZones plain, lifted;  // without and with its shared values lifted out
          Generators adds;                // what the lifted run's preset zone adds back
          int32_t key_range = -1, vel_range = -1;
          std::string plain_key, lifted_key;
        };
        std::vector<std::vector<Run>> runs(plan.instruments.size());
        std::unordered_map<std::string, uint32_t> lifted_count, plain_count;
        for (size_t i = 0; i < plan.instruments.size(); ++i) {
          InstrumentZones whole = planned_zones[i];
          // A zone that names its sample's own root key leaves it to the sample.
          for (size_t z = 0; z < whole.gens.size(); ++z)
            if (whole.sample_ids[z] >= 0)
              std::erase_if(whole.gens[z], [&](const auto& g) {
                return g.first == GEN_ROOT_KEY && g.second == written_root[size_t(whole.sample_ids[z])];
              });
          for (InstrumentZones& u : split_runs(whole)) {
            Run run;
            run.plain = std::move(u);
            run.key_range = lift_common(run.plain, GEN_KEY_RANGE);
            run.vel_range = lift_common(run.plain, GEN_VEL_RANGE);
            run.lifted = run.plain;
            run.adds = lift_shared_offsets(run.lifted);
            run.plain_key = zones_key(run.plain);
            run.lifted_key = zones_key(run.lifted);
            ++plain_count[run.plain_key];
            ++lifted_count[run.lifted_key];
            runs[i].push_back(std::move(run));
          }
        }
        // A run's shared values go up to its preset zone only where that lets
        // it share its instrument with a run it would not share it with as it
        // is: else the preset zone would only hold what the instrument already
        // does, once per preset zone.
        std::unordered_map<std::string, uint32_t> by_zones;
        std::set<std::string> names_taken;
        for (size_t i = 0; i < plan.instruments.size(); ++i)
          for (Run& run : runs[i]) {
            Part part;
            part.key_range = run.key_range;
            part.vel_range = run.vel_range;
            const bool shares = lifted_count[run.lifted_key] > plain_count[run.plain_key];
            if (shares) part.adds = run.adds;
            const auto [it, added] = by_zones.emplace(shares ? run.lifted_key : run.plain_key, uint32_t(instruments.size()));
            if (added) {
              instruments.push_back(std::move(shares ? run.lifted : run.plain));
              std::string name = cut(get_text(plan.layers[plan.instruments[i]].name), 20);
              if (!names_taken.insert(name).second) {
                char numbered[sizeof(LAYERDATA::name)] = {};
                set_text(numbered, name);
                number_name(numbered, uint32_t(instrument_names.size()));
                name = get_text(numbered);
                names_taken.insert(name);
              }
              instrument_names.push_back(name);
            }
            part.instrument = it->second;
            parts[i].push_back(std::move(part));
          }
      } else {
        // Kept, the planned zones are written as they are, so they are not
        // copied; economically, each instrument's own zones change.
        if (how == Written::Economical) instruments = planned_zones;
        for (size_t i = 0; i < plan.instruments.size(); ++i) {
          Part part;
          part.instrument = uint32_t(i);
          parts[i].push_back(part);
          instrument_names.push_back(cut(get_text(plan.layers[plan.instruments[i]].name), 20));
        }
      }

      uint64_t bag_count = 0, pgen_count = 0, pmod_count = 0;
      for (uint32_t p = 1; p < plan.preset_layers.size(); ++p) {
        const PRESETDATA& preset = bank.presets[p];
        if (!preset.export_mark) continue;
        L.phdr.fixed_text(cut(get_text(preset.name), 20), 20, false);
        L.phdr.u16le(temporary ? 0 : preset.program);
        L.phdr.u16le(temporary ? 0 : (preset.drum ? 128 : preset.bank));
        L.phdr.u16le(index16(bag_count, "pbag"));
        L.phdr.u32le(0);
        L.phdr.u32le(0);
        L.phdr.u32le(0);
        // A preset's global zone gives its other zones what they leave unset.
        const LAYERDATA* preset_global = nullptr;
        for (uint32_t l : plan.preset_layers[p])
          if (plan.layers[l].global) preset_global = &bank.layers[plan.layers[l].source];
        for (uint32_t l : plan.preset_layers[p]) {
          const PlanLayer& planned = plan.layers[l];
          // Layers left without an instrument (unmarked ones) have nothing to play.
          if (!planned.global && planned.instrument == NONE) continue;
          const LAYERDATA& layer = bank.layers[planned.source];
          static const std::vector<Part> kGlobalPart{Part{}};
          for (const Part& part : planned.global ? kGlobalPart : parts[planned.instrument]) {
            // The layer's own ranges and those its zones gave up to it, together.
            int32_t key_range = layer.gen_set[GEN_KEY_RANGE] ? uint16_t(layer.gens[GEN_KEY_RANGE]) : -1;
            int32_t vel_range = layer.gen_set[GEN_VEL_RANGE] ? uint16_t(layer.gens[GEN_VEL_RANGE]) : -1;
            key_range = both_ranges(key_range, part.key_range);
            vel_range = both_ranges(vel_range, part.vel_range);
            if (key_range == EMPTY_RANGE || vel_range == EMPTY_RANGE) continue;
            L.pbag.u16le(index16(pgen_count, "pgen"));
            L.pbag.u16le(index16(pmod_count, "pmod"));
            ++bag_count;
            put_mods(L.pmod, layer.modulators, pmod_count);
            if (key_range >= 0) put_gen(L.pgen, GEN_KEY_RANGE, uint16_t(key_range)), ++pgen_count;
            if (vel_range >= 0) put_gen(L.pgen, GEN_VEL_RANGE, uint16_t(vel_range)), ++pgen_count;
            for (int g = 0; g < 60; ++g) {
              if (g == GEN_INSTRUMENT || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE) continue;
              int32_t add = 0;
              for (const auto& [gen, v] : part.adds)
                if (gen == g) add = v;
              if (!layer.gen_set[g] && add == 0) continue;
              // What the zone adds replaces the global zone's value, which it must therefore carry.
              int32_t value = layer.gen_set[g] ? layer.gens[g]
                              : preset_global && preset_global->gen_set[g] ? preset_global->gens[g]
                                                                          : 0;
              value = std::clamp<int32_t>(value + add, INT16_MIN, INT16_MAX);
              // An attenuation past 144 dB is silence to players, and past what the format holds.
              if (g == GEN_ATTENUATION && value > 1440) {
                value = 1440;
                laid.presets_quieter.insert(p);
              }
              put_gen(L.pgen, uint16_t(g), uint16_t(int16_t(value)));
              ++pgen_count;
            }
            // A numbered layer always names its instrument, or its zones could not be reached.
            if (!planned.global) put_gen(L.pgen, GEN_INSTRUMENT, uint16_t(part.instrument)), ++pgen_count;
          }
        }
      }
      L.phdr.fixed_text("EOP", 20, false);
      L.phdr.u16le(255);
      L.phdr.u16le(255);
      L.phdr.u16le(index16(bag_count, "pbag"));
      L.phdr.zeros(12);
      L.pbag.u16le(index16(pgen_count, "pgen"));
      L.pbag.u16le(index16(pmod_count, "pmod"));
      put_gen(L.pgen, 0, 0);
      L.pmod.zeros(10);
      index16(pgen_count, "pgen");

      uint64_t zone_count = 0, igen_count = 0, imod_count = 0;
      std::vector<InstrumentZones>& written_zones = how == Written::Kept ? planned_zones : instruments;
      if (written_zones.size() >= 0xFFFF && L.overflow.empty()) L.overflow = "inst";
      for (size_t w = 0; w < written_zones.size(); ++w) {
        InstrumentZones& u = written_zones[w];
        L.inst.fixed_text(instrument_names[w], 20, false);
        L.inst.u16le(index16(zone_count, "ibag"));
        Generators global;
        if (how != Written::Kept) global = economise(u.gens, u.sample_ids);
        auto put_zone = [&](const Generators& list, const std::vector<SF2MODULATOR>& mods, int32_t sample_id) {
          L.ibag.u16le(index16(igen_count, "igen"));
          L.ibag.u16le(index16(imod_count, "imod"));
          ++zone_count;
          put_mods(L.imod, mods, imod_count);
          for (const auto& [g, v] : list) put_gen(L.igen, uint16_t(g), uint16_t(v)), ++igen_count;
          if (sample_id >= 0) put_gen(L.igen, GEN_SAMPLE_ID, uint16_t(sample_id)), ++igen_count;
        };
        if (!global.empty()) put_zone(global, {}, -1);
        for (size_t i = 0; i < u.gens.size(); ++i) put_zone(u.gens[i], *u.modulators[i], u.sample_ids[i]);
      }
      L.inst.fixed_text("EOI", 20, false);
      L.inst.u16le(index16(zone_count, "ibag"));
      L.ibag.u16le(index16(igen_count, "igen"));
      L.ibag.u16le(index16(imod_count, "imod"));
      put_gen(L.igen, 0, 0);
      L.imod.zeros(10);
      return levels;
    };
    // SoundFont, SFP and native banks keep their own layout byte for byte, as
    // long as it fits the file's 16-bit indexes; every other bank is written
    // economically. Either is rebuilt only when it does not fit.
    const int32_t source = bank.source_format;
    const bool keeps_layout = source == SOURCE_SF2 || source == SOURCE_SFP || source == SOURCE_NEWFORMAT;
    laid.levels = build_levels(keeps_layout ? Written::Kept : Written::Economical);
    if (!laid.levels->overflow.empty()) laid.levels = build_levels(Written::Rebuilt);
    return laid;
  };

  // A bank that may not fit the instrument level or the sample headers is laid
  // out before its samples, as if every sample marked for writing is written,
  // and refused at once when even the most economical layout does not fit. The
  // layout is kept for the samples as they are then written, if they come out
  // as foreseen.
  std::vector<WrittenSample> foreseen_written;
  std::optional<Layout> foreseen;
  if (!surely_fits(bank, plan, S)) {
    uint32_t foreseen_count = 0;
    foreseen_written = every_sample_written(bank, S, foreseen_count);
    foreseen = lay_out(foreseen_written, foreseen_count);
    std::string overflow = foreseen->levels->overflow;
    if (foreseen_count >= 0xFFFF && overflow.empty()) overflow = "shdr";
    if (!overflow.empty()) return refuse(too_large(bank, plan, path, overflow));
  }

  // 3. The file; it takes its name only once it is complete.
  int error = 0;
  std::unique_ptr<vrlp::io::FileSink> out = vrlp::io::FileSink::create(
      path, &error, temporary || in.replace_existing ? vrlp::io::Existing::Replace : vrlp::io::Existing::Keep);
  if (!out) {
    result.system_error = error;
    return fail(cant_write(form, path, error));
  }

  out->id("RIFF");
  out->u32le(0);
  out->id("sfbk");

  // 4. Sample names.
  std::vector<std::string> names(S);
  auto is_half = [&](const SAMPLEDATA& s) {
    return s.channels == 2 && (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT);
  };
  bool shortened = false;
  for (uint32_t i = 0; i < S; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    std::string n = s.channels == 2 ? get_text(s.name) : get_text(s.output_name);
    // AKAI names are padded with blanks, which would hide a final "LR".
    if (bank.source_format == SOURCE_AKAI_CD)
      while (!n.empty() && n.back() == ' ') n.pop_back();
    if (s.channels == 2) {
      if (n.size() > 3 && n.compare(n.size() - 3, 3, "-LR") == 0) n.resize(n.size() - 3);
      if (n.size() > 2 && n.compare(n.size() - 2, 2, "LR") == 0) n.resize(n.size() - 2);
    }
    // A half named after its side already (an SFZ region's balanced stereo
    // sample) gets the side's suffix once.
    if (is_half(s)) {
      const char* side = s.stereo_role == SAMPLE_LEFT ? "-L" : "-R";
      if (n.size() > 2 && n.compare(n.size() - 2, 2, side) == 0) n.resize(n.size() - 2);
    }
    const size_t limit = is_half(s) ? 18 : 20;
    if (n.size() > limit) {
      n = cut(n, limit);
      shortened = true;
    }
    names[i] = n;
  }
  if (shortened)
    status(text(form, "LONG NAMES: Sample names will be shortened to 20 chars",
                "DŁUGIE NAZWY: Nazwy sampli zostaną skrócone do 20 znaków"));
  auto written_name = [&](uint32_t i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!is_half(s)) return names[i];
    return names[i] + (s.stereo_role == SAMPLE_LEFT ? "-L" : "-R");
  };

  // 5. Information texts.
  {
    const uint64_t list_at = out->position();
    out->id("LIST");
    out->u32le(0);
    out->id("INFO");
    out->id("ifil");
    out->u32le(4);
    const uint8_t version[4] = {2, 0, 1, 0};
    out->raw(version, 4);
    const struct {
      const char* id;
      int slot;
    } texts[] = {{"INAM", 10}, {"isng", 17}, {"IPRD", 11}, {"IENG", 6},
                 {"ISFT", 13}, {"ICRD", 5},  {"ICMT", 3},  {"ICOP", 4}};
    for (const auto& t : texts) {
      std::string s = bank.info_texts[t.slot];
      s.resize(strnlen(s.c_str(), s.size()));  // a text ends at its first zero byte
      // Every SoundFont names its bank and the sound engine it is made for:
      // a source without them gets the bank's name and "EMU8000".
      if (s.empty() && t.slot == 10) s = !in.bank_name.empty() ? in.bank_name : std::filesystem::path(path).stem().string();
      if (s.empty() && t.slot == 17) s = "EMU8000";
      if (s.empty()) continue;
      if (s.size() > 1023) s.resize(1023);
      const uint32_t size = uint32_t(s.size() + (s.size() % 2 ? 1 : 2));
      out->raw(t.id, 4);
      out->u32le(size);
      out->raw(s.data(), s.size());
      out->zeros(size - s.size());
    }
    out->patch_u32le(list_at + 4, uint32_t(out->position() - list_at - 8));
  }

  // 6. Sample data.
  const uint64_t sdta_at = out->position();
  out->id("LIST");
  out->u32le(0);
  out->id("sdta");
  out->id("smpl");
  out->u32le(0);
  const uint64_t first_data = out->position();
  std::vector<WrittenSample> written(S);
  uint32_t to_write = 0;
  for (uint32_t i = 0; i < S; ++i)
    if (bank.samples[i].export_mark) ++to_write;

  // Every marked sample, as 16-bit mono data, whatever depth the options ask for.
  // The status lines number the samples as they are taken on (running),
  // written or not, so that no two lines share a number.
  uint32_t next_index = 0, done = 0, running = 0;
  bool too_big = false;
  // Sample positions are 32-bit frame counts and the RIFF size a 32-bit word.
  // Data that goes out exactly as it lies in the bank file is copied file to
  // file by the kernel; the file would hold the same bytes either way.
  // Samples that lie one after another in the bank file, with the same zero
  // frames between them as this file puts there, go out as one copy: the
  // run of them not yet copied, whose last zero frames are still owed.
  bool source_changed = false;
  struct CopyRun {
    std::shared_ptr<vrlp::io::FileSource> file;
    uint64_t offset = 0, bytes = 0;
  } run;
  auto position = [&] { return out->position() + (run.bytes ? run.bytes + TAIL_BYTES : 0); };
  auto end_run = [&] {
    if (!run.bytes) return true;
    const bool whole = out->copy_from(run.file->fd(), run.offset, run.bytes);
    run = CopyRun{};
    if (!whole) {
      source_changed = true;  // the bank file is shorter than when it was opened
      return false;
    }
    out->zeros(TAIL_BYTES);
    return true;
  };
  // True when the bank file holds the zero frames at pos.
  auto zero_frames_at = [&](const vrlp::io::FileSource& file, uint64_t pos) {
    uint8_t gap[TAIL_BYTES];
    if (!file.read_exact(pos, gap, TAIL_BYTES)) return false;
    return std::all_of(std::begin(gap), std::end(gap), [](uint8_t b) { return b == 0; });
  };
  auto room_for = [&](uint64_t bytes) {
    if (position() - first_data + bytes + TAIL_BYTES <= 0xFFFFFFFFull - (1u << 24)) return true;
    too_big = true;
    return false;
  };
  auto put_data = [&](WrittenSample& target, const std::vector<uint8_t>& data, uint32_t bytes) {
    bytes &= ~1u;
    bytes = std::min<uint32_t>(bytes, uint32_t(data.size()));
    if (!end_run() || !room_for(bytes)) return false;
    target.data_pos = uint32_t(out->position() - first_data);
    target.bytes = bytes;
    out->raw(data.data(), bytes);
    out->zeros(TAIL_BYTES);
    return true;
  };
  auto copy_words = [&](WrittenSample& target, const SampleSource::Words& words) {
    if (!room_for(words.bytes)) return false;
    target.data_pos = uint32_t(position() - first_data);
    target.bytes = uint32_t(words.bytes);
    if (run.bytes && run.file == words.file && words.offset == run.offset + run.bytes + TAIL_BYTES &&
        zero_frames_at(*run.file, run.offset + run.bytes)) {
      run.bytes += TAIL_BYTES + words.bytes;
      return true;
    }
    if (!end_run()) return false;
    run = CopyRun{words.file, words.offset, words.bytes};
    return true;
  };
  // The audition's file is written whole: a Cancel left over from an earlier
  // conversion must not leave it without samples.
  for (uint32_t i = 0; i < S && !(!temporary && report.cancelled()) && !too_big && !source_changed; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    if (written[i].index == NONE) {
      const bool stereo = s.interleaved != 0;
      char line[400];
      if (!temporary) {
        std::snprintf(line, sizeof line, text(form, "Saving sample #%i '%s'", "Zapisywanie sampla #%i '%s'").c_str(),
                      int(running + 1), written_name(i).c_str());
        status(line);
        if (stereo) {
          std::snprintf(line, sizeof line,
                        text(form, "Saving sample #%i '%s'", "Zapisywanie sampla #%i '%s'").c_str(),
                        int(running + 2), (names[i] + (s.stereo_role == SAMPLE_LEFT ? "-R" : "-L")).c_str());
          status(line);
        }
      }
      running += stereo ? 2 : 1;
      SampleSource::Words words;
      if (!stereo && in.samples.untouched_words(uint16_t(i), words)) {
        if (copy_words(written[i], words)) written[i].index = next_index++;
      } else {
        // This file holds 16-bit words only: the depth is pinned whatever the
        // sample-depth option says.
        SAMPLEBUFFERS b;
        const bool read_ok = in.samples.fetch(uint16_t(i), stereo ? 2 : 1, 16, b);
        // Only 16-bit words belong in this file; anything else counts as a failed read.
        const bool usable = b.bits == 16;
        const bool failed = !read_ok || !usable || (b.left_bytes == 0 && s.data_bytes > 0);
        if (failed && !temporary) {
          std::snprintf(line, sizeof line,
                        text(form, "===> ERROR: Reading sample %i  '%s'",
                             "===> ERROR: Nie można odczytać sampla %i  '%s'")
                            .c_str(),
                        int(i + 1), s.output_name);
          status(line);
        }
        if (usable && read_ok) {
          if (b.left_bytes > 0 && put_data(written[i], b.left, b.left_bytes)) written[i].index = next_index++;
          // The right channel belongs to the partner, when each names the
          // other and the partner has no data yet; only a partner that gets
          // its data gets a sample header and an index.
          if (b.right_bytes > 0 && s.stereo_role == SAMPLE_LEFT && mutual_stereo_pair(bank, i) && !too_big &&
              written[s.partner_index()].index == NONE) {
            WrittenSample& partner = written[s.partner_index()];
            if (put_data(partner, b.right, b.right_bytes)) partner.index = next_index++;
          }
        }
      }
    }
    ++done;
    if (!temporary && report.has_progress()) {
      report.sample_progress(int(uint64_t(done) * 1000 / std::max<uint32_t>(to_write, 1)));
      report.pump();
    }
  }
  end_run();
  if (too_big) return fail(path + ": the sample data exceeds the 4 GB a SoundFont file can hold; nothing was saved.");
  if (source_changed)
    return fail(text(form, "The bank file got shorter while it was read; nothing was saved.",
                     "Plik banku skrócił się w trakcie odczytu; niczego nie zapisano."));
  // Of the samples it was to hold none could be read: a SoundFont without
  // a sample plays nothing, and its peers refuse it.
  if (next_index == 0 && to_write > 0 && !temporary && !report.cancelled()) {
    result.system_error = SOURCE_LACKS;
    return fail(no_sample_read(form.FLanguage, path));
  }

  // 7. Close the sample list.
  status(text(form, "Saving wavepool data...", "Zapisywanie tabeli z samplami..."));
  const uint64_t data_end = out->position();
  out->patch_u32le(sdta_at + 4, uint32_t(data_end - sdta_at - 8));
  out->patch_u32le(sdta_at + 16, uint32_t(data_end - sdta_at - 20));

  // 8. The hydra, and the sample headers.
  const bool as_foreseen =
      foreseen && std::equal(written.begin(), written.end(), foreseen_written.begin(), foreseen_written.end(),
                             [](const WrittenSample& a, const WrittenSample& b) {
                               return a.index == b.index && a.bytes == b.bytes;
                             });
  Layout layout = as_foreseen ? std::move(*foreseen) : lay_out(written, next_index);
  foreseen.reset();
  const std::unique_ptr<Levels>& levels = layout.levels;
  const uint64_t zones_left_out = layout.zones_left_out, zones_louder = layout.zones_louder;
  const std::set<uint32_t>& ranges_held = layout.ranges_held;

  std::string overflow = levels->overflow;
  ByteWriter shdr;
  if (zones_left_out && !temporary)
    status(std::to_string(zones_left_out) + text(form, " zone(s) left out: their samples could not be written.",
                                                 " stref(y) pominięto: nie udało się zapisać ich sampli."));
  if (!temporary)
    for (const uint32_t i : ranges_held) status(range_held_text(form.FLanguage, get_text(bank.samples[i].name)));
  if (zones_louder && !temporary)
    status(std::to_string(zones_louder) +
           text(form, " zone(s) louder than a SoundFont holds (a level above 0 dB): written at full level.",
                " stref(y) głośniejszych, niż mieści SoundFont (poziom ponad 0 dB): zapisano z pełnym poziomem."));
  if (layout.zones_quieter && !temporary)
    status(std::to_string(layout.zones_quieter) +
           text(form, " zone(s) quieter than a SoundFont holds (an attenuation past 144 dB): written at 144 dB.",
                " stref(y) cichszych, niż mieści SoundFont (tłumienie ponad 144 dB): zapisano z tłumieniem 144 dB."));
  if (!temporary)
    for (const uint32_t p : layout.presets_quieter)
      status(vrlp::text_printf(text(form, "Preset '%s' is quieter than a SoundFont holds (an attenuation past 144 dB): "
                                    "written at 144 dB.",
                              "Preset '%s' jest cichszy, niż mieści SoundFont (tłumienie ponad 144 dB): zapisano "
                              "z tłumieniem 144 dB.")
                             .c_str(),
                         get_text(bank.presets[p].name).c_str()));

  // Only the sources that keep a fine tune of their own pass it on.
  const bool keep_tune = sample_tune_is_separate(bank.source_format);
  // A loop the model holds backwards or past the written data is written
  // inside the data and in order, or left out, and told, as the zones' are.
  std::vector<std::pair<int32_t, int32_t>> loops_written(S);
  std::vector<std::pair<uint32_t, vrlp::formats::HeldSpan>> loops_held = std::move(layout.loops_held);
  for (uint32_t i = 0; i < S; ++i) {
    if (written[i].index == NONE) continue;
    const SAMPLEDATA& s = bank.samples[i];
    loops_written[i] = written_loop(s, written[i].bytes / 2);
    const vrlp::formats::HeldSpan loop = vrlp::formats::held_loop(s.loop_start, s.loop_end, written[i].bytes / 2);
    if (layout.loops_told.first(i, loop)) loops_held.emplace_back(i, loop);
  }
  if (!temporary)
    for (const auto& [i, loop] : loops_held) status(vrlp::formats::held_loop_text(form.FLanguage, get_text(bank.samples[i].name), loop));
  std::vector<uint32_t> order(next_index, NONE);
  for (uint32_t i = 0; i < S; ++i)
    if (written[i].index != NONE && written[i].index < next_index) order[written[i].index] = i;
  if (next_index >= 0xFFFF && overflow.empty()) overflow = "shdr";
  for (uint32_t w = 0; w < next_index; ++w) {
    const uint32_t i = order[w];
    const SAMPLEDATA& s = bank.samples[i];
    const uint32_t start = written[i].data_pos / 2;
    const uint32_t end = start + written[i].bytes / 2;
    shdr.fixed_text(cut(written_name(i), 20), 20, false);
    shdr.u32le(start);
    shdr.u32le(end);
    const auto [loop_start, loop_end] = loops_written[i];
    shdr.u32le(start + uint32_t(loop_start));
    shdr.u32le(start + uint32_t(loop_end));
    shdr.u32le(uint32_t(SF2::round_int(s.rate)));
    shdr.u8(uint8_t(s.root_key & 0x7F));
    shdr.u8(uint8_t(int8_t(keep_tune ? SF2::round_int(s.fine_tune) : 0)));
    uint16_t link = 0, type = 1;
    if ((s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(S)) {
      const uint32_t pw = written[s.partner_index()].index;
      if (pw != NONE) {
        link = uint16_t(pw);
        type = uint16_t(s.stereo_role);
      }
    }
    shdr.u16le(link);
    shdr.u16le(type);
  }
  shdr.fixed_text("EOS", 20, false);
  shdr.zeros(26);

  // 9. Refuse rather than store an index that does not fit its 16-bit field.
  if (!overflow.empty()) return refuse(too_large(bank, plan, path, overflow));

  const uint64_t pdta_at = out->position();
  out->id("LIST");
  out->u32le(0);
  out->id("pdta");
  const struct {
    const char* id;
    const std::vector<uint8_t>* bytes;
  } chunks[] = {{"phdr", &levels->phdr.bytes()}, {"pbag", &levels->pbag.bytes()}, {"pmod", &levels->pmod.bytes()},
                {"pgen", &levels->pgen.bytes()}, {"inst", &levels->inst.bytes()}, {"ibag", &levels->ibag.bytes()},
                {"imod", &levels->imod.bytes()}, {"igen", &levels->igen.bytes()}, {"shdr", &shdr.bytes()}};
  for (const auto& c : chunks) {
    out->raw(c.id, 4);
    out->u32le(uint32_t(c.bytes->size()));
    out->raw(c.bytes->data(), c.bytes->size());
  }

  // 10. Sizes, and the file takes its name.
  const uint64_t file_size = out->position();
  out->patch_u32le(pdta_at + 4, uint32_t(file_size - pdta_at - 8));
  out->patch_u32le(4, uint32_t(file_size - 8));
  if (!out->commit(&error)) {
    result.system_error = error;
    return fail(cant_write(form, path, error));
  }
  result.ok = true;
  result.path = path;
  result.written_size = int64_t(file_size);

  // 11. Done.
  if (!temporary) {
    if (report.status_count() > 20000) report.clear_status();
    char line[4400];
    std::snprintf(line, sizeof line,
                  text(form, "Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów").c_str(), path.c_str(),
                  int(std::min<uint64_t>(file_size, 0x7FFFFFFF)));
    status(line);
  }
  return result;
}

}  // namespace vrlp::formats
