// The key regions of a preset: each zone of each layer with the key and
// velocity ranges, root key, play start and end and loop that it plays with,
// once the layer's values are applied to it (the regions a key-region
// format such as SFZ would write). The sample listing lists them.
#pragma once
#include <cstdint>
#include <vector>

#include "model/bank_model.h"

namespace vrlp::formats {

struct KeyRegion {
  int32_t sample = -1;  // the sample index; -1 none
  int32_t zone = 0;
  int32_t root_key = -1;
  int32_t key_low = -1, key_high = -1;
  int32_t vel_low = -1, vel_high = -1;
  int32_t offset = -1, end = -1;  // play start and end; -1 the sample's own
  int32_t loop_start = -1, loop_end = -1;
  bool looped = false;  // loops continuously or until release
};

// The regions of preset (1-based) in zone order; none for a preset the bank lacks.
std::vector<KeyRegion> key_regions(const SF2& bank, uint32_t preset);

}  // namespace vrlp::formats
