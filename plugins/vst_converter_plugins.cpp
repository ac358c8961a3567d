// The sampler's plug-in menu: the plug-in libraries of the searched folders.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "plugins/vst_converter.h"
#include "plugins/vst_folders.h"

namespace vrlp {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kGroupColumn = 32, kTopColumn = 48;

bool plugin_file_name(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

}  // namespace

void VSTCONVERTER::scan_folder(const std::string& folder, const std::string& menu_folder) {
  if (folder.empty()) return;
  const std::string base = folder.back() == '/' ? folder : folder + '/';
  std::error_code ec;
  // A folder reached twice (through a link back up the tree) is walked once.
  const std::string real = fs::canonical(base, ec).string();
  if (ec || std::find(scanned_folders_.begin(), scanned_folders_.end(), real) != scanned_folders_.end()) return;
  scanned_folders_.push_back(real);

  std::vector<std::string> files, folders;
  for (fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      if (name != "." && name != "..") folders.push_back(name);
    } else if (plugin_file_name(name) && it->is_regular_file(type_ec)) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : files) {
    if (plugin_count >= kMaxPlugins) break;
    FXDATA& e = plugins[size_t(plugin_count++)];
    e.name = name.substr(0, name.size() - 3);
    e.dll_path = base + name;
    e.folder = menu_folder;
    e.command = 0;
  }
  for (const std::string& sub : folders)
    scan_folder(base + sub + "/", menu_folder.empty() ? sub : menu_folder + "/" + sub);
}

void VSTCONVERTER::scan_plugin_folders(const VstFolderList& folders) {
  for (FXDATA& e : plugins) e = FXDATA{};
  plugin_count = 0;
  menu_groups.clear();
  plugin_menu.clear();
  scanned_folders_.clear();
  if (VstFolderList::registered_folders().empty()) return;
  for (const std::string& folder : folders.searched_folders()) scan_folder(folder, "");
  scanned_folders_.clear();

  for (int32_t i = 0; i < plugin_count; ++i) {
    const std::string& f = plugins[size_t(i)].folder;
    if (f.empty()) continue;
    auto same = [&](const MENU_GROUP& g) { return g.folder == f; };
    if (std::none_of(menu_groups.begin(), menu_groups.end(), same) && int32_t(menu_groups.size()) < kMenuEntries)
      menu_groups.push_back(MENU_GROUP{0, f, {}});
  }
  int32_t command = kPluginCommand, top = 0;
  auto top_item = [&](MENU_ITEM item) {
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

const VSTCONVERTER::FXDATA* VSTCONVERTER::plugin_for_command(int32_t command) const {
  for (int32_t i = 0; i < plugin_count; ++i)
    if (plugins[size_t(i)].command == command && command >= kPluginCommand) return &plugins[size_t(i)];
  return nullptr;
}

}  // namespace vrlp
