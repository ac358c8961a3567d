#include "formats/dls_giga/out_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/io/byte_source.h"

bool GigaOutFile::create(const std::string& path, bool replace, std::string* reason) {
  discard();
  // The name is checked once more here: a conversion never replaces a file.
  if (!replace && vrlp::io::is_regular_file(path)) {
    if (reason) *reason = std::strerror(EEXIST);
    return false;
  }
  // A file that is replaced is gone from the start, as a file written over is.
  if (replace && vrlp::io::is_regular_file(path)) ::unlink(path.c_str());
  sink_ = vrlp::io::FileSink::create(path, reason);
  if (!sink_) return false;
  path_ = path;
  committed_ = false;
  return true;
}

void GigaOutFile::write(const void* data, size_t n) {
  if (sink_ && n) sink_->raw(data, n);
}

void GigaOutFile::zeros(size_t n) {
  if (sink_) sink_->zeros(n);
}

void GigaOutFile::patch_u32(uint64_t at, uint32_t value) {
  if (sink_) sink_->patch_u32le(at, value);
}

void GigaOutFile::patch(uint64_t at, const void* data, size_t n) {
  if (sink_) sink_->patch(at, data, n);
}

bool GigaOutFile::commit(std::string* reason) {
  if (!sink_) {
    if (reason) *reason = "no file was started";
    return false;
  }
  committed_ = sink_->commit(reason);
  sink_.reset();
  return committed_;
}

void GigaOutFile::discard() { sink_.reset(); }
