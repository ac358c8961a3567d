// Every file the bank writer creates goes through this class, which writes
// it through the program's file sink: made under a temporary name in the
// target folder, and named only by publish(), so that the old files of a
// bank being written over stay readable until the new ones are complete.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "model/io/byte_sink.h"

namespace vrlp::native {

class OutputFile {
 public:
  // Starts path; replace: a file of that name is replaced when published.
  bool create(const std::string& path, bool replace);
  bool write(const void* data, size_t n);
  bool zeros(size_t n);
  // Appends n bytes of the open file fd from offset, copied by the kernel
  // where it can. False when fewer could be read (the file stays usable,
  // keeping what was copied) or the write failed (error_code() says so).
  bool copy_from(int fd, uint64_t offset, uint64_t n);
  // Drops what was written from pos on, so that the next write lands there.
  bool truncate(uint64_t pos);
  // Overwrites four bytes at pos with a little-endian value.
  bool patch_u32(uint64_t pos, uint32_t value);
  uint64_t position() const { return sink_ ? sink_->position() : 0; }
  // Gives the complete file its name; false when anything written did not
  // reach the disk or the name can't be taken (nothing is left behind then).
  bool publish();
  // Removes the unfinished file.
  void discard() { sink_.reset(); }

  const std::string& path() const { return path_; }
  // Why the last operation failed, and its errno.
  const std::string& error() const { return error_; }
  int error_code() const { return code_; }

 private:
  bool failed(int code);
  std::unique_ptr<io::FileSink> sink_;
  std::string path_, error_;
  int code_ = 0;
};

}  // namespace vrlp::native
