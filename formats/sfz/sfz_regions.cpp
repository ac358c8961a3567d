// One preset of the bank in SFZ terms: regions with their effective values
// in SFZ units, the sample files to write (stereo halves joined where they
// play alike, names unique), and groups carrying what their regions share.
// The bank is only read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <set>

#include "formats/program_samples/layout.h"
#include "formats/sfz/sfzet.h"
#include "model/effective.h"
#include "model/heap_scope.h"

namespace {

int rounded(double v) { return SF2::round_int(v); }

bool valid_sample(const SF2& bank, int32_t s) { return s >= 0 && uint32_t(s) < bank.sample_count && size_t(s) < bank.samples.size(); }

float slot_or_zero(const SFZET::WriteRegion& r, int slot) { return r.value_set[slot] ? r.values[slot] : 0.0f; }

}  // namespace

void SFZET::collect_regions(const SF2& bank, int32_t preset) {
  regions.clear();
  region_count = 0;
  if (preset < 1 || uint32_t(preset) > bank.preset_count || size_t(preset) >= bank.presets.size()) return;
  const auto layer_ids = reflist::layers_in(bank.presets[size_t(preset)].layer_list);
  size_t n = 0;
  for (int l : layer_ids)
    if (l >= 0 && uint32_t(l) < bank.layer_count && size_t(l) < bank.layers.size())
      n += size_t(reflist::zone_count(bank.layers[size_t(l)].zone_list));
  regions.reserve(n + 10);
  vrlp::hint_large_array(regions.data(), regions.capacity() * sizeof(WriteRegion));
  regions.resize(n + 10);
  for (size_t k = 0; k < n; ++k) regions[k].group_index = -1;
  region_ranges.clear();
  int32_t h = 0;
  for (int l : layer_ids) {
    // Tokens are checked against the counts: a damaged list names nothing.
    if (l < 0 || uint32_t(l) >= bank.layer_count || size_t(l) >= bank.layers.size()) continue;
    const LAYERDATA& L = bank.layers[size_t(l)];
    if (L.global) continue;
    int lk = 0, hk = 127, lv = 0, hv = 127;
    if (L.gen_set[GEN_KEY_RANGE]) {
      lk = L.gens[GEN_KEY_RANGE] & 0x7F;
      hk = (uint16_t(L.gens[GEN_KEY_RANGE]) >> 8) & 0x7F;
    }
    if (L.gen_set[GEN_VEL_RANGE]) {
      lv = L.gens[GEN_VEL_RANGE] & 0x7F;
      hv = (uint16_t(L.gens[GEN_VEL_RANGE]) >> 8) & 0x7F;
    }
    for (int z : reflist::zones_in(L.zone_list)) {
      if (z < 0 || uint32_t(z) >= bank.zone_count || size_t(z) >= bank.zones.size()) continue;
      const ZONEDATA& Z = bank.zones[size_t(z)];
      if (Z.global) continue;
      const int32_t s = Z.sample;
      int zlk = 0, zhk = 127, zlv = 0, zhv = 127;
      if (Z.gen_set[GEN_KEY_RANGE]) {
        const int r = rounded(Z.gens[GEN_KEY_RANGE]);
        zlk = r & 0x7F;
        zhk = r / 256;
      }
      if (Z.gen_set[GEN_VEL_RANGE]) {
        const int r = rounded(Z.gens[GEN_VEL_RANGE]);
        zlv = r & 0x7F;
        zhv = r / 256;
      }
      const int klo = std::max(lk, zlk), khi = std::min(hk, zhk);
      const int vlo = std::max(lv, zlv), vhi = std::min(hv, zhv);
      if (klo > khi || vlo > vhi || !valid_sample(bank, s) || size_t(h) >= regions.size()) continue;
      WriteRegion& r = regions[size_t(h)];
      r.in_use = 1;
      r.layer_index = l;
      r.zone_index = z;
      r.sample_index = s;
      r.key_low = klo;
      r.key_high = khi;
      r.vel_low = vlo;
      r.vel_high = vhi;
      r.loop_start = r.loop_end = r.loop_mode = r.exclusive_class = 0;
      r.root_key = Z.gen_set[GEN_ROOT_KEY] ? (rounded(Z.gens[GEN_ROOT_KEY]) & 0x7F) : bank.samples[size_t(s)].root_key;
      const int w = Z.play_mode;
      const int m = Z.gen_set[GEN_SAMPLE_MODES] ? rounded(Z.gens[GEN_SAMPLE_MODES]) : -1;
      if (m == 1 || m == 3) {
        r.loop_mode = m == 1 ? 3 : 4;
        if (w >= 1 && w <= 3) r.loop_mode = 3;
        if (w == 4) r.loop_mode = 4;
        const vrlp::formats::LoopPoints loop = vrlp::formats::zone_loop_points(Z, bank.samples[size_t(s)]);
        r.loop_start = loop.start;
        r.loop_end = loop.end;
      } else {
        if (w == 1) r.loop_mode = 1;
        else if (w == 2) r.loop_mode = 2;
        else if (w == 3 || w == 4) r.loop_mode = 1;
        else if (m != -1) r.loop_mode = 1;
        else r.loop_mode = 0;
      }
      if (Z.gen_set[GEN_EXCLUSIVE_CLASS]) r.exclusive_class = rounded(Z.gens[GEN_EXCLUSIVE_CLASS]) & 0xFF;
      r.offset = Z.start_override_set && Z.start_override > 0 ? Z.start_override : -1;
      r.end = Z.end_override_set && Z.end_override != 0 ? Z.end_override : -1;
      static_assert(sizeof(RangeEntries) == sizeof Z.dims);
      r.ranges_at = -1;
      if (std::any_of(&Z.dims[0][0], &Z.dims[0][0] + sizeof Z.dims, [](uint8_t b) { return b != 0; })) {
        r.ranges_at = int32_t(region_ranges.size());
        std::memcpy(region_ranges.emplace_back().data(), Z.dims, sizeof Z.dims);
      }
      int16_t* fades[8] = {&r.xfin_lokey, &r.xfin_hikey, &r.xfout_lokey, &r.xfout_hikey,
                           &r.xfin_lovel, &r.xfin_hivel, &r.xfout_lovel, &r.xfout_hivel};
      for (int f = 0; f < 8; ++f) *fades[f] = Z.fades[f];
      if (Z.round_robin_length != 0) r.seq_length = Z.round_robin_length;
      ++h;
    }
  }
  region_count = h;
}

