// The one way the DS-404 writer creates its file: opened when the writer
// starts, removed again unless the writer finishes it, so that a failed or
// interrupted write never leaves a partial patch behind.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class Ds404Output {
 public:
  Ds404Output() = default;
  Ds404Output(const Ds404Output&) = delete;
  Ds404Output& operator=(const Ds404Output&) = delete;
  ~Ds404Output();

  // Creates (or empties) the file; false with the system's reason.
  bool open(const std::string& path, std::string* reason);
  void write(const void* data, size_t n);
  uint64_t size() const { return size_; }
  // Flushes and closes the file; false with the reason when any write
  // failed, and the file is removed.
  bool finish(std::string* reason);

 private:
  void discard();
  std::FILE* file_ = nullptr;
  std::string path_;
  uint64_t size_ = 0;
  int error_ = 0;  // errno of the first failed write
  bool finished_ = false;
};
