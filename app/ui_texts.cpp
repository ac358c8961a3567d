#include "app/ui_texts.h"

#include <cstring>

namespace vrlp {

namespace {
struct SlotText {
  int slot;
  const char* english;
  const char* polish;
};
const SlotText kSlotTexts[] = {
#include "app/ui_texts_table.inc"
};
}  // namespace

const MenuCaption kMenuCaptions[kMenuCaptionCount] = {
#include "app/ui_menu_captions.inc"
};

void SetLanguageTexts(std::array<std::string, kTextSlots>& slots, const char* language) {
  for (auto& s : slots) s.clear();
  if (!language) return;
  const bool english = std::strcmp(language, "english") == 0;
  const bool polish = std::strcmp(language, "polski") == 0;
  if (!english && !polish) return;
  for (const auto& t : kSlotTexts) slots[size_t(t.slot)] = english ? t.english : t.polish;
}

std::string window_menu_caption(int32_t language) { return language == 1 ? "&Okno" : "&Window"; }

std::string dual_menu_caption(int32_t language, bool dual_view) {
  if (dual_view) return language == 1 ? "Pojedynczy Widok  [~]" : "Single View  [~]";
  return language == 1 ? "Podwójny Widok  [~]" : "Dual View  [~]";
}

std::string root_node_name(int32_t language, int root) {
  static const char* const kEnglish[] = {"Desktop", "My Documents", "My Computer"};
  static const char* const kPolish[] = {"Pulpit", "Moje dokumenty", "Mój komputer"};
  if (root < 0 || root > 2) return {};
  return language == 1 ? kPolish[root] : kEnglish[root];
}

BrowserLabels browser_labels(const TForm1Data& st, int32_t code, bool all_formats) {
  const bool pl = st.FLanguage == 1;
  auto t = [&](int slot) { return st.Text(slot); };
  auto lang = [&](const char* en, const char* polish) { return std::string(pl ? polish : en); };
  BrowserLabels b;
  b.label7 = t(71);
  if (all_formats || code == -1) {
    b.label3 = lang(" Files", " Pliki");
    b.static3 = lang("Programs", "Programy");
    b.static4 = lang("Samples", "Sample");
    return b;
  }
  auto row = [&](std::string l3, int off, std::string s3, std::string s4) {
    b.label3 = std::move(l3);
    b.offset = off;
    b.static3 = std::move(s3);
    b.static4 = std::move(s4);
  };
  switch (code) {
    case 1: row(t(72), 4, t(73), t(74)); break;
    case 2: {
      b.static3_kept = b.static4_kept = true;
      const uint8_t* f = st.FAudioFilter;
      if (f[0] && f[1] && f[2] && f[3] && f[4] && f[5]) {
        b.label3 = "Audio/Sample";
        b.offset = -2;
      } else {
        static const char* const kNames[7] = {"Audio WAVE", "Audio AIFF", "Audio Ogg Vorbis", "Creamware Sample",
                                              "Audio FLAC", "tripleDAT", "Akai MPC Samples"};
        b.label3_kept = true;
        for (int i = 0; i < 7; ++i)
          if (f[i]) {
            b.label3 = kNames[i];
            b.label3_kept = false;
          }
        b.offset = 1;
      }
      break;
    }
    case 3: b.label7 = t(76); row(t(77), -2, t(78), t(79)); break;
    case 4: row(t(72), 4, t(80), t(75)); break;
    case 5: row("ank", 6, t(122), t(75)); break;
    case 6: b.label7 = t(126); row(t(127), -2, t(128), t(129)); break;
    case 7: row("Collections", -2, "Instruments", "Waves"); break;
    case 9: row(t(131), 4, t(132), t(133)); break;
    case 10: row(t(131), 4, t(78), t(79)); break;
    case 11: row(t(131), 4, t(78), lang("Audio Files", "Pliki Audio")); break;
    case 12:
    case 13: row("Instrument", 4, "Program", lang("Audio Files", "Pliki Audio")); break;
    case 14: row(lang("File", "Plik"), 8, "Preset", "Wav/Ogg"); break;
    case 15:
    case 19: row(lang("File", "Plik"), 8, "Program", "Sample"); break;
    case 20: row(lang("File", "Plik"), 8, lang("Instruments", "Instrumenty"), lang("Samples", "Sample")); break;
    case 21: row(lang("File", "Plik"), 8, "Voice", "Sample"); break;
    default: row(t(81), 4, t(82), t(75)); break;
  }
  return b;
}

}  // namespace vrlp
