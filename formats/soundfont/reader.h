// The SoundFont 2 reader (.sf2, SampleFarm .sfp): the bank image, the hydra,
// loops and offsets, global propagation and the release dimension. The
// chain's steps are SF2 methods (model/bank_model.h); read_soundfont runs them all.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/io/byte_source.h"

// What a walk of the file's top-level chunks finds.
struct SoundFontLayout {
  uint64_t image_size = 12;       // 12 + size + 8 of every top-level chunk but "LIST" "sdta"
  uint64_t sample_data_pos = 0;   // first byte of the "smpl" data, 0 when there is none
  uint64_t sample_data_bytes = 0; // "smpl" bytes actually present in the file
  bool odd_size = false;          // some chunk has an odd size and no pad byte
  std::string truncated_list;     // a list that runs past the end of the file ("INFO", "pdta", ...)
  bool truncated_samples = false; // the "sdta" list runs past the end of the file
  uint64_t form_end = 0;          // end of the RIFF form's chunks in the file
  uint64_t trailing_bytes = 0;    // bytes behind the RIFF form, which are ignored
  bool no_form_size = false;      // the RIFF size is too small for its type: an unfinished write
};
SoundFontLayout find_soundfont_sample_data(const vrlp::io::ByteSource& file);

// Checks the hydra of a bank image before anything of the current bank is
// replaced: every list holds whole chunks, all nine tables are there, table
// sizes are whole records, bag indices do not decrease and stay inside their
// tables, instrument and sample ids exist. False with a message naming the
// broken or missing sub-chunk.
bool validate_soundfont_hydra(const std::vector<uint8_t>& image, std::string* error);

// Sets SF2::sf2_version from the "ifil" chunk of the bank image.
void read_sf2_version(SF2& bank);

namespace vrlp::formats {
// The whole chain on the open file into in.bank: a file without the magic
// bytes of the bank's code (SoundFont or SampleFarm) is refused silently;
// the bank is unchanged when the read fails.
ReadResult read_soundfont(const ReadInputs& in);
}  // namespace vrlp::formats
