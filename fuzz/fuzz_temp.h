// A private folder for the targets that can only take a path; made once per
// process and removed at exit.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vrlp::fuzz {

inline const std::string& temp_folder() {
  struct Folder {
    std::string path;
    Folder() {
      char pattern[] = "/tmp/vrlp-fuzz-XXXXXX";
      if (char* p = ::mkdtemp(pattern)) path = p;
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return folder.path;
}

inline bool put_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace vrlp::fuzz
