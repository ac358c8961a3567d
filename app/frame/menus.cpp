#include "app/frame/menus.h"


namespace vrlp::frame {

namespace {
const char* by_language(int32_t language, const char* english, const char* polish) {
  return language == 1 ? polish : english;
}
}  // namespace

const char* const kDebugToolItems[4] = {"CopyTestSamples", "CreateSineSamples", "Menu_SilenceBeforeLoop",
                                        "Menu_SilenceAfterLoop"};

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
