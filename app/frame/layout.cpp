#include "app/frame/layout.h"

#include <algorithm>

namespace vrlp::frame {

int splitter_at(int x, const std::array<int32_t, kSplitters>& widths, bool preset_column_shown) {
  int boundary = 0;
  for (int i = 0; i < kSplitters; ++i) {
    boundary += widths[size_t(i)];
    if (i == 2 && !preset_column_shown) break;
    if (x >= boundary - 3 && x <= boundary) return i;
  }
  return -1;
}

int32_t dragged_width(int i, int32_t width_at_press, int dx, const std::array<int32_t, kSplitters>& widths,
                      int client_width) {
  int32_t w = std::clamp<int32_t>(width_at_press + dx, 20, 2000);
  int32_t others = 0;
  for (int k = 0; k < kSplitters; ++k)
    if (k != i) others += widths[size_t(k)];
  if (others + w - 3 > client_width - 20) w = client_width - 17 - others;
  return w;
}

EdgeControls edge_controls(int client_width, int client_height, bool dual_view, int panel_margin,
                           int picture_width, int picture_height, int label_width, int label_height) {
  const int x = client_width - 16;
  const int bottom = dual_view ? client_height - 2 : client_height - panel_margin;
  EdgeControls e;
  e.slider = {x, bottom - 93, kSliderWidth, kSliderHeight};
  e.slider_picture = {e.slider.left + 1, e.slider.top - 12, picture_width, picture_height};
  e.lamp = {x + 3, bottom - 140, kLampSize, kLampSize};
  e.lamp_label = {e.lamp.left - 1, e.lamp.top - 12, label_width, label_height};
  return e;
}

KeyboardPanel keyboard_panel(int panel_width, int32_t scroll, int key_bitmap_height) {
  KeyboardPanel k;
  k.visible_width = std::max(std::min(panel_width - 5, kKeyboardWidth), 0);
  k.scroll = scroll;
  if (k.scroll + k.visible_width >= kKeyboardWidth) k.scroll = std::max(kKeyboardWidth - k.visible_width, 0);
  k.paint_box = {2, 2, k.visible_width, key_bitmap_height + 4};
  k.scroll_page = k.visible_width;
  return k;
}

PlayPanel play_panel(int cw, int ch, const Box& xfade) {
  PlayPanel p;
  const int y = ch - 31;
  p.play = {7, y, 59, 26};
  p.loops = {72, y, 59, 26};
  p.auto_loop = {137, y, 59, 26};
  p.undo = {cw - 130, y, 59, 26};
  p.send = {cw - 66, y, 59, 26};
  p.scale = {cw - 75, ch - 52, 34, 16};
  p.zoom = {cw - 41, ch - 52, 34, 16};
  p.lock = {7, ch - 53, 90, 19};
  p.mono = {p.lock.left + p.lock.width + 3, ch - 53, 90, 19};
  p.xfade_zoom = {xfade.left + xfade.width + 1, 3, 34, 16};
  return p;
}

}  // namespace vrlp::frame
