#include "app/audition/keyboard.h"

#include <algorithm>

#include "model/bank_model.h"

namespace vrlp::audition {

namespace {

constexpr KeyParts kDrawn[12] = {
    {{0, 8}, {0, 13}},   {{7, 16}, {}},  {{14, 23}, {12, 25}}, {{22, 31}, {}}, {{29, 37}, {24, 37}},
    {{36, 44}, {36, 49}}, {{43, 52}, {}}, {{50, 57}, {48, 61}}, {{56, 65}, {}}, {{63, 71}, {60, 73}},
    {{70, 79}, {}},       {{77, 85}, {72, 85}},
};
constexpr KeyParts kHit[12] = {
    {{0, 7}, {0, 13}},   {{6, 16}, {}},  {{14, 23}, {12, 25}}, {{22, 31}, {}}, {{29, 37}, {24, 37}},
    {{36, 44}, {36, 49}}, {{43, 52}, {}}, {{50, 57}, {48, 61}}, {{56, 65}, {}}, {{63, 71}, {60, 73}},
    {{70, 79}, {}},       {{77, 85}, {72, 85}},
};

bool inside(int x, int y, int left, int top, int right, int bottom) {
  return left < x && x < right && top < y && y <= bottom;
}

struct Range {
  int low = 0, high = 127;
};

}  // namespace

bool is_black(int note) {
  const int s = ((note % 12) + 12) % 12;
  return s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
}

const KeyParts& drawn_parts(int semitone) { return kDrawn[std::clamp(semitone, 0, 11)]; }
const KeyParts& hit_parts(int semitone) { return kHit[std::clamp(semitone, 0, 11)]; }

int key_at(int x, int y, int width, int scroll, int hk) {
  if (x < 0 || x > width) return -1;
  if (y < 0) y = 2;
  if (y > hk) y = hk - 2;
  x += scroll;
  for (int k = 0; k < 128; ++k) {
    const int base = kOctaveWidth * (k / 12);
    const KeyParts& p = kHit[k % 12];
    if (inside(x, y, base + p.upper.left, 0, base + p.upper.right, kUpperBottom)) return k;
    if (!p.lower.empty() && inside(x, y, base + p.lower.left, kUpperBottom, base + p.lower.right, hk)) return k;
  }
  return -1;
}

int velocity_at(int note, int y, int hk) {
  if (note < 0 || note > 127) return 127;
  if (y < 0) return 0;
  if (y > hk) return 127;
  int v;
  if (!is_black(note))
    v = hk > 10 ? y * 127 / (hk - 10) : 127;
  else
    v = y < 43 ? y * 127 / 36 : 127;
  return std::clamp(v, 0, 127);
}

int clamp_keyboard_scroll(int position, int width) {
  if (width + position > kScrollLimit) position = kScrollLimit - width;
  // A box wider than the keyboard shows it from its left end.
  return std::max(position, 0);
}

void mark_preset_keys(const SF2& bank, int32_t preset, std::array<uint8_t, 128>& keys) {
  keys.fill(0);
  if (preset < 1 || uint32_t(preset) > bank.preset_count || size_t(preset) >= bank.presets.size()) return;
  const uint32_t layer_count = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  const uint32_t zone_count = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  const uint32_t sample_count = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (int l : reflist::layers(bank.presets[size_t(preset)].layer_list)) {
    if (l < 0 || uint32_t(l) >= layer_count) continue;
    const LAYERDATA& layer = bank.layers[size_t(l)];
    if (layer.global) continue;
    Range lk, lv;
    if (layer.gen_set[GEN_KEY_RANGE]) {
      const int v = uint16_t(layer.gens[GEN_KEY_RANGE]);
      lk = {v & 0x7F, (v & 0x7F00) / 256};
    }
    if (layer.gen_set[GEN_VEL_RANGE]) {
      const int v = uint16_t(layer.gens[GEN_VEL_RANGE]);
      lv = {v & 0x7F, (v & 0x7F00) / 256};
    }
    for (int z : reflist::zones(layer.zone_list)) {
      if (z < 0 || uint32_t(z) >= zone_count) continue;
      const ZONEDATA& zone = bank.zones[size_t(z)];
      if (zone.global || zone.sample >= sample_count) continue;
      Range zk, zv;
      if (zone.gen_set[GEN_KEY_RANGE]) {
        const int v = SF2::round_int(zone.gens[GEN_KEY_RANGE]);
        zk = {v & 0x7F, v / 256};
      }
      if (zone.gen_set[GEN_VEL_RANGE]) {
        const int v = SF2::round_int(zone.gens[GEN_VEL_RANGE]);
        zv = {v & 0x7F, v / 256};
      }
      const int klo = std::max(lk.low, zk.low), khi = std::min(lk.high, zk.high);
      const int vlo = std::max(lv.low, zv.low), vhi = std::min(lv.high, zv.high);
      if (klo > khi || vlo > vhi) continue;
      for (int k = std::max(klo, 0); k <= std::min(khi, 127); ++k) keys[size_t(k)] = 1;
    }
  }
}

}  // namespace vrlp::audition
