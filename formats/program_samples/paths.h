// Sample paths as HALION and Kontakt programs store them (Windows form,
// "E:\Samples\Piano C3.wav" or "..\Samples\x.wav"), made into paths of this
// file system: backslashes become slashes, a drive letter is dropped and the
// rest is looked up under a folder, first exactly and then ignoring letter
// case component by component. Only regular files are ever returned, so a
// path from a bank can never make the program open a FIFO or a device.
#pragma once
#include <string>

namespace vrlp::formats {

// "\" turned into "/".
std::string to_slashes(std::string path);
// The path without a leading drive ("E:") and without leading separators.
std::string without_drive(const std::string& path);
// The folder part of a path, up to and including its last "/" or "\" ("" when none).
std::string folder_part(const std::string& path);
// The text after the last "/" or "\".
std::string bare_name(const std::string& path);
// The folder with a "/" appended when it does not end in one (empty stays empty).
std::string with_slash(std::string folder);

// Looks up a relative path (either separator; "." and ".." components are
// followed) under folder, exactly where possible and otherwise ignoring ASCII
// letter case, component by component. Returns the path of an existing
// regular file, or "" when there is none. With rooted, folder stands for a
// drive's root: ".." never leads above it.
std::string find_file_under(const std::string& folder, const std::string& relative, bool rooted = false);

// True when file, its links followed, lies within folder's tree ("" is the
// current folder).
bool lies_within(const std::string& file, const std::string& folder);

// A stored path (Windows form, possibly with a drive letter) looked up under
// the bank's folder; an absolute one ("E:\..." or "\...") is looked up as if
// the bank's folder were its drive, so it never leads out of that folder.
std::string find_stored_path(const std::string& bank_folder, const std::string& stored);

}  // namespace vrlp::formats
