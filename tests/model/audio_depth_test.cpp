// Depth conversion and channel splitting of raw sample data, for every input
// bits code and depth request, mono and interleaved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/form_state.h"
#include "model/dither.h"
#include "model/io/endian.h"
#include "model/sample_loader.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;

namespace {

// Packs the values as little-endian samples of w bytes each. Values for 8 bits are unsigned, 0 to
// 255. A bits code without a case leaves w at 0, so nothing is appended.
std::vector<uint8_t> encode(int bits, const std::vector<double>& values) {
  std::vector<uint8_t> out;
  for (double v : values) {
    uint8_t b[8] = {};
    int w = 0;
    switch (bits) {
      case 8: b[0] = uint8_t(int(v)); w = 1; break;
      case 16: put_u16le(b, uint16_t(int16_t(v))); w = 2; break;
      case 24: { const uint32_t u = uint32_t(int32_t(v)); b[0] = uint8_t(u); b[1] = uint8_t(u >> 8); b[2] = uint8_t(u >> 16); w = 3; break; }
      case 32: put_u32le(b, uint32_t(int32_t(int64_t(v)))); w = 4; break;
      case BITS_FLOAT32: { float f = float(v); std::memcpy(b, &f, 4); w = 4; break; }
      case BITS_FLOAT64: std::memcpy(b, &v, 8); w = 8; break;
    }
    out.insert(out.end(), b, b + w);
  }
  return out;
}

double decode(int bits, const uint8_t* p) {
  switch (bits) {
    case 16: return get_i16le(p);
    // Shifting up by 8 puts the 24-bit sign into bit 31, and the shift back copies it down:
    // 0xEDCBAA becomes 0xEDCBAA00 and then -0x123456.
    case 24: return int32_t(get_u24le(p) << 8) >> 8;
    case 32: return get_i32le(p);
    case BITS_FLOAT32: return get_f32le(p);
    case BITS_FLOAT64: return get_f64le(p);
  }
  // NaN equals nothing, so an output width without a case above fails the comparison. No row
  // expects 8-bit output.
  return NAN;
}

// One row of the conversion table. With depth 0 the rows expect the input's own depth, except that
// 8-bit input comes out as 16. A request deeper than integer input does not widen it: 16 bits with
// depth 24 stays 16.
struct Case {
  int in_bits;
  int depth;
  int out_bits;
  std::vector<double> in;
  std::vector<double> want;
};

const std::vector<double> k8 = {0x80, 0x00, 0xFF, 0x81};
// 8-bit input is unsigned around 0x80, so the result is (v - 128) * 256: 0xFF gives 127 * 256 =
// 32512 and 0x00 gives -32768.
const std::vector<double> k8_16 = {0, -32768, 32512, 256};
const std::vector<double> k16 = {0, 1, -1, 32767, -32768};
const std::vector<double> k24 = {0x123456, -0x123456, 0x7FFFFF, -0x800000};
// Narrowing follows an arithmetic shift, which rounds towards minus infinity: -0x123456 >> 8 is
// -0x1235, not -0x1234.
const std::vector<double> k24_16 = {0x1234, -0x1235, 0x7FFF, -0x8000};
const std::vector<double> k32 = {0x12345678, -0x12345678, 2147483647.0, -2147483648.0};
const std::vector<double> k32_24 = {0x123456, -0x123457, 0x7FFFFF, -0x800000};
const std::vector<double> kf = {0.0, 0.5, -0.5, 1.0, -1.0};
// Positive values match a factor of 32767 and negative ones 32768, cut towards zero: 0.5 * 32767 =
// 16383.5 gives 16383.
const std::vector<double> kf_16 = {0, 16383, -16384, 32767, -32768};
const std::vector<double> kf_24 = {0, 4194303, -4194304, 8388607, -8388608};
const std::vector<double> kf_32 = {0, 1073741824, -1073741824, 2147483647, -2147483648.0};
// Differs from the float row only at 0.5. A float rounds 2147483647 to 2147483648, half of which
// is 1073741824; a double can hold 1073741823.5, which is cut to 1073741823.
const std::vector<double> kd_32 = {0, 1073741823, -1073741824, 2147483647, -2147483648.0};

const Case kCases[] = {
    {8, 0, 16, k8, k8_16},        {8, 16, 16, k8, k8_16},       {8, 24, 16, k8, k8_16},       {8, 32, 16, k8, k8_16},
    {16, 0, 16, k16, k16},        {16, 16, 16, k16, k16},       {16, 24, 16, k16, k16},       {16, 32, 16, k16, k16},
    {24, 0, 24, k24, k24},        {24, 16, 16, k24, k24_16},    {24, 24, 24, k24, k24},       {24, 32, 24, k24, k24},
    {32, 0, 32, k32, k32},        {32, 16, 16, k32, k24_16},    {32, 24, 24, k32, k32_24},    {32, 32, 32, k32, k32},
    {BITS_FLOAT32, 0, BITS_FLOAT32, kf, kf},  {BITS_FLOAT32, 16, 16, kf, kf_16},
    {BITS_FLOAT32, 24, 24, kf, kf_24},        {BITS_FLOAT32, 32, 32, kf, kf_32},
    {BITS_FLOAT64, 0, BITS_FLOAT64, kf, kf},  {BITS_FLOAT64, 16, 16, kf, kf_16},
    {BITS_FLOAT64, 24, 24, kf, kf_24},        {BITS_FLOAT64, 32, 32, kf, kd_32},
};

}  // namespace

