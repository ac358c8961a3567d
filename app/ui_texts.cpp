#include "app/ui_texts.h"

#include <cstring>

#include "formats/format.h"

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
  const formats::TextLookup t = [&](int slot) { return st.Text(slot); };
  auto lang = [&](const char* en, const char* polish) { return std::string(pl ? polish : en); };
  BrowserLabels b;
  b.label7 = t(71);
  if (all_formats || code == -1) {
    b.label3 = lang(" Files", " Pliki");
    b.static3 = lang("Programs", "Programy");
    b.static4 = lang("Samples", "Sample");
    return b;
  }
  const formats::FormatDescriptor* f = formats::find_format(code);
  if (f && f->kind == formats::SourceKind::LooseAudio) {
    b.static3_kept = b.static4_kept = true;
    const uint8_t* flags = st.FAudioFilter;
    auto on = [&](int kind) { return kind >= 0 && size_t(kind) < sizeof st.FAudioFilter && flags[kind]; };
    bool every = true;
    for (const formats::AudioKind& k : formats::audio_kinds())
      if (k.probe && !on(k.kind)) every = false;
    if (every) {
      b.label3 = "Audio/Sample";
      b.offset = -2;
    } else {
      b.label3_kept = true;
      for (const formats::AudioKind& k : formats::audio_kinds())
        if (on(k.kind)) {
          b.label3 = k.label;
          b.label3_kept = false;
        }
      b.offset = 1;
    }
    return b;
  }
  formats::Captions c;
  if (f) {
    c = f->captions;
  } else {
    c.label3 = {81};
    c.static3 = {82};
    c.static4 = {75};
  }
  auto text = [&](const formats::UiText& u) { return formats::ui_text(u, st.FLanguage, t); };
  if (c.label7.slot || c.label7.en) b.label7 = text(c.label7);
  b.label3 = text(c.label3);
  b.offset = c.label3_offset;
  b.static3 = text(c.static3);
  b.static4 = text(c.static4);
  return b;
}

}  // namespace vrlp
