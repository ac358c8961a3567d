#include "formats/dls_giga/out_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/io/endian.h"

GigaOutFile::~GigaOutFile() {
  if (!committed_) discard();
}

bool GigaOutFile::create(const std::string& path, bool replace, std::string* reason) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    if (reason) *reason = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  path_ = path;
  pos_ = 0;
  error_ = 0;
  committed_ = false;
  return true;
}

void GigaOutFile::write(const void* data, size_t n) {
  if (!f_ || !n) return;
  if (!error_ && std::fwrite(data, 1, n, f_) != n) fail(errno);
  pos_ += n;
}

void GigaOutFile::zeros(size_t n) {
  static const uint8_t z[512] = {};
  while (n) {
    const size_t k = std::min(n, sizeof z);
    write(z, k);
    n -= k;
  }
}

void GigaOutFile::patch_u32(uint64_t at, uint32_t value) {
  uint8_t b[4];
  vrlp::io::put_u32le(b, value);
  patch(at, b, 4);
}

void GigaOutFile::patch(uint64_t at, const void* data, size_t n) {
  if (!f_ || error_) return;
  if (std::fflush(f_) != 0) return fail(errno);
  if (::pwrite(::fileno(f_), data, n, off_t(at)) != ssize_t(n)) fail(errno);
}

bool GigaOutFile::commit(std::string* reason) {
  if (f_) {
    if (std::fflush(f_) != 0) fail(errno);
    if (std::fclose(f_) != 0) fail(errno);
    f_ = nullptr;
  }
  if (error_) {
    if (reason) *reason = std::strerror(error_);
    discard();
    return false;
  }
  committed_ = true;
  return true;
}

void GigaOutFile::discard() {
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
  if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  path_.clear();
}