void SFZET::normalize_regions(const SF2& bank, int32_t preset) {
  // The global layer is found once for the preset, the global zone once per layer.
  PresetGlobals globals(bank, uint32_t(preset));
  for (int32_t i = 0; i < region_count; ++i) {
    WriteRegion& r = regions[size_t(i)];
    static_assert(EFFECTIVE_SLOTS <= WRITE_SLOTS);
    float values[EFFECTIVE_SLOTS];
    uint8_t set[EFFECTIVE_SLOTS];
    resolve_zone_parameters(bank, uint32_t(preset), uint32_t(r.layer_index), uint32_t(r.zone_index), values, set,
                            nullptr, true, &globals.of(uint32_t(r.layer_index)));
    std::fill(r.values, r.values + WRITE_SLOTS, 0.0f);
    std::fill(r.value_set, r.value_set + WRITE_SLOTS, uint8_t(0));
    std::copy(values, values + EFFECTIVE_SLOTS, r.values);
    std::copy(set, set + EFFECTIVE_SLOTS, r.value_set);
    if (valid_sample(bank, r.sample_index)) {
      double t = r.value_set[52] ? r.values[52] : 0.0;
      const int32_t f = bank.source_format;
      // The sample's own correction belongs to its root key, so players
      // scale it with the zone's cents per key; "tune" is not scaled.
      const double scale = r.value_set[56] ? r.values[56] : 100.0;
      if (sample_tune_is_separate(f))
        t += bank.samples[size_t(r.sample_index)].fine_tune * scale / 100.0;
      r.values[52] = float(t);
      r.value_set[52] = t != 0;
    }
    // A cutoff above 20 kHz is an open filter; a low one is written as low
    // as it is (SFZ holds any cutoff up to half the sample rate).
    r.values[8] = std::min(r.values[8], 20000.0f);
    r.values[16] = std::clamp(r.values[16], 0.0f, 100.0f);
    r.values[15] = std::clamp(r.values[15], 0.0f, 100.0f);
    r.values[11] = std::clamp(r.values[11], -12000.0f, 12000.0f);
  }
}

