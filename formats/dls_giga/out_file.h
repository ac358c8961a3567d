// The one way the DLS and GigaStudio writers make a file: written in one
// pass, sizes patched in place, and removed again unless it was completed.
// Every write error is kept with its reason.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class GigaOutFile {
 public:
  GigaOutFile() = default;
  GigaOutFile(const GigaOutFile&) = delete;
  GigaOutFile& operator=(const GigaOutFile&) = delete;
  // An uncommitted file is removed.
  ~GigaOutFile();

  // Creates the file. replace: an existing file of that name is replaced
  // (the audition's own file); otherwise the name must be new. False with
  // the system's reason when the file cannot be made.
  bool create(const std::string& path, bool replace, std::string* reason);
  void write(const void* data, size_t n);
  void zeros(size_t n);
  void patch_u32(uint64_t at, uint32_t value);
  // Overwrites n bytes already written at at.
  void patch(uint64_t at, const void* data, size_t n);
  uint64_t pos() const { return pos_; }
  const std::string& path() const { return path_; }
  bool ok() const { return error_ == 0; }
  // Completes the file; false with the reason of the first failed write.
  bool commit(std::string* reason);
  // Closes and removes the file.
  void discard();

 private:
  FILE* f_ = nullptr;
  std::string path_;
  uint64_t pos_ = 0;
  int error_ = 0;
  bool committed_ = false;
  void fail(int err) {
    if (!error_) error_ = err ? err : 5;
  }
};
