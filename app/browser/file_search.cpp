#include "app/browser/file_search.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "app/browser/dir_entries.h"
#include "app/browser/folder_browser.h"
#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "platform/host.h"

namespace vrlp::browser {

SearchFilter choose_search(const SF2& bank, TForm1State& form, int entry) {
  SearchFilter f;
  if (form.all_formats || bank.source_format != SOURCE_WAVE) return f;
  std::fill(std::begin(form.FAudioFilter), std::end(form.FAudioFilter), uint8_t(0));
  for (int k = 0; k < 7; ++k) {
    if (entry == 7 || entry == k) {
      f.flags[k] = 1;
      form.FAudioFilter[k] = 1;
    }
  }
  form.FBankIndex = -1;
  form.FCurPreset = 0;
  form.FCurLayer = form.FCurZone = -1;
  form.FCurSample = -1;
  return f;
}

std::vector<std::string> search_bank_extensions(int32_t mode) {
  std::vector<std::string> ext;
  if (mode == -1) {
    ext = all_bank_extensions();
    for (const formats::FormatDescriptor& f : formats::formats())
      for (const char* e : f.more_search_extensions) ext.push_back(e);
    return ext;
  }
  // Only the formats with a search item of their own are searched.
  const formats::FormatDescriptor* f = formats::find_format(mode);
  if (!f || !f->search_slot) return ext;
  for (const formats::FileExtension& e : f->extensions) ext.push_back(ascii_lower(e.ext));
  return ext;
}

namespace {

// True when Escape was pressed; waiting window events are handled first.
bool escape_requested() {
  pump_messages();
  IMessagePump* pump = host().pump;
  return pump && pump->escape_pressed();
}

}  // namespace

SearchResult SearchSampleFiles(SF2& bank, TForm1State& form, const SearchFilter& filter, const TextLookup& texts,
                               SearchObserver* observer, std::string* flac_damage_said) {
  SearchResult out;
  if (form.FFolder.empty()) return out;
  out.ran = true;
  reset_for_listing(bank, form);

  const int32_t mode = listing_mode(bank, form);
  const bool audio = mode == SOURCE_WAVE;
  const std::vector<std::string> bank_ext = search_bank_extensions(mode);

  clear_path_list(form);
  form.FWaveRecords.clear();
  // Only an Escape pressed while the walk runs ends it: one pressed before
  // (closing a menu or a dialog) would otherwise end it at its first folder
  // with nothing found.
  if (IMessagePump* pump = host().pump) pump->escape_pressed();

  // The queue holds folders, each ending in "/"; taking from the front and
  // adding at the back makes the walk breadth-first.
  std::deque<std::string> queue{form.FFolder.back() == '/' ? form.FFolder : form.FFolder + "/"};
  while (!queue.empty()) {
    const std::string folder = queue.front();
    queue.pop_front();
    out.folders.push_back(folder);
    if (observer) observer->folder_started(folder);
    if (escape_requested()) {
      out.cancelled = true;
      out.folders.pop_back();
      break;
    }
    for (const auto& e : read_folder(folder)) {
      if (e.hidden()) continue;
      if (e.directory) {
        if (!e.symlink) queue.push_back(folder + e.name + "/");
        continue;
      }
      if (!e.regular || e.name.size() <= 3) continue;
      const std::string ext = lower_extension(e.name);
      if (audio) {
        const int kind = audio_kind_of_extension(ext);
        if (kind < 0 || !filter.flags[kind]) continue;
        formats::ProbeFn probe = audio_probe(kind);
        if (!probe) continue;
        if (!take_audio_file(bank, form, probe, folder + e.name, e.name, texts, flac_damage_said, out.wave_nodes))
          continue;
        if (observer) observer->wave_probed(out.wave_nodes.back());
      } else if (std::find(bank_ext.begin(), bank_ext.end(), ext) != bank_ext.end()) {
        add_bank_entry(form, folder + e.name);
        if (observer) observer->bank_found(e.name);
      }
    }
  }

  // Let the window catch up before it is enabled again.
  const auto start = std::chrono::steady_clock::now();
  do {
    pump_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() - start <= std::chrono::milliseconds(100));

  if (audio) {
    build_wave_bank(bank, form, out.wave_nodes);
  } else {
    out.bank_items = SortBankList(form);
    out.show_convert = !out.bank_items.empty();
  }
  return out;
}

}  // namespace vrlp::browser
