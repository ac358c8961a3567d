// Feeds one input to the SFZ reader's sample-file probes (WAV from byte 0
// and from byte 12, AIFF/AIFF-C, Ogg Vorbis), from memory.
#include <cstdint>

#include "formats/sfz/sfzet.h"
#include "model/io/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrlp::io::MemorySource src(data, size);
  SFZET sfzet;
  SAMPLEDATA s;
  sfzet.read_wave_header(s, src, 0);
  s.reset();
  sfzet.read_wave_header(s, src, 12);
  s.reset();
  sfzet.read_aiff_header(s, src);
  s.reset();
  sfzet.read_ogg_header(s, src);
  return 0;
}
