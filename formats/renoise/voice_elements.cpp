// A preset as a flat list of zones for writers whose targets have no layers
// (Renoise, Tyros): the list with stereo halves joined, its order, the
// velocities at which the Renoise writer splits an instrument into files,
// and the velocity groups ("voice elements") of the Tyros writer.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "formats/renoise/renoise.h"

namespace {

struct Range {
  int32_t low = 0, high = 127;
};

bool contains(const RENOISE::ZONE_ENTRY& e, int32_t v) { return v >= e.vel_low && v <= e.vel_high; }

}  // namespace

void RENOISE::convert_zones(const SF2& bank, uint32_t preset, vrlp::Reporter& report) {
  zone_entries.clear();
  if (preset < 1 || preset > bank.preset_count || preset >= bank.presets.size()) {
    report.status("Converting 0 zones");
    return;
  }
  const uint32_t layer_n = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  const uint32_t zone_n = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  const uint32_t sample_n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (int l : reflist::layers(bank.presets[preset].layer_list)) {
    if (l < 0 || uint32_t(l) >= layer_n || bank.layers[l].global) continue;
    const LAYERDATA& L = bank.layers[l];
    Range lk, lv;
    if (L.gen_set[GEN_KEY_RANGE]) {
      lk.low = L.gens[GEN_KEY_RANGE] & 0x7F;
      lk.high = (L.gens[GEN_KEY_RANGE] >> 8) & 0x7F;
    }
    if (L.gen_set[GEN_VEL_RANGE]) {
      lv.low = L.gens[GEN_VEL_RANGE] & 0x7F;
      lv.high = (L.gens[GEN_VEL_RANGE] >> 8) & 0x7F;
    }
    for (int z : reflist::zones(L.zone_list)) {
      if (z < 0 || uint32_t(z) >= zone_n || bank.zones[z].global) continue;
      const ZONEDATA& Z = bank.zones[z];
      Range zk, zv;
      if (Z.gen_set[GEN_KEY_RANGE]) {
        const int32_t r = SF2::round_int(Z.gens[GEN_KEY_RANGE]);
        zk.low = r & 0x7F;
        zk.high = r / 256;
      }
      if (Z.gen_set[GEN_VEL_RANGE]) {
        const int32_t r = SF2::round_int(Z.gens[GEN_VEL_RANGE]);
        zv.low = r & 0x7F;
        zv.high = r / 256;
      }
      ZONE_ENTRY e;
      e.layer = l;
      e.zone = z;
      e.sample = Z.sample;
      e.key_low = std::max(zk.low, lk.low);
      e.key_high = std::min(zk.high, lk.high);
      e.vel_low = std::max(zv.low, lv.low);
      e.vel_high = std::min(zv.high, lv.high);
      if (e.key_low <= e.key_high && e.vel_low <= e.vel_high && Z.sample < sample_n) zone_entries.push_back(e);
    }
  }
  report.status("Converting " + std::to_string(zone_entries.size()) + " zones");
}

