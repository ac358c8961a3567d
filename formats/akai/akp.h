// AKAI S5000/S6000/Z4/Z8 programs (".akp"): a little-endian RIFF file of form
// "APRG" describing one instrument as keygroups of up to four zones, whose
// samples are WAV files beside the program, named from the zones.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/akai/curve.h"
#include "formats/format.h"
#include "formats/read_losses.h"
#include "model/io/byte_source.h"

namespace vrlp::formats::AKP {

// The value curves of the program's 0..100 parameter bytes.
extern const Curve CUTOFF;   // filter cutoff, hertz
extern const Curve ATTACK;   // amplitude envelope, seconds
extern const Curve DECAY;    // seconds
extern const Curve SUSTAIN;  // decibels
extern const Curve RELEASE;  // seconds

// The program header: file bytes 12..163 ("prg ", "out ", "tune", two
// "lfo ", "mods"), with the offsets of each chunk's data in it.
constexpr size_t HEADER_SIZE = 152;
constexpr size_t PRG = 8, OUT = 22, TUNE = 38, LFO1 = 70, LFO2 = 92, MODS = 114;
// One keygroup: a "kgrp" chunk of 344 bytes, with the offsets of the data
// of its chunks from the "kgrp" identifier.
constexpr size_t KEYGROUP_SIZE = 352;
constexpr size_t KLOC = 16, ENV1 = 40, ENV2 = 66, ENV3 = 92, FILT = 118;
constexpr size_t zone_data(int z) { return 136 + 56 * size_t(z); }
// The longest sample name a zone holds, and the longest the writer gives a WAV file.
constexpr size_t ZONE_NAME = 20, FILE_NAME = 19;

using HeaderImage = std::array<uint8_t, HEADER_SIZE>;
using KeygroupImage = std::array<uint8_t, KEYGROUP_SIZE>;

// The header and keygroup as the writer starts them: chunk headers and the
// fixed bytes of every field it does not derive; four empty zones.
HeaderImage header_template();
KeygroupImage keygroup_template();

// What a walk of the program finds: the header and one image per keygroup
// (data copied into the places above, all else zero).
struct Program {
  HeaderImage header{};
  std::vector<KeygroupImage> keygroups;
  // Chunks the file ends inside of (their missing bytes read as zeros) and
  // keygroups with no place (nested ones); what the first cut one is.
  uint32_t cut_chunks = 0, stray_keygroups = 0;
  std::string first_cut;  // "its "zone" chunk", "a chunk's header"
  // Keygroups whose chunks do not fill them as they should (a damaged
  // size): what follows in the keygroup is lost. What the first one lost.
  uint32_t overrun_keygroups = 0;
  std::string first_overrun;
  bool has_header = false;  // the "prg " chunk was there
};
// Walks the chunks of an "APRG" file; false when the head is not "RIFF" ...
// "APRG". Keygroups beyond the count of top-level "kgrp" chunks are ignored.
bool parse_program(const io::ByteSource& file, Program& out);

// What a sample's WAV file says about it (the fields of "fmt ", "smpl" and
// "data"); false when the file is not a RIFF WAVE file. A file cut short
// inside its audio (s.source_path) is counted into losses, when given.
bool read_wave_head(const io::ByteSource& file, SAMPLEDATA& s, ReadLosses* losses = nullptr);

// Reads the program at in.path from in.file into in.bank, with one sample per
// distinct sample name, taken from the WAV file of that name in the
// program's folder (found ignoring letter case).
ReadResult read(const ReadInputs& in);

// Writes preset in.preset of in.bank as a program at in.path (a free "(%i)"
// name when that exists) and its samples as WAV files beside it: 16-bit for
// "akp16", 24-bit for "akp24" unless the sample-depth option says otherwise.
WriteResult write(const WriteInputs& in);

}  // namespace vrlp::formats::AKP
