#include "model/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vrlp {

namespace {

std::mutex g_mutex;
std::string g_folder;  // with trailing '/'
pid_t g_owner = 0;     // the process that made g_folder
int g_marker = -1;     // the marker file inside, locked while this process holds the folder

constexpr char kPrefix[] = "vrlp-";
constexpr char kMarker[] = ".vrlp-instance";
constexpr char kMarkerNew[] = ".vrlp-instance.new";

// Still our own private folder: a real folder (not a link), ours, closed to others.
bool still_private(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string base_folder() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') {
    struct stat st;
    if (::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) return t;
  }
  return "/tmp";
}

// A name mkdtemp makes from "vrlp-XXXXXX".
bool is_folder_name(const char* name) {
  const size_t n = std::strlen(kPrefix);
  if (std::strncmp(name, kPrefix, n) != 0 || std::strlen(name) != n + 6) return false;
  for (size_t i = n; i < n + 6; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void forget_folder() {
  if (g_marker >= 0) ::close(g_marker);
  g_marker = -1;
  g_folder.clear();
  g_owner = 0;
}

// Puts the locked marker into a new folder. It is locked under another name
// and then renamed, so a start that looks at the folder meanwhile never
// finds the marker unlocked.
int hold_folder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  int fd = ::openat(dir, kMarkerNew, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::renameat(dir, kMarkerNew, dir, kMarker) != 0)) {
    ::unlinkat(dir, kMarkerNew, 0);
    ::close(fd);
    fd = -1;
  }
  ::close(dir);
  return fd;
}

// Removes everything inside the folder open as dir, without following links.
void remove_contents(int dir, int depth) {
  if (depth > 64) return;
  const int copy = ::dup(dir);
  if (copy < 0) return;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        remove_contents(sub, depth + 1);
        ::close(sub);
      }
      ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dir, name.c_str(), 0);
    }
  }
}

}  // namespace

std::string private_temp_folder(std::string* error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_folder.empty() && g_owner == ::getpid() && still_private(g_folder)) return g_folder;
  // Vanished, or made by the process this one was forked from (which
  // still holds it): a folder of its own.
  forget_folder();
  std::string tmpl = base_folder();
  while (tmpl.size() > 1 && tmpl.back() == '/') tmpl.pop_back();
  tmpl += "/";
  tmpl += kPrefix;
  tmpl += "XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    if (error) *error = std::string("Can't create a temporary folder: ") + std::strerror(errno);
    return {};
  }
  g_folder = tmpl + "/";
  g_owner = ::getpid();
  g_marker = hold_folder(tmpl);
  return g_folder;
}

void remove_private_temp_folder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_folder.empty()) return;
  if (g_owner == ::getpid()) {
    std::error_code ec;
    if (still_private(g_folder)) std::filesystem::remove_all(g_folder, ec);
  }
  forget_folder();
}

void remove_stale_temp_folders() {
  const std::string base = base_folder();
  const int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> names;
  if (const int copy = ::dup(dir); copy >= 0) {
    if (DIR* d = ::fdopendir(copy)) {
      while (const dirent* e = ::readdir(d))
        if (is_folder_name(e->d_name)) names.emplace_back(e->d_name);
      ::closedir(d);
    } else {
      ::close(copy);
    }
  }
  for (const std::string& name : names) {
    // Only a real folder of this user, closed to others, with the marker
    // this program puts in: a link named like one is not opened.
    const int folder = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    struct stat st;
    if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      ::close(folder);
      continue;
    }
    const int marker = ::openat(folder, kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat ms;
    // A running instance (this one too) holds its marker locked.
    if (marker < 0 || ::fstat(marker, &ms) != 0 || !S_ISREG(ms.st_mode) || ms.st_uid != ::geteuid() ||
        ::flock(marker, LOCK_EX | LOCK_NB) != 0) {
      if (marker >= 0) ::close(marker);
      ::close(folder);
      continue;
    }
    remove_contents(folder, 0);
    // The name must still be the folder that was emptied.
    struct stat now;
    if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    ::close(marker);
    ::close(folder);
  }
  ::close(dir);
}

}  // namespace vrlp
