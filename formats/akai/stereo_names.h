// Stereo pairs made from mono samples whose names end in matching "L" and
// "R" markers, as AKAI and STS programs keep the two halves of a stereo
// sample in two mono files.
#pragma once
#include <cstdint>
#include <vector>

#include "model/records.h"

namespace vrlp::formats {

// For each mono sample without a stereo role (channel count 1, role 0), the
// first later such sample whose name pairs with it becomes its partner.
// Names are compared without trailing blanks and must be equally long:
// last characters "L" and "R" with everything before them equal, else
// second-to-last characters "L" and "R" with everything before those equal.
// The pair gets roles left (4) and right (2), each other's index + 1 as
// partner, two channels, and both names lose the marker with a separator
// before it ("-", "_" or "."), a bracket ("(" or "[") or a doubled "V".
// Output names stay. Returns the number of pairs made.
int pair_samples_by_name(std::vector<SAMPLEDATA>& samples, uint32_t count);

}  // namespace vrlp::formats
