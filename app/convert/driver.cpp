#include "app/convert/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "app/convert/dest_keys.h"
#include "app/convert/names.h"
#include "app/convert/texts.h"
#include "app/form_state.h"
#include "formats/bank_presets.h"
#include "formats/open_bank.h"
#include "formats/held_spans.h"
#include "formats/read_losses.h"
#include "formats/wiring.h"
#include "model/heap_scope.h"
#include "model/io/byte_source.h"
#include "platform/host.h"

namespace vrlp::convert {
namespace {

using formats::Output;
using formats::PresetFile;
using formats::StatusLine;
using formats::TreeFile;

// The save dialog asks before it returns a name that is taken; a name that
// was free when it returned was confirmed by nobody, so a file of the bank's
// that is there already (a sample file beside a new bank file) is never
// replaced on its strength.
bool user_confirmed(const SaveDialogRequest& req, const std::string& path, const std::string& chosen) {
  struct stat st {};
  return req.overwrite_prompt && path == chosen && ::lstat(chosen.c_str(), &st) == 0;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The user typed a file name: the name the dialog returned is not the one
// it proposed (with or without the key's extension). A proposal accepted
// as it stood is the run's own name, which the options' folders go with.
bool name_typed(const SaveDialogRequest& req, const std::string& extension, const std::string& chosen) {
  if (!req.file_name_enabled) return false;
  auto bare = [&](std::string n) {
    if (!extension.empty() && lower(extension_of(n)) == lower(extension)) n.resize(n.size() - extension.size());
    return n;
  };
  return req.file_name.empty() || bare(file_part(chosen)) != bare(req.file_name);
}

std::string preset_name(const SF2& m, uint32_t p) {
  return p >= 1 && p < m.presets.size() ? get_text(m.presets[p].name) : std::string();
}

// Opens the progress window for a conversion: the bank caption slot differs
// between the Convert command and the double-click; the rest is shared.
void start_progress(ConvertEnv& env, const DestKey& dk, int bank_slot, const std::string& file_text) {
  TForm1State& form = env.form;
  if (env.frame)
    env.frame->start(text_slot(form, 191), text_slot(form, bank_slot) + ":", text_slot(form, 72) + ":",
                     text_slot(form, 200));
  if (IProgress* pr = host().progress) pr->clear_status();
  env.bars = Bars{};
  env.bars.show();
  env.bank_caption("");
  env.item_caption("");
  if (env.frame) env.frame->set_main_enabled(false);
  env.set_file_text(file_text);
  // The writers' state of an earlier conversion is gone.
  env.run.restart();
  if (dk.begin_run) dk.begin_run(env.run);
}

void mark_everything(SF2& m) {
  for (uint32_t p = 1; p <= m.preset_count && p < m.presets.size(); ++p) m.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < m.layer_count && l < m.layers.size(); ++l) m.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < m.sample_count && s < m.samples.size(); ++s) m.samples[s].export_mark = 1;
}

// Global layer and zone values of the loaded bank's format are applied for
// keys that ask for it.
bool source_applies_globals(const SF2& m) {
  const formats::FormatDescriptor* f = formats::find_format(m.source_format);
  return f && f->apply_globals;
}

// What the loaded bank's format needs done to the run's bank before it is written.
void prepare_source(ConvertEnv& env, SF2& bank) {
  const formats::FormatDescriptor* f = formats::find_format(bank.source_format);
  if (!f) return;
  if (f->strip_stereo_suffixes) bank.strip_stereo_suffixes();
  if (f->complete_samples) env.ops.complete_samples(bank, env.form);
}

// SoundFont modulators have no place in other instrument formats: the user
// is told how many of the marked presets' modulators stay behind, once per
// bank. Sample files carry no instrument at all, so nothing is said there.
void report_lost_modulators(ConvertEnv& env, const SF2& bank, const DestKey& dk) {
  if (dk.keeps_modulators || dk.output == Output::Samples) return;
  const uint32_t n = bank.marked_modulator_count();
  if (n == 0) return;
  env.status(format(lang_text(env.form, "%u SoundFont modulators were not converted: this format has no place for them.",
                              "Nie przeniesiono %u modulatorów SoundFont: ten format nie ma na nie miejsca.")
                        .c_str(),
                    n));
}

// The samples whose loops the bank's reader moved inside them or put in
// order, or left out for having no length, or read as far as their chunk
// held the loops it counted: named with every conversion of the bank, as
// the writers name the loops they hold.
void report_moved_loops(ConvertEnv& env) {
  for (const LoopCountNote& note : env.extras.loop_counts)
    env.status(formats::loop_count_text(env.form.FLanguage, note));
  for (const std::string& sample : env.extras.loops_moved)
    env.status(formats::loop_moved_text(env.form.FLanguage, sample));
  for (const std::string& sample : env.extras.loops_reversed)
    env.status(formats::loop_reversed_text(env.form.FLanguage, sample));
  for (const std::string& sample : env.extras.loops_empty)
    env.status(formats::loop_empty_text(env.form.FLanguage, sample));
}

// Whether a preset marked for export plays a sample: a bank with nothing to
// play (a damaged file read as presets without zones) is not converted into
// files that play nothing.
bool marked_presets_play(const SF2& m) {
  for (uint32_t p = 1; p <= m.preset_count && p < m.presets.size(); ++p)
    if (m.presets[p].export_mark && formats::preset_plays(m, p)) return true;
  return false;
}

// The line for a bank (or the presets picked of it) with nothing to play;
// the bank is counted among those that failed.
std::string nothing_to_play_text(const TForm1State& form, const std::string& bank) {
  return format(lang_text(form, "%s: nothing to convert, no preset plays a sample: skipped",
                          "%s: nic do konwersji, żaden preset nie gra sampla: pominięty")
                    .c_str(),
                bank.c_str());
}

struct SavedSelection {
  int32_t preset, layer, zone;
  int16_t sample;
};

// A run with files that could not be written never ends looking like a
// success: the count goes into the status list and the bank caption. A run
// without failures ends there on the count of the files it wrote.
void finish_failures(ConvertEnv& env, RunResult& result, const FailureWatch& watch) {
  result.files_written = env.outcome.written;
  result.files_failed = env.outcome.failed;
  result.samples_left_out = env.outcome.samples_left_out;
  if (env.outcome.stopped) result.cancelled = true;
  // A run stopped before its end says so with what it wrote.
  std::string summary = env.failure_summary(watch.files_written(), env.cancelled());
  if (summary.empty()) summary = env.written_summary(watch.files_written());
  env.status(summary);
  env.bank_caption(summary);
}

std::string no_writer_text(const TForm1State& form) {
  return lang_text(form, "This destination format cannot be written by this version.",
                   "Ten format docelowy nie jest obsługiwany w tej wersji.");
}

// The chosen folder, name and extension of the answer: the key's extension
// is added when the typed one differs (letter case aside).
void split_answer(ConvertEnv& env, const DestKey& dk, const std::string& chosen, std::string& P, std::string& path) {
  P = with_slash(folder_part(chosen));
  std::string N = file_part(chosen);
  if (lower(extension_of(N)) != lower(dk.extension)) N += dk.extension;
  path = P + N;
  env.form.FLastDir = P;
}

// The save dialog's first folder for a key whose output may go into the
// program's data folders, when the options say it does.
void data_folder(ConvertEnv& env, const DestKey& dk, SaveDialogRequest& req) {
  if (!dk.data_folder) return;
  const std::string dir = dk.data_folder(env.form);
  if (dir.empty()) return;
  env.form.FLastDir = dir;
  req.initial_folder = dir;
}

class Run {
 public:
  // bank is the run's own: the writers and the preparation steps change it.
  Run(ConvertEnv& env, SF2& bank, const DestKey& dk) : env_(env), m_(bank), form_(env.form), dk_(dk), key_(dk.key) {}

