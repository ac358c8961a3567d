#include "app/convert/dest_keys.h"

#include <cstring>

#include "app/convert/interfaces.h"
#include "app/form_state.h"

namespace vrlp::convert {
namespace {

const char* const kMenu = "Menu_DestFormat";

struct Pair {
  const char* item;
  const char* en;
  const char* pl;
};
// Captions the menu sets each time it opens, besides the keys' own.
const Pair kLanguageCaptions[] = {
    {"Form7", "Destination folders for converted samples", "Docelowe katalogi dla konwertowanych sampli"},
    {"Menu_SampleFolders", "Sample folders...", "Docelowe katalogi..."},
    {"Form7.Label1", "Supported by SFZ, Kontakt, HALion", "Dostępne w SFZ, Kontakt, HALion"},
    {"Menu_KeepSampleReferences", "Keep original sample references", "Zachowuj oryginalne ścieżki próbek"},
    {"Menu_Opcje_Dither", "Use dithering", "Użyj ditheringu"},
    {"Menu_Sample_Export", "Sample Export", "Opcje eksportu próbek"},
    {"Menu_Opcje_SourceBits", "As the source (no 16/24-bit conversion)", "Jak w źródle (bez zmiany na 16/24 bity)"},
    {"Menu_Dest_Sfzet_Wave", "WAV samples", "Próbki WAV"},
    {"Menu_Dest_Sfzet_Ogg80", "OGG Samples Q1 : ~80 kbps", "Próbki OGG Q1 : ~80 kbps"},
    {"Menu_Dest_Sfzet_Ogg96", "OGG Samples Q2 : ~96 kbps", "Próbki OGG Q2 : ~96 kbps"},
    {"Menu_Dest_Sfzet_Ogg112", "OGG Samples Q3 : ~112 kbps", "Próbki OGG Q3 : ~112 kbps"},
    {"Menu_Dest_Sfzet_Ogg128", "OGG Samples Q4 : ~128 kbps", "Próbki OGG Q4 : ~128 kbps"},
    {"Menu_Dest_Sfzet_Ogg160", "OGG Samples Q5 : ~160 kbps", "Próbki OGG Q5 : ~160 kbps"},
    {"Menu_Dest_Sfzet_Ogg192", "OGG Samples Q6 : ~192 kbps", "Próbki OGG Q6 : ~192 kbps"},
    {"Menu_Dest_Sfzet_Ogg224", "OGG Samples Q7 : ~224 kbps", "Próbki OGG Q7 : ~224 kbps"},
    {"Menu_Dest_Sfzet_Ogg256", "OGG Samples Q8 : ~256 kbps", "Próbki OGG Q8 : ~256 kbps"},
    {"Menu_Dest_Sfzet_Ogg320", "OGG Samples Q9 : ~320 kbps", "Próbki OGG Q9 : ~320 kbps"},
    {"Menu_Dest_Sfzet_Ogg500", "OGG Samples Q10 : ~500 kbps", "Próbki OGG Q10 : ~500 kbps"},
    {"Menu_GroupByLayers", "Group by Layers (Recommended)", "Grupuj według warstw (zalecane)"},
    {"Menu_GroupByKey", "Group by Key", "Grupuj według klawiszy"},
    {"Menu_GroupByVelocity", "Group by Velocity", "Grupuj według dynamiki"},
    {"Menu_WusikRealMonoExport1", "Real Mono export - Left", "Eksport mono - lewy kanał"},
    {"Menu_WusikRealMonoExport2", "Real Mono export - Right", "Eksport mono - prawy kanał"},
    {"Menu_WusikRealMonoExport3", "Real Mono export - Mix L+R 50%", "Eksport mono - miks L+P 50%"},
    {"Menu_WusikFolder", "Folder...", "Katalog..."},
    {"Menu_Dest_AKP16", "Akai S5000 / S6000 (16-bit samples)", "Akai S5000 / S6000 (próbki 16-bitowe)"},
    {"Menu_Dest_AKP24", "Akai Z4 / Z8 (24-bit samples)", "Akai Z4 / Z8 (próbki 24-bitowe)"},
};

}  // namespace

std::vector<const DestKey*> dest_keys() { return formats::dest_keys(); }
const DestKey* find_dest_key(const std::string& key) { return formats::find_dest_key(key); }
const DestKey* find_dest_item(const std::string& menu_item) { return formats::find_dest_item(menu_item); }

std::vector<std::string> dest_menu_caption_items() {
  std::vector<std::string> names;
  for (const DestKey* k : dest_keys())
    if (k->open_caption_en) names.push_back(k->menu_item);
  for (const Pair& p : kLanguageCaptions)
    if (std::strncmp(p.item, "Menu_", 5) == 0) names.push_back(p.item);
  names.push_back("Menu_SampleFolders2");
  names.push_back("Menu_KeepSampleReferences2");
  return names;
}

bool is_sample_key(const std::string& key) {
  const DestKey* k = find_dest_key(key);
  return k && k->output == formats::Output::Samples;
}

bool has_data_folder(const std::string& key) {
  const DestKey* k = find_dest_key(key);
  return k && k->data_folder;
}

bool is_per_preset_named_key(const std::string& key) {
  const DestKey* k = find_dest_key(key);
  return k && k->names_after_preset;
}

std::string sample_key_extension(const std::string& key) {
  return is_sample_key(key) ? find_dest_key(key)->extension : std::string();
}

bool is_sample_extension(const std::string& ext) {
  for (const DestKey* k : dest_keys())
    if (k->output == formats::Output::Samples && ext == k->extension) return true;
  return false;
}

DestMenus::DestMenus() {
  for (const DestKey* k : dest_keys()) {
    if (*k->group && !items.count(k->group))
      items[k->group] = MenuItemState{kMenu, false, false, true, true, k->group_caption};
    items[k->menu_item] = MenuItemState{*k->group ? k->group : kMenu, false, false, true, true, k->caption};
  }
  for (const formats::DestMenuExtra* e : formats::dest_menu_extras())
    items[e->item] = MenuItemState{e->parent, false, false, true, true, e->caption};
  items["Menu_SampleFolders2"].parent = kMenu;
  items["Menu_KeepSampleReferences2"].parent = kMenu;
  for (const char* n : {"Menu_Opcje_SourceBits", "Menu_Opcje_16bit", "Menu_Opcje_24bit", "Menu_Opcje_Dither"})
    items[n].parent = "Menu_Sample_Export";
  items["Menu_Opcje_SourceBits"].caption = "As the source (no 16/24-bit conversion)";
  items["Menu_Opcje_SourceBits"].checked = true;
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
  const std::vector<const DestKey*> keys = dest_keys();
  for (const DestKey* k : keys) {
    if (*k->group) items[k->group].checked = false;
    items[k->menu_item].checked = false;
  }
  // No key keeps its default mark (the chosen one gets it back below).
  for (const DestKey* k : keys) items[k->menu_item].is_default = false;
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

std::string DestMenus::restore_key(TForm1State& form, const std::string& stored_key, const IWriterRegistry* writers) {
  const DestKey* k = find_dest_key(stored_key);
  const DestKey* fallback = nullptr;
  for (const DestKey* d : dest_keys()) {
    if (!k && d->start_default) k = d;
    if (!fallback && d->start_fallback_name) fallback = d;
  }
  std::string note;
  // A key the program cannot write yet would make the first Convert refuse.
  if (writers && k && !writers->has(k->key) && fallback && writers->has(fallback->key)) {
    note = std::string(form.FLanguage == 1 ? "Format docelowy \"" : "The destination \"") + k->key +
           (form.FLanguage == 1 ? "\" nie jest jeszcze obsługiwany: wybrano " : "\" cannot be written yet: ") +
           fallback->start_fallback_name + (form.FLanguage == 1 ? "." : " is chosen instead.");
    k = fallback;
  }
  if (k) dest_click(form, k->menu_item);
  else form.FDestFormat.clear();
  return note;
}

void DestMenus::dest_menu_open(const TForm1State& form, const SF2& model, const IWriterRegistry* writers) {
  const std::vector<const DestKey*> keys = dest_keys();
  for (const DestKey* k : keys) {
    if (k->needs_source != SOURCE_NONE) items[k->menu_item].visible = model.source_format == k->needs_source;
    if (k->open_caption_en)
      items[k->menu_item].caption = form.FLanguage == 1 && k->open_caption_pl ? k->open_caption_pl : k->open_caption_en;
  }
  for (const Pair& p : kLanguageCaptions) items[p.item].caption = form.FLanguage == 1 ? p.pl : p.en;
  items["Menu_SampleFolders2"].caption = items["Menu_SampleFolders"].caption;
  items["Menu_KeepSampleReferences2"].caption = items["Menu_KeepSampleReferences"].caption;
  items["Menu_KeepSampleReferences2"].checked = form.settings.KeepSampleReferences != 0;
  refresh_extra_ticks(form.settings);
  // A destination whose writer is not built in cannot be chosen.
  for (const DestKey* k : keys)
    if (*k->group) items[k->group].enabled = false;
  for (const DestKey* k : keys) {
    const bool on = writers && writers->has(k->key);
    items[k->menu_item].enabled = on;
    if (on && *k->group) items[k->group].enabled = true;
  }
}

void DestMenus::source_bits(TForm1State& form) {
  form.FSampleBits = 0;
  refresh_export_ticks(form);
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
  items["Menu_Opcje_SourceBits"].checked = form.FSampleBits == 0;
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
  items["Menu_Opcje_SourceBits"].checked = form.FSampleBits == 0;
}

void DestMenus::toggle_dither(TForm1State& form) {
  form.FDither = form.FDither == 0 ? 1 : 0;
  items["Menu_Opcje_Dither"].checked = form.FDither == 1;
}

void DestMenus::refresh_export_ticks(const TForm1State& form) {
  // A value of neither 16 nor 24 keeps the source's word size.
  items["Menu_Opcje_SourceBits"].checked = form.FSampleBits != 16 && form.FSampleBits != 24;
  items["Menu_Opcje_16bit"].checked = form.FSampleBits == 16;
  items["Menu_Opcje_24bit"].checked = form.FSampleBits == 24;
  items["Menu_Opcje_Dither"].checked = form.FDither == 1;
}

std::vector<std::string> DestMenus::clickable_extras() const {
  std::vector<std::string> out;
  for (const formats::DestMenuExtra* e : formats::dest_menu_extras())
    if (e->click) out.push_back(e->item);
  return out;
}

void DestMenus::extra_click(SETTINGS& settings, const std::string& item) {
  for (const formats::DestMenuExtra* e : formats::dest_menu_extras())
    if (e->click && item == e->item) e->click(settings);
  refresh_extra_ticks(settings);
}

void DestMenus::refresh_extra_ticks(const SETTINGS& settings) {
  for (const formats::DestMenuExtra* e : formats::dest_menu_extras())
    if (e->ticked) items[e->item].checked = e->ticked(settings);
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

bool search_convert_items_visible(const SF2& model) {
  const formats::FormatDescriptor* f = formats::find_format(model.source_format);
  return f && f->kind == formats::SourceKind::LooseAudio;
}

}  // namespace vrlp::convert
