// Captions and ticks that menus take each time they open, and the items of
// the folder tree's search popup, worked out without a window.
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

// The configuration menu. keep_references: the keep-references option.
std::vector<ItemState> config_menu(int32_t language, int32_t sample_bits, bool dither, bool keep_references);
// The caption of the sample-folders dialog and of its Label1.
std::string sample_folders_caption(int32_t language);
std::string sample_folders_label(int32_t language);

// The Tools menu's test items, shown only in debug mode.
extern const char* const kDebugToolItems[4];

// The sample popup menu.
std::vector<ItemState> sample_menu(int32_t language, bool keep_zoom, bool auto_play, int32_t xfade_equal_power);

// The search popup of the folder tree: which search items show, with the UI
// text slot of their caption (0: the caption is given as text).
struct SearchItem {
  int index;  // 0..6 Menu_Search1..7, 7 Menu_SearchALL
  int slot;
  std::string caption;
};
struct SearchPopup {
  bool open = false;
  bool clear_search_kinds = false;
  std::vector<SearchItem> items;
};
// source: the source-format code; all_formats: the browser lists every format.
SearchPopup search_popup(int32_t source, bool all_formats, int32_t language);

}  // namespace vrlp::frame
