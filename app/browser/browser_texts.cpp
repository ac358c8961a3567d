#include "app/browser/browser_texts.h"

namespace vrlp::browser {

std::string english_text(int slot) {
  switch (slot) {
    case TEXT_HIDDEN_VOLUME: return "(hidden)";
    case TEXT_NOT_WAVE_FILE: return "(NOT_WAVE_FILE)";
    case TEXT_NOT_AIFF_FILE: return "(NOT_AIFF_FILE)";
    case TEXT_UNABLE_TO_OPEN: return "UNABLE TO OPEN FILE !";
    case TEXT_FILE_TOO_SMALL: return "ERROR IN FILE (TOO SMALL) !";
    case TEXT_UNKNOWN_SOLTON: return "UNKNOWN SOLTON SND FILE !";
    case TEXT_DATA_READ_ERROR: return "DATA READ ERROR !";
    case TEXT_UNKNOWN_SAMPLETANK: return "UNKNOWN SAMPLETANK FILE (*.sth) !";
    default: return std::string();
  }
}

TextLookup english_texts() { return [](int slot) { return english_text(slot); }; }

}  // namespace vrlp::browser
