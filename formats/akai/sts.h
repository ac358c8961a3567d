// CreamWare STS programs (".sts") and Akai S1000/S3000 programs (".p"): a
// program block and keygroup blocks of 192 bytes (150 for the S1000), names
// in the Akai alphabet; an STS program goes on with one "CW" record per
// keygroup naming its WAV or AIFF sample files, an Akai program names ".s"
// sample files beside it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/akai/curve.h"
#include "disks/akai_cd.h"
#include "formats/format.h"
#include "formats/read_losses.h"
#include "model/effective.h"
#include "model/io/byte_source.h"

namespace vrlp::formats::STS {

// What the block scan makes of a program file.
enum Kind : int32_t { KIND_STS = 0, KIND_S1000 = 1, KIND_S3000 = 3, KIND_NONE = 255 };

constexpr size_t BLOCK = 192, S1000_BLOCK = 150;
constexpr size_t zone_entry(int z) { return 34 + 24 * size_t(z); }

// Names: 12 codes of the Akai alphabet (digits, blank, A-Z, "#", "+", "-", ".").
// In place over count bytes: codes 41..127 become "_", bytes from 128 stay.
void akai_to_ascii(uint8_t* bytes, size_t count);
// The first 12 characters of name as codes (letters of either case to A-Z,
// anything the alphabet lacks to a blank), padded with blanks.
std::array<uint8_t, 12> ascii_to_akai(const std::string& name);

// The six value curves: 0 attack (s), 1 decay (s), 2 sustain (dB), 3 release
// (s), 4 filter cutoff (Hz), 5 filter resonance (dB from 0..999).
Curve curve(int n);
float curve_value(int n, float x);    // parameter to physical value
float curve_inverse(int n, float y);  // physical value to parameter
// The keygroup's resonance byte (a step 0..15) and the 0..999 value it stands for.
int resonance_value(int step);
int resonance_step(int value);

// What a sample file says about its sample (a WAV, an AIFF or an Akai ".s"
// file, told apart by their first bytes). False, the sample unchanged, when
// the file is none of them. The sample's loop fields hold the file's loop
// as far as they can; loop, when given, receives it as the file states it
// (a WAV's through wave_file_loop, with the loops its "smpl" chunk counts).
bool read_sample_head(const io::ByteSource& file, SAMPLEDATA& s, FileLoop* loop = nullptr);
// Opens path (a regular file only) and reads its head into s, which then
// takes the file as its own; false when it cannot.
bool read_sample_file(const std::string& path, SAMPLEDATA& s, FileLoop* loop = nullptr);

// Reads the program at in.path from in.file into in.bank. result.label says
// which kind was read ("STS Program", "Akai S3000 Program", "Akai S1000 Program").
ReadResult read(const ReadInputs& in);

// The values of a zone as the writer takes them: the preset's global layers
// and the layer added to the layer's global zones and the zone, in physical
// units (Hz, seconds, percent, dB), the envelope delays left out. globals,
// when given, are the zone's global layer and zone (zone_globals), found
// beforehand.
void effective_zone_values(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone, float values[64],
                           uint8_t flags[64], const ZoneGlobals* globals = nullptr);

// Writes preset in.preset of in.bank as an STS program at in.path (a free
// "(%i)" name when that exists), with every sample its zones play as a mono
// WAV file beside it.
WriteResult write(const WriteInputs& in);

// Copies preset p of a loaded Akai disc volume as it lies on the disc: its
// program into path (".p"; a free "(%i)" name when that is taken) and every
// sample marked for export into a ".s" file beside it (one the folder held
// before the conversion is left alone and named; a name that a copy of
// another file took in this conversion (in.run) gives way to a free "-2",
// "-3", ... name, which the program then names). Both follow the volume's
// block map; disc is the disc the volume was read from, reader the disc
// reader that read it.
WriteResult export_p_s(disks::DiscSource& disc, const disks::AKAICD& reader, const WriteInputs& in);

}  // namespace vrlp::formats::STS
