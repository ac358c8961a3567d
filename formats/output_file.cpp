/*
 * Puts a byte vector on disk in one pass and words the message for a failure; the target is
 * truncated at opening, so a write that fails later costs the old content too.
 */
#include "formats/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrlp::formats {

bool write_output_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno and counts as a full disk.
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(w);
  }
  // Closing can report a delayed write error; an earlier error is kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0 || done != bytes.size()) {
    ::unlink(path.c_str());
    if (reason) *reason = std::strerror(err ? err : EIO);
    return false;
  }
  return true;
}

std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason) {
  return (language == 1 ? "Nie mogę zapisać pliku " : "Can't write to file ") + path + " (" + reason + ")";
}

}  // namespace vrlp::formats
