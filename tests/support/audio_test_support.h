// Fixtures for the sample-audio tests: byte builders for small audio files,
// wave records as the browser's probes write them, and peer tools.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/bank_model.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/window_state.h"

#include "tests/support/fakes.h"

namespace vrlp::test {

// One chunk of a RIFF file a test builds.
struct RawChunk {
  std::string id;
  std::vector<uint8_t> body;
  uint32_t declared = 0xFFFFFFFF;  // size to write; 0xFFFFFFFF means the body's size
};
// A RIFF file of any form type from raw chunks in order.
inline std::vector<uint8_t> riff_form(const char (&form)[5], const std::vector<RawChunk>& chunks) {
  io::ByteWriter w;
  w.id("RIFF");
  w.u32le(0);
  w.id(form);
  for (const RawChunk& c : chunks) {
    w.raw(c.id.data(), 4);
    w.u32le(c.declared == 0xFFFFFFFF ? uint32_t(c.body.size()) : c.declared);
    w.raw(c.body.data(), c.body.size());
    if (c.body.size() & 1) w.u8(0);
  }
  w.patch_u32le(4, uint32_t(w.size() - 8));
  return w.bytes();
}
// A RIFF WAVE file: fmt, then the given chunks in order ("data" bodies included).
inline std::vector<uint8_t> riff_wave(const std::vector<RawChunk>& chunks) { return riff_form("WAVE", chunks); }
inline std::vector<uint8_t> fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  io::ByteWriter w;
  const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
  w.u16le(tag);
  w.u16le(channels);
  w.u32le(rate);
  w.u32le(rate * align);
  w.u16le(align);
  w.u16le(bits);
  return w.bytes();
}
inline std::vector<uint8_t> pcm16(const std::vector<int16_t>& v) {
  std::vector<uint8_t> out(v.size() * 2);
  for (size_t i = 0; i < v.size(); ++i) io::put_u16le(&out[2 * i], uint16_t(v[i]));
  return out;
}

// One 100-character wave record as the browser's probes write it.
struct WaveRecord {
  uint32_t index = 0, kind = 0, tag = 1, channels = 1, rate = 44100, bits = 16, align = 2;
  uint32_t offset = 0, size = 0, loop = 0, loop_start = 0, loop_end = 0, tune = 0, root = 60;
};
inline std::string wave_record(const WaveRecord& r) {
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "WAVE %04x DATA %04x %04x %04x %08x %04x %04x %08x %08x %04x %08x %08x %04x %04x ", r.index & 0xFFFF,
                r.kind & 0xFFFF, r.tag & 0xFFFF, r.channels & 0xFFFF, r.rate, r.bits & 0xFFFF, r.align & 0xFFFF,
                r.offset, r.size, r.loop & 0xFFFF, r.loop_start, r.loop_end, r.tune & 0xFFFF, r.root & 0xFFFF);
  return buf;
}

// Reads a file as 16-bit words (for comparing with sox's raw output).
inline std::vector<int16_t> words16(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = io::get_i16le(&bytes[2 * i]);
  return v;
}

}  // namespace vrlp::test