TEST(DepthConversion, EveryInputAndRequestMonoAndInterleaved) {
  vrlp::test::HostFixture host;
  TForm1State form;
  for (const Case& c : kCases) {
    for (int interleaved = 0; interleaved < 2; ++interleaved) {
      SCOPED_TRACE(::testing::Message() << "bits " << c.in_bits << " depth " << c.depth << " stereo " << interleaved);
      // Stereo: the right channel carries the same values in reverse order.
      std::vector<double> in;
      for (size_t i = 0; i < c.in.size(); ++i) {
        in.push_back(c.in[i]);
        if (interleaved) in.push_back(c.in[c.in.size() - 1 - i]);
      }
      std::vector<uint8_t> raw = encode(c.in_bits, in);
      // The count is taken before the buffer grows, so it covers sample data only and the slack
      // behind it must not turn into samples.
      const uint32_t bytes = uint32_t(raw.size());
      raw.resize(bytes + RAW_SLACK);
      SAMPLEBUFFERS b;
      ASSERT_TRUE(deinterleave_stereo_pcm(form, uint8_t(interleaved), c.in_bits, raw, bytes, b, c.depth));
      EXPECT_EQ(b.bits, c.out_bits);
      const int w = sample_width(c.out_bits);
      ASSERT_EQ(b.left_bytes, c.want.size() * w);
      ASSERT_GE(b.left.size(), b.left_bytes + SAMPLE_SLACK);
      for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(decode(c.out_bits, &b.left[i * w]), c.want[i]) << i;
      if (interleaved) {
        ASSERT_EQ(b.right_bytes, b.left_bytes);
        for (size_t i = 0; i < c.want.size(); ++i)
          EXPECT_EQ(decode(c.out_bits, &b.right[i * w]), c.want[c.want.size() - 1 - i]) << i;
      } else {
        EXPECT_TRUE(b.right.empty());
        EXPECT_EQ(b.right_bytes, 0u);
      }
    }
  }
}

TEST(DepthConversion, UnknownBitsCodeLeavesBuffersEmpty) {
  TForm1State form;
  std::vector<uint8_t> raw(64, 1);
  SAMPLEBUFFERS b;
  EXPECT_FALSE(deinterleave_stereo_pcm(form, 0, 40, raw, 60, b, 16));
  EXPECT_TRUE(b.left.empty());
}

TEST(DepthConversion, FloatPeakAboveOneIsScaledDown) {
  // The peak of 2.0 divides all three samples, so -1.0 becomes -0.5. The second block peaks at 0.9
  // and must stay the same byte for byte.
  std::vector<uint8_t> raw = encode(BITS_FLOAT32, {2.0, -1.0, 0.5});
  limit_float_peak(raw.data(), uint32_t(raw.size()), BITS_FLOAT32);
  EXPECT_EQ(get_f32le(&raw[0]), 1.0f);
  EXPECT_EQ(get_f32le(&raw[4]), -0.5f);
  EXPECT_EQ(get_f32le(&raw[8]), 0.25f);
  std::vector<uint8_t> in_range = encode(BITS_FLOAT64, {0.9, -0.3});
  const auto copy = in_range;
  limit_float_peak(in_range.data(), uint32_t(in_range.size()), BITS_FLOAT64);
  EXPECT_EQ(in_range, copy);
}

TEST(Dither, GeneratorGivesFifteenBitValuesAndRepeatsWithItsSeed) {
  DitherRandom a(1234), b(1234);
  int lo = 1 << 20, hi = -1;
  // 200000 draws give each of the 32768 values about six chances, enough to reach both ends, and
  // the fixed seed makes the outcome repeatable.
  for (int i = 0; i < 200000; ++i) {
    const int v = a.next();
    ASSERT_EQ(v, b.next());
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 32767);
}

