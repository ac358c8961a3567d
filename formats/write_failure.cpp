#include "formats/write_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "model/file_names.h"
#include "model/records.h"
#include "model/io/byte_sink.h"
#include "platform/host.h"

namespace vrlp::formats {

namespace {

// Why path could not be made. A file whose folder is not there (ENOENT)
// lies where its writer could not make that folder: the nearest folder that
// is there says why, as it did to the writer (a read-only file system, no
// permission to write).
int cause_of(const std::string& path, int error) {
  if (error != ENOENT) return error;
  std::string folder = path;
  while (!folder.empty()) {
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK | X_OK) == 0) return error;
      return errno == EROFS || errno == EACCES ? errno : error;
    }
    if (folder == "." || folder == "/") break;
  }
  return error;
}

std::string failure_text(int32_t language, const std::string& path, const std::string& reason) {
  return (language == 1 ? "Nie mogę zapisać pliku " : "Can't write to file ") + path + " (" + reason + ")";
}
}  // namespace

std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason) {
  return failure_text(language, path, reason);
}

std::string program_without_samples(int32_t language, const std::string& path) {
  return failure_text(language, path,
                      language == 1 ? "nie udało się zapisać wszystkich jego sampli"
                                    : "not all of its sample files could be written");
}

std::string unreadable_sample(int32_t language, const std::string& path, const std::string& sample) {
  std::string text = failure_text(language, path,
                                  language == 1 ? "nie można odczytać dźwięku sampla '" + sample + "'"
                                                : "the audio of sample '" + sample + "' could not be read");
  report_write_failure(path, text, SOURCE_LACKS);
  return text;
}

std::string no_sample_read(int32_t language, const std::string& path) {
  return language == 1 ? "Nie zapisano: nie można odczytać żadnego sampla pliku \"" + path + "\"."
                       : "Not written: none of the samples of \"" + path + "\" could be read.";
}

std::string cant_write(const FormOptions& options, const std::string& path, int error) {
  error = cause_of(path, error);
  std::string text = failure_text(options.FLanguage, path, io::failure_reason(error, options.FLanguage));
  report_write_failure(path, text, error);
  return text;
}

HeldSpan held_loop(int64_t start, int64_t end, int64_t frames) {
  int64_t a = start, b = end;
  if (frames >= 0) {
    a = std::clamp<int64_t>(a, 0, frames);
    b = std::clamp<int64_t>(b, 0, frames);
  }
  if (a > b) std::swap(a, b);
  a = std::clamp<int64_t>(a, INT32_MIN, INT32_MAX);
  b = std::clamp<int64_t>(b, INT32_MIN, INT32_MAX);
  return {int32_t(a), int32_t(b), a != start || b != end};
}

HeldSpan zone_held_loop(const ZONEDATA& zone, const SAMPLEDATA& sample, int64_t frames) {
  if (zone.loop_start != zone.loop_end) return held_loop(zone.loop_start, zone.loop_end, frames);
  return held_loop(sample.loop_start, sample.loop_end, frames);
}

int64_t foreseen_frames(const SAMPLEDATA& s) {
  const int width = (s.bits + 7) / 8;
  if (width <= 0 || s.data_bytes <= 0) return -1;
  return int64_t(s.data_bytes) / width / (s.interleaved && s.channels > 1 ? s.channels : 1);
}

HeldSpan held_range(int64_t start, int64_t end, int64_t frames) {
  int64_t a = start, b = end < 0 ? (frames >= 0 ? frames : INT32_MAX) : end;
  bool held = false;
  if (frames >= 0) {
    if (a >= frames || a < 0) held = a != 0, a = 0;
    // An end past the audio plays to its last frame, as players do: nothing is lost.
    b = std::min(b, frames);
  }
  if (a > b) std::swap(a, b), held = true;
  a = std::clamp<int64_t>(a, INT32_MIN, INT32_MAX);
  b = std::clamp<int64_t>(b, INT32_MIN, INT32_MAX);
  return {int32_t(a), int32_t(b), held};
}

std::string loop_held_text(int32_t language, const std::string& sample, bool kept) {
  if (language == 1)
    return "Pętla sampla '" + sample + "' biegnie wstecz lub za koniec sampla: " +
           (kept ? "zapisano ją wewnątrz sampla, w kolejności." : "zapisano sampel bez niej.");
  return "The loop of sample '" + sample + "' runs backwards or past the sample's end: " +
         (kept ? "written inside the sample, in order." : "the sample is written without it.");
}

bool HeldLoopsTold::first(uint32_t sample, const HeldSpan& loop) {
  if (!loop.held) return false;
  if (told_.size() <= sample) told_.resize(size_t(sample) + 1, 0);
  const uint8_t kind = loop.empty() ? 2 : 1;
  if (told_[sample] & kind) return false;
  told_[sample] |= kind;
  return true;
}

std::string range_held_text(int32_t language, const std::string& sample) {
  if (language == 1)
    return "Strefa sampla '" + sample +
           "' zaczyna się za swoim końcem lub za samplem: zapisano ją tak, by grała do przodu wewnątrz sampla.";
  return "A zone of sample '" + sample +
         "' starts past its end or past the sample: written to play forwards inside the sample.";
}

std::string output_path(const std::string& path, const std::string& ext, bool replace_existing) {
  if (replace_existing || path.size() <= 4 || !name_taken(path)) return path;
  return free_numbered_path(path.substr(0, path.size() - 4), ext);
}

}  // namespace vrlp::formats
