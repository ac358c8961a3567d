// The message and caption texts the conversion code shows, by UI text slot,
// in the language of the main window.
#pragma once
#include <string>

#include "app/form_state.h"

namespace vrlp::convert {

// Slot n of the UI texts for the form's language (1 Polish, else English);
// empty for a slot this module does not use.
std::string text_slot(const TForm1State& form, int slot);

// Texts the conversion shows that have no slot: English or Polish by FLanguage.
inline std::string lang_text(const TForm1State& form, const char* english, const char* polish) {
  return form.FLanguage == 1 ? polish : english;
}

// printf-style formatting into a std::string (C locale numbers).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vrlp::convert
