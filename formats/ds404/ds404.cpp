#include <cstring>

#include "formats/builtin.h"
#include "formats/ds404/ds404.h"
#include "formats/format.h"

// DS-404 patches and multis: one source code for both, the head telling
// which; patches are also a destination.

namespace vrlp::formats {

void register_ds404_formats() {
  FormatDescriptor f;
  f.code = SOURCE_DS404;
  f.name = "DS-404";
  f.tag = ".404";
  f.extensions = {{".404", 47}};
  f.filter = {"Menu_DS404", "DS404    (*.404)", 0, "ds404", 109, 50};
  f.captions.label3 = {131};
  f.captions.static3 = {132};
  f.captions.static4 = {133};
  f.captions.bank = "Files";
  f.captions.presets = "Patch";
  f.captions.samples = "Samples";
  f.identify = [](const Head& h) {
    return h.at(0, DS404::PATCH_MAGIC) || h.at(0, DS404::MULTI_MAGIC) ? Match::Magic : Match::None;
  };
  f.accepts = [](const uint8_t* h) {
    return std::memcmp(h, DS404::PATCH_MAGIC, 8) == 0 || std::memcmp(h, DS404::MULTI_MAGIC, 8) == 0;
  };
  f.refusal = Refusal::ClearBankQuiet;
  f.label = "DS-404 Patch";
  f.read = DS404::read;
  // The samples' 16-bit mono data stays in the .404 file, read from there as raw PCM.
  f.sample_data.paths = SamplePaths::BankFile;
  f.destinations = {
      {.key = "ds404", .menu_item = "Menu_Dest_DS404", .caption = "&404 - DS404", .extension = ".404", .filter = "404 - DS404 Patch", .pattern = "*.404", .output = Output::EachPreset, .global_values = true, .menu_order = 60, .write = DS404::write, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .shows_each_file = true},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
