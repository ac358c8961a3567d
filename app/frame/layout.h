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
// columns leave room for the sample panel's edge and panel_min pixels of the
// panel itself. A column that already leaves less (the window is narrower
// than its columns' floors) does not grow, but is not pushed back either.
int32_t dragged_width(int i, int32_t width_at_press, int dx, const std::array<int32_t, kSplitters>& widths,
                      int client_width, int panel_min = 0);

// The narrowest sample panel whose play buttons and read-outs stay clear of
// each other, and the narrowest a list column is made to give way to it.
constexpr int kMinSamplePanel = 400;
constexpr int kMinColumn = 80;

// The widths the columns are shown at. They are the stored widths while the
// window has room for them, the panel's edge and panel_min pixels of sample
// panel. In a narrower window the columns give way first: each one wider
// than its floor shrinks toward it in proportion to what it has above it,
// and only when all are down to it does the panel get narrower. A column's
// floor is what it wants (wanted, its header's width; never more than its
// stored width) while the room holds every column's wish, else kMinColumn.
// Only the first `columns` columns count (two while loose audio files are
// listed); the stored widths are kept for a wider window.
std::array<int32_t, kSplitters> shown_widths(const std::array<int32_t, kSplitters>& stored, int client_width,
                                             int columns, int panel_min,
                                             const std::array<int32_t, kSplitters>& wanted = {});

// --- the play panel (the main window's and the preview window's alike)

struct PlayPanel {
  Box play, send, loops, auto_loop, undo, scale, zoom, lock, mono, xfade_zoom;
};
PlayPanel play_panel(int client_width, int client_height, const Box& xfade_box);

// The smallest main window: 200 pixels in the dual view, 300 otherwise.
inline int min_window_size(bool dual_view) { return dual_view ? 200 : 300; }

}  // namespace vrlp::frame
