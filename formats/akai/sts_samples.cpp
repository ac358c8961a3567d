// The sample files an STS or Akai program names: WAV files (with a "CWDT"
// sampler block inside "smpl"), AIFF files (with an "APPL" chunk of type
// "CWDT") and Akai ".s" files. Every size and position is bounded by the
// file; fields past a chunk's end read as zero.
#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/akai/sts.h"
#include "model/io/audio_header.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"

namespace vrlp::formats::STS {
namespace {

using io::fourcc;
using io::get_u32le;

// A data position and length as the 32-bit fields of the sample record hold them.
void set_data(SAMPLEDATA& s, uint64_t offset, uint64_t length, uint64_t file_size) {
  if (offset > 0x7FFFFFFF || offset > file_size) return;
  length = std::min({length, file_size - offset, uint64_t(0x7FFFFFFF)});
  s.data_offset = int32_t(offset);
  s.data_bytes = int32_t(length);
}

void read_wave(const io::ByteSource& file, SAMPLEDATA& s, FileLoop& loop) {
  s.file_kind = 0;
  io::WaveHeader w;
  io::read_wave_header(file, 12, w);
  // Only a "fmt " of exactly 16 bytes is taken; any other leaves the defaults.
  io::Chunk fmt;
  if (w.has_fmt && io::find_chunk(file, 12, file.size(), io::Endian::Little, fourcc("fmt "), fmt) &&
      fmt.declared == 16) {
    if (w.format_tag == 1 || w.format_tag == 3) s.encoding = int16_t(w.format_tag);
    s.channels = int16_t(w.channels);
    s.interleaved = s.channels == 2;
    s.rate = float(w.rate);
    s.bytes_per_sample = int16_t(w.block_align);
    s.bits = int16_t(w.bits);
  }
  if (w.has_smpl) {
    const io::SmplTuning t = io::smpl_tuning(int(w.unity_note & 0x7F), w.pitch_fraction);
    s.root_key = int16_t(t.root_key);
    s.fine_tune = float(t.fine_tune);
    // The first loop, when the chunk holds its record: the WAV loop names
    // its last frame, the model's end is the frame after.
    loop = wave_file_loop(w);
    if (loop.plays) {
      const LoopFields f = file_loop_fields(loop);
      s.loop_start = f.start;
      s.loop_end = f.end;
      s.loop_mode = 1;
    }
    // The sampler block stands behind the first loop record, or behind the
    // head when there is no loop.
    io::Chunk smpl;
    const uint64_t at = w.loop_count != 0 ? 60 : 36;
    if (io::find_chunk(file, 12, file.size(), io::Endian::Little, fourcc("smpl"), smpl) && at + 28 <= smpl.size) {
      uint8_t c[28] = {};
      file.read_at(smpl.body + at, c, sizeof c);
      if (get_u32le(c) == fourcc("CWDT")) {
        s.fine_tune = float(double(io::get_i32le(c + 20)) / 2.56);
        s.root_key = int16_t(get_u32le(c + 24) & 0x7F);
      }
    }
  }
  if (w.has_data) set_data(s, w.data_offset, w.data_size, file.size());
}

void read_aiff(const io::ByteSource& file, SAMPLEDATA& s) {
  s.file_kind = 1;
  io::AiffHeader a;
  io::read_aiff_header(file, a);
  if (a.has_comm) {
    s.channels = int16_t(a.channels);
    s.interleaved = s.channels == 2;
    s.bits = int16_t(a.sample_size);
    s.rate = float(a.rate);
  }
  if (a.has_ssnd) set_data(s, a.data_offset, a.data_size, file.size());
  if (a.has_inst) {
    s.root_key = int16_t(a.base_note & 0x7F);
    s.fine_tune = a.detune;
  }
  io::Chunk mark;
  if (a.has_inst && io::find_chunk(file, 12, file.size(), io::Endian::Big, fourcc("MARK"), mark)) {
    const bool has_end = std::any_of(a.markers.begin(), a.markers.end(), [&](const auto& m) {
      return m.first == a.sustain_end;
    });
    // Marker positions are unsigned 32-bit numbers; the loop fields are signed.
    auto field = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -1, 0x7FFFFFFF)); };
    s.loop_start = field(a.marker_position(a.sustain_begin));
    s.loop_end = has_end ? field(int64_t(a.marker_position(a.sustain_end)) - 1) : s.data_bytes / 2 - 1;
    s.loop_mode = a.sustain_mode == 1 ? 1 : 0;
  }
  // CreamWare's own block: its fine tune, 1/256 semitone, at byte 40 of the chunk.
  io::Chunk appl;
  if (io::find_chunk(file, 12, file.size(), io::Endian::Big, fourcc("APPL"), appl) && appl.size >= 36) {
    uint8_t c[36] = {};
    file.read_at(appl.body, c, sizeof c);
    if (std::memcmp(c, "CWDT", 4) == 0) s.fine_tune = float(double(io::get_i32be(c + 32)) / 2.56);
  }
}

