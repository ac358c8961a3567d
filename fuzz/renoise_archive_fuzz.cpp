// Feeds one input to the Renoise reader as an archive, from memory, then
// decodes every sample item it found (FLAC, Ogg Vorbis, WAV).
#include <cstdint>

#include "app/form_state.h"
#include "formats/renoise/renoise.h"
#include "model/io/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrlp::io::MemorySource src(data, size);
  SF2 bank;
  RENOISE renoise;
  if (!renoise.read(bank, src, "/fuzz/input.xrni", 0, nullptr)) return 0;
  TForm1State form;
  for (uint32_t i = 0; i < bank.sample_count && i < 8; ++i) {
    SAMPLEBUFFERS b;
    SampleRequest r{bank, uint16_t(i), 0, b, 16, std::string(), form, {}};
    RENOISE::load_sample_from(src, r);
  }
  return 0;
}
