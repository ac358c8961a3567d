// Probes of loose audio files. Each probe reads a file's head once, makes a
// fixed 100-character wave record and describes the node the sample list
// shows for the file; the browser keeps the records in FWaveRecords and the
// loose-audio bank is later built from them without reading the files again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/format.h"

namespace vrlp::formats {

// Data kinds (the sample's file_kind).
enum WaveKind : uint16_t {
  KIND_WAVE = 0, KIND_AIFF = 1, KIND_OGG = 2, KIND_RAW_S = 3, KIND_WAVE_VOYL = 4,
  KIND_FLAC = 6, KIND_TRIPLEDAT = 7,
};

// Format tag 99 marks AIFF-C "sowt" data.
constexpr uint16_t TAG_SOWT = 99;

// One wave record, every field at the width it is written with.
struct WaveRecord {
  uint16_t index = 0;
  uint16_t kind = KIND_WAVE;
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint16_t align = 2;
  uint32_t data_offset = 0;
  uint32_t data_size = 0;
  uint16_t loop = 0;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;
  int16_t fine_tune = 0;  // cents
  uint16_t root = 0;
};

constexpr size_t WAVE_RECORD_SIZE = 100;

// "WAVE %04x DATA " and the 13 fields: always exactly 100 characters.
std::string format_wave_record(const WaveRecord& r);
// Record i of a record text; false when the text holds no full record i or
// the record is not well formed.
bool parse_wave_record(const std::string& records, size_t i, WaveRecord& out);

// Text slots of the probes' notes, with their English texts for callers
// without a text table.
enum : int {
  TEXT_NOT_WAVE_FILE = 157,  // "(NOT_WAVE_FILE)"
  TEXT_NOT_AIFF_FILE = 158,  // "(NOT_AIFF_FILE)"
};

// The probes. in.path is the full path, in.name the display name, in.index
// the wave index the record carries. Hidden formats (compressed WAV tags,
// AIFF-C "sowt") give no record and accepted = false unless
// in.show_compressed is set.
ProbeResult ProbeWave(const ProbeInputs& in);
ProbeResult ProbeAiff(const ProbeInputs& in);
ProbeResult ProbeOgg(const ProbeInputs& in);
ProbeResult ProbeRaw(const ProbeInputs& in);
ProbeResult ProbeFlac(const ProbeInputs& in);
ProbeResult ProbeTripleDat(const ProbeInputs& in);

// The icon of a WAV or AIFF node by format tag, channels and bits.
int pcm_icon(uint16_t tag, uint16_t channels, uint16_t bits);

}  // namespace vrlp::formats
