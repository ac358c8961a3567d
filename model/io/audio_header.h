// The bounded header readers of WAV and AIFF/AIFF-C sample files: what the
// program needs to read a sample in place (format, where the audio is, the
// first loop and the root key), for every reader whose instruments name
// sample files of their own. They walk the chunks and read each through
// model/io/wave_chunks.h; every size and offset is bounded by the bytes
// present, nothing is read past a chunk's body.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "model/io/byte_source.h"
#include "model/io/wave_chunks.h"

namespace vrlp::io {

struct WaveHeader {
  bool has_fmt = false;
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byte_rate = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;

  bool has_data = false;
  uint64_t data_offset = 0;  // first byte of the "data" body
  uint32_t data_declared = 0;  // the size the chunk declares
  uint64_t data_size = 0;      // the bytes of it the file really holds

  bool has_smpl = false;        // a "smpl" chunk with its whole fixed part
  uint32_t unity_note = 0;
  uint32_t pitch_fraction = 0;
  uint32_t loop_count = 0;      // as stored
  uint64_t loops_held = 0;      // loop records present, at most the count (SamplerChunk::loops)
  bool has_loop = false;        // a loop is counted and its first record is present
  uint32_t loop_type = 0;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;        // inclusive, as stored
};

// The one walk over the chunks of a RIFF WAVE file, from pos (the start of
// the file, or the first chunk behind a form header): every chunk met goes
// to visit in file order, the "RIFF" and "LIST" chunks too, before the walk
// enters them or passes over them as the rules say. Odd sizes are followed
// by their pad byte; every size is bounded by the bytes present.
struct WaveWalk {
  bool enter_riff = true;   // a "RIFF" chunk met is entered...
  bool skip_rmid = false;   // ...unless its form type is "RMID" (a MIDI file)
  bool enter_lists = true;  // "LIST" chunks are entered; otherwise passed over whole
};
void walk_wave_chunks(const ByteSource& src, uint64_t pos, const WaveWalk& rules,
                      const std::function<void(const Chunk&)>& visit);

// Walks the chunks of a RIFF WAVE file from pos, which may be the start of
// the file or the first chunk after the 12-byte form header: "RIFF" and
// "LIST" chunks are entered, odd sizes are followed by their pad byte.
// Returns false only when not one chunk header could be read.
bool read_wave_header(const ByteSource& src, uint64_t pos, WaveHeader& out);

struct AiffHeader {
  bool aifc = false;
  bool has_comm = false;
  uint16_t channels = 0;
  uint32_t frames = 0;
  uint16_t sample_size = 0;
  double rate = 0;
  uint32_t compression = 0;  // four-character code (first character in the low byte); 0 for AIFF

  bool has_ssnd = false;
  uint64_t data_offset = 0;
  uint64_t data_size = 0;  // bounded by the chunk and by the file

  bool has_inst = false;
  uint8_t base_note = 0;
  int8_t detune = 0;
  uint16_t sustain_mode = 0;
  int16_t sustain_begin = 0;  // marker ids
  int16_t sustain_end = 0;

  std::vector<std::pair<int16_t, uint32_t>> markers;  // id, position in frames

  // The positions of the sustain loop's begin and end markers (0 when absent).
  uint32_t marker_position(int16_t id) const;
};

// Walks the chunks of a "FORM" "AIFF" or "AIFC" file from byte 12.
bool read_aiff_header(const ByteSource& src, AiffHeader& out);

}  // namespace vrlp::io
