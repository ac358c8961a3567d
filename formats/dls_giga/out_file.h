// The one way the DLS and GigaStudio writers make a file: written through the
// atomic file sink (a temporary file in the target folder that takes its name
// only when complete), sizes patched in place, and gone again unless it was
// completed. Every write error is kept with its reason.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "model/io/byte_sink.h"

class GigaOutFile {
 public:
  GigaOutFile() = default;
  GigaOutFile(const GigaOutFile&) = delete;
  GigaOutFile& operator=(const GigaOutFile&) = delete;

  // Starts the file. replace: a file of that name is removed first (the
  // audition's own file, continuation files); otherwise the name must be new.
  // False with the system's reason when no file can be made.
  bool create(const std::string& path, bool replace, std::string* reason);
  void write(const void* data, size_t n);
  void zeros(size_t n);
  void patch_u32(uint64_t at, uint32_t value);
  // Overwrites n bytes already written at at.
  void patch(uint64_t at, const void* data, size_t n);
  uint64_t pos() const { return sink_ ? sink_->position() : 0; }
  const std::string& path() const { return path_; }
  bool committed() const { return committed_; }
  bool ok() const { return !sink_ || sink_->ok(); }
  // Completes the file under its name; false with the reason of the first failed write.
  bool commit(std::string* reason);
  // Drops an incomplete file.
  void discard();

 private:
  std::unique_ptr<vrlp::io::FileSink> sink_;
  std::string path_;
  bool committed_ = false;
};
