/*
 * Turns stored path text into a path on this disk and answers folder queries through a per-thread
 * cache. The spelling as given is tried first; when that misses, a walk goes down one component at
 * a time and compares lower-cased names with each folder's listing. Listings and realpath results
 * are kept while the thread's scope depth is above zero; at depth zero each query goes to the disk
 * again.
 */
#include "model/path_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "model/file_names.h"

namespace vrlp {

namespace {

// A folder's entries by their names in lower case, each in listing order.
using Listing = std::unordered_map<std::string, std::vector<std::string>>;

// Both maps are keyed by the folder text exactly as passed, so "a" and "a/" are separate entries.
// depth counts the scopes alive on this thread.
struct Listings {
  int depth = 0;
  std::unordered_map<std::string, std::shared_ptr<const Listing>> folders;
  std::unordered_map<std::string, std::string> real_folders;
};
Listings& listings() {
  thread_local Listings l;
  return l;
}

// A folder that cannot be opened gives an empty listing, and inside a scope that emptiness is
// remembered too. Names differing only in case share a key: "Kick.wav" and "KICK.WAV" both stand
// under "kick.wav".
std::shared_ptr<const Listing> list_folder(const std::string& folder) {
  auto listing = std::make_shared<Listing>();
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return listing;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") (*listing)[ascii_lower(n)].push_back(n);
  }
  ::closedir(d);
  return listing;
}

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool has_drive(const std::string& p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The entry of folder whose name equals name ignoring ASCII letter case.
bool find_ignoring_case(const std::string& folder, const std::string& name, std::string& found) {
  const std::vector<std::string> hits = entries_ignoring_case(folder, name);
  if (hits.empty()) return false;
  found = hits.front();
  return true;
}

}  // namespace

FolderListingScope::FolderListingScope() { ++listings().depth; }

FolderListingScope::~FolderListingScope() {
  Listings& l = listings();
  if (--l.depth == 0) {
    l.folders.clear();
    l.real_folders.clear();
  }
}

std::string real_folder(const std::string& folder) {
  const auto resolve = [&] {
    // Given a null buffer, realpath allocates its result, so it is freed here; on failure it is
    // null, which free accepts.
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    std::string out = real ? real : "";
    std::free(real);
    return out;
  };
  Listings& l = listings();
  if (l.depth == 0) return resolve();
  auto it = l.real_folders.find(folder);
  if (it == l.real_folders.end()) it = l.real_folders.emplace(folder, resolve()).first;
  return it->second;
}

std::vector<std::string> entries_ignoring_case(const std::string& folder, const std::string& name) {
  Listings& l = listings();
  std::shared_ptr<const Listing> listing;
  if (l.depth == 0) {
    listing = list_folder(folder);
  } else {
    auto it = l.folders.find(folder);
    if (it == l.folders.end()) it = l.folders.emplace(folder, list_folder(folder)).first;
    listing = it->second;
  }
  const auto it = listing->find(ascii_lower(name));
  return it == listing->end() ? std::vector<std::string>() : it->second;
}

bool is_stored_path_absolute(const std::string& stored) {
  return (!stored.empty() && (stored[0] == '/' || stored[0] == '\\')) || has_drive(stored);
}

std::string resolve_stored_path(const std::string& stored, const std::string& base_folder) {
  std::string p = stored;
  for (char& c : p)
    if (c == '\\') c = '/';
  // With base folder "/banks", "C:\Samples\Kick.wav" becomes "/banks/Samples/Kick.wav", while
  // "\Samples\Kick.wav" has no drive and is looked up from "/".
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
    // An exact name wins over one that differs in case, so a folder is listed only when the exact
    // name is missing.
    if (!exists(next)) {
      std::string found;
      if (part == "." || part == ".." || !find_ignoring_case(folder.empty() ? "." : folder, part, found))
        return written;
      next = folder + found;
    }
    folder = next + "/";
  }
  // The loop leaves a slash after the last component too, and it is cut off here.
  return folder.empty() ? written : folder.substr(0, folder.size() - 1);
}

}  // namespace vrlp
