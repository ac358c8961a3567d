#include "formats/wiring.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "disks/disc_source.h"
#include "formats/bank_presets.h"
#include "formats/program_samples/playable.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/path_lookup.h"
#include "model/pipeline.h"
#include "model/stereo.h"
#include "model/text_printf.h"
#include "platform/host.h"

namespace vrlp::formats {

ReadResult run_reader(SF2& bank, const FormOptions& options, BankCursor& cursor, const FormatDescriptor& f, const io::ByteSource* file,
                      const std::string& path, int32_t entry) {
  ReadResult r;
  if (!f.read) return r;
  // Sample paths the bank names are looked up with each folder listed once.
  const FolderListingScope listings;
  ReadInputs in{bank, file, path, entry, options, host_reporter()};
  if (f.kind == SourceKind::Disc) in.disc = &disks::main_disc();
  // A bank read anew starts with nothing said of its streams.
  std::string said;
  in.flac_damage_said = &said;
  r = f.read(in);
  r.extras.flac_damage_said = std::move(said);
  // Whatever the file said, a stereo pair is a pair only when both halves agree.
  if (r.ok) keep_mutual_stereo_pairs(in.bank);
  if (r.message_shown) cursor.FCurPreset = -1;
  return r;
}

bool ModelSamples::fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) {
  ctx_.list.FReadErrors = 0;
  fetch_sample(bank_, ctx_, index, channel_mode, depth, out);
  const bool ok = ctx_.list.FReadErrors == 0;
  const bool got = ok && out.left_bytes > 0;
  // A sample that plainly holds nothing (a ROM sample) is not lost here.
  const bool lost = !got && sample_data_present(bank_, ctx_, index);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (got) ++read_;
  else if (lost) lost_.insert(index);
  if (!out.read_note.empty() && std::find(notes_.begin(), notes_.end(), out.read_note) == notes_.end())
    notes_.push_back(out.read_note);
  return ok;
}

std::vector<std::string> ModelSamples::notes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return notes_;
}

bool ModelSamples::nothing_read() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return read_ == 0 && !lost_.empty();
}

bool ModelSamples::lost_any() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !lost_.empty();
}

void ModelSamples::restart() {
  const std::lock_guard<std::mutex> lock(mutex_);
  read_ = 0;
  lost_.clear();
}

std::vector<uint16_t> ModelSamples::lost() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<uint16_t>(lost_.begin(), lost_.end());
}

bool ModelSamples::readable(uint16_t index) { return sample_data_present(bank_, ctx_, index); }

std::string ModelSamples::source_file(uint16_t index) { return sample_source_file(bank_, ctx_.list, index); }

bool ModelSamples::untouched_words(uint16_t index, Words& out) {
  if (index >= bank_.sample_count || index >= bank_.samples.size()) return false;
  // Only SoundFont data read as it is stored: 16-bit words in the bank file.
  if (bank_.source_format != SOURCE_SF2 && bank_.source_format != SOURCE_SFP) return false;
  const SampleData* rules = find_sample_data(bank_.source_format);
  if (rules && (rules->load || rules->paths != SamplePaths::BankFile || rules->big_endian_kind ||
                rules->split_stereo || rules->compressed_waves))
    return false;
  const SAMPLEDATA& s = bank_.samples[index];
  if ((s.bits != 16 && s.bits != 0) || s.interleaved || s.file_kind != 0 || s.editor_file || s.own_file ||
      !s.edit_script.empty())
    return false;
  // What the pipeline would change: the dither's listening test, a loop
  // crossfade, the debug switch's silence around loops.
  if (g_dither_switch || (s.loop_mode != 0 && s.xfade_length > 0) ||
      (ctx_.options.FDebug && s.loop_mode != 0 && s.silence_flags != 0))
    return false;
  std::string path = ctx_.list.path_of(ctx_.list.FBankIndex);
  if (path.empty()) path = ctx_.list.FBankPath;
  std::shared_ptr<io::FileSource> file = io::open_shared(path);
  const uint64_t offset = uint64_t(uint32_t(s.data_offset));
  if (!file || s.data_bytes <= 0 || offset >= file->size()) return false;
  // As many bytes as a read would bring, in whole words.
  const uint64_t bytes = std::min<uint64_t>(uint32_t(s.data_bytes), file->size() - offset) & ~uint64_t(1);
  if (bytes == 0) return false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++read_;
  }
  out.file = std::move(file);
  out.offset = offset;
  out.bytes = bytes;
  return true;
}

