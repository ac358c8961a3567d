// Breakpoint curves that turn a sampler's parameter byte into a physical
// value (seconds, hertz, decibels) and back. The AKAI program, STS and
// Emulator X formats all describe their parameters with such tables and look
// them up by the one rule the program formats share; each format keeps only
// its tables.
#pragma once
#include <span>

namespace vrlp::formats {

// A table of breakpoints: a parameter value x and the physical value y it
// stands for, {x, y}. Both columns of every table rise, so the lookup works
// in either direction.
using Curve = std::span<const float[2]>;

enum class CurveDirection {
  Forward,  // x to y: parameter byte to physical value
  Inverse,  // y to x: physical value to parameter byte
};

namespace AKP {
// The segment holding value (the first with low <= value < high; the first
// segment below the table, the last one above it), interpolated linearly and
// clamped to the segment's ends. A table of fewer than two points gives the
// y (or x) of its only point, or 0 when empty.
float convert_curve(Curve table, float value, CurveDirection direction);
}  // namespace AKP

}  // namespace vrlp::formats
