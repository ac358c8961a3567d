// Loading a bank on a click in the bank list, without the window: the format
// table's head test and reader of the source code, and the format labels.
// The window's click handler calls bank_click and then carries out what the
// outcome asks of the views.
#pragma once
#include <cstdint>
#include <string>

#include "app/browser/browser_texts.h"
#include "model/bank_document.h"
#include "app/form_state.h"

namespace vrlp::browser {

// A volume of an AKAI disc: type & 3 gives S1000 / S3000; bit 7 marks a hidden volume.
std::string akai_volume_label(uint8_t type, const TextLookup& texts);

// ---- The click.

struct ClickOutcome {
  enum class Kind {
    Busy,           // the DLS writer is busy: nothing at all happened
    SameEntry,      // the loaded entry: playback stopped, nothing else
    DiscSource,     // codes 3 and 6: the window runs the disc part
    NoFileSource,   // codes 2 and 16: nothing to load
    CannotOpen,     // caption slot 171
    TooSmall,       // caption slot 172
    Unrecognised,   // all-formats filter, unknown file: the bank is emptied
    KeptPrevious,   // the head test or the reader refused the file; the loaded bank stays
    Cleared,        // a failure action cleared the bank
    Loaded,
  };
  Kind kind = Kind::Busy;
  std::string caption;      // Panel3
  std::string label1, label4;
  bool set_labels = false;  // show label1 / label4 (label4 only when set_label4)
  bool set_label4 = false;
  std::string list_header;  // StaticText4, set when not empty
  bool clear_bank = false;  // TForm1::ClearBank and TForm1::SetBrowserLabels
  bool rebuild_views = false;         // sort_presets; FillSampleList unless FSampleListPerPreset
  bool fill_sample_list_always = false;
  bool select_first_preset = false;   // the first preset node through TreeView2Change
  bool no_preset = false;             // hide Panel_play, ClearSamplePanel, SetBrowserLabels
  bool show_convert = false;
  bool final_steps = false;           // the SoundFont-card unload; the default sample options are applied already
  std::string notice;                 // what the read left out, told once in a message box
};

// The file part of the click on bank-list item n. The window stops playback
// and releases the audition itself; this function changes FBankIndex,
// FBankPath, the selections and the loop texts, and opens the entry into
// doc (formats::open_entry). When the file fails its head test, the document
// keeps the bank that was loaded, with the source code and labels that name
// it, and FBankIndex and FBankPath still name it; when the file passes it but
// its reader fails, the click empties the bank and names the file, so the
// window shows the failure rather than the old bank under the new name.
ClickOutcome bank_click(BankDocument& doc, TForm1State& form, int32_t n, bool dls_writer_busy,
                        const TextLookup& texts);

}  // namespace vrlp::browser
