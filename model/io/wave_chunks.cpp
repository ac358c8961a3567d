/*
 * Turns the bodies of WAVE and AIFF chunks, already located by a walker, into plain structs. Most
 * readers copy the start of the body into a small zero-filled buffer through body_bytes, decode
 * fields at fixed offsets, and use the count of bytes read to decide what is present. The marker
 * reader takes a bounded vector instead, since its records vary in length. The rest is arithmetic
 * on the values found: loop counts, 80-bit rates, and the conversion between a unity note with a
 * fraction and a root key with cents, done by two functions that must stay inverse to each other.
 */
#include "model/io/wave_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/io/endian.h"
#include "model/io/numbers.h"

namespace vrlp::io {
namespace {

// Up to n bytes of the chunk's body into b (zero-filled behind); the count read.
size_t body_bytes(const ByteSource& src, const Chunk& chunk, uint8_t* b, size_t n) {
  // Callers pass uninitialised buffers and may decode fields beyond the count read; those must
  // come out as 0.
  std::fill(b, b + n, uint8_t(0));
  return src.read_at(chunk.body, b, size_t(std::min<uint64_t>(n, chunk.size)));
}

}  // namespace

bool read_wave_format(const ByteSource& src, const Chunk& chunk, WaveFormat& out) {
  // WAVE_FORMAT_EXTENSIBLE: 22 more bytes behind the cbSize word, ending in
  // the sub-format GUID, whose first two bytes are the real format tag when
  // the rest is the standard "-0000-0010-8000-00aa00389b71" tail.
  static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // 16 fixed bytes, the 2-byte cbSize word and the 22 bytes of the extension make 40.
  uint8_t f[40] = {};
  const size_t got = body_bytes(src, chunk, f, sizeof f);
  out.tag = out.stored_tag = get_u16le(f);
  if (out.tag == WAVE_FORMAT_EXTENSIBLE && chunk.declared >= 40 && got == 40 && get_u16le(f + 16) >= 22 &&
      std::memcmp(f + 26, kGuidTail, sizeof kGuidTail) == 0)
    out.tag = get_u16le(f + 24);
  out.channels = get_u16le(f + 2);
  out.rate = get_u32le(f + 4);
  out.byte_rate = get_u32le(f + 8);
  out.align = get_u16le(f + 12);
  out.bits = get_u16le(f + 14);
  // The fields are filled in even when this is false, so a caller can still look at a short chunk.
  return chunk.declared >= 16 && got >= 16;
}

ChunkLoops chunk_loops(uint32_t declared, uint64_t avail, uint64_t first_at, uint64_t record) {
  // The comparison keeps the subtraction from wrapping. With 60 bytes, first_at 36 and record 24
  // there is room for 1, so a declared 2 gives held 1.
  const uint64_t room = avail >= first_at && record > 0 ? (avail - first_at) / record : 0;
  return {declared, std::min<uint64_t>(declared, room)};
}

uint32_t SamplerChunk::field(size_t off) const { return off + 4 <= read ? get_u32le(bytes + off) : 0; }

ChunkLoops SamplerChunk::loops() const {
  if (!has_head()) return {};
  // Counts by size, not read: a 108-byte body holds 3 records although only 84 bytes are kept
  // here.
  return chunk_loops(loop_count(), size, 36, 24);
}

void read_sampler_chunk(const ByteSource& src, const Chunk& chunk, SamplerChunk& out) {
  out.read = body_bytes(src, chunk, out.bytes, SamplerChunk::MAX);
  out.size = chunk.size;
}

void read_sampler_bytes(const uint8_t* body, uint64_t size, SamplerChunk& out) {
  std::fill(std::begin(out.bytes), std::end(out.bytes), uint8_t(0));
  out.read = size_t(std::min<uint64_t>(size, SamplerChunk::MAX));
  if (body && out.read) std::memcpy(out.bytes, body, out.read);
  out.size = body ? size : 0;
  // A null body ends with read and size both 0, so has_head() is false and loops() is empty.
  if (!body) out.read = 0;
}

SmplTuning smpl_tuning(int unity_note, uint32_t pitch_fraction) {
  // Cents above the unity note, to a hundredth of a cent, so that half a
  // semitone written as 50 x 42949672 reads as 50.
  const double above = std::round(double(pitch_fraction) * 10000.0 / 4294967296.0) / 100.0;
  // Fraction 0x80000000 on note 60 is 50 cents above, giving key 61 and +50. Note 127 has no key
  // above it, so there the fine tune may go below -50.
  if (above >= 50.0 && unity_note < 127) return {unity_note + 1, 100.0 - above};
  return {unity_note, above == 0.0 ? 0.0 : -above};
}

void smpl_pitch(int root_key, double fine_tune, uint32_t& unity_note, uint32_t& fraction) {
  // The recording lies fine_tune cents below the root key.
  const double below = std::isfinite(fine_tune) ? std::clamp(fine_tune, -1.0e6, 1.0e6) : 0.0;
  // Rounding down keeps cents from going negative: key 61 with +50 gives -1 semitone and 50 cents,
  // thus note 60, which smpl_tuning turns back into 61 and +50.
  const double semitones = std::floor(-below / 100.0);
  double cents = -below - 100.0 * semitones;
  int note = root_key + int(semitones);
  // A fine tune of 0.004 gives -1 semitone and 99.996 cents; this step returns it to the root key
  // with fraction 0.
  if (cents >= 99.995) {  // within rounding of the note above
    cents = 0;
    ++note;
  }
  unity_note = uint32_t(std::clamp(note, 0, 127));
  // 42949672 = 2^32 / 100, the share of a semitone for one cent.
  fraction = uint32_t(std::llround(cents * 42949672.0));
}

uint32_t extended_to_u32(const uint8_t* p) {
  int exponent = ((p[0] & 0x7f) << 8) | p[1];
  uint64_t mantissa = (uint64_t(get_u32be(p + 2)) << 32) | get_u32be(p + 6);
  // Tested before the exponent, so negative infinity gives 0 while positive infinity and an
  // unsigned NaN give 0xFFFFFFFF.
  if (p[0] & 0x80) return 0;
  if (exponent == 0x7fff || mantissa == 0) return exponent == 0x7fff ? 0xFFFFFFFFu : 0u;
  double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  if (!(v >= 0)) return 0;
  // Saturates first, because casting a double beyond the 32-bit range is undefined.
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}

double extended_to_double(const uint8_t* p) {
  uint8_t le[10];
  std::reverse_copy(p, p + 10, le);
  const double v = extended_le_to_double(le);
  // Infinity becomes 0 here, unlike in extended_to_u32, so the two rates of one COMM chunk can
  // differ.
  return std::isfinite(v) && v > 0 ? v : 0;
}

bool read_aiff_common(const ByteSource& src, const Chunk& chunk, AiffCommon& out) {
  uint8_t b[22];
  const size_t got = body_bytes(src, chunk, b, sizeof b);
  if (got < 18) return false;
  out.channels = get_u16be(b);
  out.frames = get_u32be(b + 2);
  out.bits = get_u16be(b + 6);
  out.rate = extended_to_u32(b + 8);
  out.exact_rate = extended_to_double(b + 8);
  // Read little-endian, unlike the numbers around it, to match the byte order of fourcc() codes.
  out.compression = got >= 22 ? get_u32le(b + 18) : 0;
  return true;
}

bool read_aiff_instrument(const ByteSource& src, const Chunk& chunk, AiffInstrument& out) {
  uint8_t b[14];
  out.read = body_bytes(src, chunk, b, sizeof b);
  if (out.read < 2) return false;
  out.base_note = b[0];
  out.detune = int8_t(b[1]);
  // The loop fields end at byte 14, but the flag also asks for 16 declared bytes; the fields below
  // are filled in without that condition.
  out.has_loop = chunk.declared >= 16 && out.read >= 14;
  if (out.read >= 14) {
    out.play_mode = get_u16be(b + 8);
    out.begin_marker = get_i16be(b + 10);
    out.end_marker = get_i16be(b + 12);
  }
  return true;
}

std::vector<AiffMarker> read_aiff_markers(const ByteSource& src, const Chunk& chunk) {
  // Never more than the file holds nor more than 250 markers with the
  // longest names can fill.
  constexpr size_t MOST_MARKERS = 250;
  // The marker count takes 2 bytes; each marker has a 2-byte id, a 4-byte position and a name of
  // up to 256 bytes with its length byte.
  constexpr uint64_t MOST_BYTES = 2 + MOST_MARKERS * (6 + 256);
  std::vector<AiffMarker> markers;
  std::vector<uint8_t> m;
  src.read_clamped(chunk.body, std::min<uint64_t>(chunk.declared, MOST_BYTES), m);
  if (m.size() < 2) return markers;
  const size_t count = std::min<size_t>(get_u16be(m.data()), MOST_MARKERS);
  size_t p = 2;
  for (size_t k = 0; k < count && p + 7 <= m.size(); ++k) {
    const size_t text = 1 + size_t(m[p + 6]);
    // A cut marker ends the list, and those before it are still returned.
    if (p + 6 + text > m.size()) break;
    markers.push_back({get_i16be(&m[p]), get_u32be(&m[p + 2])});
    // The name with its length byte is padded to an even size: 4 characters make 5 bytes, so the
    // step is 6 + 5 + 1 = 12.
    p += 6 + text + (text & 1);
  }
  return markers;
}

bool aiff_sound_position(const ByteSource& src, const Chunk& chunk, uint64_t& position) {
  uint8_t b[4];
  if (body_bytes(src, chunk, b, sizeof b) < sizeof b) return false;
  // 16 covers the 8-byte head and the two 4-byte fields, offset and block size: header 100 with
  // offset 0 gives 116.
  position = uint64_t(get_u32be(b)) + chunk.header + 16;
  return true;
}

}  // namespace vrlp::io
