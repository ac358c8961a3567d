// Regions and dimension regions of written GigaStudio files: the zones of a
// preset gathered into key ranges, their dimension entries expanded into
// one combination each, the velocity slots of every key, and each region's
// dimension plan and bytes.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/giga_layout.h"
#include "formats/dls_giga/giga_writer.h"
#include "formats/dls_giga/wsmp.h"
#include "model/effective.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/text_printf.h"

using vrlp::io::ByteWriter;
using namespace giga_layout;
using giga_detail::Writer;

namespace {

// Expanding more combinations than this helps no region: it could hold at most 256.
constexpr uint64_t kMaxCombinations = 1024;
constexpr int kRecords = 12;

int pow2_at_least(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}
int log2_of(int n) {
  int b = 0;
  while ((1 << b) < n) ++b;
  return b;
}

std::string key_name(const Writer& w, int key) {
  const int i = ((key + w.o.settings.MiddleC - 48) % 256 + 256) % 256;
  return std::string(w.o.FNoteNames[i], strnlen(w.o.FNoteNames[i], 10));
}

// The dimension combination an entry plays in: the type and low value of
// each of its dimension entries, in type order.
using Signature = std::vector<std::pair<uint8_t, uint8_t>>;
Signature combination_of(const GigaZoneEntry& e) {
  Signature s;
  for (int d = 0; d < kRecords; ++d)
    if (e.dims[d][0] != 0) s.push_back({e.dims[d][0], uint8_t(e.dims[d][1] & 0x7F)});
  std::sort(s.begin(), s.end());
  return s;
}

}  // namespace

void giga_detail::build_dimension_regions(Writer& w) {
  w.instruments.clear();
  const SF2& b = w.bank;
  struct KeyToken {
    int layer, zone, vel_low, vel_high;
    bool operator==(const KeyToken& t) const {
      return layer == t.layer && zone == t.zone && vel_low == t.vel_low && vel_high == t.vel_high;
    }
  };
  for (uint32_t p = 1; p <= b.preset_count && p < b.presets.size(); ++p) {
    if (!b.presets[p].export_mark) continue;
    // Each sounding zone once, with its keys: a key's tokens are those whose
    // keys hold it, in this order. A zone over every key is held once, not
    // once per key, however many zones a region then leaves out.
    struct Sounding {
      KeyToken token;
      int k0, k1;
    };
    std::vector<Sounding> sounding;
    Writer::Instrument ins;
    ins.preset = p;
    for_each_sounding_zone(b, p, [&](int l, int z, int k0, int k1, int v0, int v1) {
      if (b.zones[size_t(z)].global || b.layers[size_t(l)].global) return;
      // No note is struck at velocity 0: a zone of that velocity alone would
      // take the place of the velocity zone above it (a dimension region's
      // upper limit is at least 1), so it is left out and named.
      if (v1 < 1) {
        const ZONEDATA& zone = b.zones[size_t(z)];
        if (zone.giga_channel != 2 && w.sample_of(zone)) ins.unheard.push_back({l, z, k0, k1});
        return;
      }
      sounding.push_back({{l, z, v0, v1}, k0, k1});
    });
    auto next_on = [&](int k, size_t i) {
      while (i < sounding.size() && (k < sounding[i].k0 || k > sounding[i].k1)) ++i;
      return i;
    };
    // Two keys have the same tokens in the same order.
    auto same_tokens = [&](int a, int c) {
      for (size_t i = next_on(a, 0), j = next_on(c, 0);; i = next_on(a, i + 1), j = next_on(c, j + 1)) {
        if (i == sounding.size() || j == sounding.size()) return i == j;
        if (!(sounding[i].token == sounding[j].token)) return false;
      }
    };
    int start = 0;
    for (int k = 1; k <= 128; ++k) {
      if (k < 128 && same_tokens(k, start)) continue;
      if (next_on(start, 0) < sounding.size()) {
        std::vector<GigaZoneEntry> entries;
        size_t tokens = 0;
        for (size_t i = next_on(start, 0); i < sounding.size(); i = next_on(start, i + 1)) ++tokens;
        entries.reserve(tokens);
        for (size_t i = next_on(start, 0); i < sounding.size(); i = next_on(start, i + 1)) {
          const KeyToken& t = sounding[i].token;
          GigaZoneEntry e;
          e.key_low = start;
          e.key_high = k - 1;
          e.vel_low = t.vel_low;
          e.vel_high = t.vel_high;
          e.preset = int32_t(p);
          e.layer = t.layer;
          e.zone = t.zone;
          for (size_t d = 0; d < std::size(e.dims); ++d) std::memcpy(e.dims[d], b.zones[size_t(t.zone)].dims[d], 4);
          entries.push_back(e);
        }
        ins.regions.push_back(std::move(entries));
      }
      start = k;
    }
    w.instruments.push_back(std::move(ins));
    for (size_t r = 0; r < w.instruments.back().regions.size(); ++r) expand_dimensions(w, w.instruments.size() - 1, r);
  }
}