  // One bank's destination step; i is the bank-list index.
  void destination_step(int32_t i, const std::string& P, std::string& path);
  // The double click's steps for listed preset p (1-based).
  // The double click's step for preset p (1-based) of a list of C presets.
  void tree_step(uint32_t p, uint32_t C, const std::string& P, const std::string& chosen_path, std::string& path);

 private:
  void mdp(int32_t bank, int32_t preset_position, std::string& path) {
    // A file name the user typed is written where typed; the options' folders
    // are added to the names the run makes itself.
    if (!typed_path_.empty() && path == typed_path_) return;
    make_destination_path(form_, m_, env_.banks, form_.FAkaiPartition, bank, preset_position, path);
  }
  void line() { env_.status(""); }
  std::string bank_item_name(int32_t i) const {
    const std::string t = env_.banks && i >= 0 && i < env_.banks->count() ? env_.banks->text(i) : form_.FBankPath;
    return safe_component(trim_right(cut_extension(file_part(t), m_.source_format)));
  }
  void write(WriterCall& call, std::string& path) {
    call.key = key_;
    call.path = path;
    call.instrument = dk_.instrument_file;
    call.version = dk_.version;
    if (env_.choices) call.choices = *env_.choices;
    // Only the very file the user chose, and confirmed, may replace one that is there.
    call.replace_existing = !confirmed_path_.empty() && path == confirmed_path_;
    call.run = &env_.run;
    call.extras = &env_.extras;
    call.flac_damage_said = &env_.extras.flac_damage_said;
    const StepBars bars(env_);
    const formats::WriteResult r = env_.writers.write(m_, form_, call);
    path = call.path;
    env_.wrote(r);
  }
  // The results of the files the writer finished after its calls.
  void finished_files(bool wait) {
    if (!dk_.finished_files) return;
    for (formats::WriteResult& r : dk_.finished_files(env_.run, wait)) {
      formats::check_named_files(r, env_.form.FLanguage, host_reporter());
      env_.wrote(r);
    }
  }
  void bank_parts(int32_t i, const std::string& P, std::string& path);
  void sample_tank(int32_t i, const std::string& P, std::string& path);
  void per_preset(int32_t i, const std::string& P, std::string& path);

  ConvertEnv& env_;
  SF2& m_;
  TForm1State& form_;
  const DestKey& dk_;
  std::string key_;

