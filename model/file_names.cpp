#include "model/file_names.h"

#include <sys/stat.h>

namespace vrlp {

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string file_name_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower_extension(const std::string& path) {
  std::string name = file_name_part(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : ascii_lower(name.substr(dot));
}

std::string name_without_extension(const std::string& path) {
  std::string name = file_name_part(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string free_numbered_path(const std::string& stem, const std::string& ext, int last) {
  std::string candidate;
  for (int i = 1; i <= last; ++i) {
    candidate = stem + "(" + std::to_string(i) + ")" + ext;
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) break;
  }
  return candidate;
}

}  // namespace vrlp
