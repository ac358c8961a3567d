// Feeds one input to the STS / Akai S1000 / S3000 program reader from memory,
// as a program and as the head of a sample file (WAV, AIFF or Akai ".s"), and
// writes every program that reads back out again with the STS writer, with
// or without the anti-pop lead-in.
#include <cstdint>

#include "formats/akai/sts.h"
#include "fuzz/fuzz_akai.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace STS = vrlp::formats::STS;
  const vrlp::io::MemorySource src(data, size);
  SAMPLEDATA head;
  STS::read_sample_head(src, head);
  FormOptions options;
  options.FAntiPop = size && (data[size - 1] & 1);
  options.FSampleBits = options.FAntiPop ? 16 : 0;
  vrlp::fuzz::read_and_write(data, size, ".sts", STS::read, STS::write, "sts", options);
  return 0;
}
