#include "app/browser/dir_entries.h"

#include <algorithm>
#include <filesystem>

namespace vrlp::browser {

std::vector<DirEntry> read_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<DirEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? std::string(".") : folder, ec), end;
  if (folder.empty() || ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    DirEntry e;
    e.name = it->path().filename().string();
    std::error_code ec2;
    e.symlink = it->is_symlink(ec2);
    e.directory = it->is_directory(ec2);
    e.regular = it->is_regular_file(ec2);
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace vrlp::browser
