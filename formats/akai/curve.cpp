#include "formats/akai/curve.h"

#include <cstddef>

namespace vrlp::formats {

float AKP::convert_curve(Curve table, float value, CurveDirection direction) {
  const bool inverse = direction == CurveDirection::Inverse;
  auto in = [&](size_t i) { return inverse ? table[i].y : table[i].x; };
  auto out = [&](size_t i) { return inverse ? table[i].x : table[i].y; };
  const size_t n = table.size();
  if (n == 0) return 0.0f;
  if (n == 1) return out(0);
  size_t i = n - 2;  // no segment holds the value: the last one
  for (size_t k = 0; k + 1 < n; ++k) {
    if (value < in(0) || (in(k) <= value && value < in(k + 1))) {
      i = k;
      break;
    }
  }
  const float x0 = in(i), x1 = in(i + 1), y0 = out(i), y1 = out(i + 1);
  if (value < x0) return y0;
  if (value > x1) return y1;
  if (x1 - x0 == 0.0f) return y0;
  return float(y0 + (y1 - y0) * (value - x0) / (x1 - x0));
}

}  // namespace vrlp::formats
