#include "model/io/audio_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::io {

namespace {

bool is_id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The bytes of a body really present, at most n.
uint64_t present(const ByteSource& src, uint64_t body, uint64_t declared) {
  if (body >= src.size()) return 0;
  return std::min<uint64_t>(declared, src.size() - body);
}

}  // namespace

bool read_wave_header(const ByteSource& src, uint64_t pos, WaveHeader& out) {
  out = WaveHeader{};
  const uint64_t end = src.size();
  bool any = false;
  // Every step moves forward by at least 8 bytes (12 when a list is
  // entered), so no size can make the walk wrap or loop.
  while (pos <= end && end - pos >= 8) {
    uint8_t h[8];
    if (!src.read_exact(pos, h, 8)) break;
    any = true;
    const uint32_t declared = get_u32le(h + 4);
    const uint64_t body = pos + 8;
    if (is_id(h, "RIFF") || is_id(h, "LIST")) {
      pos = body + 4;
      continue;
    }
    const uint64_t avail = present(src, body, declared);
    if (is_id(h, "fmt ")) {
      uint8_t f[16] = {};
      src.read_at(body, f, size_t(std::min<uint64_t>(16, avail)));
      out.has_fmt = true;
      out.format_tag = get_u16le(f);
      out.channels = get_u16le(f + 2);
      out.rate = get_u32le(f + 4);
      out.byte_rate = get_u32le(f + 8);
      out.block_align = get_u16le(f + 12);
      out.bits = get_u16le(f + 14);
    } else if (is_id(h, "data")) {
      out.has_data = true;
      out.data_offset = body;
      out.data_declared = declared;
      out.data_size = avail;
    } else if (is_id(h, "smpl") && avail >= 36) {
      // The fixed part; the first loop record only when the chunk holds it.
      uint8_t s[60] = {};
      const size_t got = src.read_at(body, s, size_t(std::min<uint64_t>(60, avail)));
      out.has_smpl = true;
      out.unity_note = get_u32le(s + 12);
      out.pitch_fraction = get_u32le(s + 16);
      out.loop_count = get_u32le(s + 28);
      out.has_loop = out.loop_count > 0 && got >= 60;
      if (out.has_loop) {
        out.loop_type = get_u32le(s + 40);
        out.loop_start = get_u32le(s + 44);
        out.loop_end = get_u32le(s + 48);
      } else {
        out.loop_type = out.loop_start = out.loop_end = 0;
      }
    }
    pos = body + uint64_t(declared) + (declared & 1);
  }
  return any;
}

uint32_t AiffHeader::marker_position(int16_t id) const {
  for (const auto& [mid, position] : markers)
    if (mid == id) return position;
  return 0;
}

double extended_to_double(const uint8_t* p) {
  if (p[0] & 0x80) return 0;
  const int exponent = ((p[0] & 0x7f) << 8) | p[1];
  const uint64_t mantissa = (uint64_t(get_u32be(p + 2)) << 32) | get_u32be(p + 6);
  if (exponent == 0x7fff || mantissa == 0) return 0;
  const double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return std::isfinite(v) ? v : 0;
}

bool read_aiff_header(const ByteSource& src, AiffHeader& out) {
  out = AiffHeader{};
  uint8_t form[12];
  if (!src.read_exact(0, form, 12) || !is_id(form, "FORM") || !(is_id(form + 8, "AIFF") || is_id(form + 8, "AIFC")))
    return false;
  out.aifc = is_id(form + 8, "AIFC");
  const uint64_t end = src.size();
  uint64_t pos = 12;
  std::vector<uint8_t> mark;
  while (pos <= end && end - pos >= 8) {
    uint8_t h[8];
    if (!src.read_exact(pos, h, 8)) break;
    const uint32_t declared = get_u32be(h + 4);
    const uint64_t body = pos + 8;
    const uint64_t avail = present(src, body, declared);
    if (is_id(h, "COMM") && avail >= 18) {
      uint8_t c[22] = {};
      const size_t got = src.read_at(body, c, size_t(std::min<uint64_t>(22, avail)));
      out.has_comm = true;
      out.channels = get_u16be(c);
      out.frames = get_u32be(c + 2);
      out.sample_size = get_u16be(c + 6);
      out.rate = extended_to_double(c + 8);
      out.compression = out.aifc && got >= 22 ? get_u32le(c + 18) : 0;
    } else if (is_id(h, "SSND") && declared > 8 && avail >= 8) {
      uint8_t s[8];
      src.read_at(body, s, 8);
      // The offset field counts from the end of the two fields; it can
      // place the audio nowhere but inside the chunk's own body.
      const uint64_t offset = std::min<uint64_t>(get_u32be(s), avail - 8);
      out.has_ssnd = true;
      out.data_offset = body + 8 + offset;
      out.data_size = avail - 8 - offset;
    } else if (is_id(h, "MARK")) {
      src.read_clamped(body, avail, mark);
    } else if (is_id(h, "INST") && avail >= 14) {
      uint8_t b[20] = {};
      src.read_at(body, b, size_t(std::min<uint64_t>(20, avail)));
      out.has_inst = true;
      out.base_note = b[0];
      out.detune = int8_t(b[1]);
      out.sustain_mode = get_u16be(b + 8);
      out.sustain_begin = get_i16be(b + 10);
      out.sustain_end = get_i16be(b + 12);
    }
    pos = body + uint64_t(declared) + (declared & 1);
  }
  // Markers: id, position and a counted name padded to an even length, each
  // read only while it lies wholly inside the kept body.
  if (mark.size() >= 2) {
    const size_t count = get_u16be(mark.data());
    size_t p = 2;
    for (size_t k = 0; k < count && p + 7 <= mark.size(); ++k) {
      const int16_t id = get_i16be(&mark[p]);
      const uint32_t position = get_u32be(&mark[p + 2]);
      const size_t text = 1 + size_t(mark[p + 6]);
      if (p + 6 + text > mark.size()) break;
      out.markers.emplace_back(id, position);
      p += 6 + text + (text & 1);
    }
  }
  return true;
}

}  // namespace vrlp::io
