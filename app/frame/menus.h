// Captions and ticks that menus take each time they open, worked out
// without a window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::frame {

struct ItemState {
  std::string item;     // the menu item's form name
  std::string caption;  // empty: the caption stays
  bool set_check = false;
  bool checked = false;
};

// The Tools menu's test items, shown only in debug mode.
extern const char* const kDebugToolItems[4];

// The sample popup menu.
std::vector<ItemState> sample_menu(int32_t language, bool keep_zoom, bool auto_play, int32_t xfade_equal_power);

}  // namespace vrlp::frame
