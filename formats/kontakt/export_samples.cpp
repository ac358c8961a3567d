// The sample files of a HALION or Kontakt program: one WAV file per sample
// the program's zones play, named uniquely within the program, placed in the
// folder layout the user chose, with the loop the zones gave it and the
// other chunks of the file it came from.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "formats/audio/audio_writer.h"
#include "formats/audio/sample_wave.h"
#include "formats/kontakt/kontakt.h"
#include "model/io/byte_sink.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/layout.h"
#include "formats/program_samples/paths.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/file_names.h"
#include "model/pipeline.h"
#include "model/stereo.h"

namespace {

std::string lang(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

std::string with_name(const std::string& pattern, const std::string& a) {
  const size_t at = pattern.find("%s");
  return at == std::string::npos ? pattern : pattern.substr(0, at) + a + pattern.substr(at + 2);
}

bool valid_sample(const SF2& bank, int64_t s) {
  return s >= 0 && uint64_t(s) < bank.sample_count && uint64_t(s) < bank.samples.size();
}

bool exists(const std::string& path) { return vrlp::name_taken(path); }

// The frames of each sample file written in the conversion, for the
// programs that name it again.
struct FramesOfFiles {
  std::map<std::string, int64_t> frames;
};

}  // namespace

std::string KONTAKT::clean_name(const std::string& name) {
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  SF2::sanitize_name(buf.data());
  SF2::trim_right(buf.data());
  return std::string(buf.data());
}

void KONTAKT::make_unique_sample_names(size_t n) {
  std::vector<std::string*> names;
  for (size_t e = 0; e < n && e < unique_samples.size(); ++e) names.push_back(&unique_samples[e].ref_name);
  vrlp::formats::make_names_unique(names);
}

bool KONTAKT::export_samples(const vrlp::formats::WriteInputs& in, const std::string& folder,
                             const std::string& program_name, std::string* error) {
  using namespace vrlp::formats;
  const SF2& bank = in.bank;
  const uint32_t count = uint32_t(std::min<size_t>(bank.sample_count, bank.samples.size()));
  export_slots.assign(count, 0);
  export_frames.assign(count, -1);
  std::vector<uint8_t> marked(count, 0);
  for (const EXPORT_ZONE& e : export_zones)
    if (e.write && valid_sample(bank, e.sample)) marked[size_t(e.sample)] = 1;

  // The samples in ascending order, each under its cleaned name, unique in the program.
  unique_samples.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (!marked[i]) continue;
    KONTAKT_SAMPLE r;
    r.ref_name = clean_name(get_text(bank.samples[i].name));
    r.sample_index = int32_t(i);
    unique_samples.push_back(std::move(r));
  }
  if (bank.sample_count >= 2) make_unique_sample_names(unique_samples.size());

  // References in the Windows form the programs store; files on this disk.
  const SETTINGS& set = in.options.settings;
  const bool absolute = set.UseAbsolutePath == 1;
  std::string A = get_text(set.AbsolutePath);
  if (absolute && !A.empty() && A.back() != '\\' && A.back() != '/') A += '\\';
  const std::string ref_root = absolute ? A : std::string();
  const std::string disk_root = absolute ? to_slashes(A) : folder;
  const SampleFolderLayout layout = sample_folder_layout(set.FolderSetupMode, program_name);
  if (!unique_samples.empty()) {
    for (const std::string& f : layout.folders) {
      const std::string d = disk_root + to_slashes(f);
      if (!SF2::file_exists(d.c_str())) ::mkdir(d.c_str(), 0755);
    }
  }
  // A sample this conversion already wrote into the same folder with the
  // same content is referred to again, not written once more.
  const std::string sample_folder = disk_root + to_slashes(layout.prefix);
  RunOfCall conversion(in.run);
  ConversionSampleFiles& written = conversion->state<ConversionSampleFiles>();
  std::map<std::string, int64_t>& frames_of_file = conversion->state<FramesOfFiles>().frames;
  std::vector<SampleFileContent> contents(unique_samples.size());
  std::vector<uint8_t> reused(unique_samples.size(), 0);
  std::set<std::string> chosen;
  for (size_t e = 0; e < unique_samples.size(); ++e) {
    KONTAKT_SAMPLE& r = unique_samples[e];
    contents[e] = file_content(in, r.sample_index);
    const std::string earlier = written.find(sample_folder, contents[e]);
    if (earlier.empty()) continue;
    const std::string relative = layout.prefix + bare_name(earlier);
    reused[e] = 1;
    chosen.insert(relative);
    r.file_path = earlier;
    if (const auto f = frames_of_file.find(earlier); f != frames_of_file.end())
      export_frames[size_t(r.sample_index)] = f->second;
    r.ref_name = ref_root + relative;
    export_slots[size_t(r.sample_index)] = int32_t(e);
  }
  for (size_t e = 0; e < unique_samples.size(); ++e) {
    if (reused[e]) continue;
    KONTAKT_SAMPLE& r = unique_samples[e];
    std::string relative = layout.prefix + r.ref_name + ".wav";
    // A file already there is never written over: the sample takes the first
    // free "(%i)" name, and the program refers to that one.
    auto taken = [&](const std::string& rel) {
      return chosen.count(rel) || (overwrite_mode == 0 && vrlp::name_taken(disk_root + to_slashes(rel)));
    };
    for (uint64_t k = 1; taken(relative); ++k) relative = layout.prefix + r.ref_name + "(" + std::to_string(k) + ").wav";
    chosen.insert(relative);
    r.file_path = disk_root + to_slashes(relative);
    r.ref_name = ref_root + relative;
    export_slots[size_t(r.sample_index)] = int32_t(e);
  }

