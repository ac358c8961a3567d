#include <cstring>

#include "formats/builtin.h"
#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "formats/format.h"

// Downloadable Sounds collections (.dls): read at Level 1 and 2, written at
// Level 2, one file per preset ("dlsInstr") or one for the bank ("dlsBank").
// Their waves are plain PCM inside the file, which the model's loader reads.

namespace vrlp::formats {
namespace {

// Each conversion's collection ids count up from the id made from the
// program's seed.
void begin_dls_run(ConversionRun& run) { run.state<GIGA>().make_dls_id(); }

}  // namespace

void register_dls_formats() {
  FormatDescriptor f;
  f.code = SOURCE_DLS;
  f.name = "DLS";
  f.tag = ".dls";
  f.extensions = {{".dls", 46}};
  f.search_slot = 53;
  f.filter = {"Menu_DLS", "&Downloadable Sounds    (*.dls)", 0, "dls", 107, 40};
  f.captions.label3 = {0, "Collections", "Kolekcje"};
  f.captions.label3_offset = -2;
  f.captions.static3 = {0, "Instruments", "Instrumenty"};
  f.captions.static4 = {0, "Waves", "Wave'y"};
  f.captions.bank = "Collections";
  f.captions.presets = "Instruments";
  f.captions.samples = "Waves";
  f.identify = [](const Head& h) {
    return h.at(0, "RIFF") && h.at(8, "DLS ") && h.extension == ".dls" ? Match::Magic : Match::None;
  };
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "DLS ", 4) == 0; };
  f.read = read_dls;
  f.destinations = {
    {.key = "dlsInstr", .menu_item = "Menu_Dest_DLS_Instr", .caption = "Instrument", .group = "Menu_Dest_DLS", .group_caption = "DLS - Downloadable Sounds", .extension = ".dls", .filter = "DLS - Downloadable Sounds Instrument", .pattern = "*.dls", .output = Output::EachPreset, .menu_order = 50, .write = write_dls, .preset_file = PresetFile::PresetWhenSeveral, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .each_preset_alone = true, .tree_skips_globals = true, .begin_run = begin_dls_run},
    {.key = "dlsBank", .menu_item = "Menu_Dest_DLS_Bank", .caption = "Bank", .group = "Menu_Dest_DLS", .group_caption = "DLS - Downloadable Sounds", .extension = ".dls", .filter = "DLS - Downloadable Sounds Bank", .pattern = "*.dls", .output = Output::Bank, .menu_order = 51, .write = write_dls, .numbered_presets = true, .tree_skips_globals = true, .begin_run = begin_dls_run},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
