// The cutoff curves of HALION and Kontakt programs: a table of (normalised
// value, Hz) points looked up piecewise-linearly, in either direction.
#pragma once
#include <cstddef>

namespace vrlp::formats {

// The value of x on the curve of n points (n >= 2); with inverse the columns
// swap. Below the first point the first y, at or above the last the last y.
inline float curve_lookup(const float (*points)[2], size_t n, float x, bool inverse) {
  const int X = inverse ? 1 : 0, Y = inverse ? 0 : 1;
  size_t k = 0;
  while (k + 2 < n && !(points[k][X] <= x && x < points[k + 1][X]) && !(k == 0 && x < points[0][X])) ++k;
  const float xs = points[k][X], xe = points[k + 1][X], ys = points[k][Y], ye = points[k + 1][Y];
  if (x < xs || xe == xs) return ys;
  if (x >= xe) return ye;
  return float(ys + (ye - ys) * (x - xs) / (xe - xs));
}

}  // namespace vrlp::formats