 public:
  // The path the save dialog returned after asking whether to replace the
  // file there (the keys whose dialog asks); empty otherwise.
  std::string confirmed_path_;
  // The path of the file name typed in the save dialog (its name box was
  // enabled); empty when the dialog only chose a folder.
  std::string typed_path_;
};

// A bank file of at most presets_per_file presets, or numbered parts of
// that many presets each, in the order of their bank and program numbers.
void Run::bank_parts(int32_t i, const std::string& P, std::string& path) {
  const uint32_t n = m_.preset_count;
  const uint32_t limit = uint32_t(dk_.presets_per_file);
  if (n <= limit) {
    mdp(i, -1, path);
    env_.set_file_text(path);
    WriterCall call;
    call.bank_index = i;
    write(call, path);
    return;
  }
  std::vector<uint32_t> order(n), keys(n + 1);
  for (uint32_t p = 1; p <= n; ++p) {
    const PRESETDATA& pr = m_.presets[p];
    keys[p] = (pr.drum ? 0x8000000u : 0u) + uint32_t(pr.bank) * 256u + (pr.program & 255u);
    order[p - 1] = p;
  }
  for (uint32_t a = 0; a < n; ++a)
    for (uint32_t b = a + 1; b < n; ++b)
      if (keys[order[b]] < keys[order[a]]) std::swap(order[a], order[b]);
  const int32_t start = env_.bars.step_base, width = env_.bars.step_span;
  uint32_t part = 0, mpos = 0;
  const std::string name = bank_item_name(i);
  do {
    clear_export_marks(m_, true);
    uint32_t count = 0;
    for (uint32_t t = mpos; t < mpos + limit && t < n; ++t) {
      mark_preset_for_export(m_, order[t], 1);
      ++count;
    }
    if (count == 0) count = 1;
    path = format("%s%s BANK%u%s", P.c_str(), name.c_str(), part + 1, dk_.extension);
    mdp(i, -1, path);
    Bars& bars = env_.bars;
    bars.step_base = SF2::round_int(double(mpos) / n * width + start);
    bars.step_span = SF2::round_int(double(width) * count / n);
    if (bars.step_base + bars.step_span > start + width) bars.step_span = start + width - bars.step_base;
    env_.set_file_text(path);
    WriterCall call;
    call.bank_index = i;
    write(call, path);
    line();
    if (env_.cancelled()) break;
    ++part;
    mpos += count;
  } while (mpos < n);
}

void Run::sample_tank(int32_t i, const std::string& P, std::string& path) {
  Bars& bars = env_.bars;
  const uint32_t n = m_.preset_count;
  if (n > 1) {
    uint32_t c = 0, k = 0;
    for (uint32_t p = 1; p <= n; ++p) c += m_.presets[p].export_mark ? 1 : 0;
    for (uint32_t p = 1; p <= n; ++p) {
      if (!m_.presets[p].export_mark) continue;
      path = P + safe_component(trim_right(preset_name(m_, p))) + dk_.extension;
      mdp(i, int32_t(p) - 1, path);
      env_.set_file_text(path);
      env_.pump();
      bars.sub_base = int32_t(int64_t(bars.step_span) * k / c + bars.step_base);
      bars.sub_span = int32_t(int64_t(k + 1) * bars.step_span / c + bars.step_base - bars.sub_base);
      bars.bank = bars.sub_base;
      bars.show();
      WriterCall call;
      call.bank_index = i;
      call.preset = int32_t(p);
      write(call, path);
      bars.bank = bars.sub_base + bars.sub_span;
      bars.show();
      env_.pump();
      ++k;
      line();
      if (env_.cancelled()) break;
    }
  } else {
    mdp(i, 0, path);
    env_.set_file_text(path);
    env_.pump();
    bars.sub_base = bars.step_base;
    bars.sub_span = bars.step_span;
    WriterCall call;
    call.bank_index = i;
    call.preset = 1;
    write(call, path);
    line();
  }
}

void Run::per_preset(int32_t i, const std::string& P, std::string& path) {
  const bool alone = dk_.each_preset_alone;
  const StatusLine line_at = dk_.status_line;
  const bool single = form_.FSingleOutputFile != 0;
  const uint32_t n = m_.preset_count;
  Bars& bars = env_.bars;
  const Bars saved = bars;
  const int32_t W = bars.step_span, O = bars.bank;
  const std::string base_path = path;
  std::string bank_name;
  if (dk_.passes_bank_name) bank_name = bank_item_name(form_.FBankIndex);

  for (uint32_t p = 0; p < n; ++p) {
    if (alone) {
      clear_export_marks(m_, true);
      mark_preset_for_export(m_, p + 1, 1);
    }
    if (line_at == StatusLine::BeforeFile) line();
    if (dk_.prepare_preset) dk_.prepare_preset(m_);
    if (dk_.begin_file) dk_.begin_file(env_.run);

    // Name the output; a pass that does not name it starts again from the
    // path the step began with, so sub-folders are never added twice.
    const std::string pname = safe_component(trim_right(preset_name(m_, p + 1)));
    switch (dk_.preset_file) {
      case PresetFile::PresetWhenSeveral:
        path = n >= 2 ? P + pname + dk_.extension : base_path;
        break;
      case PresetFile::PresetUnlessSingle:
        path = !single ? P + pname + dk_.extension : base_path;
        break;
      case PresetFile::BankOrPreset:
        path = !single ? P + (n == 1 ? bank_item_name(form_.FBankIndex) : pname) + dk_.extension : base_path;
        break;
      case PresetFile::Bank:
        path = !single ? P + bank_item_name(form_.FBankIndex) + dk_.extension : base_path;
        break;
      case PresetFile::Kept:
        path = base_path;
        break;
    }
    mdp(i, int32_t(p), path);
    if (dk_.shows_each_file) env_.set_file_text(path);

    bars.bank = int32_t(int64_t(W) * p / n);
    bars.step_span = int32_t(int64_t(W) * (p + 1) / n - bars.bank);
    bars.bank += O;
    bars.step_base = bars.bank;
    if (alone) form_.FCurPreset = int32_t(p + 1);

    WriterCall call;
    call.bank_index = i;
    call.preset = int32_t(p + 1);
    call.partition = form_.FAkaiPartition;
    call.bank_name = bank_name;
    call.may_finish_later = bool(dk_.finished_files);
    if (dk_.restores_pans) {
      std::vector<std::pair<float, uint8_t>> pans(m_.zones.size());
      for (size_t z = 0; z < m_.zones.size(); ++z) pans[z] = {m_.zones[z].gens[GEN_PAN], m_.zones[z].gen_set[GEN_PAN]};
      write(call, path);
      for (size_t z = 0; z < m_.zones.size() && z < pans.size(); ++z) {
        m_.zones[z].gens[GEN_PAN] = pans[z].first;
        m_.zones[z].gen_set[GEN_PAN] = pans[z].second;
      }
    } else {
      write(call, path);
    }
    finished_files(false);
    if (!alone) bars.show();
    if (line_at == StatusLine::AfterFileEvenIfCancelled) line();
    if (env_.cancelled()) break;
    if (line_at == StatusLine::AfterFile) line();
  }
  finished_files(true);
  bars = saved;
}

void Run::destination_step(int32_t i, const std::string& P, std::string& path) {
  if (dk_.global_values && source_applies_globals(m_)) m_.apply_global_values();
  WriterCall call;
  call.bank_index = i;
  switch (dk_.output) {
    case Output::Bank:
      if (dk_.presets_per_file > 0) {
        bank_parts(i, P, path);
        break;
      }
      if (dk_.prepare_bank) dk_.prepare_bank(m_);
      if (dk_.passes_source_path) call.source_path = form_.FBankPath;
      mdp(i, -1, path);
      env_.set_file_text(path);
      write(call, path);
      if (dk_.status_line != StatusLine::None) line();
      break;
    case Output::MarkedPresets:
      sample_tank(i, P, path);
      break;
    case Output::Samples:
      export_all_samples(env_, m_, P, dk_.extension);
      break;
    case Output::EachPreset:
      per_preset(i, P, path);
      break;
  }
}

void Run::tree_step(uint32_t p, uint32_t C, const std::string& P, const std::string& chosen_path, std::string& path) {
  const int32_t bank = form_.FBankIndex;
  const bool bank_key = dk_.output == Output::Bank;
  const std::string chosen_stem = [&] {
    std::string n = file_part(chosen_path);
    const std::string e = extension_of(n);
    return n.substr(0, n.size() - e.size());
  }();
  const bool one = C == 1;
  const std::string pname = preset_name(m_, p);
  path = chosen_path;
  if (dk_.begin_file) dk_.begin_file(env_.run);
  // Some keys give a single preset the name the user typed.
  if (one && dk_.tree_renames_preset) set_text(m_.presets[p].name, chosen_stem);
  switch (dk_.tree_file) {
    case TreeFile::PresetWhenSeveral:
      if (!one) path = P + safe_component(pname) + dk_.extension;
      break;
    case TreeFile::TypedOrPreset:
      path = P + safe_component(one ? chosen_stem : pname) + dk_.extension;
      break;
    case TreeFile::Chosen:
      break;
  }
  WriterCall call;
  call.bank_index = bank;
  call.preset = bank_key ? 0 : int32_t(p);
  call.partition = form_.FAkaiPartition;
  if (dk_.passes_source_path) call.source_path = form_.FBankPath;
  if (dk_.output == Output::MarkedPresets) {
    env_.set_file_text(path);
    env_.pump();
    for (uint32_t q = 1; q <= m_.preset_count && q < m_.presets.size(); ++q) {
      if (!m_.presets[q].export_mark) continue;
      env_.bars.sub_base = env_.bars.step_base;
      env_.bars.sub_span = env_.bars.step_span;
      std::string qpath = path;
      mdp(bank, int32_t(q) - 1, qpath);
      env_.set_file_text(qpath);
      call.preset = int32_t(q);
      write(call, qpath);
    }
    return;
  }
  mdp(bank, bank_key ? -1 : int32_t(p) - 1, path);
  env_.set_file_text(path);
  write(call, path);
}

}  // namespace

namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// While it lives, the status lines said go to the progress window as ever
// and are kept: what the reader of a bank opened before the window starts
// (which empties its list) said, to be said again once it has.
class KeptLines : public IProgress {
 public:
  KeptLines() : outer_(host().progress) { host().progress = this; }
  ~KeptLines() override { host().progress = outer_; }
  KeptLines(const KeptLines&) = delete;
  KeptLines& operator=(const KeptLines&) = delete;
  std::vector<std::string> lines;

  void set_bank_caption(const std::string& text) override {
    if (outer_) outer_->set_bank_caption(text);
  }
  void set_item_caption(const std::string& text) override {
    if (outer_) outer_->set_item_caption(text);
  }
  void set_bank_progress(int per_mille) override {
    if (outer_) outer_->set_bank_progress(per_mille);
  }
  void set_sample_progress(int per_mille) override {
    if (outer_) outer_->set_sample_progress(per_mille);
  }
  void add_status(const std::string& line) override {
    lines.push_back(line);
    if (outer_) outer_->add_status(line);
  }
  void clear_status() override {
    lines.clear();
    if (outer_) outer_->clear_status();
  }
  std::size_t status_count() const override { return outer_ ? outer_->status_count() : lines.size(); }
  bool cancelled() const override { return outer_ && outer_->cancelled(); }
  void set_finished(bool finished) override {
    if (outer_) outer_->set_finished(finished);
  }
  void request_cancel() override {
    if (outer_) outer_->request_cancel();
  }
  void set_file_text(const std::string& text) override {
    if (outer_) outer_->set_file_text(text);
  }

 private:
  IProgress* outer_;
};

}  // namespace

std::string first_dialog_folder(const TForm1State& form) {
  if (is_folder(form.FLastDir)) return form.FLastDir;
  // Before the first conversion (or when the last output folder is gone):
  // where the bank is, else the folder the browser shows.
  if (!form.FBankPath.empty()) {
    const std::string bank_folder = with_slash(folder_part(form.FBankPath));
    if (is_folder(bank_folder)) return bank_folder;
  }
  if (is_folder(form.FFolder)) return with_slash(form.FFolder);
  return form.FLastDir;
}

