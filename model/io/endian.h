// Named little- and big-endian reads and writes on byte pointers. Byte layouts
// are always read and written field by field through these, never as structs.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace vrlp::io {

enum class Endian { Little, Big };

inline uint16_t get_u16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get_u32le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get_u64le(const uint8_t* p) { return uint64_t(get_u32le(p)) | (uint64_t(get_u32le(p + 4)) << 32); }
inline uint32_t get_u24le(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline uint16_t get_u16be(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t get_u32be(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint32_t get_u24be(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]); }
inline int16_t get_i16le(const uint8_t* p) { return int16_t(get_u16le(p)); }
inline int32_t get_i32le(const uint8_t* p) { return int32_t(get_u32le(p)); }
inline int16_t get_i16be(const uint8_t* p) { return int16_t(get_u16be(p)); }
inline int32_t get_i32be(const uint8_t* p) { return int32_t(get_u32be(p)); }
inline float get_f32le(const uint8_t* p) { return std::bit_cast<float>(get_u32le(p)); }
inline double get_f64le(const uint8_t* p) { return std::bit_cast<double>(get_u64le(p)); }

// The bits of a float or a double, and back.
inline uint32_t float_bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float bits_float(uint32_t u) { return std::bit_cast<float>(u); }
inline uint64_t double_bits(double v) { return std::bit_cast<uint64_t>(v); }
inline double bits_double(uint64_t u) { return std::bit_cast<double>(u); }
inline uint64_t get_u64be(const uint8_t* p) { return (uint64_t(get_u32be(p)) << 32) | get_u32be(p + 4); }
inline float get_f32be(const uint8_t* p) { return bits_float(get_u32be(p)); }
inline double get_f64be(const uint8_t* p) { return bits_double(get_u64be(p)); }

inline void put_u16le(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put_u32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void put_f32le(uint8_t* p, float v) { put_u32le(p, float_bits(v)); }
inline void put_f64le(uint8_t* p, double v) {
  const uint64_t u = double_bits(v);
  put_u32le(p, uint32_t(u));
  put_u32le(p + 4, uint32_t(u >> 32));
}
inline void put_u16be(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void put_u32be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void put_f32be(uint8_t* p, float v) { put_u32be(p, float_bits(v)); }
inline void put_f64be(uint8_t* p, double v) {
  const uint64_t u = double_bits(v);
  put_u32be(p, uint32_t(u >> 32));
  put_u32be(p + 4, uint32_t(u));
}

// The 16-bit words of n bytes with their two bytes swapped, from src to dst
// (src == dst swaps in place), eight bytes a step; an odd last byte is left
// where it is.
inline void swap_u16_words(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t v;
    std::memcpy(&v, src + k, 8);
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    std::memcpy(dst + k, &v, 8);
  }
  for (; k + 2 <= n; k += 2) {
    const uint8_t first = src[k];
    dst[k] = src[k + 1];
    dst[k + 1] = first;
  }
}

// Four-character code as stored in a file, first character in the low byte.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

}  // namespace vrlp::io
