#include "formats/program_samples/header.h"

#include <algorithm>
#include <cstring>

#include "model/io/audio_header.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"

namespace vrlp::formats {
namespace {

constexpr uint64_t I32_MAX = 0x7FFFFFFF;

void set_data(SAMPLEDATA& s, uint64_t offset, uint64_t bytes) {
  s.data_offset = int32_t(std::min(offset, I32_MAX));
  s.data_bytes = int32_t(std::min(bytes, I32_MAX - uint64_t(s.data_offset)));
}

}  // namespace

SampleFileKind read_sample_header(const io::ByteSource& file, SAMPLEDATA& s) {
  uint8_t head[12];
  if (!file.read_exact(0, head, 12)) return SampleFileKind::Unknown;
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    io::WaveHeader h;
    io::read_wave_header(file, 12, h);
    if (h.has_fmt) {
      s.encoding = int16_t(h.format_tag);
      // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID.
      io::Chunk fmt;
      uint8_t sub[2];
      if (h.format_tag == 0xFFFE && io::find_chunk(file, 12, file.size(), io::Endian::Little, io::fourcc("fmt "), fmt) &&
          fmt.size >= 26 && file.read_exact(fmt.body + 24, sub, 2))
        s.encoding = int16_t(io::get_u16le(sub));
      s.channels = int16_t(h.channels);
      s.rate = float(h.rate);
      s.bytes_per_sample = int16_t(h.block_align);
      s.bits = int16_t(h.bits);
      s.interleaved = h.channels == 2;
      s.file_kind = 0;
    }
    if (h.has_data) set_data(s, h.data_offset, h.data_size);
    return SampleFileKind::Wave;
  }
  io::AiffHeader h;
  if (!io::read_aiff_header(file, h)) return SampleFileKind::Unknown;
  s.file_kind = 1;
  if (h.has_comm) {
    s.channels = int16_t(h.channels);
    s.bits = int16_t(h.sample_size);
    s.rate = float(h.rate);
    s.encoding = h.compression == io::fourcc("fl32") || h.compression == io::fourcc("fl64") ? 3 : 1;
    // AIFF-C "sowt" data is little-endian: read as it lies, not byte-swapped.
    if (h.compression == io::fourcc("sowt")) s.file_kind = 0;
    s.interleaved = h.channels == 2;
    if (h.channels > 0 && h.sample_size > 0) s.bytes_per_sample = int16_t((h.sample_size + 7) / 8 * h.channels);
  }
  if (h.has_ssnd) set_data(s, h.data_offset, h.data_size);
  return SampleFileKind::Aiff;
}

SampleFileKind read_sample_header(const std::string& path, SAMPLEDATA& s, ReadLosses* losses) {
  auto f = io::open_source(path);
  if (!f) return SampleFileKind::Unknown;
  const SampleFileKind kind = read_sample_header(*f, s);
  if (kind == SampleFileKind::Wave && losses) {
    io::WaveHeader h;
    io::read_wave_header(*f, 12, h);
    if (const std::string cut = cut_wave_data(losses->language(), path, h.data_size, h.data_declared); h.has_data && !cut.empty())
      losses->add(cut);
  }
  return kind;
}

uint32_t sample_frames(const SAMPLEDATA& s) {
  if (s.channels <= 0 || s.bits <= 0) return 0;
  return uint32_t(s.data_bytes) / uint32_t(s.channels) / uint32_t((s.bits + 7) / 8);
}

}  // namespace vrlp::formats
