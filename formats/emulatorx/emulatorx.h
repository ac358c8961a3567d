// E-mu Emulator X and Proteus X banks: a big-endian bank file (".exb") of
// presets, voices and zones, and one sample file (".ebl") per sample list in
// a "SamplePool" folder beside it. Names are 32 UTF-16 code units; envelope
// times and filter cutoffs are stored normalized through two curves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/format.h"
#include "formats/read_losses.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"

namespace vrlp::formats::EMULATORX {

// ---- Layout

constexpr size_t TOC_ENTRY = 78;       // one table-of-contents entry
constexpr size_t PRESET_HEAD = 1100;   // a written "E5P1" chunk before its voices
constexpr size_t VOICE_SIZE = 1414;    // a written "E5V1" chunk
constexpr size_t LIST_CHUNK = 14;      // an "E5SL" chunk
constexpr size_t SAMPLE_HEADER = 292;  // a sample file's header before its data
constexpr size_t NAME_UNITS = 32;      // a name field: 32 UTF-16 units, 64 bytes

// The folder of the sample files beside a bank file.
inline constexpr const char* SAMPLE_FOLDER = "SamplePool";

// "%sSL%03i.ebl": the sample file of sample list number of the bank named bank.
std::string sample_file_name(const std::string& bank, int64_t number);

// ---- Value curves

// The envelope time curve: seconds to the normalized time of an envelope
// segment; with inverse the normalized time to seconds.
float time_curve(float value, bool inverse);
// The filter cutoff curve: hertz to the normalized cutoff; with inverse back.
float cutoff_curve(float value, bool inverse);

// ---- Control sources

// The control id of the bank model's dimension entries that a window's
// control source stands for; 0 for a source not in the table.
int control_of_source(int source);
// The control source of a dimension entry's control id; 0 when there is none.
int source_of_control(int control);
// The initial controller value (0..15) a cord source reads, -1 for a source
// that has none.
int initial_controller_of_source(int source);

// Cord sources and destinations of the voice's own modulators: the filter
// envelope, the two LFOs (the first the modulation LFO, the second the
// vibrato), and the pitch and the filter cutoff they move. A cord's amount
// is a percentage, -100 .. 100, of one octave.
constexpr int CORD_FILTER_ENVELOPE = 81, CORD_LFO1 = 96, CORD_LFO2 = 104;
constexpr int CORD_TO_PITCH = 48, CORD_TO_CUTOFF = 56;
constexpr double CORD_FULL_CENTS = 1200.0;

// ---- Envelopes

// Six segments: normalized times and target levels in percent.
struct Envelope {
  float time[6] = {};
  float level[6] = {};
};
// An envelope in the bank model's terms: seconds, and the sustain level in percent.
struct EnvelopeShape {
  double delay = 0, attack = 0, hold = 0, decay = 0, sustain = 100, release = 0;
};
EnvelopeShape convert_envelope(const Envelope& envelope);

// ---- Names

// The UTF-16 name at pos (at most 31 units, to the first zero) as UTF-8;
// what the file does not hold reads as the end of the name.
std::string read_name(const io::ByteSource& src, uint64_t pos);
// A name of the bank (UTF-8, or a Windows code page) as a 64-byte field: at
// most 32 UTF-16 units, zero-filled.
void put_name(io::ByteSink& out, const std::string& name);

// ---- Sample files

// What one sample file holds: the left channel in left, and when stereo is
// set the right channel in right. The caller fills both with its defaults
// first; only what the header gives is changed. False, with the reason in
// problem, when the file is not an Emulator X sample file or its header is
// incomplete (the records then keep their defaults). A loop outside the
// audio or running backwards is read inside it and in order, its sample
// named in losses when given.
bool read_sample_file(const io::ByteSource& file, SAMPLEDATA& left, SAMPLEDATA& right, bool& stereo,
                      std::string& problem, ReadLosses* losses = nullptr);

// ---- Reader and writer

// Reads the bank at in.path from in.file into in.bank, with the sample files
// of its "SamplePool" folder; the bank is replaced only when the read succeeds.
ReadResult read(const ReadInputs& in);

// Writes the presets marked for export as one bank at in.path (or a free
// "(%i)" name; in a folder of its own when "CreateEXBFolder" is on) with
// its sample files in "SamplePool" beside it.
WriteResult write(const WriteInputs& in);

}  // namespace vrlp::formats::EMULATORX
