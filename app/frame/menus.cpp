#include "app/frame/menus.h"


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

}  // namespace vrlp::frame
