// The sampler's plug-in menu: the plug-in libraries of the searched folders.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "plugins/plugin_kinds.h"
#include "plugins/vst_converter.h"
#include "plugins/vst_folders.h"

namespace vrlp {

namespace fs = std::filesystem;

namespace {

// Number of entries after which a submenu and the top level start a new column.
constexpr int32_t kGroupColumn = 32, kTopColumn = 48;


}  // namespace

// Appends to plugins, asking for no more entries than there is room for. The loop has no bound of
// its own, so it depends on that limit being kept. scanned_folders_ is carried from one call to
// the next within a scan.
void VSTCONVERTER::scan_folder(const std::string& folder, const std::string& menu_folder) {
  std::vector<FoundPlugin> found;
  scan_plugin_folder(folder, menu_folder, size_t(std::max(kMaxPlugins - plugin_count, 0)), found, scanned_folders_);
  for (FoundPlugin& f : found) {
    FXDATA& e = plugins[size_t(plugin_count++)];
    e.name = std::move(f.name);
    e.dll_path = std::move(f.path);
    e.folder = std::move(f.folder);
    e.command = 0;
  }
}

// Rebuilds the whole table and both menu levels. Pointers from plugin_for_command() point into
// this table, so they must not be kept across a scan.
void VSTCONVERTER::scan_plugin_folders(const VstFolderList& folders) {
  for (FXDATA& e : plugins) e = FXDATA{};
  plugin_count = 0;
  menu_groups.clear();
  plugin_menu.clear();
  scanned_folders_.clear();
  for (const std::string& folder : folders.plugin_folders()) scan_folder(folder, "");
  scanned_folders_.clear();
  // The menu offers instruments: the libraries that say they are effects
  // stay out (the rack offers them).
  std::vector<std::string> paths;
  for (int32_t i = 0; i < plugin_count; ++i) paths.push_back(plugins[size_t(i)].dll_path);
  const std::vector<PluginKind> kinds = plugin_kinds(paths);
  // Closes the gaps in place and keeps the order. For instrument, effect, instrument, entry 2
  // moves to slot 1 and kept ends at 2; slot 2 is then cleared.
  int32_t kept = 0;
  for (int32_t i = 0; i < plugin_count; ++i) {
    if (kinds[size_t(i)] == PluginKind::Effect) continue;
    if (kept != i) plugins[size_t(kept)] = std::move(plugins[size_t(i)]);
    ++kept;
  }
  for (int32_t i = kept; i < plugin_count; ++i) plugins[size_t(i)] = FXDATA{};
  plugin_count = kept;

  for (int32_t i = 0; i < plugin_count; ++i) {
    const std::string& f = plugins[size_t(i)].folder;
    if (f.empty()) continue;
    // Groups appear in the order their folders are first met, up to kMenuEntries. Plug-ins of a
    // folder beyond that get no menu line and keep command 0.
    auto same = [&](const MENU_GROUP& g) { return g.folder == f; };
    if (std::none_of(menu_groups.begin(), menu_groups.end(), same) && int32_t(menu_groups.size()) < kMenuEntries)
      menu_groups.push_back(MENU_GROUP{0, f, {}});
  }
  int32_t command = kPluginCommand, top = 0;
  auto top_item = [&](MENU_ITEM item) {
    // Entries 0 to 47 fill the first column and entry 48 opens the second; the test for zero keeps
    // the first entry from opening one.
    item.new_column = top > 0 && top % kTopColumn == 0;
    ++top;
    plugin_menu.push_back(std::move(item));
  };
  for (size_t g = 0; g < menu_groups.size(); ++g) {
    MENU_ITEM group;
    group.text = menu_groups[g].folder;
    group.submenu = int32_t(g);
    top_item(group);
    for (int32_t i = 0; i < plugin_count; ++i) {
      FXDATA& e = plugins[size_t(i)];
      if (e.folder != menu_groups[g].folder) continue;
      MENU_ITEM item;
      // The number is stored in the item and in the plug-in, which is how a menu choice finds its
      // way back. Numbering runs on through the groups and then the plug-ins without a folder.
      item.id = e.command = command++;
      item.text = e.name;
      item.new_column = !menu_groups[g].items.empty() && menu_groups[g].items.size() % kGroupColumn == 0;
      menu_groups[g].items.push_back(std::move(item));
    }
  }
  for (int32_t i = 0; i < plugin_count; ++i) {
    FXDATA& e = plugins[size_t(i)];
    if (!e.folder.empty()) continue;
    MENU_ITEM item;
    item.id = e.command = command++;
    item.text = e.name;
    top_item(item);
  }
}

// The lower bound stops a small number such as 0 from matching an entry that was given no command.
// Returns null when nothing matches.
const VSTCONVERTER::FXDATA* VSTCONVERTER::plugin_for_command(int32_t command) const {
  for (int32_t i = 0; i < plugin_count; ++i)
    if (plugins[size_t(i)].command == command && command >= kPluginCommand) return &plugins[size_t(i)];
  return nullptr;
}

}  // namespace vrlp
