// The WAV files the AKAI family's writers put beside their programs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "formats/format.h"
#include "model/io/byte_sink.h"
#include "model/records.h"

namespace vrlp::formats::akai {

// Writes a PCM WAV file at path through a file sink (the file takes its name
// only once complete): "RIFF", "WAVE", "fmt " and "data" with the audio of
// both buffers interleaved (the left one only for one channel; the shorter
// channel completed with silence) and a pad byte after an odd data length,
// then the chunks more adds. size gets the file's length; false, with the
// errno in error, when the file could not be written (a name already taken
// is not replaced).
bool write_wave_file(const std::string& path, const SAMPLEBUFFERS& audio, int channels, uint32_t rate,
                     const std::function<void(io::ByteSink&)>& more, uint64_t& size, int& error);

// The same, the audio streamed block by block; with words (audio then
// unused), 16-bit mono words copied file to file by the kernel. copy_failed
// tells that the words could not be read: no file is made, and the caller
// may fetch the audio instead.
bool write_wave_file(const std::string& path, const SAMPLEBUFFERS* audio, const SampleSource::Words* words,
                     int channels, uint32_t rate, const std::function<void(io::ByteSink&)>& more, uint64_t& size,
                     int& error, bool* copy_failed = nullptr);

}  // namespace vrlp::formats::akai
