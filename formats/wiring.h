// The edge between the program's single instances (the main window's state,
// the host services) and the format table: the window, the bank click and the
// conversion driver run readers and writers on the bank they hand over through
// these, so that no reader or writer reaches the window's state itself.
#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/window_state.h"

namespace vrlp::formats {

// Runs the reader of format f on the open file (nullptr for a disc source)
// into bank, with the window's options and the host services. A message box
// shown while reading forgets the cursor's current preset.
ReadResult run_reader(SF2& bank, const FormOptions& options, BankCursor& cursor, const FormatDescriptor& f, const io::ByteSource* file,
                      const std::string& path, int32_t entry);

// Sample audio from a bank through the writer pipeline.
class ModelSamples : public SampleSource {
 public:
  ModelSamples(SF2& bank, FetchContext ctx) : bank_(bank), ctx_(ctx) {}
  bool fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) override;
  bool untouched_words(uint16_t index, Words& out) override;
  bool readable(uint16_t index) override;
  std::string source_file(uint16_t index) override;
  bool nothing_read() const override;
  bool lost_any() const override;
  // Forgets what the fetches brought, for a writer called again.
  void restart();
  // The samples that seemed readable and whose fetch brought no audio, in order.
  std::vector<uint16_t> lost() const;
  // What the loaders noted of the streams the fetches read (SAMPLEBUFFERS::
  // read_note), each once, in the order met.
  std::vector<std::string> notes() const;

 private:
  SF2& bank_;
  FetchContext ctx_;
  mutable std::mutex mutex_;
  size_t read_ = 0;             // fetches that brought audio, untouched words found
  std::set<uint16_t> lost_;     // samples readable() passed that a fetch brought nothing of
  std::vector<std::string> notes_;
};

// One writer call as the conversion driver makes it. Writers that pick a
// free "(%i)" name when the file exists put the name they chose back into path.
struct WriterCall {
  std::string key;           // destination key
  int32_t bank_index = 0;    // bank-list index of the bank being written
  std::string path;          // output path (in/out)
  int32_t preset = 0;        // 1-based preset number for per-preset writers, 0 for a whole bank
  bool instrument = false;   // instrument file rather than bank (SoundFont, GigaStudio)
  int32_t version = 0;       // GigaStudio version 1 or 3
  int32_t sample = -1;       // sample index for the sample-file keys
  // The audio of sample the caller fetched for a sample-file key that does
  // not fetch its own; nullptr: the writer fetches it.
  const SAMPLEBUFFERS* audio = nullptr;
  int32_t partition = 0;     // AKAI partition (raw AKAI program copy)
  std::string bank_name;     // SFZ writer's bank name
  std::string source_path;   // native-bank writer's source path
  uint8_t temporary = 0;     // SoundFont writer's audition mode; 0 for conversions
  DialogChoices choices;     // the save dialog's choices for the writer
  bool replace_existing = false;  // the user chose and confirmed this path in a save dialog
  ConversionRun* run = nullptr;   // the conversion the call belongs to; nullptr: a call of its own
  const BankExtras* extras = nullptr;  // the reader's extras of the bank written; nullptr: none
  bool may_finish_later = false;  // the caller collects the key's finished_files
  // The written bank's memory of the damaged FLAC stream said last; nullptr:
  // the fetch context's.
  std::string* flac_damage_said = nullptr;
  int32_t written_size = 0;       // out: the size written (at most 0x7FFFFFFF)
};

// Runs the writer of call.key on bank. A sample-file key writes the audio
// the caller fetched (call.audio), unless it fetches its own. A failure's
// message goes to the status list (but for the audition's file);
// call.written_size gets the size written.
WriteResult run_writer(SF2& bank, FetchContext ctx, WriterCall& call);

// A file written (r.ok) that names a file beside it which is not there
// (r.named_files) is a failure: each such file is said ("\"<path>\" names
// \"<file>\", which was not written.", or what is in its place: "...
// names \"<file>\", but a folder is in its place.", a link to nothing,
// something that is not a file; in the language, 1 Polish), the written
// file is removed (but a file holding earlier calls' programs too), and r
// becomes a failure of kind SOURCE_LACKS, its lines said.
void check_named_files(WriteResult& r, int32_t language, Reporter& report);

// The file a sample was read from, whose other chunks a WAV written from it
// keeps: the listed file of a loose audio file, else the sample's own file.
std::string sample_source_file(const SF2& bank, const BankList& list, uint16_t index);

}  // namespace vrlp::formats
