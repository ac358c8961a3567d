/*
 * Supplies the main window's starting data, computes window rectangles and holds the pointer to
 * the current main state. The rectangle functions change none of their inputs and return a new
 * rectangle. The preview's bounds are first fitted to the screen area and only then moved clear of
 * the menus.
 */
#include "app/main_window/state.h"

#include "app/form_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

TForm1Data::TForm1Data() {
  std::snprintf(FWusikCategory, sizeof FWusikCategory, "%s", "Converted");
  fill_note_names(FNoteNames, 0);
}

const std::string& TForm1Data::Text(int slot) const {
  static const std::string empty;
  return slot >= 0 && slot < kTextSlots ? FTexts[size_t(slot)] : empty;
}

Bounds default_window_bounds(int screen_width, int screen_height) {
  Bounds b;
  b.width = 900;
  b.height = 500;
  b.left = (screen_width - b.width) / 2;
  b.top = (screen_height - b.height) / 2;
  return b;
}

Bounds clamp_to_area(const Bounds& b, const Bounds& area) {
  // Without a usable area, or with a rectangle of no size, the input comes back unchanged.
  if (area.width <= 0 || area.height <= 0 || (b.width == 0 && b.height == 0)) return b;
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); };
  Bounds out;
  out.width = clamp(b.width, std::min(100, area.width), area.width);
  out.height = clamp(b.height, std::min(100, area.height), area.height);
  // The size is settled first, so the upper limit cannot fall below the lower. In an area 1920
  // wide from 0, a 900 wide window at 1500 moves to 1020.
  out.left = clamp(b.left, area.left, int64_t(area.left) + area.width - out.width);
  out.top = clamp(b.top, area.top, int64_t(area.top) + area.height - out.height);
  return out;
}

Bounds preview_bounds(const Bounds& saved, const Bounds& panel, const Bounds& area, const Bounds& menus) {
  Bounds b = saved.width > 0 && saved.height > 0
                 ? clamp_to_area(saved, area)
                 : clamp_to_area({panel.left, panel.top, std::max(panel.width, 356), std::max(panel.height, 434)}, area);
  // Never over the main window's menus: the preview moves below them, and
  // gets shorter where the screen ends (down to its smallest height).
  const bool over_menus = b.left < menus.left + menus.width && menus.left < b.left + b.width &&
                          b.top < menus.top + menus.height && menus.top < b.top + b.height;
  if (over_menus && menus.width > 0 && menus.height > 0) {
    b.top = menus.top + menus.height;
    if (area.height > 0) b.height = std::max(std::min(b.height, area.top + area.height - b.top), 300);
  }
  return b;
}

TForm1State*& main_state() {
  // Returning the pointer by reference lets callers replace it; until then it points to the
  // fallback, not null.
  static TForm1State fallback;
  static TForm1State* current = &fallback;
  return current;
}
