// Paths read from inside bank files are Windows-style: backslashes, drive
// letters and names whose letter case need not match the disk.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vrlp {

// True when a stored path is absolute: it starts with a slash or a
// backslash, or with a drive letter and a colon.
bool is_stored_path_absolute(const std::string& stored);

// The file a stored path names: backslashes become slashes; a drive letter
// is dropped and the rest taken relative to base_folder; a path that does
// not exist as written is looked up again component by component, ignoring
// letter case. When nothing matches, the path as written (with slashes) is
// returned, so that opening it fails in the ordinary way.
std::string resolve_stored_path(const std::string& stored, const std::string& base_folder);

// While one lives, a folder that lookups ignoring letter case search is
// listed once: a program naming thousands of samples in one folder reads the
// folder once, not once per sample. Scopes nest (per thread); the listings
// are forgotten when the outermost one ends. Every bank's open holds one, so
// files made after it are seen by the next open.
class FolderListingScope {
 public:
  FolderListingScope();
  ~FolderListingScope();
  FolderListingScope(const FolderListingScope&) = delete;
  FolderListingScope& operator=(const FolderListingScope&) = delete;
};

// The folder ("" is the current folder) with every link on its way
// followed, as realpath gives it; "" when it does not exist. Worked out once
// per folder while a FolderListingScope lives.
std::string real_folder(const std::string& folder);

// The entries of folder ("" is the current folder) whose names equal name
// ignoring ASCII letter case, in the order the folder lists them; "." and
// ".." are never among them. Listed afresh outside a FolderListingScope.
std::vector<std::string> entries_ignoring_case(const std::string& folder, const std::string& name);

}  // namespace vrlp
