#include "app/convert/dest_keys.h"

#include <cstring>

#include "app/convert/interfaces.h"

namespace vrlp::convert {
namespace {

using F = DestFamily;
const char* const kMenu = "Menu_DestFormat";

const std::vector<DestKey> kKeys = {
    {"sf2Instr", "Menu_Dest_SF2_Instr", "Instrument", "Menu_Dest_SF2", ".sf2", "SF2 - SoundFont Instrument", "*.sf2", "", F::Sf2Instr, false, 0},
    {"sf2Bank", "Menu_Dest_SF2_Bank", "Bank", "Menu_Dest_SF2", ".sf2", "SF2 - SoundFont Bank", "*.sf2", "", F::Sf2Bank, false, 0},
    {"gigInstr", "Menu_Dest_GIG_Instr", "Instrument", "Menu_Dest_GIG", ".gig", "GIG - GigaSampler Instrument", "*.gig", "", F::GigInstr, false, 1},
    {"gigBank", "Menu_Dest_GIG_Bank", "Bank", "Menu_Dest_GIG", ".gig", "GIG - GigaSampler Bank", "*.gig", "", F::GigBank, false, 1},
    {"gig3Instr", "Menu_Dest_GIG3_Instr", "Instrument", "Menu_Dest_GIG3", ".gig", "GIG - GigaStudio 3.0 Instrument", "*.gig", "GIG3_TEMPLATE", F::GigInstr, false, 3},
    {"gig3Bank", "Menu_Dest_GIG3_Bank", "Bank", "Menu_Dest_GIG3", ".gig", "GIG - GigaStudio 3.0 Bank", "*.gig", "GIG3_TEMPLATE", F::GigBank, false, 3},
    {"dlsInstr", "Menu_Dest_DLS_Instr", "Instrument", "Menu_Dest_DLS", ".dls", "DLS - Downloadable Sounds Instrument", "*.dls", "", F::DlsInstr, false, 0},
    {"dlsBank", "Menu_Dest_DLS_Bank", "Bank", "Menu_Dest_DLS", ".dls", "DLS - Downloadable Sounds Bank", "*.dls", "", F::DlsBank, false, 0},
    {"stank", "Menu_Dest_STH", "STH - Sampletank", "", ".sth", "STH - SampleTank", "*.sth", "", F::SampleTank, true, 0},
    {"wav", "Menu_Dest_WAV", "WAVE - Microsoft Wave File", "", ".wav", "WAV - Microsoft Wave File", "*.wav", "", F::SampleFile, false, 0},
    {"flac", "Menu_Dest_FLAC", "FLAC - FLAC lossless", "", ".flac", "FLAC - FLAC lossless", "*.flac", "", F::SampleFile, false, 0},
    {"mpcsample", "Menu_Dest_MPC_Sample", "SND - Akai MPC Sample", "", ".snd", "MPC - Akai MPC Sample", "*.mpc", "MPC_TEMPLATE", F::SampleFile, false, 0},
    {"aif", "Menu_Dest_AIF", "AIFF - Audio Interchange File Format", "", ".aif", "AIF - Audio Interchange File Format", "*.aif", "", F::SampleFile, false, 0},
    {"ds404", "Menu_Dest_DS404", "&404 - DS404", "", ".404", "404 - DS404 Patch", "*.404", "", F::Ds404, true, 0},
    {"sts", "Menu_Dest_STS", "STS - Creamware", "", ".sts", "STS - Creamware Program", "*.sts", "", F::Sts, true, 0},
    {"akaip", "Menu_Dest_AKAIP", "    P - Akai CD Program", "", ".p", "P - AKAI Raw Program", "*.p", "", F::AkaiP, false, 0},
    {"akp16", "Menu_Dest_AKP16", "Akai S5000 / S6000 (16-bit samples)", "Menu_Dest_AKP", ".akp", "AKP - AKAI S5000/S6000", "*.akp", "", F::Akp, true, 0},
    {"akp24", "Menu_Dest_AKP24", "Akai Z4 / Z8 (24-bit samples)", "Menu_Dest_AKP", ".akp", "AKP - AKAI Z4/Z8", "*.akp", "", F::Akp, true, 0},
    {"wusik", "Menu_Dest_Wusik", "WUSIKSND - Multisample", "Menu_Dest_WusikGroup", ".WusikSND", "WusikSND - Wusikstation Multisample", "*.wusiksnd", "", F::Wusik, true, 0},
    {"dashsnd", "Menu_Dest_DashSND", "DASHSND - Dash Signature", "", ".DASHsnd", "DASHsnd - Dash Signature Multisample", "*.dashsnd", "", F::Wusik, true, 0},
    {"wusikbank", "Menu_Dest_WusikBank", "BNK - Bank", "Menu_Dest_WusikGroup", ".bnk", "BNK - Wusikstation Bank", "*.bnk", "", F::Wusik, true, 0},
    {"wusikprst", "Menu_Dest_WusikPrst", "WUSIKPRST - Preset", "Menu_Dest_WusikGroup", ".WusikPRST", "WusikPRST - Wusikstation Preset", "*.wusikprst", "", F::WusikPreset, true, 0},
    {"wusikv4", "Menu_Dest_WusikV4", "WUSIK V4 - Stereo Preset", "Menu_Dest_WusikGroup", ".WusikPRST", "WusikPRST - Wusikstation V4 Preset", "*.wusikprst", "", F::WusikPreset, true, 0},
    {"sfzet_wave", "Menu_Dest_Sfzet_Wave", "WAV samples", "Menu_Dest_Sfzet", ".sfz", "SFZ + WAV", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg80", "Menu_Dest_Sfzet_Ogg80", "OGG Samples Q1 : ~80 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 80kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg96", "Menu_Dest_Sfzet_Ogg96", "OGG Samples Q2 : ~96 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 96kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg112", "Menu_Dest_Sfzet_Ogg112", "OGG Samples Q3 : ~112 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 112kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg128", "Menu_Dest_Sfzet_Ogg128", "OGG Samples Q4 : ~128 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 128kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg160", "Menu_Dest_Sfzet_Ogg160", "OGG Samples Q5 : ~160 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 160kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg192", "Menu_Dest_Sfzet_Ogg192", "OGG Samples Q6 : ~192 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 192kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg224", "Menu_Dest_Sfzet_Ogg224", "OGG Samples Q7 : ~224 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 224kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg256", "Menu_Dest_Sfzet_Ogg256", "OGG Samples Q8 : ~256 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 256kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg320", "Menu_Dest_Sfzet_Ogg320", "OGG Samples Q9 : ~320 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 320kbps", "*.sfz", "", F::Sfz, true, 0},
    {"sfzet_ogg500", "Menu_Dest_Sfzet_Ogg500", "OGG Samples Q10 : ~500 kbps", "Menu_Dest_Sfzet", ".sfz", "SFZ + OGG 500kbps", "*.sfz", "", F::Sfz, true, 0},
    {"kontaktStruct", "Menu_Dest_KontaktStruct", "Grouping 1 (save structure)", "Menu_Dest_Kontakt", ".nki", "NKI - Kontakt", "*.nki", "", F::PerPresetPlain, true, 0},
    {"kontaktParam", "Menu_Dest_KontaktParam", "Grouping 2 (save patch settings)", "Menu_Dest_Kontakt", ".nki", "NKI - Kontakt", "*.nki", "", F::PerPresetPlain, true, 0},
    {"kontaktMode3", "Menu_Dest_KontaktMode3", "mode 3", "Menu_Dest_Kontakt", ".nki", "NKI - Kontakt", "*.nki", "", F::PerPresetPlain, true, 0},
    {"halion", "Menu_Dest_Halion", "FXP - Halion", "", ".fxp", "FXP - Halion", "*.fxp", "", F::PerPresetPlain, true, 0},
    {"emulatorx", "Menu_Dest_EmulatorX", "EXB - Emulator X, Proteus X", "", ".exb", "EXB - Emulator X, Proteus X", "*.exb", "", F::EmulatorX, true, 0},
    {"newformat", "Menu_Dest_NewFormat", "BANK - Quillmark", "", ".bank", "BANK - Quillmark", "*.bank", "", F::NewFormat, true, 0},
    {"renoise", "Menu_Dest_Renoise", "XRNI - Renoise", "", ".xrni", "XRNI - Renoise", "*.xrni", "", F::PerPresetPlain, true, 0},
    {"tyros", "Menu_Dest_Tyros", "TVN - Yamaha Tyros", "", ".tvn", "TVN - Tyros", "*.tvn", "TYROS_TEMPLATE", F::Tyros, true, 0},
};

struct Group {
  const char* item;
  const char* caption;
};
const Group kGroups[] = {
    {"Menu_Dest_SF2", "SF2 - SoundFont"},
    {"Menu_Dest_GIG", "GIG - GigaSampler"},
    {"Menu_Dest_GIG3", "GIG - GigaStudio 3"},
    {"Menu_Dest_DLS", "DLS - Downloadable Sounds"},
    {"Menu_Dest_Sfzet", "SFZ - Sfz"},
    {"Menu_Dest_AKP", "AKP - Akai S5000/S6000/Z4/Z8"},
    {"Menu_Dest_WusikGroup", "BNK - Wusikstation / Wusik V4"},
    {"Menu_Dest_Kontakt", "NKI - Kontakt"},
};

struct Pair {
  const char* item;
  const char* en;
  const char* pl;
};
const Pair kLanguageCaptions[] = {
    {"Menu_Dest_KontaktParam", "Optimal Convert (one group = repeated zones)",
     "Optymalna konwersja (jedna grupa = powtarzające się strefy)"},
    {"Menu_Dest_KontaktStruct", "Layer Convert (one group = one layer)",
     "Warstwowa konwersja (jedna grupa = jedna warstwa)"},
    {"Menu_Dest_KontaktMode3", "Individual Convert (one group = one zone)",
     "Indywidualna konwersja (jedna grupa = jedna strefa)"},
    {"Form7", "Destination folders for converted samples", "Docelowe katalogi dla konwertowanych sampli"},
    {"Menu_SampleFolders", "Sample folders...", "Docelowe katalogi..."},
    {"Form7.Label1", "Supported by SFZ, Kontakt, HALion", "Dostępne w SFZ, Kontakt, HALion"},
    {"Menu_KeepSampleReferences", "Keep original sample references", "Zachowuj oryginalne ścieżki próbek"},
    {"Menu_Opcje_Dither", "Use dithering", "Użyj ditheringu"},
    {"Menu_Sample_Export", "Sample Export", "Opcje eksportu próbek"},
};

}  // namespace

const std::vector<DestKey>& dest_keys() { return kKeys; }

const DestKey* find_dest_key(const std::string& key) {
  for (const DestKey& k : kKeys)
    if (key == k.key) return &k;
  return nullptr;
}

const DestKey* find_dest_item(const std::string& menu_item) {
  for (const DestKey& k : kKeys)
    if (menu_item == k.menu_item) return &k;
  return nullptr;
}

const std::vector<std::string>& dest_menu_caption_items() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Pair& p : kLanguageCaptions)
      if (std::strncmp(p.item, "Menu_", 5) == 0) v.push_back(p.item);
    v.push_back("Menu_SampleFolders2");
    v.push_back("Menu_KeepSampleReferences2");
    return v;
  }();
  return names;
}

