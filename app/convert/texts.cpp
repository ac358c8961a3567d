/*
 * Finds UI texts by slot number in a fixed English and Polish table and formats printf-style
 * strings. Entries holding %s or %i are patterns: the text found still needs its arguments filled
 * in.
 */
#include "app/convert/texts.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/form_state.h"
#include "model/text_printf.h"

namespace vrlp::convert {
namespace {

struct Slot {
  int n;
  const char* en;
  const char* pl;
};

// Both languages of a pattern must take the same arguments in the same order, because the choice
// between them is made at run time; slot 255 takes a number, then a string, in both.
const Slot kSlots[] = {
    {72, "File", "Plik"},
    {77, "Volume", "Wolumin"},
    {78, "Program", "Program"},
    {81, "Bank", "Bank"},
    {90, "Preset", "Preset"},
    {144, "The specified file  \"%s\"  already exists in directory.\r\nOverwrite file ?",
     "Ten plik  \"%s\"  już istnieje w katalogu.\r\nCzy mam go nadpisać ?"},
    {148,
     "There are %i selected instruments for Giga.\r\n\r\nGigaSampler (GigaStudio) can read only 128 instruments.",
     "Zaznaczono %i instrumentów dla Giga.\r\n\r\nGigaSampler/Studio może obsłużyć tylko 128 instrumentów."},
    {191, "Saving...", "Zapisywanie..."},
    {192, "Export...", "Eksport..."},
    {196, "Convert to...", "Konwertuj do..."},
    {200, "Cancel", "Anuluj"},
    {222, "Please select a destination format.", "Proszę wybrać docelowy format konwersji."},
    {223, "Sample to Patch Conversion is not supported yet.", "Konwersja sampli do instrumentów nie obsługiwana."},
    {231, "Loading AKAI volume  [%s]", "Wczytywanie woluminu AKAI  [%s]"},
    {232, "Loading bank  [%s]", "Wczytywanie banku  [%s]"},
    {255, "Saving sample #%i  '%s'", "Zapisywanie sampla #%i  '%s'"},
};

}  // namespace

std::string text_slot(const TForm1State& form, int slot) {
  // Slot numbers have gaps, so the table is searched: slot 72 gives Plik when FLanguage is 1 and
  // File for other values.
  for (const Slot& s : kSlots)
    if (s.n == slot) return form.FLanguage == 1 ? s.pl : s.en;
  return std::string();
}

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vrlp::text_vprintf(fmt, ap);
  va_end(ap);
  return out;
}

}  // namespace vrlp::convert
