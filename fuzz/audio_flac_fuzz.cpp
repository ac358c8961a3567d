// The FLAC wrapper reading a stream from memory: stream information from the
// head (as the FLAC probe does) and the whole stream decoded.
#include <cstddef>
#include <cstdint>

#include "formats/audio/flac_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FLAC info;
  if (info.read_info(nullptr, data, size, "fuzz")) {
    // What the header image claims must describe what was read.
    if (info.block_align() != uint16_t(info.channels() * (info.bits() / 8))) __builtin_trap();
  }
  FLAC whole;
  whole.decode(nullptr, data, size, "fuzz");
  if (whole.data_size() > whole.decoded.size()) __builtin_trap();
  return 0;
}
