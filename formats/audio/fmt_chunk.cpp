/*
 * Derives word width and format tag from the bits code alone and puts the fields out in file order
 * at the sink's current position.
 */
#include "formats/audio/fmt_chunk.h"

#include "model/dither.h"
#include "model/records.h"

namespace vrlp::formats {

bool float_words(int32_t bits) { return bits == BITS_FLOAT32 || bits == BITS_FLOAT64; }

void put_fmt_chunk(io::ByteSink& o, int32_t bits, uint32_t channels, uint32_t rate, uint64_t data_bytes) {
  const uint32_t w = uint32_t(sample_width(bits));
  const bool is_float = float_words(bits);
  o.id("fmt ");
  o.u32le(is_float ? 18 : 16);
  o.u16le(is_float ? 3 : 1);
  o.u16le(uint16_t(channels));
  o.u32le(rate);
  o.u32le(rate * channels * w);
  o.u16le(uint16_t(w * channels));
  o.u16le(uint16_t(8 * w));
  if (!is_float) return;
  o.u16le(0);  // no extension
  const uint64_t frame_bytes = uint64_t(w) * channels;
  o.id("fact");
  o.u32le(4);
  // With 4-byte stereo words, 800 data bytes give 800 / 8 = 100 frames; zero width or channels
  // gives 0, not a division by zero.
  o.u32le(frame_bytes ? uint32_t(data_bytes / frame_bytes) : 0);
}

}  // namespace vrlp::formats
