// A preset as a flat list of zones for writers whose targets have no layers
// (Renoise, Tyros): the list with stereo halves joined, its order, the
// velocities at which the Renoise writer splits an instrument into files,
// and the velocity groups ("voice elements") of the Tyros writer.
#include <algorithm>
#include <cstdio>
#include <cstring>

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
  for (size_t i = 0; i < n; ++i) {
    ZONE_ENTRY& a = zone_entries[i];
    if (!a.active) continue;
    for (size_t j = i + 1; j < n; ++j) {
      ZONE_ENTRY& b = zone_entries[j];
      if (!b.active) continue;
      const SAMPLEDATA& sa = bank.samples[size_t(a.sample)];
      const SAMPLEDATA& sb = bank.samples[size_t(b.sample)];
      const bool roles = (sa.stereo_role == SAMPLE_LEFT && sb.stereo_role == SAMPLE_RIGHT) ||
                         (sa.stereo_role == SAMPLE_RIGHT && sb.stereo_role == SAMPLE_LEFT);
      const bool ranges = a.key_low == b.key_low && a.key_high == b.key_high && a.vel_low == b.vel_low &&
                          a.vel_high == b.vel_high;
      const bool partners = sa.has_partner(sample_n) && sb.has_partner(sample_n) && sa.partner_index() == b.sample &&
                            sb.partner_index() == a.sample;
      const ZONEDATA& za = bank.zones[size_t(a.zone)];
      const ZONEDATA& zb = bank.zones[size_t(b.zone)];
      const bool loops = za.loop_start == zb.loop_start && za.loop_end == zb.loop_end &&
                         sa.loop_start == sb.loop_start && sa.loop_end == sb.loop_end && sa.loop_mode == sb.loop_mode;
      if (!(roles && ranges && sa.channels != 1 && sb.channels != 1 && partners && loops)) continue;
      a.partner_layer = b.layer;
      a.partner_zone = b.zone;
      a.partner_sample = b.sample;
      a.stereo = 1;
      b.active = 0;
    }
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
      uint8_t keys[KEYS] = {};
      bool hit = false;
      for (const ZONE_ENTRY& e : zone_entries) {
        if (!e.active || !contains(e, v)) continue;
        hit = true;
        for (int32_t k = e.key_low; k <= e.key_high && k < KEYS; ++k) keys[k] = 1;
      }
      if (!hit) continue;
      any = true;
      int32_t count = 0;
      for (int k = 0; k < 128; ++k) count += keys[k];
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

  for (int32_t level = top; level >= 1; --level) {
    for (int32_t v = high; v >= low; --v) {
      if (score[v] != level) continue;
      for (ZONE_ENTRY& e : zone_entries) e.active = 0;
      for (;;) {
        uint8_t keys[KEYS] = {};
        for (ZONE_ENTRY& e : zone_entries) e.chosen = 0;
        int32_t layer = -1;
        bool taken = false;
        for (ZONE_ENTRY& e : zone_entries) {
          if (e.active || !contains(e, v)) continue;
          if (layer < 0) layer = e.layer;
          if (e.layer != layer) continue;
          bool free_key = false;
          for (int32_t k = e.key_low; k <= e.key_high && k < KEYS; ++k) free_key |= keys[k] == 0;
          if (!free_key) continue;
          for (int32_t k = e.key_low; k <= e.key_high && k < KEYS; ++k) keys[k] = 1;
          e.active = e.chosen = 1;
          taken = true;
        }
        if (!taken) break;
        VOICE_ELEMENT* target = nullptr;
        if (mode != 1) {
          for (VOICE_ELEMENT& el : elements) {
            if (el.velocity != v) continue;
            bool fits = true;
            for (int k = 0; k < KEYS && fits; ++k) fits = !(keys[k] && el.key_map[k]);
            if (fits) {
              target = &el;
              break;
            }
          }
        }
        if (!target) {
          elements.emplace_back();
          target = &elements.back();
          target->velocity = v;
        }
        for (const ZONE_ENTRY& e : zone_entries)
          if (e.chosen) target->zones.push_back(e);
        std::memset(target->key_map, 0, sizeof target->key_map);
        for (const ZONE_ENTRY& e : target->zones)
          for (int32_t k = e.key_low; k <= e.key_high && k < KEYS; ++k) target->key_map[k] = 1;
      }
    }
  }
  for (VOICE_ELEMENT& el : elements) sort_element_zones(el);

  // Order: one element per velocity and pass, from the top; then the higher
  // velocity first and, on equal velocity, the element with more zones.
  std::vector<VOICE_ELEMENT> ordered;
  ordered.reserve(elements.size());
  for (VOICE_ELEMENT& el : elements) el.taken = 0;
  for (bool took = true; took;) {
    took = false;
    for (int32_t v = 127; v >= 0; --v) {
      for (VOICE_ELEMENT& el : elements) {
        if (el.taken || el.velocity != v) continue;
        el.taken = 1;
        ordered.push_back(el);
        took = true;
        break;
      }
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const VOICE_ELEMENT& a, const VOICE_ELEMENT& b) {
    if (a.velocity != b.velocity) return a.velocity > b.velocity;
    return a.zone_count() > b.zone_count();
  });
  elements = std::move(ordered);
  for (size_t i = 0; i < elements.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "    #%03i: VEL %03i zones [%i]", int(i + 1), int(elements[i].velocity),
                  int(elements[i].zone_count()));
    report.status(line);
  }
}
