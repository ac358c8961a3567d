// Folder enumeration for the browser: the entries of one folder, sorted by
// name, so that listings and the file search come out in a stable order.
#pragma once
#include <string>
#include <vector>

namespace vrlp::browser {

struct DirEntry {
  std::string name;
  bool directory = false;   // a folder (symbolic links to folders included)
  bool symlink = false;     // the entry itself is a symbolic link
  bool regular = false;     // a regular file (or a link to one)
  bool hidden() const { return !name.empty() && name[0] == '.'; }
};

// The entries of folder without "." and ".."; empty when it cannot be read.
std::vector<DirEntry> read_folder(const std::string& folder);

}  // namespace vrlp::browser
