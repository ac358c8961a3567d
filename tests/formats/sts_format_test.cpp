// The pieces of the STS and Akai program format: the Akai alphabet, the
// value curves and resonance steps, and the number conversions other
// readers take from here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "formats/akai/sts.h"
#include "model/io/endian.h"
#include "model/io/numbers.h"

namespace vrlp::formats {
namespace {

// Letters take codes 11 to 36 whatever their case, so 'p' becomes 11 + 15 = 26 and decodes as 'P'.
// Code 10 is the space that fills a short name up to 12.
TEST(StsFormat, AkaiAlphabetBothWays) {
  const auto codes = STS::ascii_to_akai("piano 01");
  const std::array<uint8_t, 12> expected = {26, 19, 11, 24, 25, 10, 0, 1, 10, 10, 10, 10};
  EXPECT_EQ(codes, expected);
  std::array<uint8_t, 12> back = codes;
  STS::akai_to_ascii(back.data(), back.size());
  EXPECT_EQ(std::string(back.begin(), back.end()), "PIANO 01    ");

  // Punctuation of the alphabet, a character it lacks, a name cut to 12.
  EXPECT_EQ(STS::ascii_to_akai("#+-.?z")[0], 37);
  EXPECT_EQ(STS::ascii_to_akai("#+-.?z")[3], 40);
  // '?' has no Akai code and becomes a space, 10.
  EXPECT_EQ(STS::ascii_to_akai("#+-.?z")[4], 10);
  EXPECT_EQ(STS::ascii_to_akai("#+-.?z")[5], 36);
  EXPECT_EQ(STS::ascii_to_akai("ABCDEFGHIJKLMNOP")[11], 22);
  // Codes from 41 to 127 decode to '_', while bytes of 128 and above pass through unchanged.
  uint8_t high[] = {41, 127, 128, 255};
  STS::akai_to_ascii(high, 4);
  EXPECT_EQ(std::vector<uint8_t>(high, high + 4), (std::vector<uint8_t>{'_', '_', 128, 255}));
}

TEST(StsFormat, CurvesAndResonanceSteps) {
  // 47 lies two fifths of the way between two table points: 0.099 + 0.062 * 2 / 5 = 0.1238, the
  // value the inverse takes back to 47.
  EXPECT_NEAR(STS::curve_value(1, 47), 0.099 + (0.161 - 0.099) * 2 / 5, 1e-6);
  EXPECT_NEAR(STS::curve_inverse(1, 0.1238f), 47, 1e-3);
  EXPECT_NEAR(STS::curve_value(2, 99), 0, 1e-6);
  EXPECT_NEAR(STS::curve_value(2, 97), -2.4 * 2 / 4, 1e-5);
  EXPECT_NEAR(STS::curve_value(4, 10), 20, 1e-6);      // below the table
  EXPECT_NEAR(STS::curve_value(4, 85), 1000 + 500 * 3 / 7.0, 1e-3);
  EXPECT_NEAR(STS::curve_inverse(4, 20000), 99, 1e-6);  // above the table
  EXPECT_NEAR(STS::curve_value(5, 999), 22, 1e-6);
  EXPECT_NEAR(STS::curve_inverse(5, 5), 475, 1e-3);

  const int values[16] = {0, 34, 100, 167, 234, 300, 367, 434, 500, 567, 633, 700, 766, 833, 900, 999};
  for (int step = 0; step < 16; ++step) {
    EXPECT_EQ(STS::resonance_value(step), values[step]);
    EXPECT_EQ(STS::resonance_step(values[step]), step);
    // A value between two entries belongs to the lower step, so 99 gives step 1. Step 0 has
    // nothing below it, and step 15 is left out because it already begins at 966, not at its own
    // value of 999.
    if (step > 0 && step < 15) { EXPECT_EQ(STS::resonance_step(values[step] - 1), step - 1); }
  }
  EXPECT_EQ(STS::resonance_value(16), 999);
  EXPECT_EQ(STS::resonance_step(632), 9);
  EXPECT_EQ(STS::resonance_step(965), 14);
  EXPECT_EQ(STS::resonance_step(966), 15);
}

TEST(StsFormat, ExtendedFloatsAndFloatTables) {
  struct Case {
    std::array<uint8_t, 10> big_endian;
    double value;
  };
  // Sign and 15-bit exponent (bias 16383) come first, then a mantissa with an explicit top bit.
  // 0x400E is 16398, an exponent of 15, so 0xAC44 reads as 44100; 0x400D halves it.
  const Case cases[] = {
      {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100},
      {{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 22050},
      {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000},
      {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
      {{0xC0, 0x00, 0xA0, 0, 0, 0, 0, 0, 0, 0}, -2.5},
      {{0x3F, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 0.75},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
      {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    uint8_t le[10];
    std::reverse_copy(c.big_endian.begin(), c.big_endian.end(), le);
    EXPECT_EQ(io::extended_le_to_double(le), c.value);
  }
  // Already little-endian. The exponent is all ones as for infinity, but further mantissa bits are
  // set, which makes it a NaN.
  uint8_t nan[10] = {1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
  EXPECT_TRUE(std::isnan(io::extended_le_to_double(nan)));

  uint8_t four[16];
  const float in[4] = {1.5f, 2.5f, -1.5f, std::numeric_limits<float>::quiet_NaN()};
  std::memcpy(four, in, 16);
  // Converts in place, with ties going to the even integer: 1.5 and 2.5 both give 2. NaN gives the
  // lowest int32.
  io::floats4_to_ints(four);
  EXPECT_EQ(io::get_i32le(four), 2);
  EXPECT_EQ(io::get_i32le(four + 4), 2);
  EXPECT_EQ(io::get_i32le(four + 8), -2);
  EXPECT_EQ(io::get_i32le(four + 12), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace vrlp::formats