void SFZET::collect_samples(const SF2& bank) {
  items.clear();
  loops_told = vrlp::formats::HeldLoopsTold();
  sample_count = 0;
  if (region_count == 0) return;
  items.assign(size_t(region_count) + 16, SAMPLE_ITEM{});
  int32_t c = 0;
  std::set<int32_t> seen;
  for (int32_t i = 0; i < region_count; ++i) {
    const WriteRegion& r = regions[size_t(i)];
    if (!valid_sample(bank, r.sample_index) || !seen.insert(r.sample_index).second) continue;
    const SAMPLEDATA& s = bank.samples[size_t(r.sample_index)];
    SAMPLE_ITEM& it = items[size_t(c)];
    it.in_use = 1;
    it.first_region = i;
    it.sample = r.sample_index;
    it.root_key = r.root_key;
    it.rate = rounded(s.rate);
    char name[sizeof s.name];
    std::memcpy(name, s.name, sizeof name);
    name[sizeof name - 1] = '\0';
    SF2::sanitize_name(name);
    SF2::trim_right(name);
    it.name = name;
    if (s.loop_mode != 0) {
      it.looped = 1;
      it.loop_start = s.loop_start;
      it.loop_end = s.loop_end;
    }
    it.offset = r.offset;
    it.end = r.end;
    ++c;
  }
  sample_count = c;
}

void SFZET::finish_region_values() {
  for (int32_t i = 0; i < region_count; ++i) {
    WriteRegion& r = regions[size_t(i)];
    if (r.value_set[52]) {
      // Whole semitones move to the coarse tune (bounded, whatever the value).
      for (int guard = 0; r.values[52] < -99 && guard < 100000; ++guard) {
        r.values[52] += 100;
        r.values[51] -= 1;
        r.value_set[51] = 1;
      }
      for (int guard = 0; r.values[52] > 99 && guard < 100000; ++guard) {
        r.values[52] -= 100;
        r.values[51] += 1;
        r.value_set[51] = 1;
      }
    }
    r.key_low = std::max(r.key_low, 0);
    r.key_high = std::min(r.key_high, 127);
    r.vel_low = std::max(r.vel_low, 0);
    r.vel_high = std::min(r.vel_high, 127);
    r.root_key = std::clamp(r.root_key, 0, 127);
    if (r.value_set[56] && r.values[56] == 0) r.root_key = 60;
    if (r.value_set[37])
      r.values[37] = float(std::clamp(100.0 * std::pow(10.0, (r.values[37] - 100.0) * 0.05), 0.0, 100.0));
    if (r.value_set[29]) r.values[29] = std::clamp(r.values[29], 0.0f, 100.0f);
  }
}

