#include "model/path_lookup.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace vrlp {

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool has_drive(const std::string& p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The entry of folder whose name equals name ignoring ASCII letter case.
bool find_ignoring_case(const std::string& folder, const std::string& name, std::string& found) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

}  // namespace

bool is_stored_path_absolute(const std::string& stored) {
  return (!stored.empty() && (stored[0] == '/' || stored[0] == '\\')) || has_drive(stored);
}

std::string resolve_stored_path(const std::string& stored, const std::string& base_folder) {
  std::string p = stored;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (has_drive(p)) {
    p = p.substr(2);
    while (!p.empty() && p[0] == '/') p.erase(0, 1);
  }
  std::string base = base_folder;
  if (!base.empty() && base.back() != '/') base += '/';
  const bool absolute = !p.empty() && p[0] == '/';
  const std::string written = absolute ? p : base + p;
  if (exists(written)) return written;

  // Component by component from the root or the base folder.
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= p.size()) {
    const size_t slash = p.find('/', at);
    const std::string part = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  std::string folder = absolute ? std::string("/") : base;
  for (const std::string& part : parts) {
    std::string next = folder + part;
    if (!exists(next)) {
      std::string found;
      if (part == "." || part == ".." || !find_ignoring_case(folder.empty() ? "." : folder, part, found))
        return written;
      next = folder + found;
    }
    folder = next + "/";
  }
  return folder.empty() ? written : folder.substr(0, folder.size() - 1);
}

}  // namespace vrlp
