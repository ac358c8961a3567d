#include "formats/program_samples/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/file_names.h"
#include "model/io/byte_source.h"
#include "model/path_lookup.h"

namespace vrlp::formats {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of folder whose name equals name ignoring ASCII case and that is
// a folder (want_dir) or a regular file; the first in name order when several are.
std::string find_ignoring_case(const std::string& folder, const std::string& name, bool want_dir) {
  std::vector<std::string> hits;
  for (const std::string& n : entries_ignoring_case(folder, name)) {
    const std::string full = folder + n;
    if (want_dir ? is_directory(full) : io::is_regular_file(full)) hits.push_back(n);
  }
  if (hits.empty()) return std::string();
  std::sort(hits.begin(), hits.end());
  return hits.front();
}

// The folder above folder ("/a/b/" gives "/a/"); the root stays the root.
std::string parent_folder(const std::string& folder) {
  if (folder.empty()) return "../";
  size_t end = folder.size() - 1;  // the trailing "/"
  if (end == 0) return folder;
  const size_t cut = folder.rfind('/', end - 1);
  const std::string head = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  const std::string last = folder.substr(head.size(), end - head.size());
  if (last == "..") return folder + "../";
  if (last == ".") return parent_folder(head);
  return head;
}

// True when the file, its links followed, lies inside folder, its links
// followed: a link may lead anywhere within the folder's tree, never out of it.
bool stays_inside(const std::string& file, const std::string& folder) {
  // A file that is no link is where its folder really is.
  std::string real_file;
  struct stat st {};
  const std::string name = bare_name(file);
  if (name != "." && name != ".." && !name.empty() && ::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    const std::string above = real_folder(folder_part(file));
    if (!above.empty()) real_file = (above == "/" ? above : above + "/") + name;
  } else if (char* real = ::realpath(file.c_str(), nullptr)) {
    real_file = real;
    std::free(real);
  }
  std::string top = real_folder(folder);
  if (real_file.empty() || top.empty()) return false;
  if (top.back() != '/') top += '/';
  return real_file.compare(0, top.size(), top) == 0;
}

}  // namespace

std::string to_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string without_drive(const std::string& path) {
  size_t i = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    i = 2;
  while (i < path.size() && is_separator(path[i])) ++i;
  return path.substr(i);
}

std::string folder_part(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !is_separator(path[i - 1])) --i;
  return path.substr(0, i);
}

std::string bare_name(const std::string& path) { return path.substr(folder_part(path).size()); }

std::string with_slash(std::string folder) {
  if (!folder.empty() && !is_separator(folder.back())) folder += '/';
  return folder;
}

std::string find_file_under(const std::string& folder, const std::string& relative, bool rooted) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : relative + "/") {
    if (!is_separator(c)) {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  if (parts.empty() || parts.back() == "..") return std::string();
  const std::string root = with_slash(folder);
  std::string cur = root;
  // The highest folder the written path climbs to: the file it names must lie
  // within that folder's tree also when links are followed.
  std::string top = root;
  const auto within = [&](const std::string& found) { return stays_inside(found, top) ? found : std::string(); };
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i] == "..") {
      if (!(rooted && cur == root)) cur = parent_folder(cur);
      // Compared as real folders: a relative folder ("", "sub/") climbs to
      // "../" or "", which no string prefix tells apart.
      const std::string real_cur = with_slash(real_folder(cur)), real_top = with_slash(real_folder(top));
      if (!real_cur.empty() && real_cur.size() < real_top.size() && real_top.compare(0, real_cur.size(), real_cur) == 0)
        top = cur;
      continue;
    }
    const std::string exact = cur + parts[i];
    if (last) {
      if (io::is_regular_file(exact)) return within(exact);
      const std::string n = find_ignoring_case(cur, parts[i], false);
      return n.empty() ? std::string() : within(cur + n);
    }
    if (is_directory(exact)) {
      cur = exact + "/";
      continue;
    }
    const std::string n = find_ignoring_case(cur, parts[i], true);
    if (n.empty()) return std::string();
    cur += n + "/";
  }
  return std::string();
}

bool lies_within(const std::string& file, const std::string& folder) { return stays_inside(file, folder); }

std::string find_stored_path(const std::string& bank_folder, const std::string& stored) {
  const std::string rest = without_drive(stored);
  return find_file_under(bank_folder, rest, rest.size() != stored.size());
}

}  // namespace vrlp::formats