void giga_detail::expand_dimensions(Writer& w, size_t instrument, size_t region) {
  std::vector<GigaZoneEntry>& entries = w.instruments[instrument].regions[region];
  // The split points of every dimension type the entries use.
  std::set<int> types;
  for (const GigaZoneEntry& e : entries)
    for (const auto& d : e.dims)
      if (d[0] != 0 && d[0] != DIM_SAMPLE_CHANNEL && d[0] != DIM_LAYER && d[0] != DIM_VELOCITY) types.insert(d[0]);
  struct Type {
    uint8_t id;
    std::vector<std::pair<int, int>> splits;
  };
  std::vector<Type> used;
  uint64_t combinations = 1;
  for (int t : types) {
    std::set<int> bounds{128};
    for (const GigaZoneEntry& e : entries)
      for (const auto& d : e.dims)
        if (d[0] == t) bounds.insert({d[1] & 0x7F, (d[2] & 0x7F) + 1});
    Type type{uint8_t(t), {}};
    int low = 0;
    for (int bound : bounds) {
      if (bound <= 0) continue;
      type.splits.push_back({low, bound - 1});
      low = bound;
    }
    // A type that would multiply the combinations past any use is left out.
    if (combinations * type.splits.size() > kMaxCombinations) {
      w.status(vrlp::text_printf(
          w.lang("===> WARNING: Too many layer splits in region [%s - %s].",
                 "===> UWAGA: Za dużo podziałów warstwy (layer splits) w regionie [%s - %s].").c_str(),
          key_name(w, entries[0].key_low).c_str(), key_name(w, entries[0].key_high).c_str()));
      continue;
    }
    combinations *= type.splits.size();
    used.push_back(std::move(type));
  }
  if (used.empty()) return;

  std::vector<GigaZoneEntry> out;
  int most = 0;
  for (uint64_t c = 0; c < combinations; ++c) {
    std::vector<int> split(used.size());
    uint64_t rest = c;
    for (size_t t = used.size(); t-- > 0;) {
      split[t] = int(rest % used[t].splits.size());
      rest /= used[t].splits.size();
    }
    // Entries of one combination are layers of each other only where their
    // velocities overlap; velocity splits are the slots' business.
    size_t first = out.size();
    for (const GigaZoneEntry& e : entries) {
      bool match = true;
      for (const auto& d : e.dims)
        for (size_t t = 0; t < used.size() && match; ++t) {
          if (d[0] != used[t].id) continue;
          const auto [lo, hi] = used[t].splits[size_t(split[t])];
          if (hi < d[1] || lo > d[2]) match = false;
        }
      if (!match) continue;
      GigaZoneEntry n = e;
      std::memset(n.dims, 0, sizeof n.dims);
      for (size_t t = 0; t < used.size(); ++t) {
        const auto [lo, hi] = used[t].splits[size_t(split[t])];
        n.dims[t][0] = used[t].id;
        n.dims[t][1] = uint8_t(lo);
        n.dims[t][2] = uint8_t(hi);
        n.dims[t][3] = uint8_t(split[t]);
      }
      // The first layer that none of the entries it overlaps in velocity
      // holds: entries that share a velocity range never share a layer, and
      // neighbours that do not overlap share one.
      std::vector<uint8_t> taken;
      for (size_t k = first; k < out.size(); ++k)
        if (!(out[k].vel_high < n.vel_low || n.vel_high < out[k].vel_low)) {
          if (size_t(out[k].ordinal) >= taken.size()) taken.resize(size_t(out[k].ordinal) + 1, 0);
          taken[size_t(out[k].ordinal)] = 1;
        }
      n.ordinal = 0;
      while (size_t(n.ordinal) < taken.size() && taken[size_t(n.ordinal)]) ++n.ordinal;
      most = std::max(most, n.ordinal);
      out.push_back(n);
    }
  }
  if (most >= 1) {
    for (GigaZoneEntry& n : out) {
      for (auto& d : n.dims) {
        if (d[0] != 0) continue;
        d[0] = DIM_LAYER;
        d[1] = uint8_t(n.ordinal * 128 / (most + 1));
        d[2] = uint8_t((n.ordinal * 128 + 128) / (most + 1) - 1);
        d[3] = uint8_t(n.ordinal);
        break;
      }
    }
  }
  entries = std::move(out);
}

