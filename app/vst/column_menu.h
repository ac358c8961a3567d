// Menus whose items stand in columns that start where the caller says
// (the programs menu of a plug-in window, the plug-in menus), which a plain
// QMenu cannot do: with a column break the items become buttons in a row of
// columns inside the menu.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace vrlp {
class VSTCONVERTER;
}

namespace vrlp::app {

struct ColumnMenuItem {
  int32_t command = 0;  // 0 for a submenu item
  std::string text;
  bool checked = false;
  bool new_column = false;  // this item starts a new column
  QMenu* submenu = nullptr;  // shown by the item; the caller keeps it alive
};

// Replaces the menu's items; a chosen item's command goes to on_command.
void fill_column_menu(QMenu* menu, const std::vector<ColumnMenuItem>& items,
                      const std::function<void(int32_t)>& on_command);

// Adds the items after the menu's own (which stay in the first column
// when the items make columns).
void append_column_menu(QMenu* menu, const std::vector<ColumnMenuItem>& items,
                        const std::function<void(int32_t)>& on_command);

// The texts of the menu's items, column by column (one column without breaks).
std::vector<std::vector<std::string>> column_menu_texts(QMenu* menu);
// Ticks every item (in submenus too) whose command checked() names, and
// clears the others' ticks.
void check_column_menu(QMenu* menu, const std::function<bool(int32_t)>& checked);
// The commands of the ticked items, submenus included.
std::vector<int32_t> checked_column_commands(QMenu* menu);

// Runs the item with the command as a click would; false when there is none.
bool click_column_menu(QMenu* menu, int32_t command);

// Fills "VST Instruments" from the sampler's last scan: a submenu per
// sub-folder, the loose entries, columns as the scan set them. Submenus made
// by an earlier fill are removed.
void fill_plugin_menu(QMenu* menu, const VSTCONVERTER& sampler, const std::function<void(int32_t)>& on_command);

}  // namespace vrlp::app
