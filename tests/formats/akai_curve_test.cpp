// The breakpoint curves of the AKAI program format: values at and between
// the points, below and above the table, and back again.
#include <gtest/gtest.h>

#include "formats/akai/akp.h"

namespace vrlp::formats {
namespace {

// Each row gives one lookup and its direction. Inputs outside a table take the end point's value:
// attack 100 yields the 10.726 of point 99, and 25000 Hz maps back to 100.
TEST(AkaiCurves, LookupsAtTheEdgesAndBetweenPoints) {
  struct Case {
    const char* what;
    Curve curve;
    CurveDirection direction;
    float value, expected;
  };
  const auto F = CurveDirection::Forward, I = CurveDirection::Inverse;
  // Between two points the expected value is linear. Cutoff 67 lies 13 of 26 steps from 200 to
  // 2000, so 1100.
  const Case cases[] = {
      {"cutoff below the first point", AKP::CUTOFF, F, 5, 20},
      {"cutoff at the last point", AKP::CUTOFF, F, 100, 20000},
      {"cutoff between points", AKP::CUTOFF, F, 67, 200 + 1800.0f * 13 / 26},
      {"20000 Hz back", AKP::CUTOFF, I, 20000, 100},
      {"25000 Hz back, above the table", AKP::CUTOFF, I, 25000, 100},
      {"attack at the last point", AKP::ATTACK, F, 99, 10.726f},
      {"attack beyond the last point", AKP::ATTACK, F, 100, 10.726f},
      {"decay between points", AKP::DECAY, F, 47, 0.099f + (0.161f - 0.099f) * 2 / 5},
      {"release at a point", AKP::RELEASE, F, 66, 1},
      {"sustain 0 dB back", AKP::SUSTAIN, I, 0, 100},
      {"sustain -99.9999 dB back, below the table", AKP::SUSTAIN, I, -99.9999f, 0},
      {"sustain between points back", AKP::SUSTAIN, I, -28, 52.5f},
  };
  // The tolerance is absolute: near 20000 neighbouring floats are about 0.002 apart, so those rows
  // must match exactly.
  for (const Case& c : cases)
    EXPECT_NEAR(AKP::convert_curve(c.curve, c.value, c.direction), c.expected, 1e-4f) << c.what;
}

TEST(AkaiCurves, EveryPointMapsBackToItsByte) {
  for (Curve c : {AKP::CUTOFF, AKP::ATTACK, AKP::DECAY, AKP::SUSTAIN, AKP::RELEASE})
    for (const auto& p : c) {
      EXPECT_FLOAT_EQ(AKP::convert_curve(c, p[0], CurveDirection::Forward), p[1]);
      // This holds only while no two points of a curve share a value, since the inverse lookup
      // returns a single byte for it.
      EXPECT_FLOAT_EQ(AKP::convert_curve(c, p[1], CurveDirection::Inverse), p[0]);
    }
}

}  // namespace
}  // namespace vrlp::formats