void RENOISE::combine_stereo(const SF2& bank, vrlp::Reporter& report) {
  const uint32_t sample_n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (ZONE_ENTRY& e : zone_entries) e.active = 1;
  const size_t n = zone_entries.size();
  // An entry joins, in order, every later entry not yet joined that plays its
  // sample's partner over the same keys, velocities and zone loop, when the
  // two samples make a stereo pair; the last of them is its partner. The
  // entries are found through a map of those values.
  using Key = std::array<int32_t, 7>;
  auto key_of = [](const ZONE_ENTRY& e, int32_t sample, const ZONEDATA& z) {
    return Key{sample, e.key_low, e.key_high, e.vel_low, e.vel_high, z.loop_start, z.loop_end};
  };
  std::map<Key, std::vector<size_t>> by_key;
  for (size_t i = 0; i < n; ++i) {
    const ZONE_ENTRY& e = zone_entries[i];
    by_key[key_of(e, e.sample, bank.zones[size_t(e.zone)])].push_back(i);
  }
  auto pair_of = [&](const SAMPLEDATA& sa, int32_t a, const SAMPLEDATA& sb, int32_t b) {
    const bool roles = (sa.stereo_role == SAMPLE_LEFT && sb.stereo_role == SAMPLE_RIGHT) ||
                       (sa.stereo_role == SAMPLE_RIGHT && sb.stereo_role == SAMPLE_LEFT);
    const bool partners = sa.has_partner(sample_n) && sb.has_partner(sample_n) && sa.partner_index() == b &&
                          sb.partner_index() == a;
    const bool loops = sa.loop_start == sb.loop_start && sa.loop_end == sb.loop_end && sa.loop_mode == sb.loop_mode;
    return roles && sa.channels != 1 && sb.channels != 1 && partners && loops;
  };
  for (size_t i = 0; i < n; ++i) {
    ZONE_ENTRY& a = zone_entries[i];
    if (!a.active) continue;
    const SAMPLEDATA& sa = bank.samples[size_t(a.sample)];
    if (!sa.has_partner(sample_n)) continue;
    const int32_t partner = sa.partner_index();
    const SAMPLEDATA& sb = bank.samples[size_t(partner)];
    if (!pair_of(sa, a.sample, sb, partner)) continue;
    auto group = by_key.find(key_of(a, partner, bank.zones[size_t(a.zone)]));
    if (group == by_key.end()) continue;
    std::vector<size_t>& later = group->second;
    size_t kept_n = 0;
    for (size_t j : later) {
      ZONE_ENTRY& b = zone_entries[j];
      if (j <= i || !b.active) {
        if (b.active) later[kept_n++] = j;
        continue;
      }
      a.partner_layer = b.layer;
      a.partner_zone = b.zone;
      a.partner_sample = b.sample;
      a.stereo = 1;
      b.active = 0;
    }
    later.resize(kept_n);
  }
  std::vector<ZONE_ENTRY> kept;
  kept.reserve(n);
  for (const ZONE_ENTRY& e : zone_entries)
    if (e.active) kept.push_back(e);
  if (kept.size() != n)
    report.status("Combined to stereo zones: " + std::to_string(n) + " -> " + std::to_string(kept.size()));
  zone_entries = std::move(kept);
}

void RENOISE::sort_zones() {
  // Layer ascending, upper velocity descending, key centre ascending; equal
  // entries keep their order.
  std::stable_sort(zone_entries.begin(), zone_entries.end(), [](const ZONE_ENTRY& a, const ZONE_ENTRY& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.vel_high != b.vel_high) return a.vel_high > b.vel_high;
    return a.key_low + a.key_high < b.key_low + b.key_high;
  });
}

void RENOISE::velocity_points(vrlp::Reporter& report) {
  for (ZONE_ENTRY& e : zone_entries) e.active = 1;
  vel_points.clear();
  for (;;) {
    int32_t best = -1, best_count = 0;
    bool any = false;
    for (int32_t v = 127; v >= 0; --v) {
      // The keys the entries at v cover: from each lowest key, the highest
      // key an entry starting there reaches.
      int32_t reach[KEYS];
      std::fill(std::begin(reach), std::end(reach), -1);
      bool hit = false;
      for (const ZONE_ENTRY& e : zone_entries) {
        if (!e.active || !contains(e, v)) continue;
        hit = true;
        const int32_t top = std::min(e.key_high, KEYS - 1);
        if (e.key_low >= 0 && e.key_low <= top) reach[e.key_low] = std::max(reach[e.key_low], top);
      }
      if (!hit) continue;
      any = true;
      int32_t count = 0;
      for (int32_t k = 0, end = -1; k < 128; ++k) {
        end = std::max(end, reach[k]);
        count += k <= end;
      }
      if (best < 0 || count > best_count) {
        best = v;
        best_count = count;
      }
    }
    if (!any) break;
    vel_points.push_back(best);
    for (ZONE_ENTRY& e : zone_entries)
      if (contains(e, best)) e.active = 0;
  }
  std::sort(vel_points.begin(), vel_points.end(), std::greater<int32_t>());
  std::string line = "Velocity Points = {";
  for (size_t i = 0; i < vel_points.size(); ++i) line += (i ? ", " : "") + std::to_string(vel_points[i]);
  report.status(line + "}");
}

