#include "model/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace vrlp {

namespace {

std::mutex g_mutex;
std::string g_folder;  // with trailing '/'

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

}  // namespace

std::string private_temp_folder(std::string* error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_folder.empty() && still_private(g_folder)) return g_folder;
  std::string tmpl = base_folder();
  while (tmpl.size() > 1 && tmpl.back() == '/') tmpl.pop_back();
  tmpl += "/vrlp-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    if (error) *error = std::string("Can't create a temporary folder: ") + std::strerror(errno);
    g_folder.clear();
    return {};
  }
  g_folder = tmpl + "/";
  return g_folder;
}

void remove_private_temp_folder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_folder.empty()) return;
  std::error_code ec;
  if (still_private(g_folder)) std::filesystem::remove_all(g_folder, ec);
  g_folder.clear();
}

}  // namespace vrlp
