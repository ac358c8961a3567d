/*
 * Passes every call on to the sink that create opens; without one, writes and patches do nothing,
 * and only create and commit report the failure.
 */
#include "formats/dls_giga/out_file.h"

#include <cerrno>

bool GigaOutFile::create(const std::string& path, bool replace, int* error) {
  sink_ = vrlp::io::FileSink::create(path, error, replace ? vrlp::io::Existing::Replace : vrlp::io::Existing::Keep);
  path_ = path;
  committed_ = false;
  return sink_ != nullptr;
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

bool GigaOutFile::commit(int* error) {
  if (!sink_) {
    if (error) *error = EBADF;
    return false;
  }
  committed_ = sink_->commit(error);
  // Released even when the commit failed: a second commit gives EBADF, and pos() is 0 from here
  // on.
  sink_.reset();
  return committed_;
}
