// Paths read from inside bank files are Windows-style: backslashes, drive
// letters and names whose letter case need not match the disk.
#pragma once
#include <string>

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

}  // namespace vrlp
