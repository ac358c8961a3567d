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
#include "model/io/wave_record.h"

namespace vrlp::formats {

using io::WaveRecord;
using io::WAVE_RECORD_SIZE;
using io::format_wave_record;
using io::parse_wave_record;
using io::WaveKind;
using io::KIND_WAVE;
using io::KIND_AIFF;
using io::KIND_OGG;
using io::KIND_RAW_S;
using io::KIND_WAVE_VOYL;
using io::KIND_FLAC;
using io::KIND_TRIPLEDAT;
using io::TAG_SOWT;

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
