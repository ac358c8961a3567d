// The one way the DLS and GigaStudio writers make a file: through the
// program's file sink (a temporary file named only when complete), written
// in one pass, sizes patched in place. Every write error is kept with its errno.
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

  // Creates the file. replace: an existing file of that name is replaced
  // (the audition's own file, continuation files, or a name the user
  // confirmed); otherwise the name must be free when the file is complete.
  // False with the errno when the file cannot be made.
  bool create(const std::string& path, bool replace, int* error);
  void write(const void* data, size_t n);
  void zeros(size_t n);
  // Appends n bytes of the open file fd from offset, copied file to file by
  // the kernel where it can; false when fewer could be read.
  bool copy_from(int fd, uint64_t offset, uint64_t n) { return !sink_ || sink_->copy_from(fd, offset, n); }
  // Drops every byte written from at on.
  void truncate(uint64_t at) {
    if (sink_) sink_->truncate(at);
  }
  void patch_u32(uint64_t at, uint32_t value);
  // Overwrites n bytes already written at at.
  void patch(uint64_t at, const void* data, size_t n);
  uint64_t pos() const { return sink_ ? sink_->position() : 0; }
  const std::string& path() const { return path_; }
  bool committed() const { return committed_; }
  bool ok() const { return sink_ && sink_->ok(); }
  // Completes the file; false with the errno of the first failed write.
  bool commit(int* error);
  // Removes the unfinished file.
  void discard() { sink_.reset(); }

 private:
  std::unique_ptr<vrlp::io::FileSink> sink_;
  std::string path_;
  bool committed_ = false;
};
