// The SoundFont 2 writer: the marked presets of a bank as one .sf2 file (a
// bank, or a single instrument). It plans first (the layers with zones,
// identical layers merged, names made apart, instruments numbered) and then
// writes the file in one pass with the sizes patched at the end; the bank is
// never changed. Sample audio comes through the inputs' sample source,
// always asked for as 16-bit data.
#pragma once
#include <cstdint>
#include <string>

#include "formats/format.h"
#include "model/window_state.h"

namespace vrlp::formats {

// in.path: the full file name; when the file exists (not temporary) the first
// free "(%i).sf2" name is taken and returned in the result's path.
// in.temporary: the audition's "_temp.sf2" (no status lines, messages as
// boxes, bank and program 0). Fails when no file, or no complete file, could
// be written; the error says why.
WriteResult write_soundfont(const WriteInputs& in);

}  // namespace vrlp::formats

// The writer on bank with the window's options, as the conversion driver
// calls it for "sf2Bank" (instrument_flag 0) and "sf2Instr" (1): path may
// change to a free name; a failure's message goes to the status list and into
// error; written_size gets the size written.
bool write_soundfont(SF2& bank, FetchContext ctx, int32_t bank_index, std::string& path, int instrument_flag,
                     int temporary, std::string* error = nullptr, int32_t* written_size = nullptr);
