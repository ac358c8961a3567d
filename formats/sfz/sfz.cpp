/*
 * Describes the SFZ format to the rest of the program in one FormatDescriptor: how a file is
 * recognised, which function reads it, how its samples are stored and which menu entries write it.
 * Reading goes through read_sfz, and every destination writes through the one write_sfz, so the
 * destination rows differ in data and not in code. The grouping entries only show the SfzGroupBy
 * setting: each compares it with its own value (2, 1 or 0), so at most one is ticked, and a value
 * such as 3 ticks none. The descriptor is complete before it is handed over in the last statement.
 */
#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/sfz/sfzet.h"

// SFZ instruments (.sfz): a text naming WAV, AIFF or Ogg Vorbis sample files
// that lie beside it.

namespace vrlp::formats {

void register_sfz_formats() {
  // Fields that are not assigned below keep the defaults of FormatDescriptor.
  FormatDescriptor f;
  f.code = SOURCE_SFZ;
  f.name = "SFZ";
  f.tag = ".sfz";
  // The extension is written with its dot and in lower case, the same spelling that identify
  // compares against; change both together.
  f.extensions = {{".sfz", 56}};
  f.filter = {"Menu_Sfzet", "Sfz   (*.sfz)", 0, "sfzet", 114, 140};
  // Only label3 has a Polish text beside the English one; static3 and static4 leave that last
  // member at its default.
  f.captions.label3 = {0, "File", "Plik"};
  f.captions.label3_offset = 8;
  f.captions.static3 = {0, "Preset"};
  f.captions.static4 = {0, "Wav/Ogg"};
  f.captions.bank = "Files";
  f.captions.presets = "Presets";
  f.captions.samples = "Wav/Ogg Files";
  f.captions.samples_by_kinds = true;
  // The extension alone decides, since SFZ is plain text with no signature to test. The comparison
  // is exact, so "sfz" without the dot or ".SFZ" does not match here. A file that only bears the
  // extension is still claimed, and read_sfz then refuses it when its text has no <group> or
  // <region> header.
  f.identify = [](const Head& h) { return h.extension == ".sfz" ? Match::Extension : Match::None; };
  f.label = "SFZ";
  // Gives one preset for each file. The result carries a label of its own, chosen by the kinds of
  // sample file met: bit 1 for WAV, 2 for Ogg and 4 for AIFF, so an instrument mixing WAV and AIFF
  // reports 5.
  f.read = read_sfz;
  // Every sample is a file of its own; AIFF data is big-endian.
  f.sample_data.paths = SamplePaths::OwnFiles;
  // Byte order is a matter of the single sample, as one instrument may mix kinds. The reader gives
  // AIFF samples file_kind 1, but AIFF-C "sowt" samples file_kind 0, the same as WAV, because
  // their data is little-endian already.
  f.sample_data.big_endian_kind = true;
  // One row for WAV, then ten for Ogg from Q1 to Q10, with menu_order running from 150 to 160
  // without a gap. Only the WAV row sets start_default, and only the Ogg rows set tree_filter. As
  // write is the same in each row, a new row needs its own key, menu_item and menu_order.
  // Designated initializers must follow the order in which the members are declared, or the row
  // does not compile. The group name is also the parent of the grouping entries below, so renaming
  // it means changing both places.
  f.destinations = {
    {.key = "sfzet_wave", .menu_item = "Menu_Dest_Sfzet_Wave", .caption = "WAV samples", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + WAV", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 150, .start_default = true, .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg80", .menu_item = "Menu_Dest_Sfzet_Ogg80", .caption = "OGG Samples Q1 : ~80 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 80kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 151, .tree_filter = "SFZ + OGG 80kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg96", .menu_item = "Menu_Dest_Sfzet_Ogg96", .caption = "OGG Samples Q2 : ~96 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 96kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 152, .tree_filter = "SFZ + OGG 96kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg112", .menu_item = "Menu_Dest_Sfzet_Ogg112", .caption = "OGG Samples Q3 : ~112 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 112kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 153, .tree_filter = "SFZ + OGG 112kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg128", .menu_item = "Menu_Dest_Sfzet_Ogg128", .caption = "OGG Samples Q4 : ~128 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 128kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 154, .tree_filter = "SFZ + OGG 128kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg160", .menu_item = "Menu_Dest_Sfzet_Ogg160", .caption = "OGG Samples Q5 : ~160 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 160kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 155, .tree_filter = "SFZ + OGG 160kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg192", .menu_item = "Menu_Dest_Sfzet_Ogg192", .caption = "OGG Samples Q6 : ~192 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 192kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 156, .tree_filter = "SFZ + OGG 192kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg224", .menu_item = "Menu_Dest_Sfzet_Ogg224", .caption = "OGG Samples Q7 : ~224 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 224kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 157, .tree_filter = "SFZ + OGG 224kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg256", .menu_item = "Menu_Dest_Sfzet_Ogg256", .caption = "OGG Samples Q8 : ~256 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 256kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 158, .tree_filter = "SFZ + OGG 256kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg320", .menu_item = "Menu_Dest_Sfzet_Ogg320", .caption = "OGG Samples Q9 : ~320 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 320kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 159, .tree_filter = "SFZ + OGG 320kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
    {.key = "sfzet_ogg500", .menu_item = "Menu_Dest_Sfzet_Ogg500", .caption = "OGG Samples Q10 : ~500 kbps", .group = "Menu_Dest_Sfzet", .group_caption = "SFZ - Sfz", .extension = ".sfz", .filter = "SFZ + OGG 500kbps", .pattern = "*.sfz", .output = Output::EachPreset, .global_values = true, .menu_order = 160, .tree_filter = "SFZ + OGG 500kpbs", .write = write_sfz, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .shows_each_file = true, .passes_bank_name = true},
  };
  // How the regions are grouped (the "SfzGroupBy" setting; the window
  // handles the clicks).
  f.menu_extras = {
      {.item = "Menu_GroupByLayers", .parent = "Menu_Dest_Sfzet", .caption = "Group by Layers (Recommended)",
       .ticked = [](const SETTINGS& s) { return s.SfzGroupBy == 2; }},
      {.item = "Menu_GroupByKey", .parent = "Menu_Dest_Sfzet", .caption = "Group by Key",
       .ticked = [](const SETTINGS& s) { return s.SfzGroupBy == 1; }},
      {.item = "Menu_GroupByVelocity", .parent = "Menu_Dest_Sfzet", .caption = "Group by Velocity",
       .ticked = [](const SETTINGS& s) { return s.SfzGroupBy == 0; }},
  };
  // The move leaves f spent, so any further field has to be set above this line. The lambdas
  // stored in it capture nothing and therefore stay valid after this function returns.
  register_format(std::move(f));
}

}  // namespace vrlp::formats
