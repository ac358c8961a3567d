// The FLAC wrapper reading a stream from memory: stream information from the
// head (as the FLAC probe does) and the whole stream decoded.
#include <cstddef>
#include <cstdint>

#include "formats/audio/flac_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  flac.reset();
  if (flac.read_info(nullptr, data, size, "fuzz")) {
    // What the header image claims must describe what was read.
    if (flac.block_align() != uint16_t(flac.channels() * (flac.bits() / 8))) __builtin_trap();
  }
  flac.reset();
  flac.decode(nullptr, data, size, "fuzz");
  if (flac.data_size() > flac.decoded.size()) __builtin_trap();
  flac.reset();
  return 0;
}
