/*
 * Answers tables too short to hold a segment itself, so that curve_lookup is always given two
 * points or more.
 */
#include "formats/akai/curve.h"

#include "formats/program_samples/curve.h"

namespace vrlp::formats {

float AKP::convert_curve(Curve table, float value, CurveDirection direction) {
  const bool inverse = direction == CurveDirection::Inverse;
  if (table.empty()) return 0.0f;
  if (table.size() == 1) return table[0][inverse ? 0 : 1];
  return curve_lookup(table.data(), table.size(), value, inverse);
}

}  // namespace vrlp::formats
