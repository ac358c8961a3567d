// Fixed-size fields read out of a block of bytes already in memory (a chunk
// image, a sector read from a disc, a parameter block), bounded by the block:
// a whole-field read gives 0 when the field is not wholly inside, a byte-wise
// read keeps the bytes present and reads the missing ones as 0. Readers use
// these instead of indexing a block themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "model/io/byte_source.h"
#include "model/io/endian.h"

namespace vrlp::io {

using ByteSpan = std::span<const uint8_t>;

// True when [at, at + n) lies inside d, without overflow.
inline bool has(ByteSpan d, uint64_t at, uint64_t n) { return at <= d.size() && n <= d.size() - at; }

// Whole-field reads: outside the block, the fallback (u8) or 0.
inline uint8_t u8(ByteSpan d, uint64_t at, uint8_t fallback = 0) { return at < d.size() ? d[at] : fallback; }
inline int8_t s8(ByteSpan d, uint64_t at) { return int8_t(u8(d, at)); }
inline uint16_t u16le(ByteSpan d, uint64_t at) { return has(d, at, 2) ? get_u16le(&d[at]) : 0; }
inline uint16_t u16be(ByteSpan d, uint64_t at) { return has(d, at, 2) ? get_u16be(&d[at]) : 0; }
inline uint32_t u32le(ByteSpan d, uint64_t at) { return has(d, at, 4) ? get_u32le(&d[at]) : 0; }
inline uint32_t u32be(ByteSpan d, uint64_t at) { return has(d, at, 4) ? get_u32be(&d[at]) : 0; }
// The four-character code id (a text of four characters) at at.
inline bool id_at(ByteSpan d, uint64_t at, const char* id) { return has(d, at, 4) && std::memcmp(&d[at], id, 4) == 0; }

// The byte i places after at; 0 past the block (a position that would wrap
// around included).
inline uint8_t u8_after(ByteSpan d, uint64_t at, uint64_t i) { return at <= UINT64_MAX - i ? u8(d, at + i) : 0; }
// Byte-wise reads of a field of width bytes (at most 4): the bytes present,
// the missing ones as 0.
inline uint32_t le_bytes(ByteSpan d, uint64_t at, int width) {
  uint32_t v = 0;
  for (int b = 0; b < width; ++b) v |= uint32_t(u8_after(d, at, uint64_t(b))) << (8 * b);
  return v;
}
inline uint32_t be_bytes(ByteSpan d, uint64_t at, int width) {
  uint32_t v = 0;
  for (int b = 0; b < width; ++b) v = (v << 8) | u8_after(d, at, uint64_t(b));
  return v;
}
// n bytes from at into dst, those past the block as 0.
inline void copy_bytes(ByteSpan d, uint64_t at, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = u8_after(d, at, i);
}

// The same whole-field reads of a source: a field the source does not wholly
// hold reads as 0.
inline uint8_t u8(const ByteSource& src, uint64_t pos) {
  uint8_t v = 0;
  src.u8(pos, v);
  return v;
}
inline uint16_t u16be(const ByteSource& src, uint64_t pos) {
  uint16_t v = 0;
  src.u16be(pos, v);
  return v;
}
inline uint32_t u32be(const ByteSource& src, uint64_t pos) {
  uint32_t v = 0;
  src.u32be(pos, v);
  return v;
}
inline uint16_t u16le(const ByteSource& src, uint64_t pos) {
  uint16_t v = 0;
  src.u16le(pos, v);
  return v;
}
inline uint32_t u32le(const ByteSource& src, uint64_t pos) {
  uint32_t v = 0;
  src.u32le(pos, v);
  return v;
}
// n bytes of the source from pos into dst; those past its end read as 0.
inline void read_zero_filled(const ByteSource& src, uint64_t pos, void* dst, size_t n) {
  std::memset(dst, 0, n);
  src.read_at(pos, dst, n);
}

}  // namespace vrlp::io
