// Opening an entry of the browser's bank list: identification, the format's
// head test and its reader, into a fresh bank that the document takes only
// when the read succeeded. The bank click, the conversion driver and the
// bench all open banks this way.
#pragma once
#include <cstdint>
#include <string>

#include "formats/format.h"
#include "model/bank_document.h"
#include "model/window_state.h"

namespace vrlp::formats {

// What opening an entry works with besides the document: the options the
// reader is given, the bank list (the entry's path; the path of the bank
// read) and the cursor whose preset a reader's message box forgets. Any state
// that has the three parts converts to it.
struct OpenContext {
  const FormOptions& options;
  BankList& list;
  BankCursor& cursor;
  OpenContext(const FormOptions& o, BankList& l, BankCursor& c) : options(o), list(l), cursor(c) {}
  template <class State>
    requires(std::is_base_of_v<FormOptions, State> && std::is_base_of_v<BankList, State> && std::is_base_of_v<BankCursor, State>)
  OpenContext(State& s) : options(s), list(s), cursor(s) {}  // NOLINT(google-explicit-constructor)
};

struct OpenResult {
  enum class Failure {
    None,
    NotABank,       // the source is no bank list (loose audio, disc detection): nothing to open
    NoFile,         // the entry names no bank file
    CannotOpen,     // the file can't be opened
    TooSmall,       // shorter than a head
    Unrecognised,   // the all-formats filter met a file no format recognises
    NotAFileFormat, // the code names no format read from files
    Refused,        // the format's head test refused the file
    NoReader,       // the format can't be read by this version
    ReadFailed,     // the reader refused the file or failed (read.error says why when it can)
  };
  bool ok = false;
  Failure failure = Failure::None;
  std::string error;                         // why, as a sentence (empty for NotABank)
  const FormatDescriptor* format = nullptr;  // the format the entry was taken for
  int32_t code = SOURCE_NONE;                // its code
  std::string path;                          // the entry's file (empty for disc sources)
  ReadResult read;                           // what the reader gave back
};

// Opens entry n of the bank list into doc. On success the document holds
// the bank, with the entry, the path, the labels and the reader's extras;
// on any failure the document is as it was (the caller decides whether a
// failure empties the bank, as the click does for some). The source code
// is the document's filter code, or the identified one under the
// all-formats filter. A file shorter than a head (16 bytes) is refused as
// TooSmall when short_refused; otherwise its format decides (the click
// refuses such files, a conversion leaves them to identification).
OpenResult open_entry(BankDocument& doc, OpenContext ctx, int32_t n, bool short_refused = true);
// The same into a bank that is no document's (a conversion's own): on
// success the bank read replaces bank, which keeps its settings and sample
// buffers; on failure bank is as it was.
OpenResult open_entry_into(SF2& bank, OpenContext ctx, int32_t n, bool short_refused = false);

// The filter a bank file is opened through when no window chose one: the
// all-formats filter, or, when no format recognises the file, the filter of
// the first format whose head test alone takes it (a format only its own
// filter opens). Sets list.all_formats, and bank.source_format for the latter.
void choose_filter_for_file(SF2& bank, BankList& list, const std::string& path);

}  // namespace vrlp::formats

// Opens entry n of the bank list into document (open_entry) without user
// interaction. True when the bank was read; otherwise the document is
// unchanged, and a failure that deserves a message puts it into error and
// into the progress window's status list. On success FBankPath names the
// file read.
bool open_bank(vrlp::BankDocument& document, vrlp::formats::OpenContext ctx, int32_t n,
               std::string* error = nullptr);
// The same into bank (open_entry_into), as a conversion opens the banks it
// converts; no document is touched. On success extras (when
// given) gets the reader's extras of the bank read.
bool open_bank_into(SF2& bank, vrlp::formats::OpenContext ctx, int32_t n, std::string* error = nullptr,
                    vrlp::BankExtras* extras = nullptr);
