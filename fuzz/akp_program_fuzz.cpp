// Feeds one input to the AKAI program reader from memory, as a program and as
// the head of a sample's WAV file, and writes every program that reads back
// out again with the writer.
#include <cstdint>

#include "formats/akai/akp.h"
#include "fuzz/fuzz_akai.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace AKP = vrlp::formats::AKP;
  const vrlp::io::MemorySource src(data, size);
  SAMPLEDATA head;
  AKP::read_wave_head(src, head);
  const std::string key = size && (data[size - 1] & 1) ? "akp24" : "akp16";
  vrlp::fuzz::read_and_write(data, size, ".akp", AKP::read, AKP::write, key, FormOptions{});
  return 0;
}
