// The one way the DS-404 writer creates its file: through the program's file
// sink, so that a failed or interrupted write never leaves a partial patch
// behind and an existing file is never replaced unless the user confirmed it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "model/io/byte_sink.h"

class Ds404Output {
 public:
  // Starts the file; false with the errno.
  bool open(const std::string& path, bool replace, int* error);
  void write(const void* data, size_t n);
  uint64_t size() const { return sink_ ? sink_->position() : 0; }
  // Completes the file; false with the errno when any write failed (nothing
  // is left behind then).
  bool finish(int* error);

 private:
  std::unique_ptr<vrlp::io::FileSink> sink_;
};