// SFZ's pan on a stereo sample is a balance: each channel stays on its own
// side and the one away from the pan plays quieter, at 1 - |pan| / 100 of its
// level (silent at 100). So a stereo pair joins into one file only where every
// region plays its left half hard left and its right half hard right; its
// halves' levels become the region's volume (the louder) and its pan (the
// quieter half's share). Halves panned otherwise are written as two files,
// each region with its own pan.
void SFZET::pair_stereo_samples(const SF2& bank) {
  if (region_count == 0 || sample_count == 0) return;
  // The k-th region of the left half goes with the k-th region of the right.
  auto for_each_region_pair = [&](int32_t left_sample, int32_t right_sample, auto&& f) {
    int32_t j = 0;
    for (int32_t k = 0; k < region_count; ++k) {
      if (regions[size_t(k)].sample_index != left_sample) continue;
      while (j < region_count && regions[size_t(j)].sample_index != right_sample) ++j;
      if (j >= region_count) break;
      f(regions[size_t(k)], regions[size_t(j)]);
      ++j;
    }
  };
  auto hard_panned = [&](int32_t left_sample, int32_t right_sample) {
    bool hard = true;
    for_each_region_pair(left_sample, right_sample, [&](const WriteRegion& l, const WriteRegion& r) {
      hard = hard && slot_or_zero(l, 17) <= -49.0f && slot_or_zero(r, 17) >= 49.0f;
    });
    return hard;
  };
  for (int32_t i = 0; i < sample_count; ++i) {
    SAMPLE_ITEM& a = items[size_t(i)];
    if (!a.in_use) continue;
    const SAMPLEDATA& s = bank.samples[size_t(a.sample)];
    const int r = s.stereo_role;
    const uint32_t p = uint16_t(s.partner - 1);
    if (a.stereo == 0 && r == SAMPLE_LEFT && p < bank.sample_count) {
      bool matched = false;
      for (int32_t j = 0; j < sample_count && !matched; ++j) {
        SAMPLE_ITEM& b = items[size_t(j)];
        if (!b.in_use || j == i || b.sample != int32_t(p)) continue;
        bool same = a.root_key == b.root_key && a.looped == b.looped && a.loop_start == b.loop_start &&
                    a.loop_end == b.loop_end && a.rate == b.rate && a.offset == b.offset;
        if (same && a.first_region < region_count && b.first_region < region_count) {
          const WriteRegion& x = regions[size_t(a.first_region)];
          const WriteRegion& y = regions[size_t(b.first_region)];
          same = x.root_key == y.root_key && x.key_low == y.key_low && x.key_high == y.key_high &&
                 x.vel_low == y.vel_low && x.vel_high == y.vel_high && x.loop_start == y.loop_start &&
                 x.loop_end == y.loop_end && x.loop_mode == y.loop_mode;
          for (int slot : {52, 51, 56}) same = same && slot_or_zero(x, slot) == slot_or_zero(y, slot);
        }
        same = same && hard_panned(a.sample, b.sample);
        if (same) {
          a.stereo = 1;
          a.channels = 2;
          a.partner_sample = int32_t(p);
          b.in_use = 0;
          matched = true;
        }
      }
      if (!matched) a.name += "-L";
    }
    if (a.stereo == 0 && r == SAMPLE_RIGHT) a.name += "-R";
    if (r == 0 && s.interleaved) a.channels = 2;
  }
  // The left half's region plays the pair: the louder half's volume, and the
  // quieter half's level as the balance.
  for (int32_t i = 0; i < sample_count; ++i) {
    const SAMPLE_ITEM& it = items[size_t(i)];
    if (it.stereo != 1 || it.channels != 2) continue;
    for_each_region_pair(it.sample, it.partner_sample, [&](WriteRegion& left, WriteRegion& right) {
      const float l = slot_or_zero(left, 48), r = slot_or_zero(right, 48);  // dB
      const float louder = std::max(l, r);
      const double share = std::pow(10.0, -double(louder - std::min(l, r)) / 20.0);
      // In percent of the half range, as the pan slot holds it (-50..50).
      const float balance = float((l < r ? 50.0 : -50.0) * (1.0 - share));
      left.values[48] = louder;
      left.value_set[48] = left.value_set[48] || right.value_set[48];
      left.values[17] = balance;
      left.value_set[17] = std::fabs(balance) >= 0.0005f;
      right.values[17] = 0;
      right.value_set[17] = 0;
    });
  }
  // A region whose sample went into its partner's file plays no more.
  std::vector<int32_t> joined;
  for (int32_t i = 0; i < sample_count; ++i)
    if (!items[size_t(i)].in_use) joined.push_back(items[size_t(i)].sample);
  if (joined.empty()) return;
  std::sort(joined.begin(), joined.end());
  for (int32_t k = 0; k < region_count; ++k) {
    WriteRegion& r = regions[size_t(k)];
    if (std::binary_search(joined.begin(), joined.end(), r.sample_index)) r.in_use = 0;
  }
}

void SFZET::index_items() {
  int32_t top = -1;
  for (int32_t i = 0; i < sample_count; ++i)
    if (items[size_t(i)].in_use) top = std::max(top, items[size_t(i)].sample);
  item_index.assign(size_t(top + 1), -1);
  for (int32_t i = 0; i < sample_count; ++i) {
    const SAMPLE_ITEM& it = items[size_t(i)];
    if (it.in_use && it.sample >= 0 && item_index[size_t(it.sample)] < 0) item_index[size_t(it.sample)] = i;
  }
}

