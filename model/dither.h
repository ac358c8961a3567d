// Sample-level signal operations shared by the loaders and the writer
// pipeline: reading and writing samples of every bits code as normalised
// values, requantisation with dither, the cross-mix of the dither test mode
// and the loop-crossfade curve.
#pragma once
#include <cstdint>

#include "model/window_state.h"

// The dither's own generator: 15-bit values (0 .. 32767) from a seedable
// linear congruential sequence, so tests can repeat a run exactly.
class DitherRandom {
 public:
  explicit DitherRandom(uint32_t seed = 1) : state_(seed) {}
  void seed(uint32_t s) { state_ = s; }
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};
DitherRandom& dither_random();

// Bytes per sample of a bits code: 16 -> 2, 24 -> 3, 32 and BITS_FLOAT32 -> 4,
// BITS_FLOAT64 -> 8; 0 for any other code.
int sample_width(int bits);

// One sample at p as a normalised value, and back at the same depth
// (truncated toward zero and saturated to the depth's range).
double read_normalised(const uint8_t* p, int bits);
void write_normalised(uint8_t* p, int bits, double y);

// Requantises count samples in place to target bits with dither; nothing
// unless the dither option is on and the depths differ.
void requantize_with_dither(const FormOptions& form, uint8_t* buffer, uint32_t count, int bits, int target);
// The same for interleaved stereo: one draw per frame, added to both channels.
void requantize_stereo_with_dither(const FormOptions& form, uint8_t* buffer, uint32_t frames, int bits, int target);
// Each channel plus (1 - x) times the other, then scaled to peak 1.0.
void cross_mix_channels(const FormOptions& form, uint8_t* left, uint8_t* right, uint32_t frames, int bits, float x);
// Gain of the loop crossfade at position x (0 .. 1) for the chosen curve.
float fade_curve_value(const FormOptions& form, float x);
