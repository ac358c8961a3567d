#include "formats/audio/sample_wave.h"

#include <algorithm>
#include <cstring>

#include "model/dither.h"
#include "model/io/chunks.h"

namespace vrlp::formats {

std::vector<uint8_t> interleave_buffers(const SAMPLEBUFFERS& b, bool stereo) {
  const int w = sample_width(b.bits);
  std::vector<uint8_t> data;
  if (w == 0) return data;
  const uint32_t lb = uint32_t(std::min<size_t>(b.left_bytes, b.left.size()));
  const uint32_t rb = uint32_t(std::min<size_t>(b.right_bytes, b.right.size()));
  if (!stereo) {
    data.assign(b.left.begin(), b.left.begin() + lb);
    return data;
  }
  const uint32_t frames = std::max(lb, rb) / uint32_t(w);
  data.assign(size_t(frames) * 2 * size_t(w), 0);
  for (uint32_t f = 0; f < frames; ++f) {
    const size_t at = size_t(f) * size_t(w);
    if (at + size_t(w) <= lb) std::memcpy(&data[2 * at], &b.left[at], size_t(w));
    if (at + size_t(w) <= rb) std::memcpy(&data[2 * at + size_t(w)], &b.right[at], size_t(w));
  }
  return data;
}

std::vector<uint8_t> sample_wave_file(const SampleWave& wave, int32_t bits, const std::vector<uint8_t>& data,
                                      const std::vector<AUDIO::WINFO>& source_chunks) {
  using vrlp::io::ByteWriter;
  const uint32_t w = uint32_t(sample_width(bits));
  const uint32_t channels = wave.channels == 2 ? 2 : 1;
  const uint32_t rate = wave.rate < 100 ? 44100u : uint32_t(wave.rate);
  auto fmt_chunk = [&](ByteWriter& o) {
    const size_t c = o.begin_chunk("fmt ");
    o.u16le(bits == BITS_FLOAT32 || bits == BITS_FLOAT64 ? 3 : 1);
    o.u16le(uint16_t(channels));
    o.u32le(rate);
    o.u32le(rate * channels * w);
    o.u16le(uint16_t(w * channels));
    o.u16le(uint16_t(8 * w));
    o.end_chunk(c);
  };
  auto data_chunk = [&](ByteWriter& o) {
    const size_t c = o.begin_chunk("data");
    o.raw(data.data(), data.size());
    o.end_chunk(c);
  };
  auto smpl_chunk = [&](ByteWriter& o) {
    const size_t c = o.begin_chunk("smpl");
    for (uint32_t v : {0u, 0u, 1000000000u / rate, uint32_t(wave.root_key), 0u, 0u, 0u, wave.looped ? 1u : 0u, 0u})
      o.u32le(v);
    o.u32le(0);  // cue id
    o.u32le(0);  // forward
    o.u32le(wave.looped ? uint32_t(wave.loop_start) : 0u);
    o.u32le(wave.looped ? uint32_t(wave.loop_end - 1) : 0u);
    o.u32le(0);
    o.u32le(0);
    o.end_chunk(c);
  };

  ByteWriter o;
  o.id("RIFF");
  o.u32le(0);
  o.id("WAVE");
  bool fmt_done = false, data_done = false, smpl_done = false;
  for (const AUDIO::WINFO& c : source_chunks) {
    if (c.id == "fmt ") {
      if (!fmt_done) fmt_chunk(o);
      fmt_done = true;
    } else if (c.id == "data") {
      if (!data_done) data_chunk(o);
      data_done = true;
    } else if (c.id == "smpl") {
      if (!smpl_done) smpl_chunk(o);
      smpl_done = true;
    } else if (c.id != "cue " && c.id != "mark" && c.id.size() == 4) {
      o.raw(c.id.data(), 4);
      o.u32le(uint32_t(c.body.size()));
      o.raw(c.body.data(), c.body.size());
      if (c.body.size() & 1) o.u8(0);
    }
  }
  if (!fmt_done) fmt_chunk(o);
  if (!data_done) data_chunk(o);
  if (!smpl_done && wave.looped) smpl_chunk(o);
  o.patch_u32le(4, uint32_t(o.size() - 8));
  return o.bytes();
}

}  // namespace vrlp::formats
