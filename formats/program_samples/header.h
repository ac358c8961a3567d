// The WAV or AIFF header of a sample file that a HALION or Kontakt program
// names: where the audio lies in the file and how it is laid out.
#pragma once
#include <cstdint>
#include <string>

#include "formats/read_losses.h"
#include "model/io/byte_source.h"
#include "model/records.h"

namespace vrlp::formats {

enum class SampleFileKind { Unknown, Wave, Aiff };

// Reads the header of a RIFF WAVE or AIFF/AIFF-C file into s through the
// shared bounded header readers (model/io/audio_header.h): file kind (0
// little-endian, 1 big-endian), format tag (1 PCM, 3 float), rate, bits, channels, the
// interleaved flag, bytes per frame, and the position and length of the
// audio, bounded by the bytes the file holds. Any other content leaves s as
// it was and gives Unknown.
SampleFileKind read_sample_header(const io::ByteSource& file, SAMPLEDATA& s);

// The same on a file; Unknown too when the path is no regular file. A WAV
// file cut short inside its audio is counted into losses (when given).
SampleFileKind read_sample_header(const std::string& path, SAMPLEDATA& s, ReadLosses* losses = nullptr);

// Frames of audio in a sample: data bytes / channels / bytes per word; 0
// when the header stated 0 channels or 0 bits.
uint32_t sample_frames(const SAMPLEDATA& s);

}  // namespace vrlp::formats