SaveDialogRequest convert_dialog_request(const TForm1State& form, const std::string& key, bool double_click) {
  SaveDialogRequest req;
  const DestKey* dk = find_dest_key(key);
  if (!dk) return req;
  req.title = text_slot(form, 196);
  req.filter = dk->filter;
  req.pattern = dk->pattern;
  req.dialog_template = dk->dialog_template;
  req.initial_folder = first_dialog_folder(form);
  req.overwrite_prompt = dk->overwrite_prompt;
  if (double_click) {
    for (const DestKey* k : dest_keys())
      if (k->tree_default_extension && *k->extension) req.default_ext = k->extension + 1;
    if (dk->tree_filter) req.filter = dk->tree_filter;
    if (dk->tree_pattern) req.pattern = dk->tree_pattern;
  }
  return req;
}

RunResult convert_selected_banks(ConvertEnv& env, const std::function<void()>& export_current) {
  RunResult result;
  // Each bank file is opened once for all the samples the run reads from it.
  const io::OpenFileScope files;
  // Every file a writer gives up on is counted, and asked about, as it fails.
  FailureWatch failures(env);
  const KeepHeapScope heap;
  TForm1State& form = env.form;
  const SF2& user = env.user_bank;
  form.StopPlayback();
  env.ops.release_audition(form);
  const std::string key = form.FDestFormat;

  if (formats::is_loose_audio(user.source_format)) {
    if (!is_sample_key(key)) {
      env.message(text_slot(form, 223), MB_OK | MB_ICONINFORMATION);
      return result;
    }
    form.FExportCaller = 2;
    if (export_current) {
      export_current();
    } else {
      // Without a window the run tells what the export wrote.
      result.ran = export_current_sample(env, {}, {});
      result.files_written = env.outcome.written;
      result.files_failed = env.outcome.failed;
      result.samples_left_out = env.outcome.samples_left_out;
      result.cancelled = env.outcome.stopped;
    }
    form.FExportCaller = 0;
    return result;
  }
  if (!env.banks) return result;
  const int items = env.banks->count();
  int S = 0, first_selected = -1;
  for (int i = 0; i < items; ++i)
    if (env.banks->selected(i)) {
      if (first_selected < 0) first_selected = i;
      ++S;
    }
  if (S == 0) return result;
  if (const DestKey* k = find_dest_key(key); k && k->needs_source != SOURCE_NONE && user.source_format != k->needs_source) {
    env.message(formats::ui_text(k->wrong_source, form.FLanguage, {}), MB_OK | MB_ICONINFORMATION);
    return result;
  }
  if (key.empty()) {
    env.message(text_slot(form, 222), MB_OK | MB_ICONINFORMATION);
    return result;
  }
  const DestKey* dk = find_dest_key(key);
  if (!dk || !env.writers.has(key)) {
    env.message(no_writer_text(form), MB_OK | MB_ICONINFORMATION);
    return result;
  }

  // One bank selected that is not the one loaded: convert the selected one.
  // It is opened now (into the run's bank), so that the dialog and the
  // single-file decision see its presets.
  const int32_t loaded_index = form.FBankIndex;
  const std::string loaded_path = form.FBankPath;
  // The bank the run converts: its own, never the user's.
  std::optional<SF2> own;
  const SavedSelection saved{form.FCurPreset, form.FCurLayer, form.FCurZone, form.FCurSample};
  bool selected_is_loaded = S == 1 && first_selected == loaded_index;
  // What the reader of that bank says, said again when the progress window starts.
  std::vector<std::string> read_lines;
  if (S == 1 && !selected_is_loaded) {
    own.emplace(copy_of_users_bank(env));
    form.FBankIndex = first_selected;
    std::string why;
    bool opened = false;
    {
      KeptLines kept;
      opened = env.ops.open_bank(*own, form, first_selected, env.extras, &why);
      read_lines = std::move(kept.lines);
    }
    if (!opened) {
      form.FBankIndex = loaded_index;
      form.FBankPath = loaded_path;
      // The box says why, as the reader said it.
      std::string text = format("%s\r\n%s", lang_text(form, "The bank could not be read:", "Nie można odczytać banku:").c_str(),
                                env.banks->text(first_selected).c_str());
      if (!why.empty()) text += "\r\n\r\n" + why;
      env.message(text, MB_OK | MB_ICONINFORMATION);
      return result;
    }
    selected_is_loaded = true;
  }

  // The save dialog.
  const SF2& picked = own ? *own : user;
  SaveDialogRequest req = convert_dialog_request(form, key, false);
  std::string default_name;
  if (S == 1) {
    std::string t = safe_component(cut_extension(env.banks->text(first_selected), picked.source_format));
    if (formats::lists_volumes(picked.source_format)) t = trim_right(t);
    default_name = t + (dk->bare_default_name ? "" : dk->extension);
  }
  form.FSingleOutputFile = 1;
  if (is_sample_key(key)) form.FSingleOutputFile = 0;
  if (S >= 2) {
    form.FSingleOutputFile = 0;
    default_name = lang_text(form, "selected files", "zaznaczone pliki");
  }
  if (is_per_preset_named_key(key)) form.FSingleOutputFile = picked.preset_count == 1 && S == 1;
  if (dk->one_file_per_bank) form.FSingleOutputFile = S == 1;
  req.file_name = default_name;
  req.file_name_enabled = form.FSingleOutputFile != 0;
  data_folder(env, *dk, req);
  std::string chosen;
  if (!env.dialog || !env.dialog->run(req, chosen)) {
    if (own) {
      form.FBankIndex = loaded_index;
      form.FBankPath = loaded_path;
    }
    return result;
  }
  result.ran = true;
  std::string P, path;
  split_answer(env, *dk, chosen, P, path);
  failures.watch_folder(P);
  result.path = path;

  // Preparation.
  std::vector<uint8_t> selection(size_t(items), 0);
  for (int i = 0; i < items; ++i) {
    selection[size_t(i)] = env.banks->selected(i) ? 1 : 0;
    env.banks->set_selected(i, false);
  }
  const int32_t restored_index = own ? loaded_index : form.FBankIndex;
  const std::string restored_path = own ? loaded_path : form.FBankPath;
  if (!own) own.emplace(copy_of_users_bank(env));
  SF2& m = *own;
  env.pump();
  // With several banks "selected files" names nothing written: the panel
  // names the folder they go to until a bank's own file is named.
  start_progress(env, *dk, formats::lists_volumes(m.source_format) ? 77 : 81,
                 dk->data_folder ? std::string() : S >= 2 ? P : path);

  // The bank loop.
  Run run(env, m, *dk);
  if (user_confirmed(req, path, chosen)) run.confirmed_path_ = path;
  if (name_typed(req, dk->extension, chosen)) run.typed_path_ = path;
  uint32_t wait = 50;
  int counter = 0;
  for (int i = 0; i < items; ++i) {
    if (selection[size_t(i)]) {
      env.banks->set_current(i);
      if (S == 1) {
        env.bars.bank = env.bars.step_base = 0;
        env.bars.step_span = 1000;
      } else {
        env.bars.bank = counter * 1000 / S;
        env.bars.step_base = env.bars.bank;
        env.bars.step_span = (counter * 1000 + 1000) / S - env.bars.step_base;
        ++counter;
      }
      env.bars.show();
      env.bank_caption(env.banks->text(i));
      env.wait(wait);
      wait = 10;
    }
    if (env.cancelled()) {
      result.cancelled = true;
      break;
    }
    if (!selection[size_t(i)]) continue;
    form.FBankIndex = i;
    const std::string bank_path = form.path_of(i);
    if (formats::lists_volumes(m.source_format))
      env.status(format(text_slot(form, 231).c_str(), env.banks->text(i).c_str()));
    else
      env.status(format(text_slot(form, 232).c_str(), file_part(bank_path).c_str()));
    for (const std::string& line : read_lines) env.status(line);
    if (dk->begin_bank) dk->begin_bank(env.run);
    if (S != 1) {
      if (!env.ops.open_bank(m, form, i, env.extras, nullptr)) {
        // Never write this bank's name with another bank's content.
        env.status(format(lang_text(form, "Could not read bank  [%s]: skipped", "Nie można odczytać banku  [%s]: pominięty").c_str(),
                          env.banks->text(i).c_str()));
        ++result.banks_failed;
        continue;
      }
    } else if (selected_is_loaded) {
      prepare_source(env, m);
    }
    if (std::string refusal; !env.ops.split_stereo_for_destination(m, form.FDestFormat, 0, refusal)) {
      // The bank is not written: its samples could not all be numbered.
      env.status(refusal);
      if (!env.file_failed(refusal, 0)) {
        result.cancelled = true;
        break;
      }
      continue;
    }
    if (dk->unique_sample_names) env.ops.make_sample_names_unique(m);
    mark_everything(m);
    if (dk->output != Output::Samples && !marked_presets_play(m)) {
      env.status(nothing_to_play_text(form, env.banks->text(i)));
      ++result.banks_failed;
      continue;
    }
    report_lost_modulators(env, m, *dk);
    report_moved_loops(env);
    if (S != 1) path = P + safe_component(trim_right(cut_extension(env.banks->text(i), m.source_format))) + dk->extension;
    run.destination_step(i, P, path);
    ++result.banks_written;
    if (env.cancelled()) result.cancelled = true;
  }

  // End.
  finish_failures(env, result, failures);
  if (IProgress* pr = host().progress) pr->set_finished(true);
  if (env.frame) env.frame->finish("OK");
  // A run stopped or cancelled keeps its bars where the work stopped.
  if (!result.cancelled) {
    env.bars.bank = 1000;
    env.bars.show();
  }
  form.FCurPreset = saved.preset;
  form.FCurLayer = saved.layer;
  form.FCurZone = saved.zone;
  form.FCurSample = saved.sample;
  // The index names the bank loaded before the run again.
  form.FBankIndex = restored_index;
  form.FBankPath = restored_path;
  if (env.frame) env.frame->set_main_enabled(true);
  return result;
}

}  // namespace vrlp::convert

