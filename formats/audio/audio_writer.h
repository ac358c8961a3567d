// The sample-file writer: one sample of a bank, as the writer pipeline
// delivered it, written as RIFF WAVE (keeping the source WAV's other
// chunks), AIFF, AIFF-C or FLAC.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/held_spans.h"
#include "model/io/byte_sink.h"
#include "model/records.h"
#include "model/window_state.h"
#include "platform/reporter.h"

class SF2;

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
  // The last WAV or AIFF written: its sample's loop ran backwards or past
  // the frames written, or had no length (loop_held), whether a loop was
  // written at all, and the loop as held (its kind for the status line).
  bool loop_held = false, loop_kept = false;
  vrlp::formats::HeldSpan loop_as_held;
  // Receives each log line of every writer as it is made (the program's
  // trace file, set once at start-up); none by default.
  static inline void (*log_sink)(const char* line) = nullptr;

  // Each writer writes the audio b of sample index of bank; false when
  // nothing was written, with the errno in error when the file could not be
  // written (0 when there was nothing to write). source_file is the file the
  // sample was read from (empty: none), whose other chunks a WAV keeps. A
  // file of the same name is replaced only with Existing::Replace.
  bool write_wave(const SF2& bank, const SAMPLEBUFFERS& b, const std::string& source_file, const std::string& path,
                  uint16_t index, vrlp::Reporter& report, int* error = nullptr,
                  vrlp::io::Existing existing = vrlp::io::Existing::Keep);
  // The same for 16-bit mono words that lie in a file exactly as a fetch
  // would deliver them: bytes of open file fd from offset, copied file to
  // file. copy_failed is set, and no file left, when fewer could be read.
  struct WordSpan {
    int fd = -1;
    uint64_t offset = 0, bytes = 0;
  };
  bool write_wave(const SF2& bank, const WordSpan& words, const std::string& source_file, const std::string& path,
                  uint16_t index, vrlp::Reporter& report, int* error, vrlp::io::Existing existing, bool* copy_failed);
  bool write_aiff(const SF2& bank, const SAMPLEBUFFERS& b, const std::string& path, uint16_t index,
                  int* error = nullptr, vrlp::io::Existing existing = vrlp::io::Existing::Keep);
  // The same for 16-bit mono words read from a file a block at a time
  // (copy_failed set, and no file left, when fewer could be read).
  bool write_aiff(const SF2& bank, const WordSpan& words, const std::string& path, uint16_t index, int* error,
                  vrlp::io::Existing existing, bool* copy_failed);
  bool write_flac(const FormOptions& options, const SF2& bank, const SAMPLEBUFFERS& b, const std::string& path,
                  uint16_t index, int* error = nullptr, vrlp::io::Existing existing = vrlp::io::Existing::Keep);
  // A WAV of the audio b of sample index of bank, keeping the other chunks
  // of the file the bank list says the sample was read from; messages go to
  // the program's reporter.
  bool write_wave(const SF2& bank, const SAMPLEBUFFERS& b, const BankList& list, const std::string& path,
                  uint16_t index, int* error = nullptr, vrlp::io::Existing existing = vrlp::io::Existing::Keep);

  // Records the top-level chunks of a sample's source WAV file.
  void open_source_file(const std::string& path, const std::string& caption, vrlp::Reporter& report);
  void clear_chunks() { chunks.clear(); }
  // Interleaves the buffers into `sound`.
  void pack_buffers(const SAMPLEBUFFERS& b);

  void reset() { *this = AUDIO{}; }

 private:
  bool write_wave_file(const SF2& bank, const SAMPLEBUFFERS* b, const WordSpan* words, const std::string& source_file,
                       const std::string& path, uint16_t index, vrlp::Reporter& report, int* error,
                       vrlp::io::Existing existing, bool* copy_failed);
  bool write_aiff_file(const SF2& bank, const SAMPLEBUFFERS* b, const WordSpan* words, const std::string& path,
                       uint16_t index, int* error, vrlp::io::Existing existing, bool* copy_failed);
};