void RENOISE::sort_element_zones(VOICE_ELEMENT& element) {
  std::stable_sort(element.zones.begin(), element.zones.end(), [](const ZONE_ENTRY& a, const ZONE_ENTRY& b) {
    if (a.key_low != b.key_low) return a.key_low < b.key_low;
    return a.key_high < b.key_high;
  });
}

void RENOISE::voice_elements(int mode, int32_t split_count, vrlp::Reporter& report) {
  elements.clear();
  if (zone_entries.empty()) return;
  report.status("Creating Voice Elements:");
  for (ZONE_ENTRY& e : zone_entries) e.part = e.active = 0;
  vel_low_bound = std::clamp(vel_low_bound, 0, 127);
  vel_high_bound = std::clamp(vel_high_bound, 0, 127);
  const int32_t low = vel_low_bound, high = vel_high_bound;

  // The candidate velocities.
  bool candidate[128] = {};
  if (mode == 3 && split_count > 0) {
    const int32_t w = high - low + (high == 127 ? 1 : 0);
    for (int32_t i = 0; i < split_count; ++i) {
      const int32_t p = std::min((i + 1) * w / split_count + low - 1, 127);
      if (p >= 0) candidate[p] = true;
    }
  } else {
    std::fill(std::begin(candidate), std::end(candidate), true);
  }

  // Scores: a velocity counts where new entries start or the set of entries changes.
  int32_t score[128] = {};
  std::vector<uint8_t> marked(zone_entries.size(), 0);
  int32_t last_total = 0;
  for (int32_t v = high; v >= low; --v) {
    if (!candidate[v]) continue;
    int32_t total = 0, fresh = 0;
    for (size_t i = 0; i < zone_entries.size(); ++i) {
      if (!contains(zone_entries[i], v)) continue;
      ++total;
      if (!marked[i]) {
        marked[i] = 1;
        ++fresh;
      }
    }
    if (score[v] < fresh || total != last_total) {
      score[v] = total;
      last_total = total;
    }
  }
  int32_t top = 0;
  for (int32_t v = low; v <= high; ++v) top = std::max(top, score[v]);

  // Each velocity is grouped once, in passes: a pass takes the first entry
  // not yet taken and, in order, every further entry of its layer that still
  // has a key of its own. An entry's keys never exceed 127, so a pass stops
  // once all 128 are taken. Elements of the velocity are looked up by their
  // key maps: the first element whose map is free of the pass's keys is the
  // first of all elements holding such a map.
  using Bits = std::array<uint64_t, 3>;
  auto bit_of = [](Bits& b, int32_t k) { b[size_t(k) / 64] |= uint64_t(1) << (k % 64); };
  std::vector<size_t> at_v;                 // entries that cover the velocity, in order
  std::vector<size_t> next;                 // per place in at_v: the next place of its layer not taken
  for (int32_t level = top; level >= 1; --level) {
    for (int32_t v = high; v >= low; --v) {
      if (score[v] != level) continue;
      constexpr size_t none = size_t(-1);
      at_v.clear();
      for (size_t i = 0; i < zone_entries.size(); ++i)
        if (contains(zone_entries[i], v)) at_v.push_back(i);
      // Chain each layer's places; head[layer] is its first one not taken.
      std::unordered_map<int32_t, size_t> head;
      std::unordered_map<int32_t, size_t> tail;
      next.assign(at_v.size(), none);
      for (size_t p = 0; p < at_v.size(); ++p) {
        const int32_t layer = zone_entries[at_v[p]].layer;
        auto t = tail.find(layer);
        if (t == tail.end()) {
          head[layer] = p;
          tail[layer] = p;
        } else {
          next[t->second] = p;
          t->second = p;
        }
      }
      std::vector<uint8_t> taken_at(at_v.size(), 0);
      std::map<Bits, std::set<size_t>> maps;  // key map -> elements of this velocity holding it
      std::vector<Bits> element_bits;         // per element of this velocity (index - first_element)
      const size_t first_element = elements.size();
      size_t cursor = 0;
      std::vector<size_t> chosen;
      for (;;) {
        while (cursor < at_v.size() && taken_at[cursor]) ++cursor;
        if (cursor == at_v.size()) break;
        const int32_t layer = zone_entries[at_v[cursor]].layer;
        uint8_t keys[KEYS] = {};
        int32_t keys_taken = 0;
        chosen.clear();
        size_t* link = &head[layer];
        for (size_t p = *link; p != none; p = *link) {
          if (keys_taken >= 128) break;
          const ZONE_ENTRY& e = zone_entries[at_v[p]];
          bool free_key = false;
          for (int32_t k = e.key_low; k <= e.key_high && k < KEYS; ++k) free_key |= keys[k] == 0;
          if (!free_key) {
            link = &next[p];
            continue;
          }
          for (int32_t k = e.key_low; k <= e.key_high && k < KEYS; ++k) {
            keys_taken += keys[k] == 0 && k < 128;
            keys[k] = 1;
          }
          taken_at[p] = 1;
          chosen.push_back(at_v[p]);
          *link = next[p];  // out of the chain
        }
        if (chosen.empty()) break;
        Bits bits{};
        for (int32_t k = 0; k < KEYS; ++k)
          if (keys[k]) bit_of(bits, k);
        size_t target = none;
        if (mode != 1) {
          for (const auto& [map, holders] : maps) {
            if ((map[0] & bits[0]) || (map[1] & bits[1]) || (map[2] & bits[2])) continue;
            target = std::min(target, *holders.begin());
          }
        }
        if (target == none) {
          target = elements.size();
          elements.emplace_back();
          elements.back().velocity = v;
          element_bits.emplace_back();
        } else {
          const Bits& old = element_bits[target - first_element];
          auto m = maps.find(old);
          m->second.erase(target);
          if (m->second.empty()) maps.erase(m);
        }
        VOICE_ELEMENT& el = elements[target];
        for (size_t i : chosen) el.zones.push_back(zone_entries[i]);
        Bits& now = element_bits[target - first_element];
        for (size_t w = 0; w < now.size(); ++w) now[w] |= bits[w];
        for (int32_t k = 0; k < KEYS; ++k) el.key_map[k] |= keys[k];
        maps[now].insert(target);
      }
      // The working flags as a whole pass over the list leaves them.
      for (ZONE_ENTRY& e : zone_entries) e.active = e.chosen = 0;
      for (size_t p = 0; p < at_v.size(); ++p) zone_entries[at_v[p]].active = taken_at[p];
    }
  }
  for (VOICE_ELEMENT& el : elements) sort_element_zones(el);

  // Order: the higher velocity first and, on equal velocity, the element
  // with more zones; otherwise as formed.
  std::stable_sort(elements.begin(), elements.end(), [](const VOICE_ELEMENT& a, const VOICE_ELEMENT& b) {
    if (a.velocity != b.velocity) return a.velocity > b.velocity;
    return a.zone_count() > b.zone_count();
  });
  for (VOICE_ELEMENT& el : elements) el.taken = 1;
  for (size_t i = 0; i < elements.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "    #%03i: VEL %03i zones [%i]", int(i + 1), int(elements[i].velocity),
                  int(elements[i].zone_count()));
    report.status(line);
  }
}
