// The SoundFont 2 writer: the marked presets of the bank model as one .sf2
// file (a bank, or a single instrument), built in one pass with the sizes
// patched at the end. Sample audio comes through fetch_sample_for_writer,
// always asked for as 16-bit data.
#pragma once
#include <cstdint>
#include <string>

#include "model/window_state.h"

// path: the full file name; when the file exists (not temporary) the first
// free "(%i).sf2" name is taken and stored back into path. instrument_flag
// and bank_index are not used by the writer. temporary: the audition's
// "_temp.sf2" (no status lines, messages as boxes, bank and program 0).
// False when no file, or no complete file, could be written (error says why).
bool write_soundfont(TForm1State& form, int32_t bank_index, std::string& path, int instrument_flag, int temporary,
                     std::string* error = nullptr);

// Marks the later of two identical layers of a preset as a duplicate of the earlier.
void merge_identical_layers(TForm1State& form, uint32_t preset);
// Renames exported layers whose names collide with an earlier layer of other zones.
void make_layer_names_unique(TForm1State& form);
