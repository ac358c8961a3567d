// The 100-character wave record the browser's probes make for a loose audio
// file and the loose-audio bank is built from: "WAVE %04x DATA " and 13
// hexadecimal fields, each followed by a blank.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrlp::io {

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

}  // namespace vrlp::io