void giga_detail::build_key_table(Writer& w, size_t instrument) {
  const SF2& b = w.bank;
  const bool from_giga = b.source_format == SOURCE_GIG;
  // The table of the instrument before is emptied in place: its slots keep
  // their memory for this one. A key gets its D slots when a region starts
  // on it, not before: most keys never do.
  if (w.keys.size() != 129) {
    w.keys.assign(129, {});
    std::fill(std::begin(w.key_slots), std::end(w.key_slots), 0);
  }
  for (int k = 0; k < 129; ++k) {
    for (int j = 0; j < w.key_slots[k]; ++j) w.keys[size_t(k)][size_t(j)].clear();
    w.key_slots[k] = 0;
  }
  std::memset(w.key_stereo, 0, sizeof w.key_stereo);
  w.region_list.clear();
  w.unplaced.clear();
  w.placed.clear();
  w.reached.clear();
  w.plays_wave = false;
  w.depths_cut = 0;
  // Every entry of a planned region spans the region's keys, and no other
  // region shares a key: each of its keys gets the same tokens, so the slots
  // are built for its first key alone, which write_region reads.
  for (const std::vector<GigaZoneEntry>& region : w.instruments[instrument].regions) {
    if (region.empty()) continue;
    const int k = region.front().key_low;
    if (k < 0 || k > 127) continue;
    if (w.keys[size_t(k)].size() != size_t(w.D)) w.keys[size_t(k)].assign(size_t(w.D), {});
    std::vector<Signature> slot_combination;  // of each slot that holds tokens
    for (const GigaZoneEntry& e : region) {
      const ZONEDATA& z = b.zones[size_t(e.zone)];
      if ((z.sample >= b.sample_count && !from_giga) || z.giga_channel == 2) continue;
      const bool sounds = w.sample_of(z) != nullptr;
      // The first slot the token fits in: one whose tokens play in the same
      // dimension combination and leave its velocities free, or the first
      // empty one. A slot is one combination's velocity zones: tokens of
      // two combinations in one slot would match neither.
      const Signature mine = combination_of(e);
      const int last = std::min(w.key_slots[k], w.D - 1);
      bool put = false;
      for (int j = 0; j <= last; ++j) {
        Writer::Slot& slot = w.keys[size_t(k)][size_t(j)];
        if (!slot.empty() && slot_combination[size_t(j)] != mine) continue;
        const bool overlaps = std::any_of(slot.begin(), slot.end(), [&](const Writer::Token& t) {
          return !(t.vel_high < e.vel_low || e.vel_high < t.vel_low);
        });
        if (overlaps) continue;
        slot.push_back({e.vel_low, e.vel_high, e.layer, &e});
        if (j == w.key_slots[k]) {
          ++w.key_slots[k];
          slot_combination.push_back(mine);
        }
        if (z.giga_channel == 1) w.key_stereo[k] = 1;
        put = true;
        break;
      }
      if (sounds) (put ? w.placed : w.unplaced).push_back(&e);
    }
    for (int j = 0; j < w.key_slots[k]; ++j) {
      Writer::Slot& slot = w.keys[size_t(k)][size_t(j)];
      if (slot[0].vel_low < 8) slot[0].vel_low = 0;
      // Gaps below covered velocities get tokens of their own: the runs of
      // velocities no token covers, but for one that reaches 127.
      uint64_t covered[2] = {0, 0};
      for (const Writer::Token& t : slot)
        for (int v = std::max(t.vel_low, 0); v <= std::min(t.vel_high, 127); ++v) covered[v >> 6] |= uint64_t(1) << (v & 63);
      // The first velocity from v on that is (want) or is not covered, 128 for none.
      auto next = [&](int v, bool want) {
        for (int word = v >> 6; word < 2; ++word) {
          const uint64_t bits = (want ? covered[word] : ~covered[word]) & (~uint64_t(0) << (word == v >> 6 ? v & 63 : 0));
          if (bits) return word * 64 + __builtin_ctzll(bits);
        }
        return 128;
      };
      for (int v = next(0, false); v < 128;) {
        const int end = next(v, true) - 1;
        if (end + 1 < 128) slot.push_back({v, end, -1, nullptr});
        v = end + 1 < 128 ? next(end + 1, false) : 128;
      }
      if (slot.size() > 1) {
        const Writer::Token* by_mid[128] = {};
        for (const Writer::Token& t : slot) by_mid[std::clamp((t.vel_low + t.vel_high) / 2, 0, 127)] = &t;
        Writer::Slot sorted;
        for (const Writer::Token* t : by_mid)
          if (t) sorted.push_back(*t);
        slot = std::move(sorted);
      }
      if (slot.back().vel_high < 127) slot.push_back({slot.back().vel_high + 1, 127, -1, nullptr});
    }
    // Tokens name the entries of one region only: neighbouring regions
    // never share their slots, so each region with tokens is one of the table.
    if (w.key_slots[k] > 0) w.region_list.push_back({k, std::min(region.front().key_high, 127)});
  }
}