bool is_sample_key(const std::string& key) {
  return key == "wav" || key == "aif" || key == "flac" || key == "mpcsample";
}

bool is_wusik_folder_key(const std::string& key) {
  return key == "wusikbank" || key == "wusik" || key == "wusikprst" || key == "wusikv4";
}

bool is_per_preset_named_key(const std::string& key) {
  const DestKey* k = find_dest_key(key);
  if (!k) return false;
  switch (k->family) {
    case F::Sf2Instr: case F::GigInstr: case F::DlsInstr: case F::SampleTank: case F::Ds404:
    case F::Sts: case F::AkaiP: case F::Akp: case F::WusikPreset: case F::Sfz:
    case F::PerPresetPlain: case F::Tyros: case F::EmulatorX: case F::NewFormat:
      return true;
    case F::Wusik:
      return key != "wusikbank";
    default:
      return false;
  }
}

std::string sample_key_extension(const std::string& key) {
  if (key == "wav") return ".wav";
  if (key == "aif") return ".aif";
  if (key == "flac") return ".flac";
  if (key == "mpcsample") return ".snd";
  return std::string();
}

DestMenus::DestMenus() {
  for (const Group& g : kGroups) items[g.item] = MenuItemState{kMenu, false, false, true, true, g.caption};
  for (const DestKey& k : kKeys)
    items[k.menu_item] = MenuItemState{*k.group ? k.group : kMenu, false, false, true, true, k.caption};
  for (const char* n : {"Menu_GroupByLayers", "Menu_GroupByKey", "Menu_GroupByVelocity"}) items[n].parent = "Menu_Dest_Sfzet";
  items["Menu_GroupByLayers"].caption = "Group by Layers (Recommended)";
  items["Menu_GroupByKey"].caption = "Group by Key";
  items["Menu_GroupByVelocity"].caption = "Group by Velocity";
  const char* wusik_items[][2] = {{"Menu_WusikRealMonoExport1", "Real Mono export - Left"},
                                  {"Menu_WusikRealMonoExport2", "Real Mono export - Right"},
                                  {"Menu_WusikRealMonoExport3", "Real Mono export - Mix L+R 50%"},
                                  {"Menu_WusikFolder", "Folder..."}};
  for (auto& w : wusik_items) items[w[0]] = MenuItemState{"Menu_Dest_WusikGroup", false, false, true, true, w[1]};
  items["Menu_SampleFolders2"].parent = kMenu;
  items["Menu_KeepSampleReferences2"].parent = kMenu;
  for (const char* n : {"Menu_Opcje_16bit", "Menu_Opcje_24bit", "Menu_Opcje_Dither"}) items[n].parent = "Menu_Sample_Export";
  items["Menu_Opcje_16bit"].caption = "16-bit";
  items["Menu_Opcje_24bit"].caption = "24-bit";
  items["Menu_Opcje_Dither"].caption = "Use dithering";
}

