// A private folder for what the targets write (and for the inputs of the
// code that rewrites its own file); made once per process and removed at
// exit. It lies in memory (/dev/shm) where that exists, so that writing and
// syncing files costs the fuzzer little.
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
      char shm[] = "/dev/shm/vrlp-fuzz-XXXXXX";
      char tmp[] = "/tmp/vrlp-fuzz-XXXXXX";
      if (char* p = ::mkdtemp(shm)) path = p;
      else if (char* q = ::mkdtemp(tmp)) path = q;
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
