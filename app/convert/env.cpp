#include "app/convert/env.h"

#include <algorithm>

#include "platform/host.h"

namespace vrlp::convert {

void Bars::show() const {
  if (IProgress* p = host().progress) {
    p->set_bank_progress(bank);
    p->set_sample_progress(sample);
  }
}

bool ConvertEnv::cancelled() const { return outcome.stopped || (host().progress && host().progress->cancelled()); }

bool ConvertEnv::wrote(const formats::WriteResult& r) {
  if (r.later) return true;  // counted when it is finished
  if (r.ok) {
    ++outcome.written;
    return true;
  }
  if (r.error.empty()) return true;  // nothing to write, nothing lost
  // Counted (and asked about) already when the writer gave the file up.
  if (outcome.reported.count(r.error)) return !outcome.stopped;
  return file_failed(r.error, r.system_error);
}

bool ConvertEnv::file_failed(const std::string& message, int kind) {
  // A sample left out is no file: counted as a sample, and nothing to ask.
  if (kind == formats::SAMPLE_LEFT_OUT) {
    ++outcome.samples_left_out;
    return !outcome.stopped;
  }
  ++outcome.failed;
  if (outcome.stopped) return false;
  // What the source lacks says nothing of the disk: nothing to decide.
  if (kind == formats::SOURCE_LACKS) return true;
  if (outcome.skip_all || outcome.skipped_kinds.count(kind)) return true;
  const bool pl = form.FLanguage == 1;
  const std::string text =
      (pl ? "Nie można zapisać pliku:\r\n" : "A file could not be written:\r\n") + message +
      (pl ? "\r\n\r\nZatrzymać konwersję, pominąć kolejne pliki, których nie można zapisać z tego samego powodu, "
            "czy pominąć wszystkie takie pliki?"
          : "\r\n\r\nStop the conversion, skip the further files that fail for the same reason, or skip every file "
            "that fails?");
  const int answer = choice_box(text, form.caption,
                                pl ? std::vector<std::string>{"Zatrzymaj", "Pomiń te", "Pomiń wszystkie"}
                                   : std::vector<std::string>{"Stop", "Skip these", "Skip all"});
  if (answer == 2) {
    outcome.skipped_kinds.insert(kind);
  } else if (answer == 3) {
    outcome.skip_all = true;
  } else {
    outcome.stopped = true;
    // The writers poll the Cancel flag: the one at work stops too.
    if (host().progress) host().progress->request_cancel();
    return false;
  }
  return true;
}

FailureWatch::FailureWatch(ConvertEnv& env)
    : env_(env), outer_(host().write_failures), thread_(std::this_thread::get_id()) {
  host().write_failures = this;
}

StepBars::StepBars(ConvertEnv& env) : env_(env), outer_(host().progress), thread_(std::this_thread::get_id()) {
  const Bars& b = env.bars;
  base_ = b.sub_span > 0 ? b.sub_base : b.step_base;
  span_ = b.sub_span > 0 ? b.sub_span : b.step_span;
  if (outer_) host().progress = this;
}

StepBars::~StepBars() {
  if (outer_) host().progress = outer_;
}

void StepBars::set_sample_progress(int per_mille) {
  if (std::this_thread::get_id() == thread_) {
    // The bank bar first: whenever the sample bar moves, the two agree.
    const int32_t bank = base_ + int32_t(int64_t(span_) * std::clamp(per_mille, 0, 1000) / 1000);
    if (bank > env_.bars.bank) {
      env_.bars.bank = bank;
      outer_->set_bank_progress(bank);
    }
  }
  outer_->set_sample_progress(per_mille);
}

FailureWatch::~FailureWatch() { host().write_failures = outer_; }

void FailureWatch::file_written(const std::string& path) {
  // The folder is set before the first writer runs and not changed after.
  if (folder_.empty() || path.rfind(folder_, 0) != 0) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  written_.insert(path);
}

int FailureWatch::files_written() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return int(written_.size());
}

void FailureWatch::file_failed(const std::string& path, const std::string& message, int error) {
  (void)path;
  if (std::this_thread::get_id() != thread_ || !env_.outcome.reported.insert(message).second) return;
  env_.file_failed(message, error);
}

std::string ConvertEnv::failure_summary(int written, bool stopped) const {
  const int n = outcome.failed, left_out = outcome.samples_left_out;
  if (n == 0 && left_out == 0 && !stopped) return std::string();
  const bool pl = form.FLanguage == 1;
  std::string t;
  if (n > 0)
    t = pl ? "Nie zapisano plików: " + std::to_string(n)
           : std::to_string(n) + (n == 1 ? " file" : " files") + " could not be written";
  else
    t = written_summary(written);
  // Samples are counted as samples: a file written without three of them is one file.
  if (left_out > 0)
    t += pl ? "; pominięto sampli: " + std::to_string(left_out)
            : "; " + std::to_string(left_out) + (left_out == 1 ? " sample" : " samples") + " left out";
  if (stopped) t += pl ? " (konwersja zatrzymana)" : " (conversion stopped)";
  return t;
}

std::string ConvertEnv::written_summary(int n) const {
  if (form.FLanguage == 1) return "Zapisano plików: " + std::to_string(n);
  return std::to_string(n) + (n == 1 ? " file written" : " files written");
}

void ConvertEnv::status(const std::string& line) const {
  if (host().progress) host().progress->add_status(line);
}

void ConvertEnv::pump() const { pump_messages(); }

void ConvertEnv::set_file_text(const std::string& text) const {
  if (frame) frame->set_file_text(text);
}

void ConvertEnv::bank_caption(const std::string& text) const {
  if (host().progress) host().progress->set_bank_caption(text);
}

void ConvertEnv::item_caption(const std::string& text) const {
  if (host().progress) host().progress->set_item_caption(text);
}

void ConvertEnv::wait(uint32_t ms) const {
  // The waits are there for the progress window to repaint: without one
  // (the measuring program, the tests) there is nothing to wait for.
  if (!frame) return;
  if (!clock) {
    pump();
    return;
  }
  const uint32_t start = clock->tick_ms();
  for (uint32_t done = 0; done < ms; done = clock->tick_ms() - start) wait_for_messages(ms - done);
}

SF2 copy_of_users_bank(const ConvertEnv& env) {
  SF2 bank = env.user_bank;
  if (env.form.FShowResampled && env.form.FResampledActive) env.ops.restore_resampled_sample(bank, env.form);
  return bank;
}

int ConvertEnv::message(const std::string& text, int flags) const {
  return message_box(text, form.caption, flags);
}

}  // namespace vrlp::convert
