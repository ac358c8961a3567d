#include "formats/ds404/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Ds404Output::~Ds404Output() {
  if (!finished_) discard();
}

bool Ds404Output::open(const std::string& path, std::string* reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    if (reason) *reason = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  path_ = path;
  return true;
}

void Ds404Output::write(const void* data, size_t n) {
  if (!file_ || n == 0) return;
  if (std::fwrite(data, 1, n, file_) != n && error_ == 0) error_ = errno ? errno : EIO;
  size_ += n;
}

bool Ds404Output::finish(std::string* reason) {
  if (!file_) return false;
  if (std::fflush(file_) != 0 && error_ == 0) error_ = errno ? errno : EIO;
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno ? errno : EIO;
  file_ = nullptr;
  if (error_ != 0) {
    if (reason) *reason = std::strerror(error_);
    ::unlink(path_.c_str());
    path_.clear();
    return false;
  }
  finished_ = true;
  return true;
}

void Ds404Output::discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
}
