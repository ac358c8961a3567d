// The chunks of RIFF WAVE and AIFF/AIFF-C files read field by field, each
// bounded by the chunk's body and the bytes present: fmt, smpl, COMM, INST,
// MARK and SSND. The probes, the loaders, the external editor's round trip
// and the readers of formats that keep their samples in WAV or AIFF files
// share them; a caller walks the chunks with ChunkWalker and picks its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/io/chunks.h"

namespace vrlp::io {

// "fmt ": the first 16 bytes.
struct WaveFormat {
  uint16_t tag = 0;
  uint16_t stored_tag = 0;  // the tag as the chunk stores it (0xFFFE for every extensible format)
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byte_rate = 0;
  uint16_t align = 0;
  uint16_t bits = 0;
};
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// The fields present (the rest zero); true when the chunk holds all 16 bytes.
// An extensible format's tag is its sub-format's (1 PCM, 3 float, ...) when
// the sub-format is a standard one; otherwise it stays 0xFFFE.
bool read_wave_format(const ByteSource& src, const Chunk& chunk, WaveFormat& out);

// The loops a chunk of loop records counts ("smpl", "wsmp"), and how many
// of their records it holds: those that stand whole in its body of avail
// bytes from first_at on, record bytes each, at most the count. The loops
// held are the loops that play (none, or the first); a count the records do
// not hold is named, never taken for a damaged file.
struct ChunkLoops {
  uint32_t declared = 0;
  uint64_t held = 0;
  bool loops() const { return held > 0; }
  bool short_of_count() const { return held < declared; }
};
ChunkLoops chunk_loops(uint32_t declared, uint64_t avail, uint64_t first_at, uint64_t record);

// "smpl": its 36-byte head and its first loops, as far as they are present.
struct SamplerChunk {
  static constexpr size_t MAX = 84;  // the head and two loop records
  uint8_t bytes[MAX] = {};
  size_t read = 0;    // bytes present of the first MAX
  uint64_t size = 0;  // bytes present of the whole body
  // The 32-bit field at off; 0 when it is not present.
  uint32_t field(size_t off) const;
  uint32_t unity_note() const { return field(12); }
  uint32_t pitch_fraction() const { return field(16); }
  uint32_t loop_count() const { return field(28); }
  // The fixed part (36 bytes) is present.
  bool has_head() const { return read >= 36; }
  // The first loop's record (held when loops() holds one).
  uint32_t loop_type() const { return field(40); }
  uint32_t loop_start() const { return field(44); }
  uint32_t loop_end() const { return field(48); }  // inclusive
  // The loops counted and the 24-byte records held behind the head (none
  // without the whole head).
  ChunkLoops loops() const;
};
void read_sampler_chunk(const ByteSource& src, const Chunk& chunk, SamplerChunk& out);
// The same of a body held in memory (size bytes present).
void read_sampler_bytes(const uint8_t* body, uint64_t size, SamplerChunk& out);

// The pitch a "smpl" chunk states: the recording lies the pitch fraction (a
// share of a semitone, 2^32 to the whole) above its MIDI unity note. A
// sample's root key and fine tune say the opposite way round: the fine tune
// (cents) is the correction that brings the recording to its root key. Every
// reader and writer of the chunk goes through these two.
struct SmplTuning {
  int root_key = 0;
  double fine_tune = 0;  // cents, to a hundredth of a cent
};
// The root key is the unity note, or the note above it when the recording
// lies half a semitone or more above the unity note (and the unity note is
// below 127); the fine tune lies within half a semitone.
SmplTuning smpl_tuning(int unity_note, uint32_t pitch_fraction);
// The unity note (0..127) and pitch fraction of a sample with a root key and
// a fine tune in cents (any amount: whole semitones move the unity note).
void smpl_pitch(int root_key, double fine_tune, uint32_t& unity_note, uint32_t& fraction);

// An 80-bit IEEE extended value (AIFF sample rate), truncated to an integer
// in 0 .. 0xFFFFFFFF.
uint32_t extended_to_u32(const uint8_t* p);
// The same as a double; 0 for negative, infinite or not-a-number values.
double extended_to_double(const uint8_t* p);

// "COMM": channels, frames, bits, rate and, for AIFF-C, the compression type.
struct AiffCommon {
  uint16_t channels = 0;
  uint32_t frames = 0;
  uint16_t bits = 0;
  uint32_t rate = 0;          // truncated to an integer
  double exact_rate = 0;      // 0 for negative, infinite or not-a-number values
  uint32_t compression = 0;   // four-character code, 0 when the chunk has none
};
// False when the chunk holds fewer than its 18 bytes.
bool read_aiff_common(const ByteSource& src, const Chunk& chunk, AiffCommon& out);

// "INST": base note and detune, and the sustain loop when the chunk has it.
struct AiffInstrument {
  size_t read = 0;  // bytes present of the first 14
  uint8_t base_note = 0;
  int8_t detune = 0;
  bool has_loop = false;  // the chunk declares its sustain loop and its fields are present
  uint16_t play_mode = 0;
  int16_t begin_marker = 0;
  int16_t end_marker = 0;
};
// False when the chunk holds fewer than 2 bytes.
bool read_aiff_instrument(const ByteSource& src, const Chunk& chunk, AiffInstrument& out);

// "MARK": at most 250 markers, each read only while it lies wholly inside the
// chunk and the file.
struct AiffMarker {
  int16_t id = 0;
  uint32_t position = 0;
};
std::vector<AiffMarker> read_aiff_markers(const ByteSource& src, const Chunk& chunk);

// "SSND": the position of the first sound byte (the offset field counted from
// behind the chunk's 8-byte head). False when the chunk has no offset field.
bool aiff_sound_position(const ByteSource& src, const Chunk& chunk, uint64_t& position);

}  // namespace vrlp::io
