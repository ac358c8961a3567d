// The folder browser's window-free rules: which folder a tree node stands
// for, the sub-folders an expansion adds, the bank and audio listings of a
// folder under the source filter, and the path list behind the bank list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/browser/browser_texts.h"
#include "app/form_state.h"
#include "formats/audio/wave_bank.h"
#include "formats/format.h"
#include "model/bank_model.h"

namespace vrlp::browser {

// ---- Path list (FPathList): entry n is the full path of bank-list item n.

void clear_path_list(TForm1State& form);
void add_bank_entry(TForm1State& form, const std::string& path);
void add_wave_entry(TForm1State& form, const std::string& path);
// The path of bank entry n; empty when n is no bank entry.
std::string bank_path(const TForm1State& form, int32_t n);
// The path of audio entry n; empty when n is no audio entry.
std::string wave_path(const TForm1State& form, int32_t n);
// Sorts the bank entries by file name, byte by byte as unsigned characters
// (upper case before lower case), and returns the names in list order: item
// n of the bank list is entry n. Audio entries keep the order they were found in.
std::vector<std::string> SortBankList(TForm1State& form);

// Cuts name at its last "." (a name without one stays whole); with the disc
// sources (3 and 6) it leaves the name as it is.
void CutExtension(std::string& name, int32_t source_format);

// ---- Folder tree.

// The folders behind the three roots: root 0 the desktop, root 1 the
// documents folder, root 2 the computer, whose children are the mount points
// ("/", the home folder, /media/*, /mnt/*).
struct DriveRoot {
  std::string caption;  // "name (folder)"
  std::string folder;   // ends in "/"
};
std::string desktop_folder();    // ends in "/"
std::string documents_folder();  // ends in "/"
std::vector<DriveRoot> drive_roots();
// The folder a drive caption names ("" when the caption names none).
std::string folder_of_drive_caption(const std::string& caption);

// The folder of a node: root is the index of its top-level ancestor, chain
// the texts of the nodes below the root down to the node itself (empty for
// the root node). Ends in "/"; empty when the node stands for no folder.
std::string folder_of_node(int root, const std::vector<std::string>& chain);

// A sub-folder an expansion adds: image 5 / selected 6, or 8 / 9 when hidden.
struct SubFolder {
  std::string name;
  bool hidden = false;
  bool has_children = false;  // shows an expand button before it is expanded
  int image() const { return hidden ? 8 : 5; }
  int selected_image() const { return hidden ? 9 : 6; }
};
// The sub-folders of folder, sorted by name ignoring letter case. Hidden
// (dot) folders only with show_hidden.
std::vector<SubFolder> list_subfolders(const std::string& folder, bool show_hidden);

// ---- Listings.

// Bank extensions listed for a source code, in the order they are looked up.
std::vector<std::string> bank_extensions(int32_t source_format);
// Bank extensions of the all-formats filter, in lower case.
std::vector<std::string> all_bank_extensions();

// Adds every file of FFolder with the extension (letter case ignored).
void FindBankFiles(TForm1State& form, const std::string& extension);
// Adds every file of FFolder whose extension is one of the bank extensions.
void FindAllBankFiles(TForm1State& form);

// The listing mode of the source filter: -1 all formats, else the bank's code.
int32_t listing_mode(const SF2& bank, const BankList& list);
bool is_bank_file_mode(int32_t mode);

// Empties the bank's counts and the current indices before a listing;
// FBankIndex = -1 so that the next click loads.
void reset_for_listing(SF2& bank, TForm1State& form);

struct FolderListing {
  std::vector<std::string> bank_items;  // ListBox1, in list order
  std::vector<WaveListNode> wave_nodes;    // sample-list nodes of the probed audio files
  bool audio = false;                   // the audio filter listed the folder
  bool listed = false;                  // the mode lists files at all
};
// Lists FFolder for the bank's source filter (bank files or probed audio files):
// sets FExplorerPath, refills FPathList; in audio mode also FWaveRecords, and
// the probed files become the bank's samples (the nodes then carry their
// sample indices).
// Disc sources and the auto-detect code list nothing here. flac_damage_said
// is the bank's memory of the damaged FLAC stream said last (the
// document's); nullptr: every damaged stream is said.
FolderListing list_folder(SF2& bank, TForm1State& form, const TextLookup& texts,
                          std::string* flac_damage_said = nullptr);

// The probe of an audio kind (0 WAVE, 1 AIFF, 2 Ogg, 3 CreamWare .s, 4 FLAC,
// 5 tripleDAT, 6 MPC); an empty function when the kind has none registered.
formats::ProbeFn audio_probe(int kind);
// Runs a probe on one file under the window's settings and caption; the record
// of a file it accepts goes to FWaveRecords.
formats::ProbeResult run_probe(const SF2& bank, TForm1State& form, const formats::ProbeFn& probe,
                               const std::string& path, const std::string& name, int index, const TextLookup& texts,
                               std::string* flac_damage_said);
// The audio kind of a file's extension for the file search, -1 for none.
int audio_kind_of_extension(const std::string& lower_ext);
// One audio file as the listings take it: probed (run_probe), and when the
// probe accepts it, its entry added to FPathList and its node to nodes (the
// entry's index is the number of nodes before it). False when refused.
bool take_audio_file(const SF2& bank, TForm1State& form, const formats::ProbeFn& probe, const std::string& path,
                     const std::string& name, const TextLookup& texts, std::string* flac_damage_said,
                     std::vector<WaveListNode>& nodes);
// The audio file at path listed alone, as the audio filter of its kind
// lists it among the files of its folder: the bank's source is the audio
// filter, its one sample the file's (FFolder its folder, FPathList and
// FWaveRecords its entry). False when no audio kind takes its extension or
// the probe refuses it (the bank then holds no sample).
bool list_audio_file(SF2& bank, TForm1State& form, const std::string& path, const TextLookup& texts,
                     std::string* flac_damage_said = nullptr);

// The icon of a bank-list entry: -1 for none (audio source), 65 AKAI disc,
// 64 E-mu disc, otherwise by the entry's extension.
int bank_list_icon(const std::string& text, int32_t source_format);

}  // namespace vrlp::browser