void read_akai(const io::ByteSource& file, SAMPLEDATA& s) {
  uint8_t h[140] = {};
  file.read_at(0, h, sizeof h);
  const uint64_t size = file.size();
  const float nominal = h[1] == 0 ? 22050.0f : 44100.0f;
  const uint16_t exact = io::get_u16le(h + 138);
  const uint64_t samples = get_u32le(h + 26);
  uint64_t start = get_u32le(h + 30);
  const uint64_t loop_point = get_u32le(h + 38), loop_length = get_u32le(h + 44);

  s.file_kind = 3;
  s.channels = 1;
  s.interleaved = 0;
  s.bits = 16;
  s.bytes_per_sample = 2;
  s.root_key = int16_t(h[2] & 0x7F);
  s.rate = exact ? float(exact) : nominal;
  // The audio is the file's last 2 x samples bytes, never before byte 150.
  const uint64_t offset = std::max<uint64_t>(150, size > 2 * samples ? size - 2 * samples : 0);
  set_data(s, offset, 2 * samples, size);
  const int64_t loop_start = std::max<int64_t>(0, int64_t(loop_point) - int64_t(loop_length));
  const int64_t loop_end = int64_t(std::min(loop_point, samples));
  s.loop_mode = h[16] > 0 && h[19] <= 1 ? 1 : 0;

  // A start marker moves the data start; the loop moves with it.
  if (start > samples) start = 0;
  const uint64_t skip = std::min<uint64_t>(2 * start, uint64_t(std::max(s.data_bytes, 0)));
  s.data_offset += int32_t(skip);
  s.data_bytes -= int32_t(skip);
  s.loop_start = int32_t(std::clamp<int64_t>(loop_start - int64_t(start), 0, 0x7FFFFFFF));
  s.loop_end = int32_t(std::clamp<int64_t>(loop_end - int64_t(start), 0, 0x7FFFFFFF));

  // The sample's own tune: signed semitones and signed cents. The bandwidth
  // byte leaves the pitch alone: the rate the header gives is the sample's.
  s.fine_tune = float(int8_t(h[21]) * 100 + int8_t(h[20]));
}

}  // namespace

bool read_sample_head(const io::ByteSource& file, SAMPLEDATA& s, FileLoop* loop) {
  uint8_t h[12];
  if (!file.read_exact(0, h, 12)) return false;
  FileLoop stated;
  if (h[0] == 3) {
    read_akai(file, s);
  } else if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) {
    read_wave(file, s, stated);
  } else if (std::memcmp(h, "FORM", 4) == 0 && std::memcmp(h + 8, "AIFF", 4) == 0) {
    read_aiff(file, s);
  } else {
    return false;
  }
  // The AIFF and Akai loops are held by the loop fields as they stand.
  if (!stated.plays && s.loop_mode != 0) stated = {true, s.loop_start, s.loop_end, false, {}};
  if (loop) *loop = stated;
  return true;
}

bool read_sample_file(const std::string& path, SAMPLEDATA& s, FileLoop* loop) {
  if (path.empty()) return false;
  std::unique_ptr<io::ByteSource> file = io::open_source(path);
  if (!file || !read_sample_head(*file, s, loop)) return false;
  s.source_path = path;
  s.own_file = 1;
  return true;
}

}  // namespace vrlp::formats::STS
