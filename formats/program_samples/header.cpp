#include "formats/program_samples/header.h"

#include <algorithm>
#include <cstring>

#include "model/io/endian.h"
#include "model/io/extended.h"

namespace vrlp::formats {
namespace {

constexpr uint64_t I32_MAX = 0x7FFFFFFF;

// The audio's place, kept inside the file and inside the record's 32-bit fields.
void set_data(SAMPLEDATA& s, uint64_t offset, uint64_t bytes, uint64_t file_size) {
  offset = std::min(offset, file_size);
  bytes = std::min(bytes, file_size - offset);
  s.data_offset = int32_t(std::min(offset, I32_MAX));
  s.data_bytes = int32_t(std::min(bytes, I32_MAX));
}

void read_wave(const io::ByteSource& f, SAMPLEDATA& s) {
  const uint64_t size = f.size();
  uint64_t pos = 12;
  while (pos <= size && size - pos >= 8) {
    uint8_t h[8];
    if (!f.read_exact(pos, h, 8)) break;
    const uint64_t n = io::get_u32le(h + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(h, "LIST", 4) == 0) {
      // Its sub-chunks are walked in turn.
      pos = body + 4;
      continue;
    }
    if (std::memcmp(h, "fmt ", 4) == 0) {
      uint8_t b[16];
      if (n >= 16 && f.read_exact(body, b, 16)) {
        s.encoding = int16_t(io::get_u16le(b));
        // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID.
        uint8_t sub[2];
        if (io::get_u16le(b) == 0xFFFE && n >= 40 && f.read_exact(body + 24, sub, 2))
          s.encoding = int16_t(io::get_u16le(sub));
        s.channels = int16_t(io::get_u16le(b + 2));
        s.rate = float(io::get_u32le(b + 4));
        s.bytes_per_sample = int16_t(io::get_u16le(b + 12));
        s.bits = int16_t(io::get_u16le(b + 14));
        s.interleaved = s.channels == 2;
        s.file_kind = 0;
      }
    } else if (std::memcmp(h, "data", 4) == 0) {
      set_data(s, body, n, size);
    }
    pos = body + n + (n & 1);
  }
}

void read_aiff(const io::ByteSource& f, SAMPLEDATA& s) {
  const uint64_t size = f.size();
  s.file_kind = 1;
  uint64_t pos = 12;
  while (pos <= size && size - pos >= 8) {
    uint8_t h[8];
    if (!f.read_exact(pos, h, 8)) break;
    const uint64_t n = io::get_u32be(h + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(h, "COMM", 4) == 0) {
      uint8_t b[22] = {};
      if (n >= 18 && f.read_exact(body, b, 18)) {
        if (n >= 22) f.read_exact(body + 18, b + 18, 4);
        s.channels = int16_t(io::get_u16be(b));
        s.bits = int16_t(io::get_u16be(b + 6));
        uint8_t le[10];
        for (int i = 0; i < 10; ++i) le[i] = b[8 + 9 - i];
        s.rate = float(io::extended_to_double(le));
        s.encoding = std::memcmp(b + 18, "fl32", 4) == 0 || std::memcmp(b + 18, "fl64", 4) == 0 ? 3 : 1;
        s.interleaved = s.channels == 2;
        if (s.channels > 0 && s.bits > 0) s.bytes_per_sample = int16_t((s.bits + 7) / 8 * s.channels);
        s.file_kind = 1;
      }
    } else if (std::memcmp(h, "SSND", 4) == 0 && n > 8) {
      uint8_t b[8];
      if (f.read_exact(body, b, 8)) {
        const uint64_t offset = io::get_u32be(b);
        const uint64_t bytes = offset < n - 8 ? n - 8 - offset : 0;
        set_data(s, body + 8 + offset, bytes, size);
      }
    }
    pos = body + n + (n & 1);
  }
}

}  // namespace

SampleFileKind read_sample_header(const io::ByteSource& file, SAMPLEDATA& s) {
  uint8_t head[12];
  if (!file.read_exact(0, head, 12)) return SampleFileKind::Unknown;
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    read_wave(file, s);
    return SampleFileKind::Wave;
  }
  if (std::memcmp(head, "FORM", 4) == 0 &&
      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
    read_aiff(file, s);
    return SampleFileKind::Aiff;
  }
  return SampleFileKind::Unknown;
}

SampleFileKind read_sample_header(const std::string& path, SAMPLEDATA& s) {
  auto f = io::FileSource::open(path);
  if (!f) return SampleFileKind::Unknown;
  return read_sample_header(*f, s);
}

uint32_t sample_frames(const SAMPLEDATA& s) {
  if (s.channels <= 0 || s.bits <= 0) return 0;
  return uint32_t(s.data_bytes) / uint32_t(s.channels) / uint32_t((s.bits + 7) / 8);
}

}  // namespace vrlp::formats
