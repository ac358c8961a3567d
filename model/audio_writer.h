// The sample-file writer: one sample of the bank model, as delivered in
// sf2.writer_buffers, written as RIFF WAVE (keeping the source WAV's other
// chunks), AIFF, AIFF-C or FLAC. Also the loop crossfade and the block
// interleaver of tripleDAT data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/window_state.h"

class AUDIO {
 public:
  static constexpr int MAX_CHUNKS = 64;
  // One top-level chunk of the source WAV file; fmt, data and smpl keep no body.
  struct WINFO {
    std::string id;
    uint32_t size = 0;
    std::vector<uint8_t> body;
  };

  std::vector<uint8_t> sound;  // packed (interleaved) sound data
  uint32_t sound_bytes = 0;
  uint32_t sound_frames = 0;
  uint8_t fmt_written = 0, data_written = 0, smpl_written = 0;
  std::vector<WINFO> chunks;  // at most MAX_CHUNKS
  std::string log;            // log lines of the last WAV write ("\r\n" separated)
  // Receives each log line as it is made (the program's trace file); none by default.
  void (*log_sink)(const char* line) = nullptr;

  // Each writer writes the content of sf2.writer_buffers for sample index;
  // false when nothing was written.
  bool write_wave(TForm1State& form, const std::string& path, uint16_t index);
  bool write_aiff(TForm1State& form, const std::string& path, uint16_t index);
  bool write_flac(TForm1State& form, const std::string& path, uint16_t index);

  // Records the top-level chunks of the sample's source WAV file.
  void open_source_file(TForm1State& form, uint16_t index);
  void clear_chunks() { chunks.clear(); }
  // Interleaves the writer buffers into `sound`.
  void pack_buffers(uint16_t index);
  static void swap_bytes(uint8_t* p, int n);
  // tripleDAT: 16-bit data in alternating 16384-byte blocks per channel becomes interleaved frames.
  static void interleave_blocks(std::vector<uint8_t>& data, uint32_t& bytes, int channels, int bits);
  // Crossfades the loop of sample `sample` (source and destination may be the same buffer).
  void crossfade_loop(TForm1State& form, const uint8_t* source, uint8_t* dest, uint32_t bytes, int32_t sample,
                      int bits);

  void reset() { *this = AUDIO{}; }
};

extern AUDIO audio;

// The MIDI unity note and pitch fraction of a smpl chunk for a root key and a
// fine tune in cents.
void smpl_pitch(int root_key, float fine_tune, uint32_t& unity_note, uint32_t& fraction);