  std::string first_error;
  const size_t n = unique_samples.size();
  for (size_t e = 0; e < n; ++e) {
    const KONTAKT_SAMPLE& r = unique_samples[e];
    in.report.sample_progress(int((e * 1000 + 1000) / n));
    if (reused[e]) continue;
    std::string why;
    bool wrote = false;
    if (!write_sample_wav(in, r.sample_index, r.file_path, r.ref_name, &why, &wrote)) {
      in.report.status(why);
      if (first_error.empty()) first_error = why;
    } else if (wrote) {
      written.add(sample_folder, r.file_path, contents[e]);
      frames_of_file[r.file_path] = export_frames[size_t(r.sample_index)];
    }
    in.report.pump();
  }
  if (!first_error.empty() && error) *error = first_error;
  return first_error.empty();
}

KONTAKT::SampleChannels KONTAKT::sample_channels(const SF2& bank, int32_t i) const {
  SampleChannels out;
  const SAMPLEDATA& s = bank.samples[size_t(i)];
  const bool mono = size_t(i) < mono_halves.size() && mono_halves[size_t(i)] != 0;
  // Both channels come from the sample itself when it is interleaved, from
  // its partner only when the two name each other.
  const bool pair = mutual_stereo_pair(bank, uint32_t(i));
  out.fetch = s.channels >= 2 && !mono && (s.interleaved || pair) ? 2 : 1;
  // The left half of a pair whose halves are one channel each stands for
  // both (its partner's zones are not written): its file carries the right
  // half too.
  out.partner_as_right = out.fetch == 1 && !mono && s.stereo_role == SAMPLE_LEFT && pair;
  return out;
}

vrlp::formats::SampleFileContent KONTAKT::file_content(const vrlp::formats::WriteInputs& in, int32_t i) const {
  using namespace vrlp::formats;
  const SF2& bank = in.bank;
  SampleFileContent c = sample_file_content(bank, in.bank_index, i);
  if (!valid_sample(bank, i)) return c;
  const SAMPLEDATA& s = bank.samples[size_t(i)];
  const SampleChannels how = sample_channels(bank, i);
  c.channels = how.fetch == 2 || how.partner_as_right ? 2 : 1;
  if (c.channels == 2 && !s.interleaved && s.has_partner(bank.sample_count)) c.partner = s.partner_index();
  c.bits = writer_depth(in.options, 0);
  const SAMPLE_LOOP loop = size_t(i) < export_loops.size() ? export_loops[size_t(i)]
                                                            : SAMPLE_LOOP{s.loop_mode, s.loop_start, s.loop_end};
  c.looped = loop.loop_mode != 0;
  c.loop_start = loop.loop_start;
  c.loop_end = loop.loop_end;
  return c;
}