namespace {

// A dimension split of a region: the zone values its slots use.
struct Record {
  bool used = false, taken = false;
  uint8_t type = 0;
  int value_count = 0, zones = 1, shift = 0, position = 0;
  bool present[128] = {};
  int values[129] = {};
  int value_at(int index) const { return index < 129 ? values[index] : 128; }
};

// Merges neighbouring velocity zones of a slot until it holds at most room:
// each time the pair whose narrower zone covers the fewest velocities, a gap
// only when nothing else is left; the wider zone plays the merged range.
void merge_velocity_zones(Writer::Slot& slot, size_t room) {
  auto width = [](const Writer::Token& t) { return t.vel_high - t.vel_low + 1; };
  while (slot.size() > room && slot.size() > 1) {
    size_t best = 0;
    int best_cost = 0;
    for (size_t i = 0; i + 1 < slot.size(); ++i) {
      const bool gap = !slot[i].entry || !slot[i + 1].entry;
      const int cost = (gap ? 1000 : 0) + std::min(width(slot[i]), width(slot[i + 1]));
      if (i == 0 || cost < best_cost) best = i, best_cost = cost;
    }
    Writer::Token& a = slot[best];
    const Writer::Token& b = slot[best + 1];
    Writer::Token kept = (a.entry && (!b.entry || width(a) > width(b))) ? a : b;
    kept.vel_low = std::min(a.vel_low, b.vel_low);
    kept.vel_high = std::max(a.vel_high, b.vel_high);
    a = kept;
    slot.erase(slot.begin() + std::ptrdiff_t(best) + 1);
  }
}

// The fields of a "3ewa" block that a zone parameter (generator slot) is
// written into.
struct EwaField {
  uint8_t at, size;
};
std::vector<EwaField> ewa_fields_of(int slot) {
  using namespace giga_layout;
  // The LFO fields follow from several parameters at once.
  static const std::vector<EwaField> lfo = {{EWA_LFO3_FREQUENCY, 4}, {EWA_LFO1_FREQUENCY, 4}, {EWA_LFO2_FREQUENCY, 4},
                                           {EWA_LFO3_DEPTH, 2},     {26, 2},                  {EWA_LFO1_DEPTH, 2},
                                           {22, 2},                 {EWA_LFO2_DEPTH, 2},      {70, 2},
                                           {EWA_LFO3_CONTROLLER, 1}, {EWA_ATTENUATION_CONTROLLER, 1},
                                           {EWA_LFO2_CONTROLLER, 1}, {EWA_LFO1_CONTROLLER, 1}};
  switch (slot) {
    case GEN_VOL_ENV_ATTACK: return {{EWA_EG1_ATTACK, 4}};
    case GEN_VOL_ENV_DECAY: return {{EWA_EG1_DECAY, 4}};
    case GEN_VOL_ENV_SUSTAIN: return {{EWA_EG1_SUSTAIN, 2}};
    case GEN_VOL_ENV_RELEASE: return {{EWA_EG1_RELEASE, 4}};
    case GEN_FILTER_CUTOFF: return {{EWA_FILTER_CUTOFF, 1}};
    case GEN_FILTER_Q: return {{EWA_FILTER_RESONANCE, 1}};
    case GEN_MOD_ENV_TO_FILTER: return {{EWA_FILTER_CUTOFF, 1}, {EWA_EG2_RELEASE, 4}};
    case GEN_MOD_ENV_ATTACK: return {{EWA_EG2_ATTACK, 4}};
    case GEN_MOD_ENV_DECAY: return {{EWA_EG2_DECAY, 4}};
    case GEN_MOD_ENV_SUSTAIN: return {{EWA_EG2_SUSTAIN, 2}};
    case GEN_MOD_ENV_RELEASE: return {{EWA_EG2_RELEASE, 4}};
    case GEN_MOD_ENV_TO_PITCH: return {{EWA_EG3_DEPTH, 2}, {EWA_EG3_ATTACK, 4}};
    case GEN_MOD_LFO_TO_PITCH:
    case GEN_VIB_LFO_TO_PITCH:
    case GEN_MOD_LFO_TO_FILTER:
    case GEN_MOD_LFO_TO_VOLUME:
    case GEN_MOD_LFO_DELAY:
    case GEN_MOD_LFO_FREQ:
    case GEN_VIB_LFO_DELAY:
    case GEN_VIB_LFO_FREQ: return lfo;
    default: return {};
  }
}

// A block kept from the file takes the converted value of every parameter
// the quick editor changed since: what the editor shows is what is written.
void keep_edited_fields(const ZONEDATA& z, const std::vector<uint8_t>& converted, std::vector<uint8_t>& ewa) {
  for (int slot = 0; slot < 60; ++slot) {
    if (!z.edit_changed[slot]) continue;
    if (slot == GEN_VOL_ENV_HOLD) {
      const size_t at = giga_layout::EWA_EG1_HOLD;
      if (at < ewa.size() && at < converted.size()) ewa[at] = uint8_t((ewa[at] & 0x7F) | (converted[at] & 0x80));
      continue;
    }
    for (const EwaField f : ewa_fields_of(slot))
      if (size_t(f.at) + f.size <= ewa.size() && size_t(f.at) + f.size <= converted.size())
        std::memcpy(&ewa[f.at], &converted[f.at], f.size);
  }
}

// The quick editor changed a parameter that the LFO fields follow from.
bool lfo_edited(const ZONEDATA& z) {
  for (int slot : {GEN_MOD_LFO_TO_PITCH, GEN_VIB_LFO_TO_PITCH, GEN_MOD_LFO_TO_FILTER, GEN_MOD_LFO_TO_VOLUME})
    if (z.edit_changed[slot]) return true;
  return false;
}

}  // namespace

