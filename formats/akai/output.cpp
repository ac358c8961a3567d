#include "formats/akai/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/io/endian.h"

namespace vrlp::formats::akai {

OutputFile::~OutputFile() {
  if (f_) {
    std::fclose(f_);
    ::unlink(path_.c_str());
  }
}

bool OutputFile::create(const std::string& path) {
  path_ = path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    error_ = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  return true;
}

void OutputFile::fail(const char* what) {
  if (ok_) error_ = std::string(what) + ": " + std::strerror(errno);
  ok_ = false;
}

void OutputFile::write(const void* data, size_t n) {
  if (!f_) return;
  if (n && ok_ && std::fwrite(data, 1, n, f_) != n) fail("write");
  size_ += n;
}

void OutputFile::zeros(size_t n) {
  static const uint8_t z[512] = {};
  while (n) {
    const size_t k = std::min(n, sizeof z);
    write(z, k);
    n -= k;
  }
}

void OutputFile::u16le(uint16_t v) {
  uint8_t b[2];
  io::put_u16le(b, v);
  write(b, 2);
}

void OutputFile::u32le(uint32_t v) {
  uint8_t b[4];
  io::put_u32le(b, v);
  write(b, 4);
}

void OutputFile::patch_u32le(uint64_t at, uint32_t v) {
  if (!f_ || !ok_) return;
  uint8_t b[4];
  io::put_u32le(b, v);
  if (std::fflush(f_) != 0 || ::pwrite(::fileno(f_), b, 4, off_t(at)) != 4) fail("write");
}

bool OutputFile::commit() {
  if (!f_) return false;
  if (std::fflush(f_) != 0) fail("write");
  if (std::fclose(f_) != 0) fail("close");
  f_ = nullptr;
  if (!ok_) ::unlink(path_.c_str());
  return ok_;
}

void begin_wave(OutputFile& out, const SAMPLEBUFFERS& audio, int channels, uint32_t rate) {
  const uint32_t width = uint32_t(std::max(1, audio.bits / 8));
  const uint32_t align = uint32_t(channels) * width;
  out.id("RIFF");
  out.u32le(0);
  out.id("WAVE");
  out.id("fmt ");
  out.u32le(16);
  out.u16le(1);
  out.u16le(uint16_t(channels));
  out.u32le(rate);
  out.u32le(rate * align);
  out.u16le(uint16_t(align));
  out.u16le(uint16_t(audio.bits));

  const uint32_t left = std::min<uint32_t>(audio.left_bytes, uint32_t(audio.left.size()));
  const uint32_t right = std::min<uint32_t>(audio.right_bytes, uint32_t(audio.right.size()));
  uint64_t length = 0;
  if (channels == 2) length = 2 * uint64_t(std::max(left, right)) / width * width;
  else length = left;
  length = std::min<uint64_t>(length, 0xFFFFFFF0u);
  out.id("data");
  out.u32le(uint32_t(length));
  if (channels == 2) {
    // Interleaved a block at a time; frames past the shorter channel are silent.
    const uint64_t frames = length / align;
    std::vector<uint8_t> block(size_t(align) * 4096);
    for (uint64_t f = 0; f < frames;) {
      const uint64_t n = std::min<uint64_t>(4096, frames - f);
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = (f + i) * width;
        uint8_t* dst = block.data() + i * align;
        for (uint32_t b = 0; b < width; ++b) {
          dst[b] = at + b < left ? audio.left[at + b] : 0;
          dst[width + b] = at + b < right ? audio.right[at + b] : 0;
        }
      }
      out.write(block.data(), size_t(n * align));
      f += n;
    }
  } else if (length) {
    out.write(audio.left.data(), size_t(length));
  }
  // A chunk after an odd-sized one starts on an even position.
  if (length & 1) out.zeros(1);
}

void finish_wave(OutputFile& out) { out.patch_u32le(4, uint32_t(std::min<uint64_t>(out.size() - 8, 0xFFFFFFFFu))); }

}  // namespace vrlp::formats::akai