void SFZET::make_sample_names_unique() {
  if (sample_count < 2) return;
  std::vector<std::string*> names{&items[0].name};
  for (int32_t i = 1; i < sample_count; ++i)
    if (items[size_t(i)].in_use) names.push_back(&items[size_t(i)].name);
  vrlp::formats::make_names_unique(names);
}

namespace {

void clear_group(SFZET::WriteRegion& g) {
  g = SFZET::WriteRegion{};
  g.loop_start = g.loop_end = g.loop_mode = g.exclusive_class = g.offset = g.end = 0;
  g.sample_index = 0;
  g.group_index = 0;
}

}  // namespace

void SFZET::promote_shared_values() {
  static const auto slot_default = [](int s) -> float {
    switch (s) {
      case 8: return 20000.0f;
      case 22: case 24: return 8.176f;
      case 29: case 37: case 56: return 100.0f;
      default: return 0.0f;
    }
  };
  // A stereo file's balance stays with its region: some players take a
  // group's pan as a position, not as the balance of each stereo region.
  index_items();
  auto plays_stereo = [&](const WriteRegion& r) {
    const int32_t k = item_of(r.sample_index);
    return k >= 0 && items[size_t(k)].channels == 2;
  };
  // The regions of each group, in their order.
  std::vector<std::vector<int32_t>> members(size_t(std::max(group_count, 0)));
  for (int32_t i = 0; i < region_count; ++i) {
    const WriteRegion& r = regions[size_t(i)];
    if (r.in_use && r.group_index >= 0 && r.group_index < group_count) members[size_t(r.group_index)].push_back(i);
  }
  static const std::array<float, SFZ_SLOTS> defaults = [] {
    std::array<float, SFZ_SLOTS> d{};
    for (int s = 0; s < SFZ_SLOTS; ++s) d[size_t(s)] = slot_default(s);
    return d;
  }();
  for (int32_t g = 0; g < group_count; ++g) {
    WriteRegion& G = groups[size_t(g)];
    const std::vector<int32_t>& in_group = members[size_t(g)];
    bool stereo = false;
    for (int32_t i : in_group) {
      if (plays_stereo(regions[size_t(i)])) {
        stereo = true;
        break;
      }
    }
    // Each slot's lowest and highest value over the group's regions (a slot
    // a region leaves unset counts as its default), and whether any sets it:
    // region by region, all slots at a time.
    std::array<float, SFZ_SLOTS> lo, hi;
    std::array<uint8_t, SFZ_SLOTS> any{};
    lo.fill(1e9f);
    hi.fill(-1e9f);
    for (int32_t i : in_group) {
      const WriteRegion& r = regions[size_t(i)];
      for (int s = 0; s < SFZ_SLOTS; ++s) {
        const float v = r.value_set[s] ? r.values[s] : defaults[size_t(s)];
        any[size_t(s)] |= r.value_set[s];
        lo[size_t(s)] = std::min(lo[size_t(s)], v);
        hi[size_t(s)] = std::max(hi[size_t(s)], v);
      }
    }
    // A slot that every region sets alike moves to the group.
    std::array<uint8_t, SFZ_SLOTS> moved{};
    bool any_moved = false;
    for (int s = 0; s < SFZ_SLOTS; ++s) {
      G.value_set[s] = 0;
      if (s == 17 && stereo) continue;
      if (in_group.empty()) continue;
      G.values[s] = lo[size_t(s)];
      if (!any[size_t(s)] || lo[size_t(s)] != hi[size_t(s)]) continue;
      G.value_set[s] = 1;
      moved[size_t(s)] = 1;
      any_moved = true;
    }
    if (!any_moved) continue;
    for (int32_t i : in_group) {
      WriteRegion& r = regions[size_t(i)];
      for (int s = 0; s < SFZ_SLOTS; ++s) {
        if (!moved[size_t(s)]) continue;
        r.value_set[s] = 0;
        r.values[s] = 0;
      }
    }
  }
}