namespace vrlp::convert {
namespace {

// With several presets, keys that write a file per preset write one file
// per preset on a double click too.
bool keeps_single_file_for_tree(const std::string& key) {
  const DestKey* dk = find_dest_key(key);
  if (!dk) return false;
  if (dk->one_file_per_bank || dk->tree_one_file) return true;
  return dk->output == Output::Bank || dk->output == Output::Samples;
}

}  // namespace

RunResult convert_tree_presets(ConvertEnv& env, const std::vector<uint32_t>& picked) {
  RunResult result;
  const io::OpenFileScope files;
  // Every file a writer gives up on is counted, and asked about, as it fails.
  FailureWatch failures(env);
  const KeepHeapScope heap;
  TForm1State& form = env.form;
  const SF2& user = env.user_bank;
  form.StopPlayback();
  env.ops.release_audition(form);
  const std::string key = form.FDestFormat;
  if (const DestKey* k = find_dest_key(key); k && k->needs_source != SOURCE_NONE && user.source_format != k->needs_source) {
    env.message(formats::ui_text(k->wrong_source_tree, form.FLanguage, {}), MB_OK | MB_ICONINFORMATION);
    return result;
  }
  if (key.empty()) {
    env.message(text_slot(form, 222), MB_OK | MB_ICONINFORMATION);
    return result;
  }
  if (form.FCurPreset < 1) return result;
  const DestKey* dk = find_dest_key(key);
  if (!dk || !env.writers.has(key)) {
    env.message(no_writer_text(form), MB_OK | MB_ICONINFORMATION);
    return result;
  }

  std::vector<uint32_t> list;
  for (uint32_t p : picked)
    if (p >= 1 && p <= user.preset_count && p < user.presets.size()) list.push_back(p);
  if (list.empty())
    for (uint32_t p = 1; p <= user.preset_count && p < user.presets.size(); ++p) list.push_back(p);
  const uint32_t C = uint32_t(list.size());

  SaveDialogRequest req = convert_dialog_request(form, key, true);
  std::string name;
  if (C >= 2)
    name = env.banks && form.FBankIndex >= 0 && form.FBankIndex < env.banks->count()
               ? cut_extension(env.banks->text(form.FBankIndex), user.source_format)
               : cut_extension(file_part(form.FBankPath), user.source_format);
  else
    name = preset_name(user, uint32_t(form.FCurPreset));
  req.file_name = safe_component(trim_right(name)) + (dk->bare_default_name ? "" : dk->extension);
  form.FSingleOutputFile = 1;
  if (C >= 2 && !keeps_single_file_for_tree(key)) form.FSingleOutputFile = 0;
  if (is_sample_key(key)) form.FSingleOutputFile = 0;
  req.file_name_enabled = form.FSingleOutputFile != 0;
  data_folder(env, *dk, req);
  std::string chosen;
  if (!env.dialog || !env.dialog->run(req, chosen)) return result;
  std::string P, path;
  split_answer(env, *dk, chosen, P, path);
  failures.watch_folder(P);
  const std::string chosen_path = path;
  result.path = path;
  env.pump();

  if (dk->presets_per_file > 0 && C > uint32_t(dk->presets_per_file)) {
    env.message(format(text_slot(form, 148).c_str(), int(C)), MB_OK | MB_ICONWARNING);
    return result;
  }
  result.ran = true;

  start_progress(env, *dk, formats::lists_volumes(user.source_format) ? 78 : 90, path);
  env.pump();
  // The bank the run converts: its own, never the user's.
  SF2 own = copy_of_users_bank(env);
  SF2& m = own;
  prepare_source(env, m);
  std::string refusal;
  // A bank whose samples could not all be numbered after the split writes nothing.
  const bool split = env.ops.split_stereo_for_destination(m, form.FDestFormat, 0, refusal);
  if (!split) {
    env.status(refusal);
    env.file_failed(refusal, 0);
  }
  for (uint32_t s = 0; s < m.sample_count && s < m.samples.size(); ++s) m.samples[s].export_mark = 0;
  for (uint32_t p : list) mark_preset_for_export(m, p, 1);
  const bool plays = dk->output == Output::Samples || marked_presets_play(m);
  if (split && !plays) {
    const std::string bank = env.banks && form.FBankIndex >= 0 && form.FBankIndex < env.banks->count()
                                 ? env.banks->text(form.FBankIndex)
                                 : file_part(form.FBankPath);
    env.status(nothing_to_play_text(form, bank));
    ++result.banks_failed;
  }
  report_lost_modulators(env, m, *dk);
  report_moved_loops(env);
  if (dk->unique_sample_names) env.ops.make_selected_names_unique(m);
  if (dk->stereo_half_names) env.ops.name_stereo_halves(m);
  if (dk->begin_bank) dk->begin_bank(env.run);
  const bool samples = dk->output == Output::Samples;
  if (!dk->tree_skips_globals && !samples && source_applies_globals(m)) m.apply_global_values();

  Run run(env, m, *dk);
  if (user_confirmed(req, chosen_path, chosen)) run.confirmed_path_ = chosen_path;
  if (name_typed(req, dk->extension, chosen)) run.typed_path_ = chosen_path;
  const bool bank_key = dk->output == Output::Bank;
  uint32_t wait = 50;
  for (uint32_t k = 0; k < C && split && plays; ++k) {
    const uint32_t p = bank_key ? list[0] : list[k];
    if (!samples && k > 0) env.status("");
    clear_export_marks(m, false);
    if (bank_key) {
      for (uint32_t q : list) mark_preset_for_export(m, q, 1);
      env.bars.bank = env.bars.step_base = 0;
      env.bars.step_span = 1000;
    } else {
      mark_preset_for_export(m, p, 1);
      env.bars.bank = int32_t(int64_t(k) * 1000 / C);
      env.bars.step_base = env.bars.bank;
      env.bars.step_span = int32_t((int64_t(k) * 1000 + 1000) / C - env.bars.bank);
    }
    env.bars.sample = 0;
    env.bars.show();
    env.bank_caption(preset_name(m, p));
    env.wait(wait);
    wait = 10;
    if (samples) {
      // Once cancelled the remaining presets are stepped through without writing.
      path = P + safe_component(preset_name(m, p)) + dk->extension;
      if (!env.cancelled()) export_marked_samples(env, m, path, dk->extension, p);
      else result.cancelled = true;
      continue;
    }
    if (env.cancelled()) {
      result.cancelled = true;
      break;
    }
    run.tree_step(p, C, P, chosen_path, path);
    if (bank_key) break;
  }
  if (split && plays) ++result.banks_written;

  finish_failures(env, result, failures);
  if (IProgress* pr = host().progress) pr->set_finished(true);
  if (env.frame) env.frame->finish("OK");
  // A run stopped or cancelled keeps its bars where the work stopped.
  if (!result.cancelled) {
    env.bars.bank = 1000;
    env.bars.show();
  }
  if (env.frame) env.frame->set_main_enabled(true);
  return result;
}

namespace {

class OneBankList : public IBankList {
 public:
  explicit OneBankList(std::string text) : text_(std::move(text)) {}
  int count() const override { return 1; }
  std::string text(int) const override { return text_; }
  bool selected(int) const override { return selected_; }
  void set_selected(int, bool on) override { selected_ = on; }
  void set_current(int) override { selected_ = true; }
  int current() const override { return 0; }

