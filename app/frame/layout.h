// Where the main window's movable borders and fixed small controls go: the
// three column splitters, the play panel's buttons and the smallest window.
// Plain arithmetic on sizes; the windows place controls by it.
#pragma once
#include <array>
#include <cstdint>

namespace vrlp::frame {

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
};

// --- splitters

constexpr int kSplitters = 3;
// The splitter whose grab zone (the 4 pixels up to its boundary) holds x, or
// -1. The third splitter only counts while the preset tree is shown.
int splitter_at(int x, const std::array<int32_t, kSplitters>& widths, bool preset_column_shown);
// The new width of column i while it is dragged: the width at the press
// moved by the pointer, kept within 20..2000, and kept so that the three
// columns leave room for the sample panel's edge.
int32_t dragged_width(int i, int32_t width_at_press, int dx, const std::array<int32_t, kSplitters>& widths,
                      int client_width);

// --- the play panel (the main window's and the preview window's alike)

struct PlayPanel {
  Box play, send, loops, auto_loop, undo, scale, zoom, lock, mono, xfade_zoom;
};
PlayPanel play_panel(int client_width, int client_height, const Box& xfade_box);

// The smallest main window: 200 pixels in the dual view, 300 otherwise.
inline int min_window_size(bool dual_view) { return dual_view ? 200 : 300; }

}  // namespace vrlp::frame
