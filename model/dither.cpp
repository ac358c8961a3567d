/*
 * Converts samples between their stored bytes and doubles with full scale at 1.0, and builds
 * requantisation and channel mixing on that pair. Each buffer loop reads a sample, computes in
 * floating point and writes back at the same width, so no buffer changes size. Both requantisers
 * draw noise from one generator that keeps its state between calls, so their output depends on
 * earlier draws.
 */
#include "model/dither.h"

#include <cmath>
#include <cstring>

#include "model/io/endian.h"
#include "model/records.h"

using namespace vrlp::io;

DitherRandom& dither_random() {
  static DitherRandom generator;
  return generator;
}

int sample_width(int bits) {
  switch (bits) {
    case 16: return 2;
    case 24: return 3;
    case 32:
    case BITS_FLOAT32: return 4;
    case BITS_FLOAT64: return 8;
    default: return 0;
  }
}

// Moves bit 23 into the sign bit and shifts back: 0xFFFFFF becomes 0xFFFFFF00 and then -1.
static int32_t get_i24le(const uint8_t* p) { return int32_t(get_u24le(p) << 8) >> 8; }

// The limits are tested before the cast, because converting a double outside the integer's range
// is undefined; NaN would pass both tests unnoticed.
static int64_t saturate(double v, int64_t lo, int64_t hi) {
  if (!(v == v)) return 0;  // NaN
  if (v <= double(lo)) return lo;
  if (v >= double(hi)) return hi;
  return int64_t(v);  // truncation toward zero
}

double read_normalised(const uint8_t* p, int bits) {
  switch (bits) {
    case 16: return get_i16le(p) / 32768.0;
    case 24: return get_i24le(p) / 8388608.0;
    // Keeps the top 28 bits, so full scale is 2^27; write_normalised shifts back and leaves the
    // low four bits zero.
    case 32: return (get_i32le(p) >> 4) / 134217728.0;
    case BITS_FLOAT32: return get_f32le(p);
    case BITS_FLOAT64: return get_f64le(p);
    default: return 0.0;
  }
}

void write_normalised(uint8_t* p, int bits, double y) {
  switch (bits) {
    case 16: put_u16le(p, uint16_t(int16_t(saturate(y * 32768.0, -32768, 32767)))); break;
    case 24: {
      const uint32_t v = uint32_t(int32_t(saturate(y * 8388608.0, -8388608, 8388607)));
      p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16);
      break;
    }
    case 32: {
      const int64_t v = saturate(y * 134217728.0, -134217728, 134217727);
      put_u32le(p, uint32_t(v) << 4);
      break;
    }
    case BITS_FLOAT32: {
      float f = float(y);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put_u32le(p, u);
      break;
    }
    case BITS_FLOAT64: {
      uint64_t u;
      std::memcpy(&u, &y, 8);
      put_u32le(p, uint32_t(u));
      put_u32le(p + 4, uint32_t(u >> 32));
      break;
    }
    default: break;
  }
}

void requantize_with_dither(const FormOptions& form, uint8_t* buffer, uint32_t count, int bits, int target) {
  const int w = sample_width(bits);
  if (!buffer || !form.FDither || bits == target || w == 0 || target < 1 || target > 32) return;
  const double q = std::ldexp(1.0, target - 1), d = 1.0 / q;
  DitherRandom& rng = dither_random();
  int prev = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = buffer + size_t(i) * w;
    const double s = read_normalised(p, bits);
    const int r = rng.next();
    // Subtracting the previous draw keeps the noise within one target step d either way. With
    // target 8, s = 0.3 and r - prev = 16384, the floor below sees about 38.4 + 0.5 + 0.5 and
    // stores 39 / 128.
    const double noise = double(r - prev) * d / 32767.0;
    prev = r;
    write_normalised(p, bits, std::floor(q * (s + noise + d / 2)) / q);
  }
}

void requantize_stereo_with_dither(const FormOptions& form, uint8_t* buffer, uint32_t frames, int bits, int target) {
  const int w = sample_width(bits);
  if (!buffer || !form.FDither || bits == target || w == 0 || target < 1 || target > 32) return;
  const double q = std::ldexp(1.0, target - 1), d = 1.0 / q;
  DitherRandom& rng = dither_random();
  int prev = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const int r = rng.next();
    const double noise = double(r - prev) * d / 32767.0;
    prev = r;
    for (int c = 0; c < 2; ++c) {
      uint8_t* p = buffer + (size_t(i) * 2 + c) * w;
      const double s = read_normalised(p, bits);
      write_normalised(p, bits, std::floor(q * (s + noise + d / 2)) / q);
    }
  }
}

void cross_mix_channels(const FormOptions&, uint8_t* left, uint8_t* right, uint32_t frames, int bits, float x) {
  const int w = sample_width(bits);
  if (!left || !right || w == 0) return;
  double peak = 0.0;
  const double k = 1.0 - double(x);
  for (uint32_t i = 0; i < frames; ++i) {
    const double l = read_normalised(left + size_t(i) * w, bits), r = read_normalised(right + size_t(i) * w, bits);
    peak = std::fmax(peak, std::fmax(l + k * r, r + k * l));
  }
  // Without a positive value there is nothing to scale against: mix only.
  const double scale = peak > 0.0 ? 1.0 / peak : 1.0;
  for (uint32_t i = 0; i < frames; ++i) {
    uint8_t* pl = left + size_t(i) * w;
    uint8_t* pr = right + size_t(i) * w;
    // Both inputs are read before the left one is overwritten, since the right sum needs the old
    // left value.
    const double l = read_normalised(pl, bits), r = read_normalised(pr, bits);
    write_normalised(pl, bits, (l + k * r) * scale);
    write_normalised(pr, bits, (r + k * l) * scale);
  }
}

float fade_curve_value(const FormOptions& form, float x) {
  if (x > 0.5f) x = 1.0f - x;
  const int c = form.FXFadeEqualPower;
  if (c <= 0) return 1.0f;
  // With c = 4 the gain falls from 1.0 at either end to 0.4 in the middle (0.16 to the power 0.5);
  // c = 25 makes the curve flat.
  return std::pow(0.04f * float(c), x);
}
