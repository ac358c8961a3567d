// The automatic loop finder: searches a sample's audio for a loop start and
// end around which the waveform matches, either a loop of a number of whole
// wave cycles (short loop) or one whose length lies between two limits (long
// loop), for the current sample or a batch. Every better loop found is
// stored at once through the loop records; Escape or a second click stops
// the search. The window is reached only through IAutoLoopHost.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"
#include "app/form_state.h"

class SF2;

// The two parameter sets, as the settings file keeps them: short loop (0)
// and long loop (1). Per set: search start and end (percent of the sample),
// minimum and maximum loop length (percent of the search region), compare
// time (ms), cycles and a high-resolution flag the search does not read.
struct AutoLoopSettings {
  float fseekStart[2] = {25.0f, 0.0f};
  float fseekEnd[2] = {100.0f, 100.0f};
  float fminLoopLength[2] = {0.0f, 2.0f};
  float fmaxLoopLength[2] = {0.0f, 100.0f};
  float compareTime[2] = {5.0f, 20.0f};
  int32_t cycles[2] = {4, 0};
  int32_t HiRes[2] = {1, 1};
  int32_t selQuick = 1;
};

// What the finder needs of the main window; every default does nothing.
class IAutoLoopHost {
 public:
  virtual ~IAutoLoopHost() = default;
  virtual void stop_playback() {}
  virtual void set_busy_cursor(bool busy) { (void)busy; }
  virtual std::string caption() const { return {}; }
  virtual void set_caption(const std::string& text) { (void)text; }
  virtual void show_button_down(bool down) { (void)down; }
  // Dispatches waiting window messages; true when Escape was among them.
  virtual bool pump_messages() { return false; }
  virtual void repaint_waveform() {}
  virtual void refresh_sample_list() {}
  // Invalidates the waveform view and the sample list after a search.
  virtual void invalidate_views() {}
  // A line in the main window's status bar.
  virtual void say(const std::string& line) { (void)line; }
  // A batch shows its progress in a window of its own: opened with the
  // number of samples, told each sample (its position from 0 and name) and
  // how far its search is (per mille), and closed with the run's closing
  // line, which stays in it until the user closes it. Its Cancel stops the
  // batch as Escape does (pump_messages).
  virtual void batch_started(size_t count) { (void)count; }
  virtual void batch_sample(size_t position, size_t count, const std::string& name) {
    (void)position, (void)count, (void)name;
  }
  virtual void batch_progress(int per_mille) { (void)per_mille; }
  // whole: every sample was searched (not stopped, the bank not replaced).
  virtual void batch_finished(const std::string& closing_line, bool whole) { (void)closing_line, (void)whole; }
};

class AUTOLOOP {
 public:
  AutoLoopSettings sets;

  // Running state.
  uint8_t busy = 0;
  uint8_t batch = 0;
  std::string prefix;  // shown before the progress ("Sample %i/%i : " in a batch)

  // Working values of the search: percents of the sample, cycles, compare frames.
  double seek_start = 0, seek_end = 0, min_length = 0, max_length = 0;
  int32_t cycles = 0;
  int32_t compare_frames = 0;
  int32_t min_frames = 8;

  // The best pair of the last search (score 2^30 when none was found).
  // kept: the sample looped before and no pair found was audibly better by
  // the loop view's quality figure, so its loop was put back.
  struct Result {
    double score = 1073741824.0;
    int32_t start = 0, end = 0;
    bool found = false;
    bool kept = false;
  };
  Result last;

  // What the last batch did: the samples it searched (the one a cancel
  // stopped in counted), those whose loop it replaced, and the position
  // (from 1) and name of the sample it was stopped at (0 when it ran to its end).
  struct BatchSummary {
    size_t count = 0, searched = 0, replaced = 0;
    size_t stopped_at = 0;
    std::string stopped_name;
  };
  BatchSummary last_batch;
  // The batch's closing line in the language (1 Polish).
  static std::string closing_line(const BatchSummary& b, int32_t language);

  // The current sample as view_buffers hold it (or the waveform selection of
  // it, selection_frames being the left frame count the selection was made on).
  void autoloop_one(SF2& bank, const SAMPLEBUFFERS& view_buffers, TForm1State& form, IAutoLoopHost& host,
                    int32_t selection_frames);
  // The samples of FSelection (only_selected 1) or every sample that is not a right half.
  // said is the bank's memory of the damaged FLAC stream said last (nullptr: none).
  void autoloop_all(SF2& bank, TForm1State& form, IAutoLoopHost& host, int only_selected,
                    std::string* said = nullptr);
  // Searches the 16-bit channels of buffers for sample `index` and its
  // partner (-1 none), with the parameters prepared. A sample that loops
  // keeps its loop unless the loop found is audibly better by the loop
  // view's quality figure (kAudibleLoopStep).
  void search(SF2& bank, TForm1State& form, IAutoLoopHost& host, const SAMPLEBUFFERS& buffers, uint16_t index,
              int partner);
  void store_loop(SF2& bank, TForm1State& form, uint16_t index, int32_t start, int32_t end);
  // After a search: the zones of the sample and its partner take its loop.
  void apply_to_zones(SF2& bank, TForm1State& form, uint16_t index);

  // Parameters of the selected set for a sample of the given rate.
  void prepare(double rate);
  // Stops a running search or batch after its current step.
  void cancel() { busy = batch = 0; }
  bool running() const { return busy || batch; }
  // Called whenever the bank is replaced or emptied: a search of the old
  // bank stops at its next check.
  void note_bank_replaced() { ++bank_epoch_; }
  // Back to the state at program start (tests).
  void reset();

 private:
  // The search itself: stores every better pair as it finds it.
  void search_pairs(SF2& bank, TForm1State& form, IAutoLoopHost& host, const SAMPLEBUFFERS& buffers, uint16_t index,
                    int partner);
  uint32_t bank_epoch_ = 0;
  uint32_t search_epoch_ = 0;
  // The sample of a batch being searched (from 0) and the batch's length; 0 outside a batch.
  size_t batch_position_ = 0, batch_count_ = 0;
  int16_t search_sample_ = -1;
  bool bank_changed() const;
  // The end of a search or batch: flags down, the window as it was; false
  // when the bank was replaced meanwhile.
  bool finish(IAutoLoopHost& host, const std::string& caption);
};

extern AUTOLOOP autoloop;

// The loop view's quality figure (dB) two loops must differ by to sound
// different: a loop found replaces the sample's loop only when its figure is
// lower by more than this, so a loop whose figure is below it stays.
constexpr double kAudibleLoopStep = 1.0;
bool audibly_better(double found, double had);
