#include <cstring>

#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/tyros/tyros.h"

// Yamaha Tyros custom voices (.tvn): big-endian chunks with 16-bit
// big-endian samples inside the voice file.

namespace vrlp::formats {

ReadResult read_tyros(const ReadInputs& in) {
  ReadResult r;
  if (!in.file) return r;
  std::string error;
  ReadLosses losses;
  if (!tyros.read(in.bank, *in.file, in.path, in.options.FLanguage, &error, &losses)) {
    r.error = error;
    return r;
  }
  losses.tell(in.report, in.path, in.options.FLanguage);
  r.ok = true;
  return r;
}

void register_tyros_formats() {
  FormatDescriptor f;
  f.code = SOURCE_TYROS;
  f.name = "Yamaha Tyros";
  f.tag = ".tvn";
  f.extensions = {{".tvn", 58}};
  f.filter = {"Menu_Tyros", "Yamaha Tyros   (*.tvn)", 0, "tyros", 121, 180};
  f.captions.label3 = {0, "File", "Plik"};
  f.captions.label3_offset = 8;
  f.captions.static3 = {0, "Voice"};
  f.captions.static4 = {0, "Sample"};
  f.captions.bank = "Files";
  f.captions.presets = "Voices";
  f.captions.samples = "Samples";
  f.identify = [](const Head& h) { return h.extension == ".tvn" && h.at(0, "NHDR") ? Match::Magic : Match::None; };
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "NHDR", 4) == 0; };
  f.label = "Yamaha Tyros";
  f.read = read_tyros;
  // The samples lie in the voice file as 16-bit big-endian words (file kind 11).
  f.destinations = {
    {.key = "tyros", .menu_item = "Menu_Dest_Tyros", .caption = "TVN - Yamaha Tyros", .extension = ".tvn", .filter = "TVN - Tyros", .pattern = "*.tvn", .dialog_template = "TYROS_TEMPLATE", .output = Output::EachPreset, .global_values = true, .menu_order = 180, .tree_one_file = true, .write = write_tyros, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::AfterFileEvenIfCancelled, .names_after_preset = true, .shows_each_file = true},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
