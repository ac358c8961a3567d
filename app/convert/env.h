// What one conversion run works on: the main window's state, the user's
// bank and the services of interfaces.h, plus the progress bars the loops share.
#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/convert/interfaces.h"
#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "platform/host.h"

namespace vrlp::convert {

// The progress window's two bars and the spans nested steps compute them
// from, all per mille.
struct Bars {
  int32_t bank = 0;
  int32_t sample = 0;
  int32_t step_base = 0;
  int32_t step_span = 1000;
  int32_t sub_base = 0;
  int32_t sub_span = 0;
  void show() const;  // repaints both bars
};

// The files one run wrote and could not write. At the first failure of a
// kind (its errno) the user decides in one box whether the run stops, skips
// the further failures of that kind, or skips every further failure.
struct Outcome {
  int written = 0;
  int failed = 0;
  int samples_left_out = 0;  // samples whose zones a written file goes without
  bool skip_all = false;
  std::set<int> skipped_kinds;
  bool stopped = false;  // the user stopped the run at a failure
  // The failures counted as the writers reported them (their messages), so
  // that the writer's own result for the same file is not counted again.
  std::set<std::string> reported;
  FreeNames names;       // the sample files' folders as the run found and filled them
  std::set<std::string> exported;  // what the sample files this run wrote hold (see export_marked_samples)
};

struct ConvertEnv {
  TForm1State& form;
  // The bank the user sees (the window's document's). A run never changes
  // it: what it converts, lists or exports is a bank of its own (a copy of
  // this one, or the banks it opens), which it hands to every routine it calls.
  const SF2& user_bank;
  IWriterRegistry& writers;
  IModelOps& ops;
  IBankList* banks = nullptr;
  ISaveDialog* dialog = nullptr;
  IClock* clock = nullptr;
  IProgressFrame* frame = nullptr;
  Bars bars;
  const formats::DialogChoices* choices = nullptr;  // what the save dialogs keep for the writers
  Outcome outcome;
  // What the writers keep from file to file; every conversion starts a new one.
  formats::ConversionRun run{};
  // What the reader found beside the run's bank (sample groups, kinds of
  // sample files, the damaged FLAC stream said last): a copy of the
  // document's for the user's bank, those of each bank the run opens once
  // it is opened.
  BankExtras extras{};

  // Cancel pressed, or the run stopped at a failure.
  bool cancelled() const;
  // Counts what a writer did; a failure is counted and, when it is the first
  // of its kind, asked about. False when the run is to stop.
  bool wrote(const formats::WriteResult& result);
  // Counts a file that could not be written and, when it is the first of its
  // kind (errno), asks whether to stop, skip these or skip all; stopping
  // cancels the run as the Cancel button would. False when the run is to stop.
  // A sample left out (kind SAMPLE_LEFT_OUT) is counted as a sample.
  bool file_failed(const std::string& message, int kind);
  // The status line and caption at the end of a run with failures or samples
  // left out, or one stopped before its end (by Cancel or Escape, or at a
  // failure the user chose to stop at), saying so with what it wrote
  // (written: the files the run wrote); empty when none of these.
  std::string failure_summary(int written, bool stopped) const;
  // The same at the end of a run without failures: the files written.
  std::string written_summary(int files) const;
  void status(const std::string& line) const;  // appended to the status list
  void pump() const;
  void set_file_text(const std::string& text) const;
  void bank_caption(const std::string& text) const;
  void item_caption(const std::string& text) const;
  // Waits ms milliseconds while processing window messages, sleeping
  // between them; no wait at all when no progress window is shown.
  void wait(uint32_t ms) const;
  int message(const std::string& text, int flags) const;
};

// While it lives, the item bar a writer moves moves the bank bar too, across
// the share of it the run gave the writer's file (the sub-step when one is
// set, else the step): a writer of a whole bank reports only its samples,
// and the bank bar would otherwise stand still until the bank is done. The
// bank bar never moves back. Calls from other threads only pass through.
class StepBars : public IProgress {
 public:
  explicit StepBars(ConvertEnv& env);
  ~StepBars() override;
  StepBars(const StepBars&) = delete;
  StepBars& operator=(const StepBars&) = delete;
  void set_bank_caption(const std::string& text) override { outer_->set_bank_caption(text); }
  void set_item_caption(const std::string& text) override { outer_->set_item_caption(text); }
  void set_bank_progress(int per_mille) override { outer_->set_bank_progress(per_mille); }
  void set_sample_progress(int per_mille) override;
  void add_status(const std::string& line) override { outer_->add_status(line); }
  void clear_status() override { outer_->clear_status(); }
  std::size_t status_count() const override { return outer_->status_count(); }
  bool cancelled() const override { return outer_->cancelled(); }
  void set_finished(bool finished) override { outer_->set_finished(finished); }
  void request_cancel() override { outer_->request_cancel(); }
  void set_file_text(const std::string& text) override { outer_->set_file_text(text); }
  bool visible() const override { return outer_->visible(); }

 private:
  ConvertEnv& env_;
  IProgress* outer_;
  std::thread::id thread_;
  int32_t base_ = 0, span_ = 0;
};

// While it lives, every file a writer gives up on is counted into the run at
// once (and the first of a kind asked about), not only what the writer's
// result says when it returns: a writer that writes a bank file and its
// sample files fails for each of them. Reports from other threads are left
// to the results they come back with.
class FailureWatch : public IWriteFailures {
 public:
  explicit FailureWatch(ConvertEnv& env);
  ~FailureWatch() override;
  FailureWatch(const FailureWatch&) = delete;
  FailureWatch& operator=(const FailureWatch&) = delete;
  void file_failed(const std::string& path, const std::string& message, int error) override;
  // Files written into folder (and below it) are counted from now on, each
  // once however often it is written again (a bank file a series of presets fills).
  void watch_folder(const std::string& folder) { folder_ = folder; }
  void file_written(const std::string& path) override;
  int files_written() const;

 private:
  ConvertEnv& env_;
  IWriteFailures* outer_;
  std::thread::id thread_;
  std::string folder_;
  mutable std::mutex mutex_;
  std::set<std::string> written_;
};

// The run's own copy of the user's bank. A resampled loop preview that the
// window shows is undone in the copy, so that the run converts the sample as
// it is; the window's bank and its preview stay as they are.
SF2 copy_of_users_bank(const ConvertEnv& env);

// The model's own operations: opening a bank, stereo preparation, sample
// fetching. Stateless; one instance serves every run.
IModelOps& model_ops();

}  // namespace vrlp::convert
