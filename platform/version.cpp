#include "platform/version.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#ifndef VRLP_VERSION_TEXT
#define VRLP_VERSION_TEXT "0.0.0.0"
#endif

namespace vrlp {

const char* build_version() { return VRLP_VERSION_TEXT; }

std::string program_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string file_version(const std::string& path) {
  std::error_code ec;
  const std::string self = program_path();
  if (path.empty() || self.empty()) return {};
  if (std::filesystem::equivalent(path, self, ec) && !ec) return build_version();
  return {};
}

}  // namespace vrlp
