#include "formats/native/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::native {

OutputFile::~OutputFile() {
  if (f_) std::fclose(f_);
}

bool OutputFile::failed() {
  error_ = std::strerror(errno ? errno : EIO);
  return false;
}

bool OutputFile::create(const std::string& path) {
  path_ = path;
  pos_ = 0;
  errno = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed();
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return failed();
  }
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool OutputFile::write(const void* data, size_t n) {
  if (!f_) return false;
  errno = 0;
  if (n && std::fwrite(data, 1, n, f_) != n) return failed();
  pos_ += n;
  return true;
}

bool OutputFile::zeros(size_t n) {
  static const uint8_t z[4096] = {};
  while (n) {
    const size_t k = std::min(n, sizeof z);
    if (!write(z, k)) return false;
    n -= k;
  }
  return true;
}

bool OutputFile::patch_u32(uint64_t pos, uint32_t value) {
  if (!f_) return false;
  uint8_t b[4];
  io::put_u32le(b, value);
  errno = 0;
  if (std::fflush(f_) != 0 || ::pwrite(::fileno(f_), b, 4, off_t(pos)) != 4) return failed();
  return true;
}

bool OutputFile::finish() {
  if (!f_) return false;
  errno = 0;
  const bool flushed = std::fflush(f_) == 0;
  const int e = errno;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (!flushed) errno = e;
  return flushed && closed ? true : failed();
}

void OutputFile::discard() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace vrlp::native
