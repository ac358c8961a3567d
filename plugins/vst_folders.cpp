#include "plugins/vst_folders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "plugins/plugin_settings.h"

namespace vrlp {

namespace {

std::string with_separator(std::string folder) {
  if (folder.size() > 1 && folder.back() != '/') folder += '/';
  return folder;
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::string numbered(const char* name, int32_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s_%03i", name, int(n));
  return text;
}

}  // namespace

std::vector<std::string> VstFolderList::registered_folders() {
  std::vector<std::string> candidates;
  const char* env = std::getenv("VST_PATH");
  if (env && *env) {
    std::string list = env;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) candidates.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  } else {
    if (const char* home = std::getenv("HOME"); home && *home) candidates.push_back(std::string(home) + "/.vst");
    candidates.push_back("/usr/local/lib/vst");
    candidates.push_back("/usr/lib/vst");
  }
  std::vector<std::string> folders;
  for (const std::string& c : candidates) {
    std::string folder = with_separator(c);
    if (is_folder(folder) && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  return folders;
}

void VstFolderList::registry_folder() {
  std::vector<std::string> folders = registered_folders();
  if (folders.empty()) return;
  paths.clear();
  for (const std::string& f : folders)
    if (int32_t(paths.size()) < kMaxFolders) paths.push_back({f, 1});
}

void VstFolderList::create(const PluginSettings& store) {
  last_folder.assign(1, '/');
  registry_folder();
  if (!paths.empty()) last_folder = paths[0].path;
  load_folders(store);
}

void VstFolderList::load_folders(const PluginSettings& store) {
  std::optional<int32_t> count = store.query_int("VSTPluginPathCount");
  if (!count) return;
  const int32_t n = std::clamp(*count, 0, kMaxFolders);
  paths.assign(size_t(n), VSTPATH{});
  for (int32_t i = 0; i < n; ++i) {
    paths[size_t(i)].path = store.query_text(numbered("VSTPluginPathData", i + 1), 8192).value_or("");
    std::optional<int32_t> used = store.query_int(numbered("VSTPluginPathUsed", i + 1));
    paths[size_t(i)].used = !used || *used != 0 ? 1 : 0;
  }
}

void VstFolderList::save_folders(PluginSettings& store) const {
  const SettingsBatch batch(store);
  store.write_int("VSTPluginPathCount", int32_t(paths.size()));
  for (size_t i = 0; i < paths.size(); ++i) {
    store.write_line(numbered("VSTPluginPathData", int32_t(i + 1)), paths[i].path);
    store.write_int(numbered("VSTPluginPathUsed", int32_t(i + 1)), paths[i].used ? 1 : 0);
  }
}

bool VstFolderList::add_folder(const std::string& folder) {
  if (int32_t(paths.size()) >= kMaxFolders || folder.empty()) return false;
  last_folder = folder.back() == '/' ? folder : folder + '/';
  paths.push_back({last_folder, 1});
  return true;
}

void VstFolderList::remove_folders(std::vector<int32_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (auto it = indices.rbegin(); it != indices.rend(); ++it)
    if (*it >= 0 && *it < int32_t(paths.size())) paths.erase(paths.begin() + *it);
}

void VstFolderList::set_used(int32_t index, bool used) {
  if (index >= 0 && index < int32_t(paths.size())) paths[size_t(index)].used = used ? 1 : 0;
}

std::vector<std::string> VstFolderList::searched_folders() const {
  std::vector<std::string> out;
  for (const VSTPATH& p : paths)
    if (p.used) out.push_back(p.path);
  return out;
}

std::vector<std::string> VstFolderList::plugin_folders() const {
  std::vector<std::string> out = searched_folders();
  for (const std::string& f : registered_folders()) {
    const bool listed = std::any_of(paths.begin(), paths.end(), [&](const VSTPATH& p) { return with_separator(p.path) == f; });
    if (!listed) out.push_back(f);
  }
  return out;
}

void scan_plugin_folder(const std::string& folder, const std::string& menu_folder, size_t max,
                        std::vector<FoundPlugin>& found, std::vector<std::string>& walked) {
  namespace fs = std::filesystem;
  if (folder.empty()) return;
  const std::string base = folder.back() == '/' ? folder : folder + '/';
  std::error_code ec;
  const std::string real = fs::canonical(base, ec).string();
  if (ec || std::find(walked.begin(), walked.end(), real) != walked.end()) return;
  walked.push_back(real);

  std::vector<std::string> files, folders;
  for (fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      if (name != "." && name != "..") folders.push_back(name);
    } else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && it->is_regular_file(type_ec)) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : files) {
    if (found.size() >= max) break;
    found.push_back({name.substr(0, name.size() - 3), base + name, menu_folder});
  }
  for (const std::string& sub : folders)
    scan_plugin_folder(base + sub + "/", menu_folder.empty() ? sub : menu_folder + "/" + sub, max, found, walked);
}

VstFolderList& vst_folders() {
  static VstFolderList list = [] {
    VstFolderList l;
    l.create(plugin_settings());
    return l;
  }();
  return list;
}

}  // namespace vrlp
