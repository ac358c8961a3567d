#include "model/io/byte_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::io {

void ByteSink::u16le(uint16_t v) {
  uint8_t b[2];
  put_u16le(b, v);
  raw(b, 2);
}
void ByteSink::u32le(uint32_t v) {
  uint8_t b[4];
  put_u32le(b, v);
  raw(b, 4);
}
void ByteSink::u16be(uint16_t v) {
  uint8_t b[2];
  put_u16be(b, v);
  raw(b, 2);
}
void ByteSink::u32be(uint32_t v) {
  uint8_t b[4];
  put_u32be(b, v);
  raw(b, 4);
}
void ByteSink::f32le(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  u32le(u);
}
void ByteSink::zeros(size_t n) {
  static const uint8_t z[256] = {};
  while (n) {
    const size_t k = std::min(n, sizeof z);
    raw(z, k);
    n -= k;
  }
}
void ByteSink::fixed_text(const std::string& s, size_t n, bool zero_terminated) {
  size_t take = s.size();
  const size_t limit = zero_terminated && n ? n - 1 : n;
  if (take > limit) take = limit;
  raw(s.data(), take);
  zeros(n - take);
}
void ByteSink::patch_u32le(uint64_t pos, uint32_t v) {
  uint8_t b[4];
  put_u32le(b, v);
  patch(pos, b, 4);
}
void ByteSink::patch_u32be(uint64_t pos, uint32_t v) {
  uint8_t b[4];
  put_u32be(b, v);
  patch(pos, b, 4);
}

void ByteWriter::raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  buf_.insert(buf_.end(), b, b + n);
}
void ByteWriter::patch(uint64_t pos, const void* p, size_t n) {
  if (pos > buf_.size() || n > buf_.size() - pos) return;
  std::memcpy(buf_.data() + pos, p, n);
}
size_t ByteWriter::begin_chunk(const char (&id_)[5], Endian e) {
  id(id_);
  const size_t pos = buf_.size();
  e == Endian::Big ? u32be(0) : u32le(0);
  return pos;
}
void ByteWriter::end_chunk(size_t pos, Endian e, bool pad_even) {
  const uint64_t body = buf_.size() - (pos + 4);
  e == Endian::Big ? patch_u32be(pos, uint32_t(body)) : patch_u32le(pos, uint32_t(body));
  if (pad_even && (body & 1)) u8(0);
}

std::unique_ptr<FileSink> FileSink::create(const std::string& path, std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + name + ".XXXXXX";
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  temp.assign(pattern.data());
  // The mode an output file was always created with; the folder's owner decides the rest.
  ::fchmod(fd, 0644);
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    if (error) *error = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  return std::unique_ptr<FileSink>(new FileSink(f, std::move(temp), path));
}

FileSink::~FileSink() {
  if (f_) {
    std::fclose(f_);
    ::unlink(temp_.c_str());
  }
}

void FileSink::raw(const void* p, size_t n) {
  if (n && ok_ && std::fwrite(p, 1, n, f_) != n) {
    ok_ = false;
    error_ = errno;
  }
  pos_ += n;
}

void FileSink::patch(uint64_t pos, const void* p, size_t n) {
  if (!ok_) return;
  if (pos > pos_ || n > pos_ - pos || std::fflush(f_) != 0 || ::pwrite(::fileno(f_), p, n, off_t(pos)) != ssize_t(n)) {
    ok_ = false;
    error_ = errno;
  }
}

bool FileSink::commit(std::string* error) {
  if (!f_) return false;
  if (std::fflush(f_) != 0 && ok_) {
    ok_ = false;
    error_ = errno;
  }
  if (std::fclose(f_) != 0 && ok_) {
    ok_ = false;
    error_ = errno;
  }
  f_ = nullptr;
  if (ok_ && ::rename(temp_.c_str(), path_.c_str()) != 0) {
    ok_ = false;
    error_ = errno;
  }
  if (!ok_) {
    ::unlink(temp_.c_str());
    if (error) *error = error_ ? std::strerror(error_) : "write failed";
  }
  return ok_;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::unique_ptr<FileSink> sink = FileSink::create(path, error);
  if (!sink) return false;
  sink->raw(bytes.data(), bytes.size());
  return sink->commit(error);
}

}  // namespace vrlp::io
