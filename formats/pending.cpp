#include <cstring>

#include "formats/builtin.h"
#include "formats/format.h"

// The formats the program recognises but does not read or write yet: their
// files are identified, listed and captioned, their keys shown disabled.
// Each entry gives way to the real descriptor when its family lands (the
// family registers after these and replaces them).

namespace vrlp::formats {
namespace {

Match magic_if(bool yes) { return yes ? Match::Magic : Match::None; }

// The sample list's and browser's captions of most file formats.
Captions captions(UiText label3, int offset, UiText static3, UiText static4, const char* bank, const char* presets,
                  const char* samples) {
  Captions c;
  c.label3 = label3;
  c.label3_offset = offset;
  c.static3 = static3;
  c.static4 = static4;
  c.bank = bank;
  c.presets = presets;
  c.samples = samples;
  return c;
}
Captions default_captions(const char* bank, const char* presets, const char* samples) {
  return captions({81}, 4, {82}, {75}, bank, presets, samples);
}
constexpr UiText kFile{0, "File", "Plik"};

// Formats whose samples are the reader's own business until they land.
SampleData own_loader() {
  SampleData d;
  d.load = [](SampleRequest&) {};
  return d;
}
SampleData own_files(bool big_endian = false, bool split_stereo = false) {
  SampleData d;
  d.paths = SamplePaths::OwnFiles;
  d.big_endian_kind = big_endian;
  d.split_stereo = split_stereo;
  return d;
}

}  // namespace

void register_pending_formats() {
  {
    FormatDescriptor f;
    f.code = SOURCE_AKAI_CD;
    f.kind = SourceKind::Disc;
    f.name = "AKAI";
    f.tag = "AKAI";
    f.captions = captions({77}, -2, {78}, {79}, "Volumes", "Programs", "Waveforms");
    f.captions.label7 = {76};
    f.complete_samples = true;
    f.sample_data = own_loader();
    f.destinations = {
      {.key = "akaip", .menu_item = "Menu_Dest_AKAIP", .caption = "    P - Akai CD Program", .extension = ".p", .filter = "P - AKAI Raw Program", .pattern = "*.p", .family = DestFamily::AkaiP, .menu_order = 20, .needs_source = SOURCE_AKAI_CD, .write = nullptr},
    };
    register_format(std::move(f));
  }
  {
    FormatDescriptor f;
    f.code = SOURCE_SAMPLETANK;
    f.name = "SampleTank";
    f.tag = ".sth";
    f.extensions = {{".sth", 55}};
    f.search_slot = 51;
    f.filter = {"Menu_STANK", "Sampletank   (*.sth)", 0, "stank", 105, 130};
    f.captions = captions({0, "ank"}, 6, {122}, {75}, "Files", "Instrument", "Samples");
    f.identify = [](const Head& h) { return magic_if(h.at(0, "STH")); };
    f.accepts = [](const uint8_t* h) { return std::memcmp(h, "STH", 3) == 0; };
    f.refusal = Refusal::ClearBank;
    f.refusal_slot = 180;
    f.label = "";
    f.clears_label4 = false;
    f.sample_data = own_loader();
    f.destinations = {
      {.key = "stank", .menu_item = "Menu_Dest_STH", .caption = "STH - Sampletank", .extension = ".sth", .filter = "STH - SampleTank", .pattern = "*.sth", .family = DestFamily::SampleTank, .global_values = true, .menu_order = 140, .write = nullptr},
    };
    register_format(std::move(f));
  }
  {
    FormatDescriptor f;
    f.code = SOURCE_WUSIK;
    f.name = "Wusikstation";
    f.tag = ".WusikSND";
    f.extensions = {{".WusikSND", 42}, {".bnk", 43}, {".wusikprst", 44}};
    f.more_search_extensions = {".wusikv4"};
    f.filter = {"Menu_WusikSND", "Wusikstation   (*.bnk, *.wusiksnd, *.wusikprst)", 0, "wusiksnd", 115, 170};
    f.captions = captions(kFile, 8, {0, "Program"}, {0, "Sample"}, "Files", "Programs", "Samples");
    f.identify = [](const Head& h) {
      if (h.at(0, "WusikSND")) return Match::Magic;
      return h.extension == ".wusikprst" || h.extension == ".bnk" ? Match::Extension : Match::None;
    };
    f.label = "Wusikstation ???";
    f.sample_data = own_files(false, true);
    f.destinations = {
      {.key = "wusik", .menu_item = "Menu_Dest_Wusik", .caption = "WUSIKSND - Multisample", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikSND", .filter = "WusikSND - Wusikstation Multisample", .pattern = "*.wusiksnd", .family = DestFamily::Wusik, .global_values = true, .menu_order = 171, .data_folder = true, .write = nullptr},
      {.key = "wusikbank", .menu_item = "Menu_Dest_WusikBank", .caption = "BNK - Bank", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".bnk", .filter = "BNK - Wusikstation Bank", .pattern = "*.bnk", .family = DestFamily::Wusik, .global_values = true, .menu_order = 170, .data_folder = true, .one_file_per_bank = true, .write = nullptr},
      {.key = "wusikprst", .menu_item = "Menu_Dest_WusikPrst", .caption = "WUSIKPRST - Preset", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikPRST", .filter = "WusikPRST - Wusikstation Preset", .pattern = "*.wusikprst", .family = DestFamily::WusikPreset, .global_values = true, .menu_order = 172, .data_folder = true, .write = nullptr},
      {.key = "wusikv4", .menu_item = "Menu_Dest_WusikV4", .caption = "WUSIK V4 - Stereo Preset", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikPRST", .filter = "WusikPRST - Wusikstation V4 Preset", .pattern = "*.wusikprst", .family = DestFamily::WusikPreset, .global_values = true, .menu_order = 173, .data_folder = true, .write = nullptr},
    };
    register_format(std::move(f));
  }
  {
    FormatDescriptor f;
    f.code = SOURCE_AUTODETECT_CD;
    f.kind = SourceKind::DiscDetect;
    f.name = "AUTODETECT_CD";
    f.tag = "AUTODETECT_CD";
    f.captions = default_captions("Banks", "Programs", "Samples");
    register_format(std::move(f));
  }
  {
    FormatDescriptor f;
    f.code = SOURCE_DASHSND;
    f.name = "Dash Signature";
    f.tag = ".dashsnd";
    f.extensions = {{".dashsnd", 61}};
    f.filter = {"Menu_DashSND", "Dash Signature   (*.dashsnd)", 0, "dashsnd", 119, 30};
    f.captions = captions(kFile, 8, {0, "Program"}, {0, "Sample"}, "Files", "Programs", "Samples");
    f.identify = [](const Head& h) { return magic_if(h.at(0, "DASH")); };
    f.label = "Dash Signature";
    f.sample_data = own_files(false, true);
    f.destinations = {
      {.key = "dashsnd", .menu_item = "Menu_Dest_DashSND", .caption = "DASHSND - Dash Signature", .extension = ".DASHsnd", .filter = "DASHsnd - Dash Signature Multisample", .pattern = "*.dashsnd", .family = DestFamily::Wusik, .global_values = true, .menu_order = 40, .write = nullptr},
    };
    register_format(std::move(f));
  }
}

}  // namespace vrlp::formats
