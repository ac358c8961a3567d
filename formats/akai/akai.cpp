#include <cstring>

#include "formats/akai/akp.h"
#include "formats/akai/sts.h"
#include "formats/builtin.h"
#include "formats/format.h"

// The AKAI program family: S5000/S6000/Z4/Z8 programs (.akp) with their WAV
// samples beside them, and CreamWare STS and Akai S1000/S3000 programs (.sts,
// .p) with their WAV, AIFF and Akai sample files.

namespace vrlp::formats {
namespace {

void register_akp() {
  FormatDescriptor f;
  f.code = SOURCE_AKP;
  f.name = "Akai S5000/S6000";
  f.tag = ".akp";
  f.extensions = {{".akp", 60}};
  f.filter = {"Menu_AKP", "Akai S5000/S6000/Z4/Z8   (*.akp)", 0, "akp", 111, 10};
  f.captions.label3 = {131};
  f.captions.static3 = {78};
  f.captions.static4 = {0, "Audio Files", "Pliki Audio"};
  f.captions.bank = "Files";
  f.captions.presets = "Program";
  f.captions.samples = "Audio Files";
  f.identify = [](const Head& h) { return h.at(0, "RIFF") && h.at(8, "APRG") ? Match::Magic : Match::None; };
  f.accepts = [](const uint8_t* h) { return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "APRG", 4) == 0; };
  f.label = "Akai S5000/S6000";
  f.read = AKP::read;
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.destinations = {
    {.key = "akp16", .menu_item = "Menu_Dest_AKP16", .caption = "Akai S5000 / S6000 (16-bit samples)", .group = "Menu_Dest_AKP", .group_caption = "AKP - Akai S5000/S6000/Z4/Z8", .extension = ".akp", .filter = "AKP - AKAI S5000/S6000", .pattern = "*.akp", .output = Output::EachPreset, .global_values = true, .menu_order = 10, .unique_sample_names = true, .write = AKP::write, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .shows_each_file = true},
    {.key = "akp24", .menu_item = "Menu_Dest_AKP24", .caption = "Akai Z4 / Z8 (24-bit samples)", .group = "Menu_Dest_AKP", .group_caption = "AKP - Akai S5000/S6000/Z4/Z8", .extension = ".akp", .filter = "AKP - AKAI Z4/Z8", .pattern = "*.akp", .output = Output::EachPreset, .global_values = true, .menu_order = 11, .unique_sample_names = true, .write = AKP::write, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .shows_each_file = true},
  };
  register_format(std::move(f));
}

void register_sts() {
  FormatDescriptor f;
  f.code = SOURCE_STS;
  f.name = "STS";
  f.tag = ".sts";
  f.extensions = {{".sts", 40}, {".p", 40}};
  f.filter = {"Menu_STS", "&Creamware STS  (*.sts, *.p)", 0, "sts", 110, 20};
  f.captions.label3 = {131};
  f.captions.static3 = {78};
  f.captions.static4 = {79};
  f.captions.bank = "Files";
  f.captions.presets = "Program";
  f.captions.samples = "Waveforms";
  f.identify = [](const Head& h) {
    if (h.extension == ".sts" || h.extension == ".p") return Match::Extension;
    const uint8_t* b = h.bytes;
    return b[0] == 1 && ((b[150] == 2 && b[151] == 44 && b[152] == 1) || b[192] == 2) ? Match::Content : Match::None;
  };
  f.accepts = [](const uint8_t* h) { return h[0] == 1; };
  f.label = "STS Program";
  f.read = STS::read;
  // AIFF sample files hold big-endian data.
  f.sample_data.paths = SamplePaths::OwnFiles;
  f.sample_data.big_endian_kind = true;
  f.destinations = {
    {.key = "sts", .menu_item = "Menu_Dest_STS", .caption = "STS - Creamware", .extension = ".sts", .filter = "STS - Creamware Program", .pattern = "*.sts", .output = Output::EachPreset, .global_values = true, .menu_order = 30, .unique_sample_names = true, .write = STS::write, .preset_file = PresetFile::BankOrPreset, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .shows_each_file = true},
  };
  register_format(std::move(f));
}

}  // namespace

void register_akai_formats() {
  register_akp();
  register_sts();
}

}  // namespace vrlp::formats
