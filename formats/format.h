// The format layer's contract. Every source format is one descriptor in one
// table: how a file of the format is recognised, listed, captioned and read,
// how its samples' audio is loaded, and the destination keys it writes.
// Identification, bank opening, the bank click, the source filters, the list
// captions, the destination menu and the conversion driver all read the
// table, so a format family is one folder under formats/ and one line in
// formats/builtin.cpp (see formats/README.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <typeindex>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/sample_loader.h"
#include "model/window_state.h"
#include "platform/reporter.h"
#include "formats/conversion_run.h"
#include "formats/write_failure.h"

namespace vrlp::disks {
class DiscSource;
}

namespace vrlp::formats {

// ---- Texts

// Returns the text of a slot of the program's bilingual text table.
using TextLookup = std::function<std::string(int slot)>;

// A caption: a slot of the text table, or an English text with its Polish
// one (nullptr: the English text in both languages).
struct UiText {
  int slot = 0;
  const char* en = nullptr;
  const char* pl = nullptr;
};
// The text in the language (1 Polish); a slot is looked up through texts
// (empty when there is no lookup).
std::string ui_text(const UiText& text, int32_t language, const TextLookup& texts);

// ---- Identification

// The first bytes of a file, zero-filled beyond what was read, and the
// file's extension in lower case ("" when it has none).
struct Head {
  static constexpr size_t SIZE = 2048;
  uint8_t bytes[SIZE] = {};
  size_t size = 0;  // bytes the file really has here
  std::string extension;
  // True when the bytes at pos are magic (the zero fill counts as bytes).
  bool at(size_t pos, const char* magic) const;
};
Head make_head(const uint8_t* data, size_t n, const std::string& path);

// How a file is recognised. Identification takes the strongest match; of two
// equally strong ones the format registered later wins.
enum class Match { None, Content, Extension, Magic };

// ---- Reading

struct ReadInputs {
  SF2& bank;                          // the bank to fill
  const io::ByteSource* file;         // the open bank file; nullptr for disc sources
  std::string path;                   // its full path
  int32_t entry = -1;                 // the bank-list entry being read
  const FormOptions& options;
  Reporter& report;
  disks::DiscSource* disc = nullptr;  // the disc a disc source's reader reads
  // The memory of the damaged FLAC stream said last while reading the bank
  // (see BankExtras::flac_damage_said); nullptr: every damaged stream is said.
  std::string* flac_damage_said = nullptr;
};

struct ReadResult {
  bool ok = false;
  // A reader that fails leaves the bank as it was. An empty error means the
  // file turned out not to be of this format (the click says "NOT A VALID
  // ... FILE"); any other text is the reason, shown to the user.
  std::string error;
  std::string label;        // the format label after the read; empty: the descriptor's label
  bool set_label4 = false;  // the second label shows label4
  std::string label4;
  std::string list_header;  // the sample list's header, when not empty
  // The code the bank goes by from now on, when it is not the descriptor's.
  int32_t source_format = SOURCE_NONE;
  bool unusable = false;       // recognised, but the content can't be used: the bank is emptied
  bool message_shown = false;  // a message box interrupted the read: the current preset is forgotten
  // What the read left out, told once when the bank is loaded on a click
  // (the status lines of a conversion tell it there); empty when nothing.
  std::string notice;
  BankExtras extras;           // what the window shows beside the bank (sample groups, audio kinds)
};
using ReadFn = std::function<ReadResult(const ReadInputs& in)>;

// ---- Writing

// Sample audio for writers, through the writer pipeline (edit script, loop
// crossfade), at exactly the depth asked for (0 keep, 16, 24 or 32; a writer
// that follows the sample-depth option asks writer_depth(options, d)).
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Channel mode 1 mono, 2 stereo. False when the sample could not be read.
  virtual bool fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) = 0;
  // False when a fetch plainly has nothing to read (no bytes, no file, its
  // data past the file's end), told without reading the audio; true does not
  // promise that the fetch succeeds.
  virtual bool readable(uint16_t index) {
    (void)index;
    return true;
  }
  // The file the sample's audio was read from, whose other chunks a WAV
  // written from it keeps; "" when there is none.
  virtual std::string source_file(uint16_t index) {
    (void)index;
    return std::string();
  }
  // Where a sample's 16-bit mono words lie in a file exactly as fetch would
  // deliver them (nothing in the pipeline changes them), so that a writer may
  // copy them file to file. False: fetch them.
  struct Words {
    std::shared_ptr<io::FileSource> file;  // kept open while the span is used
    uint64_t offset = 0;
    uint64_t bytes = 0;
  };
  virtual bool untouched_words(uint16_t index, Words& out) {
    (void)index;
    (void)out;
    return false;
  }
  // True when the writer asked for samples and could read none of them
  // (no fetch brought audio, no untouched words were found): a writer that
  // holds the audio in its own file writes no file then, it would play
  // nothing (no_sample_read in formats/write_failure.h).
  virtual bool nothing_read() const { return false; }
  // True when a fetch of this write brought nothing of a sample that looked
  // readable. A writer that holds the audio in the one file it writes stops
  // before completing that file and says so (WriteResult::lost_samples): it
  // is called again with the zones of those samples left out, so that no
  // silent sample stands in for them.
  virtual bool lost_any() const { return false; }
};

