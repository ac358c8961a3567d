// Probes of loose audio files. Each probe reads a file's head once, appends a
// fixed 100-character wave record to FWaveRecords and describes the node the
// sample list shows for the file; the loose-audio bank is later built from the
// records without reading the files again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/browser/browser_texts.h"
#include "model/window_state.h"
#include "model/wave_bank.h"

namespace vrlp::browser {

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

// The sample-list node a probe asks for: its text and image index (the
// selected image is the same); its data stays -1 until the bank is built.
struct ProbeResult {
  bool accepted = false;  // a node and a record were added; the caller lists the path
  WaveListNode node;
};

// The probes. path is the full path, name the display name, index the wave
// index the record carries. Hidden formats (compressed WAV tags, AIFF-C
// "sowt") give no record and accepted = false unless WaveShowCompressed is on.
ProbeResult ProbeWave(TForm1State& form, const std::string& path, const std::string& name, int index,
                      const TextLookup& texts);
ProbeResult ProbeAiff(TForm1State& form, const std::string& path, const std::string& name, int index,
                      const TextLookup& texts);
ProbeResult ProbeOgg(TForm1State& form, const std::string& path, const std::string& name, int index,
                     const TextLookup& texts);
ProbeResult ProbeRaw(TForm1State& form, const std::string& path, const std::string& name, int index,
                     const TextLookup& texts);
ProbeResult ProbeFlac(TForm1State& form, const std::string& path, const std::string& name, int index,
                      const TextLookup& texts);
ProbeResult ProbeTripleDat(TForm1State& form, const std::string& path, const std::string& name, int index,
                           const TextLookup& texts);

// The probe of AKAI MPC ".snd" samples belongs to the MPC module; it installs
// itself here. Without one, MPC files are not listed.
using AudioProbe = std::function<ProbeResult(TForm1State& form, const std::string& path,
                                             const std::string& name, int index, const TextLookup& texts)>;
AudioProbe& mpc_sample_probe();

// The icon of a WAV or AIFF node by format tag, channels and bits.
int pcm_icon(uint16_t tag, uint16_t channels, uint16_t bits);

}  // namespace vrlp::browser
