#include "app/frame/menus.h"

#include "formats/format.h"
#include "model/source_format.h"

namespace vrlp::frame {

namespace {
const char* by_language(int32_t language, const char* english, const char* polish) {
  return language == 1 ? polish : english;
}
}  // namespace

const char* const kDebugToolItems[4] = {"CopyTestSamples", "CreateSineSamples", "Menu_SilenceBeforeLoop",
                                        "Menu_SilenceAfterLoop"};

std::vector<ItemState> config_menu(int32_t language, int32_t sample_bits, bool dither, bool keep_references) {
  return {
      {"Menu_SampleFolders", by_language(language, "Sample folders...", "Docelowe katalogi..."), false, false},
      {"Menu_KeepSampleReferences",
       by_language(language, "Keep original sample references", "Zachowuj oryginalne ścieżki próbek"), true,
       keep_references},
      {"Menu_Opcje_Dither", by_language(language, "Use dithering", "Użyj ditheringu"), true, dither},
      {"Menu_Sample_Export", by_language(language, "Sample Export", "Opcje eksportu próbek"), false, false},
      {"Menu_Opcje_16bit", "", true, sample_bits == 16},
      {"Menu_Opcje_24bit", "", true, sample_bits == 24},
  };
}

std::string sample_folders_caption(int32_t language) {
  return by_language(language, "Destination folders for converted samples",
                     "Docelowe katalogi dla konwertowanych sampli");
}

std::string sample_folders_label(int32_t language) {
  return by_language(language, "Supported by SFZ, Kontakt, HALion", "Dostępne w SFZ, Kontakt, HALion");
}

std::vector<ItemState> sample_menu(int32_t language, bool keep_zoom, bool auto_play, int32_t xfade) {
  std::vector<ItemState> s = {
      {"Menu_KeepZoomSettings", "", true, keep_zoom},
      {"Menu_ZoomMax", "Zoom Max", false, false},
      {"Menu_ZoomReset", "Zoom Reset", false, false},
      {"SampleMenu_AutoPlay", by_language(language, "AutoPlay", "Autoodtwarzanie"), true, auto_play},
      {"SampleMenu_SelectAll", by_language(language, "Select all samples", "Zaznacz wszystkie próbki"), false, false},
      {"SampleMenu_SelectMono", by_language(language, "Select mono samples", "Zaznacz próbki mono"), false, false},
      {"SampleMenu_SelectStereo", by_language(language, "Select stereo samples", "Zaznacz próbki stereo"), false,
       false},
  };
  for (int v = 0; v <= 100; v += 10)
    s.push_back({"Menu_xfade_" + std::to_string(v),
                 v == 0 ? std::string("Linear : 0%") : "Equal Power : " + std::to_string(v) + "%", true, xfade == v});
  return s;
}

SearchPopup search_popup(int32_t source, bool all_formats, int32_t language) {
  SearchPopup p;
  if (all_formats) {
    p.open = true;
    p.items.push_back(
        {0, 0, by_language(language, "Search all source formats (*.*)", "Wyszukaj wszystkie pliki (*.*)")});
    return p;
  }
  if (source == SOURCE_WAVE) {
    p.open = true;
    p.clear_search_kinds = true;
    for (int i = 0; i < 7; ++i)
      if (const formats::AudioKind* k = formats::find_audio_kind(i)) p.items.push_back({i, k->search_slot, {}});
    p.items.push_back({7, 35, {}});
    return p;
  }
  // Only formats with a search of their own offer one.
  const formats::FormatDescriptor* f = formats::find_format(source);
  if (!f || !f->search_slot) return p;
  p.open = true;
  p.items.push_back({0, f->search_slot, {}});
  return p;
}

}  // namespace vrlp::frame