 private:
  std::string text_;
  bool selected_ = true;
};

// Answers every dialog with the proposed name inside a fixed folder, as the
// window's dialog does when its name box is disabled (a bank key that names
// its bank after the proposal).
class FolderDialog : public ISaveDialog {
 public:
  explicit FolderDialog(std::string folder) : folder_(with_slash(std::move(folder))) {}
  bool run(const SaveDialogRequest& req, std::string& chosen) override {
    chosen = folder_ + (!req.file_name.empty() ? req.file_name : "output");
    return true;
  }

 private:
  std::string folder_;
};

class SteadyClock : public IClock {
 public:
  uint32_t tick_ms() override {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
};

// The model operations of a run without a window: a bank is opened as
// whatever format its file is, whatever filter the model had; a bank that
// can't be opened leaves the filter as it was.
class AnyFormatOps : public ForwardingModelOps {
 public:
  using ForwardingModelOps::ForwardingModelOps;
  bool open_bank(SF2& bank, TForm1State& form, int n, BankExtras& extras, std::string* error) override {
    const uint8_t all_formats = form.all_formats;
    const int32_t source_format = bank.source_format;
    formats::choose_filter_for_file(bank, form, form.path_of(n));
    if (ops_.open_bank(bank, form, n, extras, error)) return true;
    form.all_formats = all_formats;
    bank.source_format = source_format;
    return false;
  }
};

// The message boxes of a headless run: each text is kept and the box is
// answered as it would be without this (by the box installed, or with its
// default button).
class KeptBoxes : public IMessageBox {
 public:
  KeptBoxes() : outer_(host().message_box) { host().message_box = this; }
  ~KeptBoxes() override { host().message_box = outer_; }
  KeptBoxes(const KeptBoxes&) = delete;
  KeptBoxes& operator=(const KeptBoxes&) = delete;
  int show(const std::string& text, const std::string& caption, int flags) override {
    keep(text);
    host().message_box = outer_;
    const int answer = message_box(text, caption, flags);
    host().message_box = this;
    return answer;
  }
  int choose(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons) override {
    keep(text);
    return outer_ ? outer_->choose(text, caption, buttons) : 1;
  }
  const std::string& first() const { return first_; }

