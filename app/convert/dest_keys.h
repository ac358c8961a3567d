// The destination keys: what each one writes, how its save dialog looks,
// and the state of the destination menu and the sample-export options.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"
#include "app/form_state.h"

namespace vrlp::convert {

class IWriterRegistry;

// The destination keys are the format table's (formats/format.h).
using DestKey = formats::DestKey;

// Every key in menu order.
std::vector<const DestKey*> dest_keys();
// The row of a key (exact, case-sensitive), or nullptr.
const DestKey* find_dest_key(const std::string& key);
const DestKey* find_dest_item(const std::string& menu_item);

// Menu items whose caption the destination menu sets each time it opens
// (language captions and the two repeated configuration items).
std::vector<std::string> dest_menu_caption_items();

bool is_sample_key(const std::string& key);  // the keys that write sample files
bool has_data_folder(const std::string& key);  // keys whose output may go into the program's data folders
// Keys whose single-file decision depends on the preset count (driver and double click).
bool is_per_preset_named_key(const std::string& key);
// Extension of the sample keys, else "".
std::string sample_key_extension(const std::string& key);
// True when ext (with the dot) is the extension of a sample key.
bool is_sample_extension(const std::string& ext);

// A menu item's state as the window shows it.
struct MenuItemState {
  std::string parent;  // "Menu_DestFormat" for top-level items of the destination menu
  bool checked = false;
  bool is_default = false;
  bool visible = true;
  bool enabled = true;
  std::string caption;
};

// The destination menu with the formats' extra items, and the "Sample
// Export" options, by the items' names. The window copies the states into
// its real menu items after every call.
class DestMenus {
 public:
  DestMenus();
  std::map<std::string, MenuItemState> items;
  MenuItemState& item(const std::string& name) { return items[name]; }
  const MenuItemState* find(const std::string& name) const;

  // Menu_DestClick: ticks the item and its group and sets FDestFormat.
  void dest_click(TForm1State& form, const std::string& menu_item);
  // Start-up: restores the stored key, or the start-up default key when none
  // matches. With writers given, a key that has no writer in this program
  // falls back to the start-up fallback key; the text returned then says so
  // (empty otherwise).
  std::string restore_key(TForm1State& form, const std::string& stored_key, const IWriterRegistry* writers = nullptr);
  // Menu_DestFormatClick: the keys only one source can give shown for it
  // alone, language captions, the repeated configuration items, the extras'
  // ticks; a key whose writer is not registered is disabled (a group with no
  // enabled key as well).
  void dest_menu_open(const TForm1State& form, const SF2& model, const IWriterRegistry* writers);

  // Sample word size and dither (Menu_Opcje_16bitClick, ..._24bitClick, ..._DitherClick);
  // the item "As the source" ticks the word size neither of the two gives.
  void source_bits(TForm1State& form);
  void toggle_16bit(TForm1State& form);
  void toggle_24bit(TForm1State& form);
  void toggle_dither(TForm1State& form);
  // Ticks of the four items from FSampleBits and FDither (when the configuration menu opens).
  void refresh_export_ticks(const TForm1State& form);
  // The extra items whose clicks change the settings (see DestMenuExtra).
  std::vector<std::string> clickable_extras() const;
  // A click on such an item: the setting changes, the extras' ticks follow.
  void extra_click(SETTINGS& settings, const std::string& item);
  // Ticks of the extras from the settings.
  void refresh_extra_ticks(const SETTINGS& settings);

 private:
  void set_default(const std::string& name);
};

// Convert commands of the sample popups: set FExportCaller and run the
// sample list's double-click action; "all" first selects every listed sample.
void sample_convert_click(TForm1State& form, const std::function<void()>& double_click_action);
void sample_convert_all_click(TForm1State& form, const std::function<void()>& select_all_samples,
                              const std::function<void()>& double_click_action);
void sample_convert_selected_click(TForm1State& form, const std::function<void()>& double_click_action);
// PopupMenu3Popup: the convert items of the search popup show only for loose audio files.
bool search_convert_items_visible(const SF2& model);

}  // namespace vrlp::convert
