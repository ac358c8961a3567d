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
                                             int columns, int panel_min, const std::array<int32_t, kSplitters>& wanted) {
  columns = std::clamp(columns, 0, kSplitters);
  const int64_t room = int64_t(client_width) - 17 - panel_min;
  int64_t sum = 0;
  for (int i = 0; i < columns; ++i) sum += stored[size_t(i)];
  if (sum <= room) return stored;
  // What the wider columns keep above their floors, shared in proportion;
  // false when the floors alone take more than the room.
  auto share = [&](const std::array<int32_t, kSplitters>& floor, std::array<int32_t, kSplitters>& shown) {
    int64_t fixed = 0, floors = 0, above = 0;
    for (int i = 0; i < columns; ++i) {
      const int32_t w = stored[size_t(i)], f = floor[size_t(i)];
      if (w <= f) {
        fixed += w;
      } else {
        floors += f;
        above += w - f;
      }
    }
    const int64_t left = room - fixed - floors;
    if (left < 0) return false;
    shown = stored;
    for (int i = 0; i < columns; ++i) {
      const int32_t w = stored[size_t(i)], f = floor[size_t(i)];
      if (w > f) shown[size_t(i)] = f + int32_t((w - f) * left / above);
    }
    return true;
  };
  std::array<int32_t, kSplitters> least, wished, shown;
  for (int i = 0; i < kSplitters; ++i) {
    least[size_t(i)] = kMinColumn;
    wished[size_t(i)] = std::max<int32_t>(kMinColumn, wanted[size_t(i)]);
  }
  if (share(wished, shown)) return shown;
  if (share(least, shown)) return shown;
  // Not even the least floors fit: the wider columns are down to kMinColumn.
  shown = stored;
  for (int i = 0; i < columns; ++i) shown[size_t(i)] = std::min(stored[size_t(i)], int32_t(kMinColumn));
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