 private:
  void keep(const std::string& text) {
    if (first_.empty()) first_ = text;
  }
  IMessageBox* outer_;
  std::string first_;
};

}  // namespace

RunResult convert_bank_headless(const SF2& bank, const std::string& bank_path, const std::string& key,
                                const std::string& out_folder, IWriterRegistry& writers, IModelOps& ops) {
  TForm1State form;
  form.FDestFormat = key;
  form.FPathList.push_back({false, bank_path});
  form.FBankIndex = -1;
  form.FLastDir = with_slash(out_folder);
  OneBankList banks(file_part(bank_path));
  FolderDialog dialog(out_folder);
  SteadyClock clock;
  AnyFormatOps any(ops);
  ConvertEnv env{form, bank, writers, any, &banks, &dialog, &clock, nullptr, {}, nullptr, {}};
  const KeptBoxes boxes;
  RunResult result = convert_selected_banks(env);
  result.said = boxes.first();
  return result;
}

RunResult convert_presets_headless(SF2& bank, const std::string& bank_path, const std::string& key,
                                   const std::string& out_folder, IWriterRegistry& writers, IModelOps& ops) {
  TForm1State form;
  form.FPathList.push_back({false, bank_path});
  AnyFormatOps any(ops);
  BankExtras extras;
  if (!any.open_bank(bank, form, 0, extras, nullptr)) return RunResult{};
  form.FBankIndex = 0;
  form.FBankPath = bank_path;
  form.FCurPreset = 1;
  form.FDestFormat = key;
  form.FLastDir = with_slash(out_folder);
  OneBankList banks(file_part(bank_path));
  FolderDialog dialog(out_folder);
  SteadyClock clock;
  ConvertEnv env{form, bank, writers, any, &banks, &dialog, &clock, nullptr, {}, nullptr, {}};
  env.extras = std::move(extras);
  const KeptBoxes boxes;
  RunResult result = convert_tree_presets(env, {});
  result.said = boxes.first();
  return result;
}

RunResult export_sample_headless(const SF2& bank, TForm1State& form, const std::string& key,
                                 const std::string& out_folder, IWriterRegistry& writers, IModelOps& ops) {
  form.FDestFormat = key;
  form.FLastDir = with_slash(out_folder);
  FolderDialog dialog(out_folder);
  SteadyClock clock;
  ConvertEnv env{form, bank, writers, ops, nullptr, &dialog, &clock, nullptr, {}, nullptr, {}};
  const KeptBoxes boxes;
  RunResult result = convert_selected_banks(env);
  result.said = boxes.first();
  return result;
}

}  // namespace vrlp::convert
