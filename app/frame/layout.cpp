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