TEST(Dither, OffLeavesDataAndOnStaysWithinOneStep) {
  TForm1State form;
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i) values.push_back(std::lround(std::sin(i * 0.01) * 8000000.0));
  const std::vector<uint8_t> original = encode(24, values);

  std::vector<uint8_t> off = original;
  requantize_with_dither(form, off.data(), uint32_t(values.size()), 24, 16);
  EXPECT_EQ(off, original);

  form.FDither = 1;
  auto run = [&](uint32_t seed) {
    // The generator is shared between calls. Without a new seed the second run would go on where
    // the first one stopped.
    dither_random().seed(seed);
    std::vector<uint8_t> d = original;
    requantize_with_dither(form, d.data(), uint32_t(values.size()), 24, 16);
    return d;
  };
  const auto first = run(7), again = run(7);
  EXPECT_EQ(first, again);
  int changed = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const int32_t v = int32_t(get_u24le(&first[3 * i]) << 8) >> 8;
    // The data stays 24 bits wide with its low byte cleared. One 16-bit step is 256 units, so the
    // bound below allows 512.
    EXPECT_EQ(v & 0xFF, 0) << "not on a 16-bit step at " << i;
    EXPECT_LE(std::abs(v - int32_t(values[i])), 2 * 256) << i;
    // Counts samples whose upper 16 bits differ from plain truncation; zero would mean that the
    // dither had no effect.
    changed += (v >> 8) != (int32_t(values[i]) >> 8);
  }
  EXPECT_GT(changed, 0);
}

TEST(FadeCurve, EqualPowerPeakAndLinearDefault) {
  TForm1State form;
  EXPECT_FLOAT_EQ(fade_curve_value(form, 0.5f), 1.0f);
  form.FXFadeEqualPower = 50;
  // The curve rises to the square root of 2 in the middle and is back at 1 at both ends.
  EXPECT_NEAR(fade_curve_value(form, 0.5f), 1.4142135f, 1e-6);
  EXPECT_FLOAT_EQ(fade_curve_value(form, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(fade_curve_value(form, 1.0f), 1.0f);
  form.FXFadeEqualPower = 25;
  EXPECT_FLOAT_EQ(fade_curve_value(form, 0.3f), 1.0f);
}

TEST(DisplayPcm, TwentyFourBitSplitsIntoWordsAndLowWords) {
  SETTINGS settings;
  SAMPLEBUFFERS b;
  b.bits = 24;
  b.left = encode(24, {0x123456, -2});
  b.left_bytes = 6;
  b.left.resize(6 + SAMPLE_SLACK);
  prepare_display_pcm(settings, b);
  EXPECT_EQ(b.bits, 16);
  EXPECT_EQ(b.left_bytes, 4u);
  EXPECT_EQ(get_u16le(&b.left[0]), 0x1234);
  EXPECT_EQ(b.left_low[0], 0x5600);
  // -2 is 0xFFFFFE and splits into 0xFFFF and 0xFE00; joined again they give 0xFFFFFE00, the
  // sample times 256.
  EXPECT_EQ(int32_t((uint32_t(get_u16le(&b.left[2])) << 16) | b.left_low[1]), -2 * 256);
}

TEST(WaveformPoints, ColumnsCoverTheSpanAndWidthIsCapped) {
  TForm1State form;
  std::vector<int16_t> v(10000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(i % 2 ? 16384 : -16384);
  SAMPLEBUFFERS b;
  b.left.assign(v.size() * 2 + 256, 0);
  std::memcpy(b.left.data(), v.data(), v.size() * 2);
  b.left_bytes = uint32_t(v.size() * 2);
  // Each column starts with its minimum above its maximum, so the values checked below must come
  // from the samples.
  for (int c = 0; c < 4096; ++c) {
    form.FWaveMin[0][c] = 1.0f;
    form.FWaveMax[0][c] = -1.0f;
  }
  compute_waveform_points(b, form, 0, 5000, 0, 10000, 10000);
  int64_t hits = 0;
  for (int c = 0; c < 4092; ++c) hits += form.FWaveHits[0][c];
  EXPECT_GE(hits, 9990);
  for (int c = 4092; c < 4096; ++c) EXPECT_EQ(form.FWaveHits[0][c], 0) << c;  // cleared behind the last column
  // 16384 is half of full scale and is expected at half of that again: 16384 / 65536 = 0.25.
  EXPECT_FLOAT_EQ(form.FWaveMax[0][100], 0.25f);
  EXPECT_FLOAT_EQ(form.FWaveMin[0][100], -0.25f);
  EXPECT_EQ(b.left_bytes, 20000u);
}
