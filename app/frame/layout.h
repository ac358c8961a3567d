// Where the main window's movable borders and fixed small controls go:
// the three column splitters, the volume slider and MIDI lamp at the right
// edge, the keyboard panel's parts, the play panel's buttons and the
// smallest window. Plain arithmetic on sizes; the windows place controls by it.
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

// --- fixed controls at the right edge

struct EdgeControls {
  Box slider, slider_picture, lamp, lamp_label;
};
constexpr int kSliderWidth = 16, kSliderHeight = 90;
constexpr int kLampSize = 10;
// client_height is the main window's client height less the status bar.
EdgeControls edge_controls(int client_width, int client_height, bool dual_view, int panel_margin,
                           int picture_width, int picture_height, int label_width, int label_height);

// --- the on-screen keyboard panel

constexpr int kKeyboardWidth = 901;
struct KeyboardPanel {
  int visible_width = 0;
  int32_t scroll = 0;  // the keyboard picture's x at the left edge
  Box paint_box;
  int scroll_page = 0;
};
KeyboardPanel keyboard_panel(int panel_width, int32_t scroll, int key_bitmap_height);

// --- the play panel (the main window's and the preview window's alike)

struct PlayPanel {
  Box play, send, loops, auto_loop, undo, scale, zoom, lock, mono, xfade_zoom;
};
PlayPanel play_panel(int client_width, int client_height, const Box& xfade_box);

// The Convert button centred in the bank list's header.
inline int centred_left(int client_width, int button_width) { return (client_width - button_width) / 2; }

// The smallest main window: 200 pixels in the dual view, 300 otherwise.
inline int min_window_size(bool dual_view) { return dual_view ? 200 : 300; }

}  // namespace vrlp::frame
