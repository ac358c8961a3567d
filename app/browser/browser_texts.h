// UI texts the browser logic shows. The window owns the bilingual text table;
// the logic asks it for a slot by number, so it stays free of any window.
#pragma once
#include <functional>
#include <string>

namespace vrlp::browser {

// Slots of the text table that this library reads.
enum TextSlot : int {
  TEXT_HIDDEN_VOLUME = 115,      // "(hidden)"
  TEXT_NOT_WAVE_FILE = 157,      // "(NOT_WAVE_FILE)"
  TEXT_NOT_AIFF_FILE = 158,      // "(NOT_AIFF_FILE)"
  TEXT_UNABLE_TO_OPEN = 171,     // "UNABLE TO OPEN FILE !"
  TEXT_FILE_TOO_SMALL = 172,     // "ERROR IN FILE (TOO SMALL) !"
  TEXT_UNKNOWN_SOLTON = 173,     // "UNKNOWN SOLTON SND FILE !"
  TEXT_DATA_READ_ERROR = 174,    // "DATA READ ERROR !"
  TEXT_UNKNOWN_SAMPLETANK = 180, // "UNKNOWN SAMPLETANK FILE (*.sth) !"
};

// Returns the text of a slot in the current language.
using TextLookup = std::function<std::string(int slot)>;

// The English texts of the slots above, for callers without a text table
// (tests and headless runs); any other slot gives an empty text.
std::string english_text(int slot);
TextLookup english_texts();

}  // namespace vrlp::browser
