// Number formats that file readers meet besides plain integers: the 80-bit
// extended float of AIFF sample rates, and float tables stored where
// integers are wanted.
#pragma once
#include <cstdint>

namespace vrlp::io {

// The value of a 10-byte IEEE 754 extended float given in little-endian byte
// order (an AIFF "COMM" rate is big-endian: extended_to_double in
// wave_chunks.h reverses it and comes here). Decoded field by field: sign,
// 15-bit exponent, 64-bit mantissa with its explicit integer bit; infinities
// and NaNs come out as such.
double extended_le_to_double(const uint8_t bytes[10]);

// Turns four consecutive 32-bit floats at p into 32-bit integers in place,
// rounded with the current rounding mode (to nearest, ties to even, unless
// changed); a NaN or a value outside the 32-bit range becomes INT32_MIN, as
// the processor's own conversion gives.
void floats4_to_ints(void* p);

}  // namespace vrlp::io
