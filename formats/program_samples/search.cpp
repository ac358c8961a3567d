#include "formats/program_samples/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <utility>

#include "formats/program_samples/paths.h"
#include "model/file_names.h"

namespace vrlp::formats {
namespace {

SampleSearchUi*& installed_ui() {
  static SampleSearchUi* ui = nullptr;
  return ui;
}

bool is_sample_extension(const std::string& name) {
  const std::string e = lower_extension(name);
  return e == ".wav" || e == ".aif" || e == ".aifc" || e == ".aiff";
}

}  // namespace

void SampleFolderTable::remember(const std::string& program, const std::string& folder) {
  const std::string f = with_slash(folder);
  if (f.empty()) return;
  for (const Entry& e : entries_)
    if (e.program == program && e.folder == f) return;
  if (entries_.size() >= capacity_) return;
  entries_.push_back({program, f});
}

SampleSearchUi& sample_search_ui() {
  static SampleSearchUi quiet;
  return installed_ui() ? *installed_ui() : quiet;
}

SampleSearchUi* set_sample_search_ui(SampleSearchUi* ui) {
  SampleSearchUi* before = installed_ui();
  installed_ui() = ui;
  return before;
}

int search_sample_folder(const std::string& folder, std::vector<SampleLookup*>& entries,
                         SampleFolderTable& table, const std::string& program, const SearchOptions& options) {
  SampleSearchUi& ui = sample_search_ui();
  if (options.show_progress) ui.show_progress(options.highlight);
  int resolved = 0;
  // A folder is known by its device and inode, so a link back up the tree
  // cannot make the walk go round for ever.
  std::set<std::pair<dev_t, ino_t>> seen;
  std::deque<std::string> work{with_slash(folder)};
  while (!work.empty()) {
    const std::string current = work.front();
    work.pop_front();
    if (current.empty()) break;
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    DIR* d = ::opendir(current.c_str());
    if (!d) continue;
    if (options.show_progress) ui.progress_folder(current);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.empty() || n[0] == '.') continue;
      names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string full = current + n;
      struct stat es {};
      if (::stat(full.c_str(), &es) != 0) continue;
      if (S_ISDIR(es.st_mode)) {
        work.push_back(full + "/");
        continue;
      }
      if (!S_ISREG(es.st_mode) || !is_sample_extension(n)) continue;
      const std::string key = ascii_lower(n);
      for (SampleLookup* s : entries) {
        if (s->found || s->key != key) continue;
        s->path = full;
        s->found = true;
        ++resolved;
        table.remember(program, current);
      }
    }
  }
  if (options.show_progress) ui.hide_progress();
  return resolved;
}

void ask_sample_folder(const char* title_format, const std::string& program, SampleFolderTable& table,
                       uint8_t& flag) {
  char title[2300];
  std::snprintf(title, sizeof title, title_format, bare_name(program).c_str());
  flag = 1;
  const std::string chosen = sample_search_ui().choose_folder(title);
  flag = 0;
  if (!chosen.empty()) table.remember(program, chosen);
}

bool ProgramSampleSearch::missing() {
  missing_.clear();
  for (SampleLookup* l : lookups_)
    if (!l->found) missing_.push_back(l);
  return !missing_.empty();
}

void ProgramSampleSearch::search_remembered(bool this_program, bool progress) {
  // The entries as they are now: a search remembers more folders as it goes.
  const auto entries = table_.entries();
  for (const auto& e : entries) {
    if (this_program && e.program != program_) continue;
    if (!missing()) return;
    search_sample_folder(e.folder, missing_, table_, program_, {progress, highlight_});
  }
}

void ProgramSampleSearch::ask(const char* title_format, uint8_t& dialog_flag) {
  ask_sample_folder(title_format, program_, table_, dialog_flag);
  if (table_.count()) search_remembered(true, true);
}

}  // namespace vrlp::formats