void giga_detail::write_region(Writer& w, size_t instrument, int key_low, int key_high) {
  SF2& b = w.bank;
  (void)instrument;
  // The key's slots, copied only where velocity zones are merged below.
  const std::vector<Writer::Slot>* key_slots = &w.keys[size_t(key_low)];
  std::vector<Writer::Slot> merged;
  const bool v3 = w.version >= 3;
  const int D = w.D, B = w.B;

  int S = 0, v_max = 1;
  for (const Writer::Slot& s : *key_slots)
    if (!s.empty()) {
      ++S;
      v_max = std::max(v_max, int(s.size()));
    }
  const int wanted = w.key_stereo[key_low] ? 2 : 0;

  Record records[kRecords];
  std::vector<Signature> signature(static_cast<size_t>(D));
  // A dimension entry that leaves part of its controller's range unplayed
  // (a Mod Wheel split of 0..63 on a single zone) needs its dimension even
  // when the key has one slot: the rest of the range is silent.
  bool partial = false;
  for (int k = 0; k < D && !partial; ++k)
    for (const Writer::Token& t : (*key_slots)[size_t(k)]) {
      if (!t.entry) continue;
      for (int d = 0; d < kRecords; ++d) {
        // Controller splits only: a lone release-trigger or keyswitch zone keeps playing as it did.
        const uint8_t type = t.entry->dims[d][0];
        if (type != 0 && type < 128 && ((t.entry->dims[d][1] & 0x7F) > 0 || (t.entry->dims[d][2] & 0x7F) < 127))
          partial = true;
      }
    }
  if (S > 1 || partial) {
    for (int k = 0; k < D; ++k) {
      for (const Writer::Token& t : (*key_slots)[size_t(k)]) {
        if (!t.entry || uint32_t(t.entry->zone) >= b.zone_count) continue;
        for (int d = 0; d < kRecords; ++d) {
          const uint8_t type = t.entry->dims[d][0], value = t.entry->dims[d][1] & 0x7F;
          if (type == 0) continue;
          // The slot's tokens share their combination: it is named once.
          Signature& sig = signature[size_t(k)];
          if (std::find(sig.begin(), sig.end(), std::make_pair(type, value)) == sig.end()) sig.push_back({type, value});
          Record* r = nullptr;
          for (Record& c : records)
            if (c.used && c.type == type) {
              r = &c;
              break;
            }
          if (!r)
            for (Record& c : records)
              if (!c.used) {
                r = &c;
                r->used = true;
                r->type = type;
                break;
              }
          if (r) {
            r->present[value] = true;
            // A single slot's controller split: the values below and past
            // its range make splits of their own, which nothing plays.
            const int above = (t.entry->dims[d][2] & 0x7F) + 1;
            if (S <= 1 && partial && type < 128) {
              if (above < 128 && above > value) r->present[above] = true;
              if (value > 0) r->present[0] = true;
            }
          }
        }
      }
    }
    for (Record& r : records) {
      if (!r.used) continue;
      for (int v = 0; v < 128; ++v)
        if (r.present[v]) r.values[r.value_count++] = v;
      for (int i = r.value_count; i < 129; ++i) r.values[i] = 128;
      r.zones = pow2_at_least(r.value_count);
    }
    if (std::none_of(std::begin(records), std::end(records), [](const Record& r) { return r.used; })) {
      // A layer dimension splits the 128 values into at most 128 layers:
      // the slots past them have no value of their own, match no
      // combination and are told as zones left out of the dimension regions.
      const int layers = std::min(S, 128);
      Record& r = records[0];
      r.used = true;
      r.type = DIM_LAYER;
      r.value_count = layers;
      for (int i = 0; i < 129; ++i) r.values[i] = i < layers ? i * 128 / layers : 128;
      r.zones = pow2_at_least(layers);
      for (int i = 0; i < layers && i < D; ++i) signature[size_t(i)] = {{DIM_LAYER, uint8_t(r.values[i])}};
    }
  }
  int V = pow2_at_least(v_max);
  const int C = pow2_at_least(std::max(wanted, 1));
  int dims_used = (C > 1) + (V > 1);
  int P = 1;
  for (Record& r : records) {
    if (!r.used || r.zones <= 1) continue;
    if (dims_used < B) {
      r.taken = true;
      P *= r.zones;
      ++dims_used;
    }
  }
  // Velocity zones past what the region holds beside its layers are merged,
  // the narrowest neighbours first: a velocity zone plays like its
  // neighbour rather than a whole layer falling silent. (A controller split
  // that does not fit is halved below: its zones merge, none falls silent.)
  const bool layered = std::any_of(std::begin(records), std::end(records),
                                   [](const Record& r) { return r.taken && r.type == DIM_LAYER && r.zones > 1; });
  if (layered && V * P * C > D) {
    const int room = std::max(1, D / (P * C));
    merged = *key_slots;
    key_slots = &merged;
    for (Writer::Slot& s : merged) merge_velocity_zones(s, size_t(room));
    v_max = 1;
    for (const Writer::Slot& s : merged) v_max = std::max(v_max, int(s.size()));
    V = pow2_at_least(v_max);
  }
  const std::vector<Writer::Slot>& slots = *key_slots;
  int A = D / (V * C);
  if (A < 1) {
    V = D / C;
    A = 1;
  }
  while (P > A) {
    w.status(vrlp::text_printf(w.lang("===> WARNING: Too many layer splits in region [%s - %s].",
                                      "===> UWAGA: Za dużo podziałów warstwy (layer splits) w regionie [%s - %s].")
                                   .c_str(),
                               key_name(w, key_low).c_str(), key_name(w, key_high).c_str()));
    Record* halve = nullptr;
    for (Record& r : records)
      if (r.taken && r.zones >= 2) {
        halve = &r;
        break;
      }
    if (!halve) break;
    halve->zones /= 2;
    halve->value_count = std::min(halve->value_count, halve->zones);
    P = std::max(P / 2, 1);
  }
  // A slot is told apart by the dimensions the region has: an entry of a
  // type that makes none here (one value only, such as the layer a stereo
  // pair's two zones share before they become one wave, or a dimension past
  // the format's limit) does not keep the slot from its combination.
  for (Signature& sig : signature)
    sig.erase(std::remove_if(sig.begin(), sig.end(),
                             [&](const std::pair<uint8_t, uint8_t>& e) {
                               return std::none_of(std::begin(records), std::end(records),
                                                   [&](const Record& r) { return r.taken && r.type == e.first; });
                             }),
              sig.end());
  for (Signature& sig : signature) std::sort(sig.begin(), sig.end());
  const int vel_count = v3 ? std::min(v_max, V) : V;
  const int slot_count = v3 ? std::min(S, P) : P;
  const int channel_count = v3 ? std::min(wanted, C) : C;

  // Dimension order: channel, the splits, velocity.
  struct Definition {
    uint8_t type, bits, position;
    int zones;
  };
  std::vector<Definition> order;
  int bit = 0;
  if (C > 1) {
    order.push_back({DIM_SAMPLE_CHANNEL, uint8_t(log2_of(C)), uint8_t(bit), channel_count});
    bit += log2_of(C);
  }
  int shift = 0;
  for (Record& r : records) {
    if (!r.taken || r.zones <= 1) continue;
    r.shift = shift;
    r.position = int(order.size());
    order.push_back({r.type, uint8_t(log2_of(r.zones)), uint8_t(bit), v3 ? r.value_count : r.zones});
    bit += log2_of(r.zones);
    shift += log2_of(r.zones);
  }
  const int velocity_position = int(order.size());
  if (V > 1) order.push_back({DIM_VELOCITY, uint8_t(log2_of(V)), uint8_t(bit), vel_count});

  const int count = V * P * C;
  for (Writer::Stats* s : {&w.stats[0], &w.stats[size_t(w.instrument_position) + 1]}) {
    ++s->regions;
    s->dimension_regions += uint32_t(count);
  }

  // The region's own sample settings and wave link come from slot 0's first token.
  const Writer::Token* first = slots.empty() || slots[0].empty() ? nullptr : &slots[0][0];
  const ZONEDATA* first_zone = first && first->entry ? &b.zones[size_t(first->entry->zone)] : nullptr;
  uint16_t region_unity = 60;
  int16_t region_fine = 0;
  int32_t region_attenuation = 0;
  std::vector<uint32_t> table(size_t(D), 0xFFFFFFFF);
  ByteWriter prg;
  // Every dimension region is a "3ewl" list of a known size: the region's
  // lists take their room once.
  prg.bytes().reserve(size_t(count) * (size_t(w.E) + 8));
  const std::vector<uint8_t> defaults = GIGA::default_parameters(w.version);
  static const uint64_t block_slots = [] {
    uint64_t mask = 0;
    for (int slot : GIGA::block_slots()) mask |= uint64_t(1) << slot;
    return mask;
  }();
  std::vector<uint8_t> ewa;
  // The looped dimension regions' loops, where in prg their start lies.
  std::vector<Writer::RegionLoop> loops_here;
  // The region's own loop: its first dimension region's, where that loops.
  std::optional<Writer::RegionLoop> region_loop;
  const std::vector<uint8_t>& image = w.in.bank.bank_image;
  const bool merge = w.in.bank.source_format == SOURCE_GIG;

  for (int G = 0; G < V; ++G) {
    for (int I = 0; I < P; ++I) {
      for (int ch = 0; ch < C; ++ch) {
        const int N = C * (I + G * P) + ch;
        const Writer::Token* tok = nullptr;
        if (I < D && size_t(G) < slots[size_t(I)].size()) tok = &slots[size_t(I)][size_t(G)];
        if (P > 1) {
          Signature want;
          for (const Record& r : records)
            if (r.taken) want.push_back({r.type, uint8_t(r.value_at((I >> r.shift) & (r.zones - 1)))});
          std::sort(want.begin(), want.end());
          tok = nullptr;
          for (int k = 0; k < slot_count && k < D; ++k)
            if (signature[size_t(k)] == want) {
              if (size_t(G) < slots[size_t(k)].size()) tok = &slots[size_t(k)][size_t(G)];
              break;
            }
        }
        if (G >= vel_count) tok = nullptr;
        const int layer = tok ? tok->layer : -1;
        const GigaZoneEntry* entry = tok ? tok->entry : nullptr;
        uint16_t unity = 60;
        int16_t fine = 0;
        int32_t attenuation = 0;
        uint32_t loops = 0, loop_start = 0, loop_length = 0;
        ewa = defaults;
        if (entry && layer >= 0 && uint32_t(layer) < b.layer_count && uint32_t(entry->zone) < b.zone_count) {
          const ZONEDATA& z = b.zones[size_t(entry->zone)];
          uint32_t param = uint32_t(entry->zone);
          if (ch == 1 && z.channel_partner > 0 && uint32_t(z.channel_partner - 1) < b.zone_count)
            param = uint32_t(z.channel_partner - 1);
          const ZONEDATA& pz = b.zones[param];
          const LAYERDATA& L = b.layers[size_t(layer)];
          if (const SAMPLEDATA* s = w.sample_of(z)) {
            const int32_t number = w.wave_number(z.sample);
            table[size_t(N)] = number < 0 ? 0xFFFFFFFF : uint32_t(uint16_t(number));
            if (number >= 0) {
              w.set_wave_bit(ch, uint32_t(number));
              w.plays_wave = true;
              w.reached.insert(entry);
            }
            unity = uint16_t(s->root_key & 0x7F);
          }
          // The zone's block and scale tuning, resolved the first time the
          // zone plays with these layer values and globals.
          const ZoneGlobals g = w.globals->of(uint32_t(entry->preset), uint32_t(layer));
          const int32_t values = w.layer_values[size_t(layer)] >= 0 ? w.layer_values[size_t(layer)] : layer;
          const std::array<int32_t, 4> which = {g.layer, g.zone, values, int32_t(param)};
          auto known = w.parameter_blocks.find(which);
          if (known == w.parameter_blocks.end()) {
            float pv[EFFECTIVE_SLOTS];
            uint8_t ps[EFFECTIVE_SLOTS];
            resolve_zone_slots(b, uint32_t(entry->preset), uint32_t(layer), param, block_slots, pv, ps, &g);
            Writer::ParameterBlock block;
            block.scale = ps[GEN_SCALE_TUNING] ? SF2::round_int(pv[GEN_SCALE_TUNING]) : 100;
            block.ewa = defaults;
            block.depth_cut = GIGA::convert_resolved_parameters(b, param, pv, ps, block.ewa);
            block.ewa.resize(w.version >= 3 ? 148 : 140);
            // A zone read from a GigaStudio file keeps its own block but for
            // the start offset, the pitch flags, the pan and the parameters
            // edited since it was read.
            if (merge && pz.giga_params_pos > 0) {
              const uint64_t at = uint64_t(uint32_t(pz.giga_params_pos)) & ~uint64_t(1);
              if (at >= 8 && at <= image.size() && std::memcmp(&image[size_t(at - 8)], "3ewa", 4) == 0) {
                const std::vector<uint8_t> converted = block.ewa;
                const uint64_t size = std::min<uint64_t>(vrlp::io::get_u32le(&image[size_t(at - 4)]), image.size() - at);
                for (uint64_t i = 0; i + 2 <= size && i + 2 <= block.ewa.size(); i += 2)
                  if (i < 104 || i >= 110) std::memcpy(&block.ewa[size_t(i)], &image[size_t(at + i)], 2);
                keep_edited_fields(pz, converted, block.ewa);
                // The file's own depths are whole; only edited ones come converted.
                block.depth_cut = block.depth_cut && lfo_edited(pz);
                vrlp::io::put_u32le(block.ewa.data(), uint32_t(block.ewa.size()));
              }
            }
            known = w.parameter_blocks.emplace(which, std::move(block)).first;
            if (GIGA::zone_range(b, pz).held && pz.sample < b.samples.size() && w.ranges_told.insert(pz.sample).second)
              w.status(vrlp::formats::range_held_text(w.o.FLanguage, get_text(b.samples[pz.sample].name)));
          }
          ewa = known->second.ewa;
          if (known->second.depth_cut) ++w.depths_cut;
          auto gen = [&](const ZONEDATA& zz, int slot) { return zz.gen_set[slot] ? SF2::round_int(zz.gens[slot]) : 0; };
          if (pz.gen_set[GEN_ROOT_KEY]) unity = uint16_t(SF2::round_int(pz.gens[GEN_ROOT_KEY]) & 0x7F);
          int64_t tune = gen(pz, GEN_FINE_TUNE) + 100 * int64_t(gen(pz, GEN_COARSE_TUNE));
          if (L.gen_set[GEN_FINE_TUNE]) tune += L.gens[GEN_FINE_TUNE];
          if (L.gen_set[GEN_COARSE_TUNE]) tune += 100 * int64_t(L.gens[GEN_COARSE_TUNE]);
          // GigaStudio tracks the key by whole semitones or not at all; a
          // region of one key still plays at the pitch another step per key
          // gives it, held in its fine tune (without tracking the wave plays
          // at its own pitch, whatever the unity note).
          if (key_low == key_high) {
            const int scale = known->second.scale;
            const bool tracks = (ewa[EWA_PITCH_FLAGS] & 1) == 0;
            tune += int64_t(key_low - int(unity)) * (tracks ? scale - 100 : scale);
          }
          fine = int16_t(std::clamp<int64_t>(tune, -32768, 32767));
          int64_t a = gen(pz, GEN_ATTENUATION) + (L.gen_set[GEN_ATTENUATION] ? L.gens[GEN_ATTENUATION] : 0);
          a = std::clamp<int64_t>(a, 0, 1440);
          // In the units the reader divides by 0.385 again.
          const int32_t av = a ? SF2::round_int(double(a) * 0.385) : 0;
          attenuation = int32_t(uint32_t(uint16_t(int16_t(av))) << 16);
          const int32_t mode = pz.gen_set[GEN_SAMPLE_MODES] ? SF2::round_int(pz.gens[GEN_SAMPLE_MODES]) : 0;
          if (mode == 1 || mode == 3) {
            // The loop the zone plays, held inside the wave once its frames are known.
            const vrlp::formats::LoopPoints loop =
                pz.sample < b.samples.size() ? vrlp::formats::zone_loop_points(pz, b.samples[pz.sample])
                                             : vrlp::formats::LoopPoints{pz.loop_start, pz.loop_end};
            loops = 1;
            loop_start = uint32_t(std::max(loop.start, 0));
            loop_length = uint32_t(std::max<int64_t>(int64_t(loop.end) - loop.start, 1));
            if (table[size_t(N)] != 0xFFFFFFFF) {
              loops_here.push_back({prg.size() + 48, table[size_t(N)], pz.sample, loop.start, loop.end});
              if (G == 0 && I == 0 && ch == 0) region_loop = loops_here.back();
            }
          }
          if (G == 0 && I == 0) {
            region_unity = unity;
            region_fine = fine;
            region_attenuation = attenuation;
          }
        } else if (w.o.FGigaZero && w.original_samples > 0 && G < vel_count && I < slot_count) {
          int32_t& zero = C == 1 ? w.zero_mono : w.zero_stereo;
          if (zero < 0) zero = int32_t(w.waves++);
          table[size_t(N)] = uint32_t(uint16_t(zero));
          w.set_wave_bit(ch, uint32_t(zero));
          unity = uint16_t(key_low);
          if (G == 0 && I == 0) region_unity = unity;
        }
        // The velocity limits of the dimension region.
        int J = tok ? tok->vel_high : 127;
        if (J == 0) J = 1;
        if (N == count - 1) J = 127;
        if (!v3) {
          vrlp::io::put_u16le(&ewa[EWA_VELOCITY_UPPER_LIMIT], uint16_t(J));
        } else {
          if (C > 1) ewa[EWA_DIMENSION_UPPER_LIMITS] = uint8_t(ch * 64 + 63);
          for (const Record& r : records) {
            if (!r.taken || r.zones <= 1) continue;
            const int next = r.value_at(((I >> r.shift) & (r.zones - 1)) + 1);
            ewa[EWA_DIMENSION_UPPER_LIMITS + uint32_t(r.position)] = uint8_t(next >= 128 ? 127 : next - 1);
          }
          if (V > 1) ewa[EWA_DIMENSION_UPPER_LIMITS + uint32_t(velocity_position)] = uint8_t(J);
        }
        // The "3ewl" list: its "wsmp" (36 bytes) and its "3ewa" block.
        const uint32_t body = 4 + 8 + 36 + 8 + uint32_t(ewa.size());
        prg.id("LIST");
        prg.u32le(body);
        prg.id("3ewl");
        dls_wsmp::put(prg, {unity, fine, attenuation, 0, loops != 0, 0, loop_start, loop_length, true});
        prg.id("3ewa");
        prg.u32le(uint32_t(ewa.size()));
        prg.raw(ewa.data(), ewa.size());
        if (body & 1) prg.u8(0);
      }
    }
  }

  ByteWriter r;
  const size_t rgn = r.begin_chunk("LIST");
  r.id("rgn ");
  r.id("rgnh");
  r.u32le(12);
  r.u16le(uint16_t(key_low));
  r.u16le(uint16_t(key_high));
  r.u16le(0);
  r.u16le(127);
  r.u16le(1);
  r.u16le(first_zone && first_zone->gen_set[GEN_EXCLUSIVE_CLASS]
              ? uint16_t(std::clamp(SF2::round_int(first_zone->gens[GEN_EXCLUSIVE_CLASS]), 0, 0xFFFF))
              : 0);
  // A loop that the model's frames leave nothing of inside its wave is not
  // counted.
  if (region_loop && region_loop->sample < b.samples.size() &&
      vrlp::formats::held_loop(region_loop->start, region_loop->end,
                               vrlp::formats::foreseen_frames(b.samples[region_loop->sample]))
          .empty())
    region_loop.reset();
  // The region's own "wsmp": the unity note, tuning and attenuation of its
  // first dimension region, and that one's loop when it loops (its record
  // written once the wave's frames are known).
  const size_t region_loop_at =
      dls_wsmp::put(r, {region_unity, region_fine, region_attenuation, 0, region_loop.has_value()});
  r.id("wlnk");
  r.u32le(12);
  r.u16le(0);
  r.u16le(0);
  r.u32le(0);
  uint32_t link = 0;
  if (first_zone) link = w.sample_of(*first_zone) ? uint32_t(uint16_t(w.wave_number(first_zone->sample))) : 0xFFFFFFFF;
  if (first_zone && w.sample_of(*first_zone) && w.wave_number(first_zone->sample) < 0) link = 0xFFFFFFFF;
  r.u32le(link);
  r.id("3lnk");
  r.u32le(uint32_t(4 + 8 * B + 4 * D));
  r.u32le(uint32_t(count));
  for (int d = 0; d < B; ++d) {
    if (size_t(d) >= order.size()) {
      r.zeros(8);
      continue;
    }
    const Definition& def = order[size_t(d)];
    r.u8(def.type);
    r.u8(def.bits);
    r.u8(def.position);
    r.u8(uint8_t((1u << (def.position + def.bits)) - (1u << def.position)));
    r.u16le(uint16_t(def.zones));
    r.u16le(0);
  }
  {
    std::vector<uint8_t> links(table.size() * 4);
    for (size_t i = 0; i < table.size(); ++i) vrlp::io::put_u32le(&links[4 * i], table[i]);
    r.raw(links.data(), links.size());
  }
  // The dimension regions' list goes out as it is, between the region's
  // head and tail, not copied into them.
  const uint32_t prg_body = uint32_t(4 + prg.size());
  r.id("LIST");
  r.u32le(prg_body);
  r.id("3prg");
  const size_t head_size = r.size();
  if (prg_body & 1) prg.u8(0);
  if (!v3) {
    r.id("LIST");
    r.u32le(4);
    r.id("3dnl");
    r.id("3ddp");
    r.u32le(10);
    for (int i = 0; i < 5; ++i) r.u16le(i == 0 && P > 1 ? 0 : 0xFFFF);
  } else {
    const size_t names = r.begin_chunk("LIST");
    r.id("3dnm");
    for (size_t d = 0; d < order.size(); ++d) {
      const Definition& def = order[d];
      const int zones = 1 << def.bits;
      const char id[5] = {'n', 'a', 'm', char('0' + d), 0};
      r.raw(id, 4);
      r.u32le(uint32_t(32 + 12 * zones));
      r.fixed_text(def.type == DIM_VELOCITY ? "Velocity" : "", 32);
      for (int z = 0; z < zones; ++z)
        r.fixed_text(def.type == DIM_SAMPLE_CHANNEL ? std::string() : "Split" + std::to_string(z + 1), 12);
    }
    r.end_chunk(names);
    r.id("3ddp");
    r.u32le(16);
    for (int i = 0; i < 8; ++i) r.u16le(i == 0 && P > 1 ? 0 : 0xFFFF);
  }
  // The region's size: its head and tail, and the dimension regions between.
  const uint64_t rgn_body = uint64_t(r.size()) + prg.size() - (rgn + 4);
  r.patch_u32le(rgn, uint32_t(rgn_body));
  if (rgn_body & 1) r.u8(0);
  if (region_loop) {
    region_loop->at = w.main.pos() + region_loop_at;
    region_loop->dimension = false;
    w.region_loops.push_back(*region_loop);
  }
  w.main.write(r.bytes().data(), head_size);
  for (Writer::RegionLoop loop : loops_here) {
    loop.at += w.main.pos();
    w.region_loops.push_back(loop);
  }
  w.main.write(prg.bytes().data(), prg.size());
  w.main.write(r.bytes().data() + head_size, r.size() - head_size);
}
