// Every file the bank writer creates goes through this class, so that the
// way output files are made (today: created in place, removed again when
// they could not be finished) is decided in one spot.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vrlp::native {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates (or truncates) path for writing.
  bool create(const std::string& path);
  bool write(const void* data, size_t n);
  bool zeros(size_t n);
  // Overwrites four bytes at pos with a little-endian value.
  bool patch_u32(uint64_t pos, uint32_t value);
  uint64_t position() const { return pos_; }
  // Flushes and closes; false when anything written did not reach the disk.
  bool finish();
  // Closes and removes the file (a file that could not be finished).
  void discard();

  const std::string& path() const { return path_; }
  // Why the last operation failed.
  const std::string& error() const { return error_; }

 private:
  bool failed();
  FILE* f_ = nullptr;
  std::string path_, error_;
  uint64_t pos_ = 0;
};

}  // namespace vrlp::native