const MenuItemState* DestMenus::find(const std::string& name) const {
  auto it = items.find(name);
  return it == items.end() ? nullptr : &it->second;
}

void DestMenus::set_default(const std::string& name) {
  const std::string parent = items[name].parent;
  for (auto& [n, s] : items)
    if (s.parent == parent) s.is_default = false;
  items[name].is_default = true;
}

void DestMenus::dest_click(TForm1State& form, const std::string& menu_item) {
  for (const Group& g : kGroups) items[g.item].checked = false;
  for (const DestKey& k : kKeys) items[k.menu_item].checked = false;
  for (const DestKey& k : kKeys)
    if (*k.group || std::strcmp(k.key, "renoise") == 0 || std::strcmp(k.key, "tyros") == 0)
      items[k.menu_item].is_default = false;
  items[menu_item].checked = true;
  set_default(menu_item);
  const DestKey* k = find_dest_item(menu_item);
  if (k && *k->group) {
    items[k->group].checked = true;
    set_default(k->group);
  }
  form.FDestFormat.clear();
  if (k) form.FDestFormat = k->key;
}

void DestMenus::restore_key(TForm1State& form, const std::string& stored_key) {
  const DestKey* k = find_dest_key(stored_key);
  dest_click(form, k ? k->menu_item : "Menu_Dest_Sfzet_Wave");
}

