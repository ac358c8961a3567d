// Feeds one input to the Renoise tag scanner as an instrument document and
// as a song, and builds the key zones of what it found.
#include <cstdint>
#include <string>

#include "formats/renoise/renoise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (uint8_t song : {0, 1}) {
    RENOISE renoise;
    renoise.is_song = song;
    renoise.parse_xml(text);
    for (RENOISE::INSTRDATA& I : renoise.instruments) RENOISE::build_key_zones(I);
  }
  return 0;
}
