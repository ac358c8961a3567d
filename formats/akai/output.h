// How the AKAI family's writers create files: one helper, so every program
// and sample file is made, checked and cleaned up the same way.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/records.h"

namespace vrlp::formats::akai {

// A file written front to back, with sizes patched afterwards. It replaces an
// existing file of the name; one that cannot be completed is removed again.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with error() saying why, when the file cannot be created.
  bool create(const std::string& path);
  void write(const void* data, size_t n);
  void zeros(size_t n);
  void id(const char (&s)[5]) { write(s, 4); }
  void u16le(uint16_t v);
  void u32le(uint32_t v);
  void patch_u32le(uint64_t at, uint32_t v);
  uint64_t size() const { return size_; }
  // Closes the file; false (and the file removed) when any step failed.
  bool commit();
  const std::string& error() const { return error_; }

 private:
  void fail(const char* what);
  std::FILE* f_ = nullptr;
  std::string path_;
  uint64_t size_ = 0;
  bool ok_ = true;
  std::string error_;
};

// The head of a PCM WAV file: "RIFF" (size patched by finish_wave), "WAVE",
// "fmt " and "data" with the audio of both buffers interleaved (left only for
// one channel; the shorter channel completed with silence) and a pad byte
// after an odd data length. The caller adds its own chunks behind it.
void begin_wave(OutputFile& out, const SAMPLEBUFFERS& audio, int channels, uint32_t rate);
// Sets the RIFF size from the file's length.
void finish_wave(OutputFile& out);

}  // namespace vrlp::formats::akai
