// The English and Polish UI texts: the slot table, the captions the language
// switch gives to menu items, and the browser's header labels.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "app/main_window/state.h"

namespace vrlp {

// Clears every slot, then fills the slots of "english" or "polski" (exact
// names); any other name leaves the table empty.
void SetLanguageTexts(std::array<std::string, kTextSlots>& slots, const char* language);

struct MenuCaption {
  const char* item;
  const char* english;
  const char* polish;
};
constexpr int kMenuCaptionCount = 56;
extern const MenuCaption kMenuCaptions[kMenuCaptionCount];

std::string window_menu_caption(int32_t language);
std::string dual_menu_caption(int32_t language, bool dual_view);
// The first three roots of the folder tree.
std::string root_node_name(int32_t language, int root);

// The browser's header captions for a source; "kept" leaves a control as it is.
struct BrowserLabels {
  std::string label7;
  bool label3_kept = false;
  std::string label3;
  int offset = 4;
  bool static3_kept = false, static4_kept = false;
  std::string static3, static4;
};
BrowserLabels browser_labels(const TForm1Data& state, int32_t source_format, bool all_formats);
// Left position of Label3 centred in Panel2 of width panel_width.
inline int label3_left(int panel_width, int label_width, int offset) { return (panel_width + 3 - label_width) / 2 + offset; }

}  // namespace vrlp
