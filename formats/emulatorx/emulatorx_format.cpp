#include "formats/builtin.h"
#include "formats/emulatorx/emulatorx.h"
#include "formats/format.h"

// E-mu Emulator X and Proteus X banks (.exb) with their "SamplePool" sample files.

namespace vrlp::formats {

void register_emulatorx_formats() {
  FormatDescriptor f;
  f.code = SOURCE_EMULATORX;
  f.name = "Emulator X";
  f.tag = ".exb";
  f.extensions = {{".exb", 48}};
  f.filter = {"Menu_EmulatorX", "Emulator X, Proteus X   (*.exb)", 0, "emulatorx", 117, 60};
  f.captions.label3 = {81};
  f.captions.static3 = {82};
  f.captions.static4 = {75};
  f.captions.bank = "Banks";
  f.captions.presets = "Presets";
  f.captions.samples = "Samples";
  f.identify = [](const Head& h) {
    return h.extension == ".exb" && h.at(0, "FORM") && h.at(8, "E5B0") ? Match::Magic : Match::None;
  };
  f.label = "Emulator X";
  f.read = EMULATORX::read;
  // Each sample is a channel of its sample file: little-endian data at its own offset.
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.destinations = {
    {.key = "emulatorx", .menu_item = "Menu_Dest_EmulatorX", .caption = "EXB - Emulator X, Proteus X", .extension = ".exb", .filter = "EXB - Emulator X, Proteus X", .pattern = "*.exb", .output = Output::Bank, .global_values = true, .menu_order = 70, .bare_default_name = true, .write = EMULATORX::write, .numbered_presets = true, .names_after_preset = true},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
