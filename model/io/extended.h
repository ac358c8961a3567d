// The 80-bit IEEE 754 extended value of AIFF "COMM" sample rates.
#pragma once
#include <cmath>
#include <cstdint>

namespace vrlp::io {

// The value of a 10-byte extended float given in little-endian byte order
// (the readers reverse the big-endian bytes of the file first). Infinity and
// NaN patterns give 0, so a damaged rate never reaches a division.
inline double extended_to_double(const uint8_t* le) {
  const int exponent = ((le[9] & 0x7F) << 8) | le[8];
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | le[i];
  if (exponent == 0x7FFF) return 0.0;
  if (mantissa == 0) return 0.0;
  const double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return (le[9] & 0x80) ? -v : v;
}

}  // namespace vrlp::io
