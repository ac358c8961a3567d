// The folders searched for VST plug-ins: the list the "VST Folders" dialog
// shows and edits (each folder with a tick that says whether it is
// searched), its start from the folders the system names, and its values in
// the settings store. Folder texts end with '/'.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp {

class PluginSettings;

class VstFolderList {
 public:
  struct VSTPATH {
    std::string path;
    uint8_t used = 1;  // 1: searched
  };
  static constexpr int32_t kMaxFolders = 256;

  std::vector<VSTPATH> paths;  // at most kMaxFolders
  std::string last_folder = "/";  // where the folder browser opens

  // The folders the system names for VST plug-ins, each ending in '/': the
  // colon-separated entries of VST_PATH when it is set and not empty, else
  // ~/.vst, /usr/local/lib/vst and /usr/lib/vst. Only folders that exist.
  static std::vector<std::string> registered_folders();

  // The list becomes the registered folders, ticked; unchanged when there is none.
  void registry_folder();
  // What the dialog does when it is made: the registered folders, the first
  // of them as last_folder, then the stored list over them.
  void create(const PluginSettings& store);
  // The stored list replaces this one; nothing when "VSTPluginPathCount" is missing.
  void load_folders(const PluginSettings& store);
  void save_folders(PluginSettings& store) const;

  // Adds a ticked folder ('/' added when missing) and makes it last_folder;
  // false when the list is full.
  bool add_folder(const std::string& folder);
  // Removes the entries at these indices (any order); the others keep their
  // paths and ticks.
  void remove_folders(std::vector<int32_t> indices);
  void set_used(int32_t index, bool used);
  // The ticked folders, in list order.
  std::vector<std::string> searched_folders() const;
  // Where the plug-in menus look: the ticked folders, then the registered
  // folders the list does not hold (a listed one follows its tick).
  std::vector<std::string> plugin_folders() const;
};

// A plug-in library found by a folder scan: the file name without ".so",
// the full path and the menu folder it stands under.
struct FoundPlugin {
  std::string name, path, folder;
};

// Adds the "*.so" files of folder (in name order) to found while it holds
// fewer than max, then scans each sub-folder (in name order) with the menu
// folder "Sub", or "Menu/Sub" below a menu folder. walked keeps the real
// paths already scanned, so a folder reached twice (through a link back up
// the tree) is scanned once.
void scan_plugin_folder(const std::string& folder, const std::string& menu_folder, size_t max,
                        std::vector<FoundPlugin>& found, std::vector<std::string>& walked);

// The program's folder list (the dialog's), made on first use from the
// registered folders and the program's settings store.
VstFolderList& vst_folders();

}  // namespace vrlp
