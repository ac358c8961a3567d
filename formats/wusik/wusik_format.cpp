/*
 * Registers the two formats with the program: each is described by a FormatDescriptor holding its
 * extensions, recognition test, reader, sample loading and export destinations. Both take their
 * audio through WUSIK::load_sample and write through WUSIK::write, so the differences lie in the
 * descriptors. Wusikstation reads through WUSIK::read, which chooses between sample sets and banks
 * or presets, while DASH Signature goes straight to the sample set reader. The folder functions
 * and menu entries serve the Wusikstation destinations alone.
 */
#include <sys/stat.h>

#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/wusik/wusik.h"
#include "model/file_names.h"

// Wusikstation sample sets, banks and presets (source 15) and DASH Signature
// sample sets (source 19): one reader for both, the sounds of banks and
// presets read from their own files.

namespace vrlp::formats {
namespace {

// Item n - 1 belongs to setting value n (1 left, 2 right, 3 mix), so the order must match both the
// captions below and the export's real_mono.
const char* const kRealMonoItems[] = {"Menu_WusikRealMonoExport1", "Menu_WusikRealMonoExport2",
                                      "Menu_WusikRealMonoExport3"};

Captions wusik_captions() {
  Captions c;
  c.label3 = {0, "File", "Plik"};
  c.label3_offset = 8;
  c.static3 = {0, "Program"};
  c.static4 = {0, "Sample"};
  c.bank = "Files";
  c.presets = "Programs";
  c.samples = "Samples";
  return c;
}

// A preset file of a conversion starts with no bank of the run's.
void begin_wusik_preset(ConversionRun& run) { run.state<WUSIK::Run>() = WUSIK::Run{}; }

// The save dialog's first folder when the output goes into the data folders:
// banks into "Banks", presets into "Presets", sample sets into "SoundSets"
// (into its folder of the category the options name, made when missing).
std::string wusik_banks_folder(const FormOptions& o) {
  // An empty result means that no folder is proposed; the other two folder functions begin the
  // same way.
  return o.FCopyIntoWusik ? wusik_data_directory(o) + "Banks/" : std::string();
}
std::string wusik_presets_folder(const FormOptions& o) {
  return o.FCopyIntoWusik ? wusik_data_directory(o) + "Presets/" : std::string();
}
// Has a side effect: asking for the folder can create the category folder on disk.
std::string wusik_soundsets_folder(const FormOptions& o) {
  if (!o.FCopyIntoWusik) return std::string();
  std::string dir = wusik_data_directory(o) + "SoundSets";
  struct stat st {};
  // The category is added only when SoundSets is already there; SoundSets itself is never created
  // here. lstat does not follow links, so a link of that name counts as present.
  if (::lstat(dir.c_str(), &st) == 0) {
    // Trailing blanks are cut below, so a category of nothing but blanks counts as none and the
    // files go into SoundSets itself.
    std::string given = get_text(o.FWusikCategory);
    while (!given.empty() && given.back() == ' ') given.pop_back();
    if (!given.empty()) {
      // The category is made fit for a file name before it joins the path. The result of mkdir is
      // not looked at, as the folder existing already is the usual case.
      dir += "/" + vrlp::safe_file_name(given);
      ::mkdir(dir.c_str(), 0777);
    }
    dir += "/";
  }
  return dir;
}

SampleData wusik_samples() {
  SampleData d;
  d.paths = SamplePaths::OwnFiles;
  // This is the rule for chunk audio; load_sample sets up its own rules for each request and turns
  // splitting off for WAV sounds.
  d.split_stereo = true;
  d.load = WUSIK::load_sample;
  return d;
}

}  // namespace

// Each format is built in its own block, because register_format takes the descriptor by move and
// f is not to be used afterwards.
void register_wusik_formats() {
  {
    FormatDescriptor f;
    f.code = SOURCE_WUSIK;
    f.name = "Wusikstation";
    f.tag = ".WusikSND";
    f.extensions = {{".WusikSND", 42}, {".bnk", 43}, {".wusikprst", 44}};
    f.more_search_extensions = {".wusikv4"};
    f.filter = {"Menu_WusikSND", "Wusikstation   (*.bnk, *.wusiksnd, *.wusikprst)", 0, "wusiksnd", 115, 170};
    f.captions = wusik_captions();
    f.identify = [](const Head& h) {
      // The signature is tested first and is the stronger match. Banks and presets are recognized
      // by extension alone, and a .WusikSND file without the signature is not matched here.
      if (h.at(0, "WusikSND")) return Match::Magic;
      return h.extension == ".wusikprst" || h.extension == ".bnk" ? Match::Extension : Match::None;
    };
    f.label = "Wusikstation ???";
    f.read = WUSIK::read;
    f.sample_data = wusik_samples();
    // All four share one writer, which goes by the destination key. Only the bank gathers several
    // presets in one file, so it has no begin_file: the run's state must last from one preset to
    // the next. The two preset destinations clear that state with begin_wusik_preset.
    f.destinations = {
      {.key = "wusik", .menu_item = "Menu_Dest_Wusik", .caption = "WUSIKSND - Multisample", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikSND", .filter = "WusikSND - Wusikstation Multisample", .pattern = "*.wusiksnd", .output = Output::EachPreset, .global_values = true, .menu_order = 171, .write = WUSIK::write, .preset_file = PresetFile::Bank, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .tree_renames_preset = true, .data_folder = wusik_soundsets_folder},
      {.key = "wusikbank", .menu_item = "Menu_Dest_WusikBank", .caption = "BNK - Bank", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".bnk", .filter = "BNK - Wusikstation Bank", .pattern = "*.bnk", .output = Output::EachPreset, .global_values = true, .menu_order = 170, .one_file_per_bank = true, .write = WUSIK::write, .preset_file = PresetFile::Bank, .data_folder = wusik_banks_folder},
      {.key = "wusikprst", .menu_item = "Menu_Dest_WusikPrst", .caption = "WUSIKPRST - Preset", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikPRST", .filter = "WusikPRST - Wusikstation Preset", .pattern = "*.wusikprst", .output = Output::EachPreset, .global_values = true, .menu_order = 172, .write = WUSIK::write, .preset_file = PresetFile::Bank, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .tree_renames_preset = true, .begin_file = begin_wusik_preset, .data_folder = wusik_presets_folder},
      {.key = "wusikv4", .menu_item = "Menu_Dest_WusikV4", .caption = "WUSIK V4 - Stereo Preset", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikPRST", .filter = "WusikPRST - Wusikstation V4 Preset", .pattern = "*.wusikprst", .output = Output::EachPreset, .global_values = true, .menu_order = 173, .write = WUSIK::write, .preset_file = PresetFile::Bank, .tree_file = TreeFile::TypedOrPreset, .names_after_preset = true, .tree_renames_preset = true, .begin_file = begin_wusik_preset, .data_folder = wusik_presets_folder},
    };
    // The real-mono choice (one at a time; the chosen one again switches it
    // off) and the data folder, in the submenu.
    const char* const real_mono[] = {"Real Mono export - Left", "Real Mono export - Right",
                                      "Real Mono export - Mix L+R 50%"};
    // n is captured by value because the functions are called long after the loop has ended. With
    // the setting at 2, clicking the second item sets it to 0 and clicking the third sets it to 3,
    // so at most one is ticked.
    for (int n = 1; n <= 3; ++n)
      f.menu_extras.push_back({.item = kRealMonoItems[n - 1],
                               .parent = "Menu_Dest_WusikGroup",
                               .caption = real_mono[n - 1],
                               .ticked = [n](const SETTINGS& s) { return s.WusikRealMonoExport == n; },
                               .click = [n](SETTINGS& s) { s.WusikRealMonoExport = s.WusikRealMonoExport == n ? 0 : n; }});
    f.menu_extras.push_back({.item = "Menu_WusikFolder", .parent = "Menu_Dest_WusikGroup", .caption = "Folder..."});
    register_format(std::move(f));
  }
  {
    FormatDescriptor f;
    f.code = SOURCE_DASHSND;
    f.name = "Dash Signature";
    f.tag = ".dashsnd";
    f.extensions = {{".dashsnd", 61}};
    f.filter = {"Menu_DashSND", "Dash Signature   (*.dashsnd)", 0, "dashsnd", 119, 30};
    f.captions = wusik_captions();
    // Recognized by signature only; the extension plays no part in this test. The notice of a
    // written DASH set begins with these four letters.
    f.identify = [](const Head& h) { return h.at(0, "DASH") ? Match::Magic : Match::None; };
    f.label = "Dash Signature";
    f.read = WUSIK::read_sample_set;
    f.sample_data = wusik_samples();
    // Uses the same writer as the Wusikstation set, but names no data folder and no menu group.
    f.destinations = {
      {.key = "dashsnd", .menu_item = "Menu_Dest_DashSND", .caption = "DASHSND - Dash Signature", .extension = ".DASHsnd", .filter = "DASHsnd - Dash Signature Multisample", .pattern = "*.dashsnd", .output = Output::EachPreset, .global_values = true, .menu_order = 40, .write = WUSIK::write, .preset_file = PresetFile::Bank, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .tree_renames_preset = true},
    };
    register_format(std::move(f));
  }
}

}  // namespace vrlp::formats