std::string sample_source_file(const SF2& bank, const BankList& list, uint16_t index) {
  if (index >= bank.sample_count || index >= bank.samples.size()) return std::string();
  if (bank.source_format == SOURCE_WAVE) return list.path_of(index);
  const SAMPLEDATA& s = bank.samples[index];
  return s.own_file ? s.source_path : std::string();
}

namespace {

// A writer that gave its file up for samples lost at their fetch writes it
// again without them, and would say again what it said the first time
// ("Saving instrument 1", the samples it copied): a line an earlier attempt
// at the same file said is not said again. Everything else goes through.
class SaidOnce : public Reporter {
 public:
  explicit SaidOnce(Reporter& to) : to_(to) {}
  // The lines said so far count as said for the attempts that follow.
  void next_attempt() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& line : current_) earlier_.insert(std::move(line));
    current_.clear();
  }
  void status(const std::string& line) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (earlier_.count(line)) return;
      current_.push_back(line);
    }
    to_.status(line);
  }
  int message(const std::string& text, const std::string& caption, int flags) override {
    return to_.message(text, caption, flags);
  }
  std::string caption() const override { return to_.caption(); }
  bool has_progress() const override { return to_.has_progress(); }
  bool cancelled() const override { return to_.cancelled(); }
  void sample_progress(int per_mille) override { to_.sample_progress(per_mille); }
  void status_bar(int panel, const std::string& text) override { to_.status_bar(panel, text); }
  size_t status_count() const override { return to_.status_count(); }
  void clear_status() override { to_.clear_status(); }
  void pump() override { to_.pump(); }

 private:
  Reporter& to_;
  std::mutex mutex_;
  std::vector<std::string> current_;
  std::set<std::string> earlier_;
};

}  // namespace

WriteResult run_writer(SF2& bank, FetchContext ctx, WriterCall& call) {
  WriteResult r;
  const DestKey* key = find_dest_key(call.key);
  if (!key || !key->write) return r;
  // The bank file is opened once for all the samples the writer reads.
  const io::OpenFileScope files;
  if (call.flac_damage_said) ctx.flac_damage_said = call.flac_damage_said;
  SaidOnce said_once(host_reporter());
  // A file finished after this call returns is told of by the writer's own
  // threads, past this call: it reports to the host directly.
  Reporter& report = call.may_finish_later ? host_reporter() : said_once;
  // The samples' loaders tell through the writer's reporter.
  ctx.report = &report;
  ModelSamples samples(bank, ctx);
  WriteInputs in{bank, ctx.options, call.key, call.path, call.bank_index, call.preset, call.sample, call.instrument,
                 call.version, call.partition, call.bank_name, call.source_path, call.temporary != 0,
                 samples, report};
  in.choices = call.choices;
  in.replace_existing = call.replace_existing;
  in.run = call.run;
  in.extras = call.extras;
  in.may_finish_later = call.may_finish_later;
  in.flac_damage_said = ctx.flac_damage_said;
  if (call.sample >= 0) {
    if (!key->fetches_own_audio) in.audio = call.audio;
    in.source_path = sample_source_file(bank, ctx.list, uint16_t(call.sample));
  }
  // One rule for every writer of presets, bank or program: the zones whose
  // samples cannot be read are left out first, each such sample said and
  // counted, and a file left with nothing to play is not written. The
  // audition's file (its own box tells what failed) is written as it is.
  std::string nothing;
  // A writer of one preset a file, given none, would write a file of nothing.
  if (call.sample < 0 && !call.temporary && call.preset < 1 &&
      (key->output == Output::EachPreset || key->output == Output::MarkedPresets))
    nothing = no_zone_plays(ctx.options.FLanguage, call.path);
  if (nothing.empty() && call.sample < 0 && !call.temporary)
    nothing = leave_out_unreadable_zones(bank, call.preset, samples, in.report, ctx.options.FLanguage, call.path);
  // A bank file holds the presets that play, as a file of one preset is
  // written only when it plays; each at a bank and program number of its own
  // where a player reaches them by number.
  const bool bank_file = key->output == Output::Bank && call.preset < 1 && !call.temporary;
  if (nothing.empty() && bank_file) {
    leave_out_silent_presets(bank, in.report, ctx.options.FLanguage, call.path);
    if (key->numbered_presets) give_free_numbers(bank, in.report, ctx.options.FLanguage, call.path);
  }
  // A sample file of a sample that cannot be read would hold nothing.
  if (call.sample >= 0 && !call.temporary && !samples.readable(uint16_t(call.sample)))
    nothing = unreadable_sample(ctx.options.FLanguage, call.path,
                                size_t(call.sample) < bank.samples.size() ? get_text(bank.samples[size_t(call.sample)].name)
                                                                          : std::string());
  // A writer that gave its file up for samples lost at their fetch writes it
  // again without their zones, until every sample it fetches plays or none
  // is left to play.
  for (size_t tries = 0; nothing.empty(); ++tries) {
    r = key->write(in);
    if (!r.lost_samples || call.temporary || tries > bank.sample_count) break;
    const std::vector<uint16_t> lost = samples.lost();
    nothing = leave_out_lost_zones(bank, call.preset, lost, in.report, ctx.options.FLanguage, call.path);
    if (nothing.empty() && bank_file) leave_out_silent_presets(bank, in.report, ctx.options.FLanguage, call.path);
    for (const uint16_t s : lost) bank.samples[s].export_mark = 0;
    samples.restart();
    said_once.next_attempt();
    r = WriteResult();
  }
  if (r.lost_samples && nothing.empty()) nothing = no_sample_read(ctx.options.FLanguage, call.path);
  // A sample file left unwritten for what its stream lacked says what that was.
  if (!call.temporary && call.sample >= 0 && in.audio && !in.audio->read_note.empty() && (!nothing.empty() || !r.ok))
    in.report.status(in.audio->read_note);
  if (!nothing.empty()) {
    r.error = nothing;
    r.system_error = SOURCE_LACKS;
    r.error_said = false;
  }
  // A sample whose audio a fetch could not bring, of a file written all the
  // same (the writer went on without it): named and counted as lost.
  if (r.ok && !call.temporary && call.sample < 0)
    for (const uint16_t s : samples.lost()) {
      in.report.status(sample_left_out(ctx.options.FLanguage, s, get_text(bank.samples[s].name),
                                       r.path.empty() ? call.path : r.path, unreadable_left_out(bank.samples[s])));
    }
  // What the loaders found wrong with the streams a written file holds (a
  // header its frames corrected, audio read in part). A sample-file writer
  // tells its own sample's.
  if (r.ok && !call.temporary && call.sample < 0)
    for (const std::string& note : samples.notes()) in.report.status(note);
  if (!call.temporary && !r.later) check_named_files(r, ctx.options.FLanguage, in.report);
  if (!r.path.empty()) call.path = r.path;
  call.written_size = int32_t(std::min<int64_t>(r.written_size, 0x7FFFFFFF));
  // The audition's file shows its failures in a box of its own.
  if (!r.ok && !r.error.empty() && !r.error_said && !call.temporary) host_reporter().status(r.error);
  return r;
}