bool KONTAKT::write_sample_wav(const vrlp::formats::WriteInputs& in, int32_t i, const std::string& file_path,
                               const std::string& ref_name, std::string* error, bool* wrote) {
  using namespace vrlp::formats;
  const SF2& bank = in.bank;
  if (wrote) *wrote = false;
  if (!valid_sample(bank, i) || overwrite_mode == 3) return true;
  if (overwrite_mode == 2 && exists(file_path)) {
    in.report.status(with_name(lang(in.options, "Skipped '%s' (file exists)", "Pominięto '%s' (plik już istnieje)"),
                               to_slashes(ref_name)));
    return true;
  }
  const SAMPLEDATA& s = bank.samples[size_t(i)];
  const SampleChannels how = sample_channels(bank, i);
  const int c = how.fetch;
  const int depth = writer_depth(in.options, 0);

  SampleWave wave;
  wave.rate = SF2::round_int(s.rate);
  wave.root_key = s.root_key;
  const SAMPLE_LOOP loop = size_t(i) < export_loops.size() ? export_loops[size_t(i)]
                                                            : SAMPLE_LOOP{s.loop_mode, s.loop_start, s.loop_end};
  wave.looped = loop.loop_mode != 0;
  wave.loop_start = loop.loop_start;
  wave.loop_end = loop.loop_end;
  const auto write = [&](const SAMPLEBUFFERS* b, const SampleSource::Words* words, bool* copy_failed) {
    AUDIO source;
    source.open_source_file(to_slashes(in.samples.source_file(uint16_t(i))), in.report.caption(), in.report);
    int code = 0;
    if (write_sample_wave(file_path, wave, b, words, source.chunks, &code, copy_failed)) {
      if (wrote) *wrote = true;
      // The file holds the loop inside its frames (write_sample_wave): a
      // loop that did not fit is told.
      const int width = b ? sample_width(b->bits) : 2;
      const int64_t frames = words ? int64_t(words->bytes / 2) : width ? int64_t(b->left_bytes / uint32_t(width)) : 0;
      if (size_t(i) < export_frames.size()) export_frames[size_t(i)] = frames;
      const HeldSpan held = held_loop(wave.loop_start, wave.loop_end, frames);
      if (wave.looped && loops_told.first(uint32_t(i), held))
        in.report.status(held_loop_text(in.options.FLanguage, get_text(s.name), held));
      return true;
    }
    if (copy_failed && *copy_failed) return false;
    if (!write_error) write_error = code;
    if (error) *error = vrlp::formats::cant_write(in.options, file_path, code);
    return false;
  };

  // Mono 16-bit words that nothing changes are copied file to file; when
  // they cannot be read after all, the audio is fetched as for any sample.
  SampleSource::Words words;
  if (c == 1 && !how.partner_as_right && (depth == 0 || depth == 16) &&
      in.samples.untouched_words(uint16_t(i), words)) {
    in.report.status(with_name(lang(in.options, "Writing '%s'", "Zapisywanie '%s'"), to_slashes(ref_name)));
    bool copy_failed = false;
    const bool ok = write(nullptr, &words, &copy_failed);
    if (!copy_failed) return ok;
  }

  SAMPLEBUFFERS b;
  const bool got = in.samples.fetch(uint16_t(i), c, depth, b);
  bool stereo = c == 2 && !b.right.empty();
  if (how.partner_as_right && got) {
    SAMPLEBUFFERS right;
    const int same = b.bits == 16 || b.bits == 24 || b.bits == 32 ? b.bits : depth;
    if (in.samples.fetch(uint16_t(s.partner_index()), 1, same, right) && right.bits == b.bits && !right.left.empty()) {
      b.right = std::move(right.left);
      b.right_bytes = right.left_bytes;
      stereo = true;
    }
  }
  in.report.status(with_name(lang(in.options, "Writing '%s'", "Zapisywanie '%s'"), to_slashes(ref_name)));
  if ((!got || b.left_bytes == 0) && !in.temporary && in.samples.lost_any()) {
    // Its zones are left out and the program written again without it,
    // naming the files written so far.
    lost_samples = true;
    return true;
  }
  if (!got || b.left_bytes == 0) {
    char line[400];
    std::snprintf(line, sizeof line,
                  lang(in.options, "===> ERROR: Reading sample %i  '%s'", "===> ERROR: Nie można odczytać sampla %i  '%s'")
                      .c_str(),
                  int(i), get_text(s.name).c_str());
    in.report.status(line);
    // No file: the program may not name it.
    if (!write_error) write_error = vrlp::formats::SOURCE_LACKS;
    if (error) *error = vrlp::formats::unreadable_sample(in.options.FLanguage, file_path, get_text(s.name));
    return false;
  }
  if (interleaved_size(b, stereo) == 0) return true;
  wave.channels = stereo ? 2 : 1;
  return write(&b, nullptr, nullptr);
}

bool KONTAKT::commit_program(const vrlp::formats::WriteInputs& in, const std::string& path,
                             const std::vector<uint8_t>& file, const std::string& sample_error, const char* kind,
                             size_t reported, std::string* error) {
  std::unique_ptr<vrlp::io::FileSink> sink = open_program(in, path, sample_error, error);
  if (!sink) return false;
  sink->raw(file.data(), file.size());
  return commit_program(in, *sink, kind, reported, error);
}

std::unique_ptr<vrlp::io::FileSink> KONTAKT::open_program(const vrlp::formats::WriteInputs& in,
                                                          const std::string& path, const std::string& sample_error,
                                                          std::string* error) {
  if (!sample_error.empty()) {
    // A program naming sample files that are not there is not written.
    if (error) *error = vrlp::formats::program_without_samples(in.options.FLanguage, path);
    return nullptr;
  }
  int code = 0;
  std::unique_ptr<vrlp::io::FileSink> sink = vrlp::io::FileSink::create(path, &code);
  if (!sink) {
    if (!write_error) write_error = code;
    if (error) *error = vrlp::formats::cant_write(in.options, path, code);
  }
  return sink;
}

bool KONTAKT::commit_program(const vrlp::formats::WriteInputs& in, vrlp::io::FileSink& file, const char* kind,
                             size_t reported, std::string* error) {
  int code = 0;
  if (!file.commit(&code)) {
    if (!write_error) write_error = code;
    if (error) *error = vrlp::formats::cant_write(in.options, file.path(), code);
    return false;
  }
  report_created(in.report, in.options.FLanguage, kind, file.path(), reported);
  return true;
}

void KONTAKT::report_created(vrlp::Reporter& report, int32_t language, const char* kind, const std::string& path,
                             size_t reported) {
  if (report.status_count() > 20000) report.clear_status();
  const std::string k = kind;
  report.status((language == 1 ? "Utworzono plik " + k + " '" : "Created " + k + " file '") + path + "' " +
                std::to_string(reported) + " bytes");
}
