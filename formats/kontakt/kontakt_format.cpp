/*
 * Builds one descriptor that ties Kontakt reading and writing to the program, then hands it to
 * register_format. Its reading half holds the extensions, captions, the identify test and
 * read_kontakt. Its writing half is a list of destinations that all go through write_kontakt and
 * kontakt_finished_files. Nothing is parsed or written here: the functions are only stored for
 * later calls.
 */
#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/kontakt/kontakt.h"

// Kontakt instruments (.nki) and multis (.nkm), read alike: XML text, or a
// header and a zlib stream holding it. The samples stay in their own files.

namespace vrlp::formats {

void register_kontakt_formats() {
  FormatDescriptor f;
  f.code = SOURCE_KONTAKT;
  f.name = "Kontakt";
  f.tag = ".nki";
  f.extensions = {{".nki", 51}, {".nkm", 51}};
  f.search_slot = 59;
  f.filter = {"Menu_Kontakt", "Kontakt   (*.nki, *.nkm)", 0, "kontakt", 113, 90};
  Captions c;
  c.label3 = {0, "Instrument"};
  c.static3 = {0, "Program"};
  c.static4 = {0, "Audio Files", "Pliki Audio"};
  c.bank = "Instruments";
  c.presets = "Programs";
  c.samples = "Audio Files";
  f.captions = c;
  // The decision rests on the extension alone, and no content is looked at. The comparison is
  // exact, so h.extension has to arrive with its dot and in lower case to match.
  f.identify = [](const Head& h) {
    return h.extension == ".nki" || h.extension == ".nkm" ? Match::Extension : Match::None;
  };
  f.label = "Kontakt ???";
  f.read = read_kontakt;
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.sample_data.big_endian_kind = true;
  // The three entries differ only in key, menu item, captions and menu_order. A setting of the
  // shared writer that is changed in one entry has to be changed in the others too, or the
  // grouping modes drift apart. menu_order does not follow the list: it runs 111, 110, 112.
  f.destinations = {
    {.key = "kontaktStruct", .menu_item = "Menu_Dest_KontaktStruct", .caption = "Grouping 1 (save structure)", .group = "Menu_Dest_Kontakt", .group_caption = "NKI - Kontakt", .extension = ".nki", .filter = "NKI - Kontakt", .pattern = "*.nki", .output = Output::EachPreset, .global_values = true, .menu_order = 111, .open_caption_en = "Layer Convert (one group = one layer)", .open_caption_pl = "Warstwowa konwersja (jedna grupa = jedna warstwa)", .stereo_half_names = true, .write = write_kontakt, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::AfterFileEvenIfCancelled, .names_after_preset = true, .shows_each_file = true, .finished_files = kontakt_finished_files},
    {.key = "kontaktParam", .menu_item = "Menu_Dest_KontaktParam", .caption = "Grouping 2 (save patch settings)", .group = "Menu_Dest_Kontakt", .group_caption = "NKI - Kontakt", .extension = ".nki", .filter = "NKI - Kontakt", .pattern = "*.nki", .output = Output::EachPreset, .global_values = true, .menu_order = 110, .open_caption_en = "Optimal Convert (one group = repeated zones)", .open_caption_pl = "Optymalna konwersja (jedna grupa = powtarzające się strefy)", .stereo_half_names = true, .write = write_kontakt, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::AfterFileEvenIfCancelled, .names_after_preset = true, .shows_each_file = true, .finished_files = kontakt_finished_files},
    {.key = "kontaktMode3", .menu_item = "Menu_Dest_KontaktMode3", .caption = "mode 3", .group = "Menu_Dest_Kontakt", .group_caption = "NKI - Kontakt", .extension = ".nki", .filter = "NKI - Kontakt", .pattern = "*.nki", .output = Output::EachPreset, .global_values = true, .menu_order = 112, .open_caption_en = "Individual Convert (one group = one zone)", .open_caption_pl = "Indywidualna konwersja (jedna grupa = jedna strefa)", .stereo_half_names = true, .write = write_kontakt, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .status_line = StatusLine::AfterFileEvenIfCancelled, .names_after_preset = true, .shows_each_file = true, .finished_files = kontakt_finished_files},
  };
  // The descriptor is moved from here, so anything still to be set on f must come before this
  // call.
  register_format(std::move(f));
}

}  // namespace vrlp::formats
