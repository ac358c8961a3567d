/*
 * Fills one descriptor that ties the "STH" signature and the ".sth" extension to SAMPLETANK's
 * static read, load_sample and write functions, then hands it to the format registry.
 */
#include <cstring>

#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/sampletank/sampletank.h"

// SampleTank instruments: the ".sth" header is what the browser lists; the
// ".sti" and ".stw" beside it hold the instrument and the wave data.

namespace vrlp::formats {

// Both signature tests look at the first three bytes only, so a header with any id after "STH"
// matches; accepts gets a bare pointer with no length, so its caller must supply at least three
// readable bytes. The callbacks capture nothing and need no SAMPLETANK object to outlive this
// call.
void register_sampletank_formats() {
  FormatDescriptor f;
  f.code = SOURCE_SAMPLETANK;
  f.name = "SampleTank";
  f.tag = ".sth";
  f.extensions = {{".sth", 55}};
  f.search_slot = 51;
  f.filter = {"Menu_STANK", "Sampletank   (*.sth)", 0, "stank", 105, 130};
  f.captions.label3 = {0, "ank"};
  f.captions.label3_offset = 6;
  f.captions.static3 = {122};
  f.captions.static4 = {75};
  f.captions.bank = "Files";
  f.captions.presets = "Instrument";
  f.captions.samples = "Samples";
  f.identify = [](const Head& h) { return h.at(0, "STH") ? Match::Magic : Match::None; };
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "STH", 3) == 0; };
  f.refusal = Refusal::ClearBank;
  f.refusal_slot = 180;
  f.label = "";
  f.clears_label4 = false;
  f.read = SAMPLETANK::read;
  f.sample_data.load = SAMPLETANK::load_sample;
  f.destinations = {
    {.key = "stank", .menu_item = "Menu_Dest_STH", .caption = "STH - Sampletank", .extension = ".sth", .filter = "STH - SampleTank", .pattern = "*.sth", .output = Output::MarkedPresets, .global_values = true, .menu_order = 140, .write = SAMPLETANK::write, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true},
  };
  // Set every field before this line: the descriptor is moved from here, so a later change to f
  // would not reach the registered format.
  register_format(std::move(f));
}

}  // namespace vrlp::formats
