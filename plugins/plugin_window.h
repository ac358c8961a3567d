// What a plug-in window does, apart from drawing: the parameter view of a
// plug-in without an editor (rows per page, scrolling, the rows to paint,
// dragging a value bar) and the programs menu with its commands. The
// sampler's window and the rack's windows share it; each works on the host
// of the plug-in it shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/vst_host.h"

namespace vrlp::vst {

constexpr int32_t kParameterRowHeight = 25;
// The value bar starts here; the name and value cells are left of it.
constexpr int32_t kParameterBarLeft = 200;
// Program n of the programs menu has command 2000 + n; a new menu column
// starts after every 32 items.
constexpr int32_t kProgramCommand = 2000;
constexpr int32_t kProgramMenuColumn = 32;

// Rows per page for a client area client_height pixels high; the first row
// moves back so that a page stays filled.
void size_parameter_view(ParameterView& view, int32_t client_height);

enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, Track };
// Moves the first row; it stays between 0 and count - rows per page.
void scroll_parameter_view(ParameterView& view, ScrollCode code, int32_t thumb = 0);
// The scroll bar's range for the view: 0 .. max with this page and position.
struct ScrollRange {
  int32_t max = 0, page = 0, pos = 0;
};
ScrollRange parameter_scroll_range(const ParameterView& view);

// One painted row: parameter index, or -1 for the grey row past the last one.
struct ParameterRow {
  int32_t top = 0;
  int32_t parameter = -1;
  int32_t bar_length = 0;  // filled part of the value bar in pixels
};
// The rows of a client area width × height, as many as fit plus one. Every
// record loses its visible flag; the records shown get their bar rectangle
// and the flag.
std::vector<ParameterRow> layout_parameter_rows(ParameterView& view, int32_t width, int32_t height);

// Dragging a value bar. A press starts a drag on the first visible bar that
// holds the point and sets the value; moves with another x than the press's
// set it again. Each returns true when the view is to be repainted.
bool press_parameter(VstHost& host, int32_t x, int32_t y);
bool drag_parameter(VstHost& host, int32_t x);
void release_parameter(VstHost& host);
// Sets parameter index from x on its bar and reads its texts and value back.
void set_parameter_from_x(VstHost& host, int32_t index, int32_t x);

// The items of the programs menu: one per program, the current one checked,
// a new column at items 32, 64, ...
struct ProgramMenuItem {
  int32_t command = 0;
  std::string text;
  bool checked = false;
  bool new_column = false;
};
std::vector<ProgramMenuItem> program_menu_items(const PluginInstance& plugin);

// A menu command of the window (host.window_commands() and 2000 + n). The
// window, when it is still open, refreshes its menu and repaints after it.
// Returns false for a command that is not the window's.
bool plugin_window_command(VstHost& host, int32_t command);

// Loads an .fxp program (bank false) or an .fxb bank into the host's plug-in,
// with the message boxes under the host's caption; after a good load the
// program list and the parameters are read back from the plug-in.
void load_program_file(VstHost& host, bool bank);

// The vendor-specific call an editor gets for one mouse-wheel step
// (+1.0 away from the user, -1.0 towards), and the key calls.
void send_wheel(VstHost& host, int32_t delta);
void send_key(VstHost& host, bool down, int32_t virtual_key, KeyModifiers modifiers);

}  // namespace vrlp::vst