void DestMenus::dest_menu_open(const TForm1State& form, const SF2& model, const IWriterRegistry* writers) {
  items["Menu_GroupByVelocity"].checked = model.settings.SfzGroupBy == 0;
  items["Menu_GroupByKey"].checked = model.settings.SfzGroupBy == 1;
  items["Menu_GroupByLayers"].checked = model.settings.SfzGroupBy == 2;
  items["Menu_Dest_AKAIP"].visible = model.source_format == SOURCE_AKAI_CD;
  for (const Pair& p : kLanguageCaptions) items[p.item].caption = form.FLanguage == 1 ? p.pl : p.en;
  items["Menu_SampleFolders2"].caption = items["Menu_SampleFolders"].caption;
  items["Menu_KeepSampleReferences2"].caption = items["Menu_KeepSampleReferences"].caption;
  items["Menu_KeepSampleReferences2"].checked = model.settings.KeepSampleReferences != 0;
  refresh_real_mono_ticks(model);
  // A destination whose writer is not built in cannot be chosen.
  for (const Group& g : kGroups) items[g.item].enabled = false;
  for (const DestKey& k : kKeys) {
    const bool on = writers && writers->has(k.key);
    items[k.menu_item].enabled = on;
    if (on && *k.group) items[k.group].enabled = true;
  }
}

