/*
 * Passes each operation on to the file sink and turns a sink error into a kept message and code. A
 * failure drops the sink, so later writes, patches and publish() return false, and the first cause
 * stays readable until create() starts a new file.
 */
#include "formats/native/output_file.h"

#include <cerrno>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::native {

bool OutputFile::failed(int code) {
  // A failure without a code counts as EIO, so error_code() is never 0 after one.
  code_ = code ? code : EIO;
  error_ = std::strerror(code_);
  sink_.reset();
  return false;
}

bool OutputFile::create(const std::string& path, bool replace) {
  path_ = path;
  error_.clear();
  code_ = 0;
  int e = 0;
  sink_ = io::FileSink::create(path, &e, replace ? io::Existing::Replace : io::Existing::Keep);
  return sink_ ? true : failed(e);
}

bool OutputFile::write(const void* data, size_t n) {
  if (!sink_) return false;
  sink_->raw(data, n);
  return sink_->ok() ? true : failed(sink_->error());
}

bool OutputFile::zeros(size_t n) {
  if (!sink_) return false;
  sink_->zeros(n);
  return sink_->ok() ? true : failed(sink_->error());
}

bool OutputFile::copy_from(int fd, uint64_t offset, uint64_t n) {
  if (!sink_) return false;
  const bool whole = sink_->copy_from(fd, offset, n);
  // A sink still in order means only the source ran short, so the sink is kept and the caller may
  // go on writing.
  if (!sink_->ok()) return failed(sink_->error());
  return whole;
}

bool OutputFile::truncate(uint64_t pos) {
  if (!sink_) return false;
  return sink_->truncate(pos) ? true : failed(sink_->error());
}

bool OutputFile::patch_u32(uint64_t pos, uint32_t value) {
  if (!sink_) return false;
  sink_->patch_u32le(pos, value);
  return sink_->ok() ? true : failed(sink_->error());
}

bool OutputFile::publish() {
  if (!sink_) return false;
  int e = 0;
  if (!sink_->commit(&e)) return failed(e);
  sink_.reset();
  return true;
}

}  // namespace vrlp::native
