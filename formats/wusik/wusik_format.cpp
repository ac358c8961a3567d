#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/wusik/wusik.h"

// Wusikstation sample sets, banks and presets (source 15) and DASH Signature
// sample sets (source 19): one reader for both, the sounds of banks and
// presets read from their own files.

namespace vrlp::formats {
namespace {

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

SampleData wusik_samples() {
  SampleData d;
  d.paths = SamplePaths::OwnFiles;
  d.split_stereo = true;
  d.load = WUSIK::load_sample;
  return d;
}

}  // namespace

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
      if (h.at(0, "WusikSND")) return Match::Magic;
      return h.extension == ".wusikprst" || h.extension == ".bnk" ? Match::Extension : Match::None;
    };
    f.label = "Wusikstation ???";
    f.read = WUSIK::read;
    f.sample_data = wusik_samples();
    f.destinations = {
      {.key = "wusik", .menu_item = "Menu_Dest_Wusik", .caption = "WUSIKSND - Multisample", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikSND", .filter = "WusikSND - Wusikstation Multisample", .pattern = "*.wusiksnd", .family = DestFamily::Wusik, .global_values = true, .menu_order = 171, .data_folder = true, .write = WUSIK::write},
      {.key = "wusikbank", .menu_item = "Menu_Dest_WusikBank", .caption = "BNK - Bank", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".bnk", .filter = "BNK - Wusikstation Bank", .pattern = "*.bnk", .family = DestFamily::Wusik, .global_values = true, .menu_order = 170, .data_folder = true, .one_file_per_bank = true, .write = WUSIK::write},
      {.key = "wusikprst", .menu_item = "Menu_Dest_WusikPrst", .caption = "WUSIKPRST - Preset", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikPRST", .filter = "WusikPRST - Wusikstation Preset", .pattern = "*.wusikprst", .family = DestFamily::WusikPreset, .global_values = true, .menu_order = 172, .data_folder = true, .write = WUSIK::write},
      {.key = "wusikv4", .menu_item = "Menu_Dest_WusikV4", .caption = "WUSIK V4 - Stereo Preset", .group = "Menu_Dest_WusikGroup", .group_caption = "BNK - Wusikstation / Wusik V4", .extension = ".WusikPRST", .filter = "WusikPRST - Wusikstation V4 Preset", .pattern = "*.wusikprst", .family = DestFamily::WusikPreset, .global_values = true, .menu_order = 173, .data_folder = true, .write = WUSIK::write},
    };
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
    f.identify = [](const Head& h) { return h.at(0, "DASH") ? Match::Magic : Match::None; };
    f.label = "Dash Signature";
    f.read = WUSIK::read_sample_set;
    f.sample_data = wusik_samples();
    f.destinations = {
      {.key = "dashsnd", .menu_item = "Menu_Dest_DashSND", .caption = "DASHSND - Dash Signature", .extension = ".DASHsnd", .filter = "DASHsnd - Dash Signature Multisample", .pattern = "*.dashsnd", .family = DestFamily::Wusik, .global_values = true, .menu_order = 40, .write = WUSIK::write},
    };
    register_format(std::move(f));
  }
}

}  // namespace vrlp::formats