void DestMenus::toggle_16bit(TForm1State& form) {
  if (items["Menu_Opcje_16bit"].checked) {
    items["Menu_Opcje_16bit"].checked = items["Menu_Opcje_24bit"].checked = false;
    form.FSampleBits = 0;
  } else {
    items["Menu_Opcje_16bit"].checked = true;
    items["Menu_Opcje_24bit"].checked = false;
    form.FSampleBits = 16;
  }
}

void DestMenus::toggle_24bit(TForm1State& form) {
  if (items["Menu_Opcje_24bit"].checked) {
    items["Menu_Opcje_16bit"].checked = items["Menu_Opcje_24bit"].checked = false;
    form.FSampleBits = 0;
  } else {
    items["Menu_Opcje_24bit"].checked = true;
    items["Menu_Opcje_16bit"].checked = false;
    form.FSampleBits = 24;
  }
}

void DestMenus::toggle_dither(TForm1State& form) {
  form.FDither = form.FDither == 0 ? 1 : 0;
  items["Menu_Opcje_Dither"].checked = form.FDither == 1;
}

void DestMenus::refresh_export_ticks(const TForm1State& form) {
  items["Menu_Opcje_16bit"].checked = form.FSampleBits == 16;
  items["Menu_Opcje_24bit"].checked = form.FSampleBits == 24;
  items["Menu_Opcje_Dither"].checked = form.FDither == 1;
}

void DestMenus::wusik_real_mono_click(SF2& model, int n) {
  int32_t& v = model.settings.WusikRealMonoExport;
  v = v == n ? 0 : n;
  refresh_real_mono_ticks(model);
}

void DestMenus::refresh_real_mono_ticks(const SF2& model) {
  for (int i = 1; i <= 3; ++i)
    items["Menu_WusikRealMonoExport" + std::to_string(i)].checked = model.settings.WusikRealMonoExport == i;
}

void sample_convert_click(TForm1State& form, const std::function<void()>& double_click_action) {
  form.FExportCaller = 0;
  if (double_click_action) double_click_action();
  form.FExportCaller = 0;
}

void sample_convert_all_click(TForm1State& form, const std::function<void()>& select_all_samples,
                              const std::function<void()>& double_click_action) {
  if (select_all_samples) select_all_samples();
  form.FExportCaller = 1;
  if (double_click_action) double_click_action();
  form.FExportCaller = 0;  // the double-click action leaves it at rest
}

void sample_convert_selected_click(TForm1State& form, const std::function<void()>& double_click_action) {
  form.FExportCaller = 2;
  if (double_click_action) double_click_action();
  form.FExportCaller = 0;
}

bool search_convert_items_visible(const SF2& model) { return model.source_format == SOURCE_WAVE; }

}  // namespace vrlp::convert
