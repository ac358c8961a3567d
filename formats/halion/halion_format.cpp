#include <cstring>

#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/halion/halion.h"

// HALION programs (.fxp) and banks (.fxb): VST program and bank files whose
// opaque chunk holds the sampler's parts and zones. The samples stay in
// their own WAV or AIFF files.

namespace vrlp::formats {

void register_halion_formats() {
  FormatDescriptor f;
  f.code = SOURCE_HALION;
  f.name = "Halion";
  f.tag = ".fxp";
  f.extensions = {{".fxp", 50}, {".fxb", 50}};
  f.search_slot = 58;
  f.filter = {"Menu_Halion", "Halion   (*.fxp, *.fxb)", 0, "halion", 112, 80};
  Captions c;
  c.label3 = {0, "Instrument"};
  c.static3 = {0, "Program"};
  c.static4 = {0, "Audio Files", "Pliki Audio"};
  c.bank = "Instruments";
  c.presets = "Programs";
  c.samples = "Audio Files";
  f.captions = c;
  f.identify = [](const Head& h) {
    return h.at(0, "CcnK") && (h.at(8, "FPCh") || h.at(8, "FBCh")) ? Match::Magic : Match::None;
  };
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "CcnK", 4) == 0; };
  f.refused_label4 = "NOT HALION FILE";
  f.label = "";
  f.read = read_halion;
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.sample_data.big_endian_kind = true;
  f.destinations = {
    {.key = "halion", .menu_item = "Menu_Dest_Halion", .caption = "FXP - Halion", .extension = ".fxp", .filter = "FXP - Halion", .pattern = "*.fxp", .output = Output::EachPreset, .global_values = true, .menu_order = 100, .write = write_halion, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::AfterFileEvenIfCancelled, .names_after_preset = true, .shows_each_file = true},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
