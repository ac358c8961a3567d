// The "fmt " chunk of the WAV files the writers make: one builder for the
// sample files, the program writers' WAV files and the sampler's takes.
#pragma once
#include <cstdint>

#include "model/io/byte_sink.h"

namespace vrlp::formats {

// Whether words of the bits code are float data (WAVE_FORMAT_IEEE_FLOAT).
bool float_words(int32_t bits);
// The "fmt " chunk of channels interleaved words of the bits code at rate:
// PCM in 16 bytes; float data in 18, with an extension size of 0, followed
// by the "fact" chunk every format but PCM carries, which holds the frame
// count of the data_bytes that follow in the "data" chunk.
void put_fmt_chunk(io::ByteSink& o, int32_t bits, uint32_t channels, uint32_t rate, uint64_t data_bytes);

}  // namespace vrlp::formats
