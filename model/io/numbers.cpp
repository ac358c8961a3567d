/*
 * Decodes an 80-bit float from its bit fields and converts four floats to integers in place, both
 * through the byte-order helpers, so the host's own byte order does not matter.
 */
#include "model/io/numbers.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "model/io/endian.h"

namespace vrlp::io {

double extended_le_to_double(const uint8_t bytes[10]) {
  // For 44100 the mantissa is 0xAC44 << 48 and the exponent 0x400E: 16398 - 16383 - 63 = -48
  // scales it back.
  const uint64_t mantissa = get_u64le(bytes);
  const uint16_t top = get_u16le(bytes + 8);
  const bool negative = (top & 0x8000) != 0;
  const int exponent = top & 0x7FFF;
  double v;
  if (exponent == 0x7FFF) {
    // The integer bit is ignored here; any fraction bit makes a NaN.
    v = (mantissa & 0x7FFFFFFFFFFFFFFFull) ? std::numeric_limits<double>::quiet_NaN()
                                            : std::numeric_limits<double>::infinity();
  } else {
    // Denormals (exponent 0) use the smallest exponent, 1 - 16383.
    v = std::ldexp(double(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  return negative ? -v : v;
}

void floats4_to_ints(void* p) {
  auto* bytes = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) {
    const float f = get_f32le(bytes + 4 * i);
    const double r = std::nearbyint(double(f));
    int32_t v = std::numeric_limits<int32_t>::min();
    // A NaN fails both comparisons and keeps INT32_MIN; the test must precede the cast, which is
    // undefined outside the range.
    if (r >= -2147483648.0 && r <= 2147483647.0) v = int32_t(r);
    put_u32le(bytes + 4 * i, uint32_t(v));
  }
}

}  // namespace vrlp::io
