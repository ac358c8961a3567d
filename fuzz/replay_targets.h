// The fuzz targets of the replay program: each target's name and entry
// function (LLVMFuzzerTestOneInput in a fuzz build), listed by the build.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vrlp_fuzz {

struct ReplayTarget {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

// Ends with an entry whose name is null.
extern const ReplayTarget kReplayTargets[];

}  // namespace vrlp_fuzz
