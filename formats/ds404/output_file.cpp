/*
 * Passes a file's bytes to a sink that exists from a successful open until finish; without one,
 * write does nothing and finish fails with EBADF.
 */
#include "formats/ds404/output_file.h"

#include <cerrno>

bool Ds404Output::open(const std::string& path, bool replace, int* error) {
  sink_ = vrlp::io::FileSink::create(path, error, replace ? vrlp::io::Existing::Replace : vrlp::io::Existing::Keep);
  return sink_ != nullptr;
}

void Ds404Output::write(const void* data, size_t n) {
  if (sink_) sink_->raw(data, n);
}

bool Ds404Output::finish(int* error) {
  if (!sink_) {
    if (error) *error = EBADF;
    return false;
  }
  const bool ok = sink_->commit(error);
  sink_.reset();
  return ok;
}