void SFZET::group_by_velocity() {
  std::vector<std::pair<int, int>> keys;
  for (int32_t i = 0; i < region_count; ++i) {
    WriteRegion& r = regions[size_t(i)];
    if (!r.in_use) continue;
    const std::pair<int, int> k{r.vel_low, r.vel_high};
    auto it = std::find(keys.begin(), keys.end(), k);
    r.group_index = int32_t(it - keys.begin());
    if (it == keys.end()) keys.push_back(k);
  }
  group_count = int32_t(keys.size());
  groups.assign(keys.size() + 8, WriteRegion{});
  for (size_t g = 0; g < groups.size(); ++g) clear_group(groups[g]);
  for (size_t g = 0; g < keys.size(); ++g) {
    groups[g].vel_low = keys[g].first;
    groups[g].vel_high = keys[g].second;
  }
  promote_shared_values();
}

void SFZET::group_by_key() {
  std::vector<std::array<int, 3>> keys;
  for (int32_t i = 0; i < region_count; ++i) {
    WriteRegion& r = regions[size_t(i)];
    if (!r.in_use) continue;
    const std::array<int, 3> k{r.key_low, r.key_high, r.root_key};
    auto it = std::find(keys.begin(), keys.end(), k);
    r.group_index = int32_t(it - keys.begin());
    if (it == keys.end()) keys.push_back(k);
  }
  group_count = int32_t(keys.size());
  groups.assign(keys.size() + 8, WriteRegion{});
  for (size_t g = 0; g < groups.size(); ++g) clear_group(groups[g]);
  for (size_t g = 0; g < keys.size(); ++g) {
    groups[g].key_low = keys[g][0];
    groups[g].key_high = keys[g][1];
    groups[g].root_key = keys[g][2];
  }
  for (int32_t i = 0; i < region_count; ++i) {
    WriteRegion& r = regions[size_t(i)];
    r.key_low = r.key_high = r.root_key = -1;
  }
  promote_shared_values();
}

void SFZET::group_by_layer(const SF2& bank) {
  // One group per layer that holds a region in use, in the layers' order.
  std::vector<int32_t> group_of_layer(size_t(bank.layer_count), -1);
  auto layer_of = [&](const WriteRegion& r) {
    return r.layer_index >= 0 && uint32_t(r.layer_index) < bank.layer_count ? size_t(r.layer_index) : SIZE_MAX;
  };
  for (int32_t i = 0; i < region_count; ++i) {
    const WriteRegion& r = regions[size_t(i)];
    if (const size_t l = layer_of(r); r.in_use && l != SIZE_MAX) group_of_layer[l] = 0;
  }
  int32_t made = 0;
  for (int32_t& g : group_of_layer)
    if (g == 0) g = made++;
  for (int32_t i = 0; i < region_count; ++i) {
    WriteRegion& r = regions[size_t(i)];
    if (const size_t l = layer_of(r); r.in_use) r.group_index = l != SIZE_MAX ? group_of_layer[l] : 0;
  }
  group_count = made;
  groups.assign(size_t(made) + 8, WriteRegion{});
  for (size_t g = 0; g < groups.size(); ++g) clear_group(groups[g]);
  promote_shared_values();
}

void SFZET::promote_seq_length() {
  // Per group: the first region's length, and whether every region of the
  // group has it.
  enum : uint8_t { None, Same, Differs };
  std::vector<int32_t> value(size_t(std::max(group_count, 0)), 0);
  std::vector<uint8_t> state(value.size(), None);
  auto group_of = [&](const WriteRegion& r) {
    return r.group_index >= 0 && r.group_index < group_count ? size_t(r.group_index) : SIZE_MAX;
  };
  for (int32_t i = 0; i < region_count; ++i) {
    const WriteRegion& r = regions[size_t(i)];
    const size_t g = group_of(r);
    if (g == SIZE_MAX) continue;
    if (state[g] == None) value[g] = r.seq_length, state[g] = Same;
    else if (r.seq_length != value[g]) state[g] = Differs;
  }
  for (size_t g = 0; g < value.size(); ++g)
    if (state[g] == Same) groups[g].seq_length = value[g];
  for (int32_t i = 0; i < region_count; ++i) {
    WriteRegion& r = regions[size_t(i)];
    if (const size_t g = group_of(r); g != SIZE_MAX && state[g] == Same) r.seq_length = 0;
  }
}
