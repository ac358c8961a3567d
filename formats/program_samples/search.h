// The sample-folder search that the HALION and Kontakt readers share: folders
// remembered per program file, a breadth-first search of a folder tree for
// sample files of the names still missing, and the folder dialog that asks
// the user where the samples are. Each reader has its own table and flags.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vrlp::formats {

// One sample file a program names: found flag, the path it was found under
// and the lower-case file name the search compares with.
struct SampleLookup {
  bool found = false;
  std::string path;
  std::string key;  // lower-case file name with extension
};

// The folders where samples were found or that the user picked, each for the
// program file it was found for, ending in "/". Full tables take no more.
class SampleFolderTable {
 public:
  struct Entry {
    std::string program;  // the program file's full path
    std::string folder;
  };
  explicit SampleFolderTable(size_t capacity) : capacity_(capacity) {}
  // Appends (program, folder + "/") unless that exact pair is there or the table is full.
  void remember(const std::string& program, const std::string& folder);
  void clear() { entries_.clear(); }
  size_t count() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  size_t capacity_;
  std::vector<Entry> entries_;
};

// What the search shows of itself: the folder dialog and the progress panel
// of the main window. The window installs its own; the default shows nothing
// and answers the dialog as if it was cancelled.
class SampleSearchUi {
 public:
  virtual ~SampleSearchUi() = default;
  // The chosen folder, or "" when the user cancelled.
  virtual std::string choose_folder(const std::string& title) { (void)title; return std::string(); }
  // The panel over the main window; highlight colours its inner panel yellow.
  virtual void show_progress(bool highlight) { (void)highlight; }
  virtual void progress_folder(const std::string& folder) { (void)folder; }
  virtual void hide_progress() {}
};
SampleSearchUi& sample_search_ui();
// Installs ui (nullptr: the default); returns the one installed before.
SampleSearchUi* set_sample_search_ui(SampleSearchUi* ui);

struct SearchOptions {
  bool show_progress = false;
  bool highlight = false;  // the panel's inner panel is yellow (Kontakt)
};

// Searches the tree under folder breadth first for the entries not yet
// found: every regular ".wav", ".aif", ".aifc" or ".aiff" file whose lower-case
// name equals an entry's key resolves it (one file may resolve several), and
// its folder is remembered for program. Hidden entries (names starting with
// ".") are skipped; a folder reached again through a symbolic link is walked
// once; nothing but folders is ever opened. Items are taken in name order.
// Returns the number of entries resolved.
int search_sample_folder(const std::string& folder, std::vector<SampleLookup*>& entries,
                         SampleFolderTable& table, const std::string& program, const SearchOptions& options);

// The folder dialog for program: title_format holds one "%s" for the
// program's file name. The chosen folder is remembered. flag is 1 while the
// dialog is shown (the sample panels draw nothing meanwhile).
void ask_sample_folder(const char* title_format, const std::string& program, SampleFolderTable& table,
                       uint8_t& flag);

// One program's search for the sample files it names that were not found
// where it says: the remembered folders of the table (those remembered for
// this program, or all), then the folder dialog. The lookups are the
// program's own; each search takes only those still missing.
class ProgramSampleSearch {
 public:
  ProgramSampleSearch(std::vector<SampleLookup*> lookups, SampleFolderTable& table, std::string program,
                      bool highlight)
      : lookups_(std::move(lookups)), table_(table), program_(std::move(program)), highlight_(highlight) {}
  // Whether some lookup is still not found.
  bool missing();
  // Searches the folders remembered (for this program only, with
  // this_program) while a lookup is missing; progress shows the panel.
  void search_remembered(bool this_program, bool progress);
  // The folder dialog (title_format as ask_sample_folder takes it), then
  // this program's folders searched with the panel shown.
  void ask(const char* title_format, uint8_t& dialog_flag);

 private:
  std::vector<SampleLookup*> lookups_;
  std::vector<SampleLookup*> missing_;
  SampleFolderTable& table_;
  std::string program_;
  bool highlight_;
};

}  // namespace vrlp::formats