namespace {

// What lies where a program names file, in the language (1 Polish), when it
// is not the file: nothing at all (""), a folder, a link to nothing, or
// something else that is no file.
std::string in_place_of(const std::string& file, int32_t language) {
  std::error_code ec;
  const std::filesystem::file_status link = std::filesystem::symlink_status(file, ec);
  if (!std::filesystem::exists(link)) return std::string();
  const std::filesystem::file_status target = std::filesystem::status(file, ec);
  const bool pl = language == 1;
  if (std::filesystem::is_symlink(link) && !std::filesystem::exists(target))
    return pl ? "dowiązanie donikąd" : "a link to nothing";
  if (std::filesystem::is_directory(target)) return pl ? "katalog" : "a folder";
  return pl ? "coś, co nie jest plikiem" : "something that is not a file";
}

}  // namespace

void check_named_files(WriteResult& r, int32_t language, Reporter& report) {
  if (!r.ok) return;
  std::set<std::string> told;
  for (const std::string& file : r.named_files) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) || !told.insert(file).second) continue;
    const std::string there = in_place_of(file, language);
    std::string line;
    if (there.empty())
      line = language == 1 ? text_printf("Plik \"%s\" wskazuje plik \"%s\", którego nie zapisano.", r.path.c_str(), file.c_str())
                           : text_printf("\"%s\" names \"%s\", which was not written.", r.path.c_str(), file.c_str());
    else
      line = language == 1 ? text_printf("Plik \"%s\" wskazuje plik \"%s\", ale na jego miejscu jest %s.", r.path.c_str(),
                                         file.c_str(), there.c_str())
                           : text_printf("\"%s\" names \"%s\", but %s is in its place.", r.path.c_str(), file.c_str(),
                                         there.c_str());
    report.status(line);
    if (r.error.empty()) r.error = line;
  }
  if (told.empty()) return;
  // The program is not left behind naming what is not its file (unless
  // its file holds earlier programs too).
  if (!r.path.empty() && !r.holds_earlier_calls) ::unlink(r.path.c_str());
  r.ok = false;
  r.system_error = SOURCE_LACKS;
  r.error_said = true;
}

}  // namespace vrlp::formats
