// The file search: a breadth-first walk of FFolder and every folder below it
// that lists the bank files of the source filter, or probes the audio files
// of the chosen kinds. Escape, seen through the message pump once per folder,
// ends the walk after the current folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/browser/browser_texts.h"
#include "app/form_state.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_model.h"

namespace vrlp::browser {

// FSearchFilter: the first seven flags select the audio kinds WAVE, AIFF,
// Ogg Vorbis, CreamWare sample, FLAC, tripleDAT, MPC; the rest stay 0.
struct SearchFilter {
  uint8_t flags[20] = {};
};

// The search menu's entries: 0..6 one audio kind (Menu_Search1..7), 7 all
// of them (Menu_SearchALL). Sets the search filter; under the audio source
// it also makes the audio filter agree (FAudioFilter) and resets the current
// indices, as choosing the entry does.
SearchFilter choose_search(const SF2& bank, TForm1State& form, int entry);

// Live reports while the walk runs: the folder shown on the progress panel,
// each bank file as the bank list grows, each probed file's node.
class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  virtual void folder_started(const std::string& folder) {}
  virtual void bank_found(const std::string& name) {}
  virtual void wave_probed(const WaveListNode& node) {}
};

struct SearchResult {
  bool ran = false;                      // FFolder was not empty
  bool cancelled = false;                // Escape ended the walk
  std::vector<std::string> folders;      // the folders walked, in order
  std::vector<std::string> bank_items;   // the bank list after sorting
  std::vector<WaveListNode> wave_nodes;     // sample-list nodes, in the order found
  bool show_convert = false;             // bank files were found
};

// Runs the search under the bank's source filter. Empties the bank's counts
// and FBankIndex first, fills FPathList (and FWaveRecords for audio files);
// bank entries end sorted by name, probed audio files become the bank's
// samples. Folders and files whose names begin with "." are skipped; linked
// folders are not followed, so a link cannot lead the walk in circles.
// flac_damage_said is the bank's memory of the damaged FLAC stream said last
// (the document's); nullptr: every damaged stream is said.
SearchResult SearchSampleFiles(SF2& bank, TForm1State& form, const SearchFilter& filter, const TextLookup& texts,
                               SearchObserver* observer = nullptr, std::string* flac_damage_said = nullptr);

// The bank extensions the search finds for a source code (-1: all formats).
std::vector<std::string> search_bank_extensions(int32_t mode);

}  // namespace vrlp::browser
