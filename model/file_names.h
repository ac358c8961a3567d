// Small helpers on file names shared by the browser, the probes and the identification.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vrlp {

// The extension from the last "." of the name part, with the dot, lower-cased
// (ASCII only); empty when the name has no ".".
std::string lower_extension(const std::string& path);
// The name part of a path: the text after the last "/".
std::string file_name_part(const std::string& path);
// The name part without its extension.
std::string name_without_extension(const std::string& path);
// A name read from a bank as UTF-8: valid UTF-8 stays as it is, any other
// text is read as Windows-1252 (bytes the code page leaves unassigned become "#").
std::string name_to_utf8(const std::string& name);
// A name as a fixed-width field of a file holds it: at most max_bytes bytes.
// UTF-8 text is cut between characters, never inside one; any other text
// (a code page's bytes, a character each) is cut at max_bytes.
std::string fit_name(const std::string& name, size_t max_bytes);
// A bank's name as one component of a path: as UTF-8, with control
// characters and "\"\\?*|/<>:" made "#"; a name of blanks or nothing is
// "Untitled", and "." and ".." never name a folder.
std::string safe_file_name(const std::string& name);
// ASCII lower case.
std::string ascii_lower(std::string s);

// True when a directory entry has this exact name: a file, a folder, or a
// symbolic link, dangling or not.
bool name_taken(const std::string& path);

// The first of stem + "(1)" + ext, stem + "(2)" + ext, ... that names no
// directory entry (name_taken); the numbers go on past 999, so an existing
// file is never the answer.
std::string free_numbered_path(const std::string& stem, const std::string& ext);

// Free names for many files in one run, in time linear in the files of a
// folder: each folder is listed once, and each stem remembers the number it
// got to. The answers are those of a search from the plain name on: name +
// ext when free, else name + "(1)" + ext, "(2)", ... Names created in the run
// are told with taken(); a folder that changes from outside meanwhile is
// caught by the exclusive creation of the file.
class FreeNames {
 public:
  // folder ends in "/" (or is empty for the current folder).
  std::string first_free(const std::string& folder, const std::string& name, const std::string& ext);
  void taken(const std::string& path);
  void clear() { folders_.clear(); }

 private:
  struct Folder {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, uint32_t> next;  // per name + ext: numbers below it are taken
  };
  Folder& folder(const std::string& path);
  std::unordered_map<std::string, Folder> folders_;
};

}  // namespace vrlp
