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
                      int client_width, int panel_min) {
  int32_t w = std::clamp<int32_t>(width_at_press + dx, 20, 2000);
  int32_t others = 0;
  for (int k = 0; k < kSplitters; ++k)
    if (k != i) others += widths[size_t(k)];
  const int32_t room = client_width - 17 - panel_min - others;
  if (w > room) w = std::min(w, std::max(room, width_at_press));
  return w;
}

std::array<int32_t, kSplitters> shown_widths(const std::array<int32_t, kSplitters>& stored, int client_width,
                                             int columns, int panel_min) {
  columns = std::clamp(columns, 0, kSplitters);
  const int64_t room = int64_t(client_width) - 17 - panel_min;
  int64_t sum = 0, fixed = 0, above = 0;
  int flexible = 0;
  for (int i = 0; i < columns; ++i) {
    const int32_t w = stored[size_t(i)];
    sum += w;
    if (w <= kMinColumn) {
      fixed += w;
    } else {
      ++flexible;
      above += w - kMinColumn;
    }
  }
  if (sum <= room) return stored;
  // What the wider columns keep above their floor, shared in proportion.
  const int64_t left = std::max<int64_t>(room - fixed - int64_t(flexible) * kMinColumn, 0);
  std::array<int32_t, kSplitters> shown = stored;
  for (int i = 0; i < columns; ++i) {
    const int32_t w = stored[size_t(i)];
    if (w > kMinColumn) shown[size_t(i)] = kMinColumn + int32_t((w - kMinColumn) * left / above);
  }
  return shown;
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
