#include "app/panel/key_map_math.h"

#include <algorithm>
#include <utility>

namespace vrlp::panel {

namespace {

// Lower and upper edge of the twelve pitch classes, in 1/24 octave.
constexpr int kEdges[12][2] = {{0, 3},   {2, 4},   {3, 7},   {6, 8},   {7, 10},  {10, 13},
                               {12, 14}, {13, 17}, {16, 18}, {17, 21}, {20, 22}, {21, 24}};

int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

KeyGeometry key_geometry(int key) {
  const int o = floor_div(key, 12), c = key - 12 * o;
  return {kEdges[c][0] + 24 * o, kEdges[c][1] + 24 * o, 2 * key};
}

bool is_black_key(int key) {
  const int c = key - 12 * floor_div(key, 12);
  return c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
}

KeyRange key_map_range(int low, int high) {
  int k0 = low & 0x7F, k1 = high & 0x7F;
  if (k1 < k0) {
    k0 = 0;
    k1 = 127;
  }
  if (k1 < 127) ++k1;
  if (k1 - k0 < 12) {
    // Narrow ranges are widened to whole groups of white keys.
    const int r0 = k0 % 12, r1 = k1 % 12;
    if (r0 > 5)
      k0 = 12 * (k0 / 12) + 5;
    else if (r0 >= 1 && r0 <= 4)
      k0 = 12 * (k0 / 12);
    if (r1 > 5)
      k1 = 12 * (k1 / 12) + 12;
    else if (r1 >= 1 && r1 <= 4)
      k1 = 12 * (k1 / 12) + 5;
    if (k1 - k0 == 5)
      k1 += 7;
    else if (k1 - k0 == 7)
      k0 -= 5;
  }
  return {std::max(k0, 0), std::min(k1, 127)};
}

KeyMapLayout::KeyMapLayout(int panel_width, int bottom, const KeyRange& r)
    : Wm(panel_width), Bm(bottom), Tk(bottom - 12), Bk(bottom - 11), N(bottom - 59), range(r) {
  G = std::max(1, key_geometry(r.k1).hi - key_geometry(r.k0).lo);
}

int KeyMapLayout::key_lower(int key) const {
  return (is_black_key(key) ? Bk : Tk) - N * (key_geometry(key).lo - key_geometry(range.k0).lo) / G;
}

int KeyMapLayout::key_upper(int key) const {
  return (is_black_key(key) ? Bk : Tk) - N * (key_geometry(key).hi - key_geometry(range.k0).lo) / G;
}

KeyMapLayout::Rect KeyMapLayout::zone_rect(int key_low, int key_high, int vel_low, int vel_high) const {
  const int base = key_geometry(range.k0).lo;
  Rect r;
  r.bottom = Bk - N * (key_geometry(key_low).pos - base) / G;
  r.top = key_high >= 126 ? kMapTop : Tk - N * (key_geometry(key_high + 1).pos - base) / G;
  r.left = kKeyColumn + (Wm - kKeyColumn) * vel_low / 128 - 1;
  r.right = kKeyColumn + (Wm - kKeyColumn) * (vel_high + 1) / 128;
  return r;
}

int KeyMapLayout::velocity_left(int i) const { return (Wm - kKeyColumn) * i / 8 + kKeyColumn - 1; }
int KeyMapLayout::velocity_right(int i) const { return (Wm - kKeyColumn) * (i + 1) / 8 + kKeyColumn; }

int KeyMapLayout::fade_bottom(int key) const {
  return Bk - N * (key_geometry(key).pos - key_geometry(range.k0).lo) / G - 1;
}

int KeyMapLayout::fade_top(int key) const {
  return Tk - N * (key_geometry(key).pos - key_geometry(range.k0).lo) / G + 1;
}

uint32_t zone_colour(int key_low, int key_high, int vel_low) {
  const int m = (key_low + key_high + 1) / 2;
  const uint32_t r = uint32_t((m + 128) & 255), g = uint32_t((3 * m / 2) & 255), b = uint32_t((2 * vel_low) & 255);
  return r | (g << 8) | (b << 16);
}

uint32_t fade_colour(uint32_t zone) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int c = int((zone >> shift) & 255) - 32;
    out |= uint32_t(std::max(c, 0)) << shift;
  }
  return out;
}

std::vector<Triangle> fade_triangles(const KeyMapLayout& map, const ZoneFades& fades, int key_low, int key_high,
                                     int vel_low, int vel_high) {
  int kin[2] = {fades.bytes[0], fades.bytes[1]}, kout[2] = {fades.bytes[2], fades.bytes[3]};
  int vin[2] = {fades.bytes[4], fades.bytes[5]}, vout[2] = {fades.bytes[6], fades.bytes[7]};
  if (kout[0] == 127 && kout[1] == 127) kout[0] = kout[1] = 128;
  if (fades.key_swap) {
    std::swap(kin[0], kout[0]);
    std::swap(kin[1], kout[1]);
  }
  if (fades.vel_swap) {
    std::swap(vin[0], vout[0]);
    std::swap(vin[1], vout[1]);
  }
  if (kin[0] == 0 && kin[1] == 0 && kout[0] == 0 && kout[1] == 0) {
    kin[0] = kin[1] = key_low;
    kout[0] = kout[1] = key_high + 1;
  }
  // No velocity fades: the zone's own velocity span, which ends where the
  // zone's rectangle ends (velocity high + 1), not a step further.
  if (vin[0] == 0 && vin[1] == 0 && vout[0] == 0 && vout[1] == 0) {
    vin[0] = vin[1] = vel_low;
    vout[0] = vout[1] = vel_high;
  }
  const int x1 = map.velocity_x(vin[0]);
  const int x2 = map.velocity_x(vout[1] + 1) - 1;
  std::vector<Triangle> out;
  if (kin[0] < kin[1])
    out.push_back({{x1, (x1 + x2) / 2, x2}, {map.fade_bottom(kin[0]), map.fade_top(kin[1] + 1), map.fade_bottom(kin[0])}});
  if (kout[0] < kout[1])
    out.push_back(
        {{x1, (x1 + x2) / 2, x2}, {map.fade_top(kout[1] + 1), map.fade_bottom(kout[0]), map.fade_top(kout[1] + 1)}});
  const int top = map.fade_top(kout[1]), bottom = map.fade_bottom(kin[0]), middle = (top + bottom) / 2;
  if (vin[0] < vin[1]) {
    const int xa = map.velocity_x(vin[0]), xb = map.velocity_x(vin[1] + 1) - 1;
    out.push_back({{xa, xb, xa}, {top, middle, bottom}});
  }
  if (vout[0] < vout[1]) {
    const int xa = map.velocity_x(vout[0]), xb = map.velocity_x(vout[1] + 1) - 1;
    out.push_back({{xb, xa, xb}, {top, middle, bottom}});
  }
  return out;
}

}  // namespace vrlp::panel