// What the save dialogs' option panels keep for the writers beside the
// program's options, from one dialog to the next: each format's own choices,
// one value per type. A copy shares the values.
class DialogChoices {
 public:
  // The choices of type T, made (value-initialised) at their first use. A
  // format keeps its choices type in its own folder.
  template <class T>
  T& of() {
    std::shared_ptr<void>& slot = choices_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  // A copy of the choices of type T; T's defaults when none were made.
  template <class T>
  T get() const {
    auto it = choices_.find(std::type_index(typeid(T)));
    return it == choices_.end() || !it->second ? T{} : *static_cast<const T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> choices_;
};

struct WriteInputs {
  const SF2& bank;
  const FormOptions& options;
  std::string key{};           // the destination key
  std::string path{};          // the full output path
  int32_t bank_index = 0;      // bank-list index of the bank being written
  int32_t preset = 0;          // 1-based preset for per-preset writers, 0 for the marked presets
  int32_t sample = -1;         // the sample of a sample-file key
  bool instrument = false;     // an instrument file rather than a bank
  int32_t version = 0;         // the key's file version
  int32_t partition = 0;       // AKAI partition
  std::string bank_name{};     // the bank's name for writers that name a folder after it
  std::string source_path{};   // the file the bank was read from; for a sample-file key the sample's own file
  bool temporary = false;      // the audition's file: no status lines, messages as boxes
  SampleSource& samples;
  Reporter& report;
  // A sample-file key's audio, already fetched by the sample export; nullptr:
  // the writer fetches it through samples.
  const SAMPLEBUFFERS* audio = nullptr;
  DialogChoices choices{};     // the save dialog's choices for the writer
  // The user chose this path in a save dialog and confirmed that the file
  // there is replaced. Otherwise an existing file is never replaced: the
  // writer takes a free "(%i)" name, or fails.
  bool replace_existing = false;
  // The conversion the call belongs to; nullptr: a call of its own (see RunOfCall).
  ConversionRun* run = nullptr;
  // What the bank's reader found beside it (the GigaStudio sample groups);
  // nullptr: nothing.
  const BankExtras* extras = nullptr;
  // The caller collects files finished after the call returned through the
  // key's finished_files: the writer may leave its file to be finished later.
  bool may_finish_later = false;
  // The samples are files beside path already, named as the writer names
  // them: an instrument writer writes its text alone.
  bool samples_in_place = false;
  // The written bank's memory of the damaged FLAC stream said last (see
  // BankExtras::flac_damage_said); nullptr: every damaged stream is said.
  std::string* flac_damage_said = nullptr;
};

struct WriteResult {
  bool ok = false;
  std::string error;          // why nothing (or no complete file) was written
  std::string path;           // the file written (a writer may take a free "(%i)" name)
  int64_t written_size = 0;
  // The errno of a file that could not be written (disk full, permission
  // denied, ...); 0 for any other failure. Failures of one kind are counted
  // together by the driver.
  int system_error = 0;
  // The file is finished after the call returned: its result comes from the
  // key's finished_files (ok says only that it was handed over).
  bool later = false;
  // The file was given up, nothing written, for samples whose fetch brought
  // nothing though they looked readable (SampleSource::lost_any): written
  // again without their zones.
  bool lost_samples = false;
  // The writer put each file's failure in the status list as it gave the
  // file up, error among them: it is not said again.
  bool error_said = false;
  // The files the written file names beside it (a program's sample files),
  // as paths on disk: a file written that names one which is not there is
  // a failure (check_named_files).
  std::vector<std::string> named_files;
  // The file holds what earlier calls of the conversion wrote too (a bank a
  // series of programs fills): a failed check of the files it names does
  // not take it away with theirs.
  bool holds_earlier_calls = false;
};
using WriteFn = std::function<WriteResult(const WriteInputs& in)>;

// How the conversion driver splits a key's output into files.
enum class Output {
  Bank,           // one file for the bank's marked presets
  EachPreset,     // one file per preset (or one for them all, when the user asked for one file)
  MarkedPresets,  // one file per marked preset, named after it
  Samples,        // one file per sample, through the sample export
};
// How the preset loop names the file of each preset.
enum class PresetFile {
  Kept,                // the path as the step began
  PresetWhenSeveral,   // the preset's name when the bank has two or more presets
  PresetUnlessSingle,  // the preset's name unless the user asked for one file
  BankOrPreset,        // unless the user asked for one file: the bank's name for a bank of one preset, else the preset's
  Bank,                // unless the user asked for one file: the bank's name
};
// How the double click names the file of each preset.
enum class TreeFile {
  Chosen,             // the path the user chose
  PresetWhenSeveral,  // the preset's name when several presets are written
  TypedOrPreset,      // the typed name for one preset, else the preset's name
};
// Where the preset loop puts the status list's empty line.
enum class StatusLine {
  AfterFile,                 // after each file, unless the run was cancelled
  AfterFileEvenIfCancelled,  // after each file
  BeforeFile,                // before each file
  None,                      // none (a bank file)
};

// ---- The save dialog's option panel

// The controls of a key's option panel (its dialog_template), by control id:
// the captions and edit texts, and the ticks of its radio buttons and check
// boxes.
struct DialogPanel {
  std::map<int, std::string> text;
  std::map<int, bool> checked;
  int edit_1204_left_offset = 0;  // pixels right of control 1203's left edge
};
// What the panel shows and sets: the program's options and the choices the
// dialog keeps for the writers.
struct DialogValues {
  FormOptions& options;
  DialogChoices& choices;
};
// Leading decimal digits (optional sign) of at most 64 characters of an
// edit's text; 0 when there are none.
int32_t leading_int(const std::string& text);
// A command of the panel: the control, its notification code (0 a click)
// and the panel's edit texts and ticks as they are now.
struct DialogCommand {
  int id = 0;
  int code = 0;
  const std::map<int, std::string>& edits;
  const std::map<int, bool>& checks;
  // An edit's leading number (0 when it holds none) and a box's tick (0 or 1).
  int32_t edit(int control) const;
  int32_t check(int control) const;
};

// An item of the destination menu besides the keys: an option of a key or of
// a submenu, ticked from the program's settings.
struct DestMenuExtra {
  const char* item = "";
  const char* parent = "";  // the menu item (a key's submenu) it sits in
  const char* caption = "";
  // Its tick from the settings, each time the menu opens or an extra is
  // clicked; empty: never ticked.
  std::function<bool(const SETTINGS& s)> ticked{};
  // What a click on it does to the settings; empty: the window handles it.
  std::function<void(SETTINGS& s)> click{};
};

// One destination key: its writer, its menu item, its save dialog and the
// driver's rules for it.
struct DestKey {
  const char* key = "";
  const char* menu_item = "";
  const char* caption = "";
  const char* group = "";          // submenu item it sits in, "" none
  const char* group_caption = "";  // the submenu's caption
  const char* extension = "";      // as the written files spell it
  const char* filter = "";         // save-dialog file type of the Convert command
  const char* pattern = "";
  const char* dialog_template = "";  // "" none
  Output output = Output::Bank;
  bool global_values = false;  // SoundFont sources get their global values applied first
  int version = 0;             // the file version the writer is told (GigaStudio 1 or 3)
  // Place in the destination menu: keys, and inside a submenu its keys, are
  // sorted by it; a submenu takes the place of its first key. Section 1 is
  // the sample files, after a separator.
  int menu_order = 0;
  int section = 0;
  const char* open_caption_en = nullptr;  // caption set each time the menu opens
  const char* open_caption_pl = nullptr;
  // The driver's rules.
  int32_t needs_source = SOURCE_NONE;  // only this source can be converted (shown only for it)
  UiText wrong_source{};                 // Convert's refusal from any other source
  UiText wrong_source_tree{};            // the double click's
  bool unique_sample_names = false;    // sample names made unique before writing
  bool stereo_half_names = false;      // stereo halves named before a double-click conversion
  bool one_file_per_bank = false;      // writes a bank file even when it names its files after presets
  bool tree_one_file = false;          // a double click writes one file however many presets
  bool overwrite_prompt = false;       // the save dialog asks before overwriting
  bool bare_default_name = false;      // the proposed file name has no extension
  const char* tree_filter = nullptr;   // the double click's file type, when it differs
  const char* tree_pattern = nullptr;
  int sample_depth = 0;                // depth the sample export fetches at (0 keep)
  // Start-up: the key chosen when the stored key is unknown (one key has it).
  bool start_default = false;
  // Start-up: the key chosen in place of a stored key that cannot be written,
  // named so in the note that says it; nullptr: not this key.
  const char* start_fallback_name = nullptr;
  // Its extension (without the dot) is what the double click's save dialog
  // adds to a bare file name, whichever key converts (one key has it).
  bool tree_default_extension = false;
  bool fetches_own_audio = false;      // Samples: the writer fetches the audio itself (it may copy
                                       // untouched words file to file); the export does not
  WriteFn write{};                       // empty: not written by this version (shown disabled)

  // How the driver splits the output and names the files (see Output and
  // the enums beside it).
  int presets_per_file = 0;            // Bank: a bank of more presets is written in numbered parts
                                       // ("NAME BANKn"), and the double click refuses more; 0 no limit
  bool numbered_presets = false;       // Bank: a player reaches its presets by bank and program number
  PresetFile preset_file = PresetFile::Kept;
  TreeFile tree_file = TreeFile::Chosen;
  StatusLine status_line = StatusLine::AfterFile;
  bool names_after_preset = false;     // the save dialog's name is editable only for one bank of one preset
  bool each_preset_alone = false;      // EachPreset: only the preset written is marked and current
  bool shows_each_file = false;        // EachPreset: the file panel shows each preset's path
  bool tree_renames_preset = false;    // a double click on one preset gives it the typed name
  bool instrument_file = false;        // the writer is told to write an instrument, not a bank
  bool passes_bank_name = false;       // the writer is told the bank-list name of the bank
  bool passes_source_path = false;     // the writer is told the path of the bank file
  bool restores_pans = false;          // the zones' pan values are put back after each file
  bool keeps_modulators = false;       // no "modulators were not converted" line
  bool tree_skips_globals = false;     // a double click applies no global values
  // Per-run hooks, each run by the driver when it comes to that point of a
  // conversion; empty: nothing to do.
  std::function<void(ConversionRun& run)> begin_run{};   // once, after the save dialog
  std::function<void(ConversionRun& run)> begin_bank{};  // before each bank
  std::function<void(ConversionRun& run)> begin_file{};  // before each preset's file
  std::function<void(SF2& bank)> prepare_bank{};         // Bank: before the bank's file
  std::function<void(SF2& bank)> prepare_preset{};       // EachPreset: before each preset's file
  // EachPreset: the results of the files the writer finished after its call
  // returned (WriteResult::later), in the order of the calls; with wait,
  // once every such file is finished. Run after each preset's file and at
  // the end of the presets, also when the conversion was stopped.
  std::function<std::vector<WriteResult>(ConversionRun& run, bool wait)> finished_files{};
  // The save dialog's first folder when the output may go into the program's
  // data folders (made when missing); "" when the options say it does not.
  // Empty: the key has no data folders.
  std::function<std::string(const FormOptions& options)> data_folder{};
  // The option panel of its save dialog: filled when the dialog opens (the
  // language is 1 for Polish), and told of each change of its controls.
  // Empty: the dialog shows no panel for the key.
  std::function<void(const DialogValues& values, int32_t language, DialogPanel& panel)> dialog_init{};
  std::function<void(const DialogValues& values, const DialogCommand& command)> dialog_command{};
};

// ---- Listing and captions

struct FileExtension {
  const char* ext = nullptr;  // with the dot, as listed; compared without regard to case
  int icon = 0;         // the bank list's icon for it
};

// A menu item of the source filters.
struct SourceFilter {
  const char* item = nullptr;  // nullptr: the format has no filter of its own
  const char* caption = "";
  int caption_slot = 0;        // text slot replacing the caption, 0 none
  const char* key = "";        // value of the "SoundFormat" setting
  int picture = 0;
  int menu_order = 0;
};

// The captions over the bank list and the two trees while the format is the
// source: the browser's label row and the lists' headers.
struct Captions {
  UiText label3{};  // over the bank list
  int label3_offset = 4;
  UiText static3{};  // over the preset tree
  UiText static4{};  // over the sample list
  UiText label7{};   // over the folder tree; empty: slot 71
  const char* bank = "Banks";  // the lists' headers (English only)
  const char* presets = "Programs";
  const char* samples = "Samples";
  bool samples_by_kinds = false;  // the sample list's header names the kinds of sample files (SFZ)
};

// What the bank click does when the file fails the head test.
enum class Refusal {
  KeepPrevious,    // the loaded bank stays: "NOT A VALID ... FILE"
  ClearBank,       // the bank is emptied, refusal_slot is the caption
  ClearBankQuiet,  // the bank is emptied, the current indices stay
};

enum class SourceKind { File, LooseAudio, Disc, DiscDetect };

// A node the folder tree shows for a disc source.
struct DiscNode {
  std::string text{};
  int image = 0;
  int selected_image = 0;
};

struct FormatDescriptor {
  int32_t code = SOURCE_NONE;
  SourceKind kind = SourceKind::File;
  const char* name = "";  // in messages ("NOT A VALID %s FILE")
  const char* tag = "";   // extension or marker word of the code
  std::vector<FileExtension> extensions{};  // what the browser lists for the format, in order
  bool in_all_formats = true;             // listed by the all-formats filter
  std::vector<const char*> more_search_extensions{};  // further extensions the all-formats search finds
  int search_slot = 0;                    // caption slot of its search item, 0: no search
  SourceFilter filter{};
  Captions captions{};

  // Identification of any file (all-formats filter): how strongly it is one of ours.
  std::function<Match(const Head& head)> identify{};
  // The bank click's test of the first 16 bytes; empty accepts every file.
  std::function<bool(const uint8_t* head)> accepts{};
  Refusal refusal = Refusal::KeepPrevious;
  int refusal_slot = 0;
  const char* refused_label4 = nullptr;  // second label when the reader refuses the file
  const char* label = nullptr;  // format label at the click; nullptr: none until the reader ran
  bool clears_label4 = true;    // the second label is emptied at the click
  bool fills_sample_list = false;  // the sample list is filled whatever the list mode

  // What the conversion driver does to a bank of the format before writing.
  bool apply_globals = false;          // its global layer and zone values are applied for keys that ask for it
  bool strip_stereo_suffixes = false;  // its stereo halves lose their name suffixes
  bool complete_samples = false;       // its samples are completed first (AKAI discs)
  // Loose audio: the name the sample export gives the file of a sample of
  // several; empty: the sample's name without trailing blanks.
  std::function<std::string(const SAMPLEDATA& sample)> export_name{};
  // Its bank list shows the volumes of a disc's partition: the driver speaks
  // of volumes and programs, names files after the volume names without
  // their trailing blanks, and may make a folder per partition.
  bool lists_volumes = false;

  ReadFn read{};  // empty: recognised but not read by this version
  // Disc sources: the folder tree's nodes once the disc answers ready, and
  // the bank list of the node at a position among its siblings; both read
  // the disc they are given, with the program's settings. Empty: the tree
  // stays empty.
  std::function<std::vector<DiscNode>(disks::DiscSource& disc, const SETTINGS& settings)> disc_tree{};
  std::function<std::vector<std::string>(disks::DiscSource& disc, int position, const SETTINGS& settings)> disc_listing{};
  // The caption shown when the disc answers ready but holds nothing the
  // format knows (its tree stays empty); empty: none.
  UiText unknown_disc{};
  SampleData sample_data{};
  std::vector<DestKey> destinations{};
  // Options of its keys in the destination menu.
  std::vector<DestMenuExtra> menu_extras{};
};

// A kind of loose audio file the browser lists under the audio filters.
struct ProbeInputs {
  std::string path{};  // full path
  std::string name{};  // as listed
  int index = 0;     // the wave index the record carries
  bool show_compressed = false;  // list compressed and unknown WAV data too
  TextLookup texts{};
  // The listed bank's memory of the damaged FLAC stream it said so last
  // (BankExtras::flac_damage_said); nullptr: none.
  std::string* flac_damage_said = nullptr;
  int32_t language = 0;  // of what a probe says (1 Polish)
};
// One node of the sample list as a probe made it.
struct WaveListNode {
  std::string text{};
  uint8_t image = 0;
  uint8_t selected_image = 0;
  int32_t data = -1;  // becomes the sample index
};
struct ProbeResult {
  bool accepted = false;  // the file is listed with node and record
  WaveListNode node{};
  std::string record{};     // its 100-character wave record
};
using ProbeFn = std::function<ProbeResult(const ProbeInputs& in)>;

struct AudioKind {
  int kind = 0;  // index of its flag in FAudioFilter and FSearchFilter
  std::vector<const char*> extensions{};         // what a folder listing shows, in order
  std::vector<const char*> search_extensions{};  // what the file search finds; empty: the same
  ProbeFn probe{};  // empty: listed by no probe in this version
  const char* label = "";  // over the bank list when it is the only kind chosen
  int search_slot = 0;
  const char* item = "";
  const char* caption = "";
  int caption_slot = 0;
  const char* key = "";
  int picture = 0;
  bool lime = false;  // the picture's transparent colour is lime, not fuchsia
  int menu_order = 0;
};

// ---- The table

// Adds a format, or replaces the one with the same code; its sample data
// goes to the model's loader.
void register_format(FormatDescriptor format);
void register_audio_kind(AudioKind kind);
// Adds a destination key to the format of code, or replaces the key of that name.
void register_destination(int32_t code, DestKey key);
// A loader for one file kind of any format (Ogg Vorbis data).
void register_file_kind_loader(int16_t file_kind, SampleLoaderFn loader);

// The formats in registration order.
const std::vector<FormatDescriptor>& formats();
const FormatDescriptor* find_format(int32_t code);
// The audio kinds in kind order.
const std::vector<AudioKind>& audio_kinds();
const AudioKind* find_audio_kind(int kind);

// Every destination key in menu order.
std::vector<const DestKey*> dest_keys();
const DestKey* find_dest_key(const std::string& key);
const DestKey* find_dest_item(const std::string& menu_item);
// The source filters in menu order.
std::vector<const FormatDescriptor*> filter_formats();

// The tag of a code ("unknown" when no format has it).
std::string tag_of(int32_t code);
bool is_file_source(int32_t code);
// True for the loose audio files' source.
bool is_loose_audio(int32_t code);
// True when the format of code lists disc volumes (see lists_volumes).
bool lists_volumes(int32_t code);
// The destination menu's extras of every format, in registration order.
std::vector<const DestMenuExtra*> dest_menu_extras();

// Keeps the table as it is and puts it back on destruction: tests register
// their own formats inside one.
class TableGuard {
 public:
  TableGuard();
  ~TableGuard();
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;

 private:
  std::vector<FormatDescriptor> formats_;
  std::vector<AudioKind> kinds_;
};

}  // namespace vrlp::formats
