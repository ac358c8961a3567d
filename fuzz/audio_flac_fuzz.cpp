// The FLAC wrapper reading a stream from memory: stream information from the
// head (as the FLAC probe does) and the whole stream decoded.
#include <cstddef>
#include <cstdint>

#include "formats/audio/flac_codec.h"
#include "fuzz/fuzz_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrlp::fuzz::QuietReporter quiet;
  FLAC info;
  if (info.read_info(nullptr, data, size, quiet)) {
    // What the header image claims must describe what was read.
    if (info.block_align() != uint16_t(info.channels() * (info.bits() / 8))) __builtin_trap();
  }
  FLAC whole;
  whole.decode(nullptr, data, size, quiet);
  if (whole.data_size() > whole.decoded.size()) __builtin_trap();
  return 0;
}
