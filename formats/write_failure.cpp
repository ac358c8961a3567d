/*
 * Builds the Polish or English lines about output files that could not be written or were written
 * without some samples or zones, and picks the name a new file gets. The "can't write" lines all
 * take their wording from failure_text, so callers differ only in the reason they pass.
 * cant_write, unreadable_sample and sample_left_out also hand their line to report_write_failure
 * with a kind; the other builders only return text, and telling the conversion is left to their
 * caller. Language 1 selects Polish, any other value English.
 */
#include "formats/write_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "formats/read_losses.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/text_printf.h"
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
    // Goes one folder up each round: "/a/b/c.wav" gives "/a/b", then "/a", then "/", while a bare
    // "c.wav" gives ".".
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      // The first folder that exists decides. If it can be written to, or is no folder at all, it
      // explains nothing and the original error stands.
      if (!S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK | X_OK) == 0) return error;
      // Reached only after access() failed, so errno is its own; a call put in between could
      // overwrite it.
      return errno == EROFS || errno == EACCES ? errno : error;
    }
    // Both are their own parent in the step above, so without this exit a failing stat would
    // repeat forever.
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

std::string sample_left_out(int32_t language, int64_t sample, const std::string& name, const std::string& path,
                            LeftOut why) {
  const bool pl = language == 1;
  // The index counts from 0, so sample 0 reads "#1 "; the trailing space belongs to the number and
  // goes away with it.
  const std::string number = sample >= 0 ? "#" + std::to_string(sample + 1) + " " : std::string();
  std::string reason;
  // There is no default: a new LeftOut value needs its own case, or the line ends with an empty
  // reason.
  switch (why) {
    case LeftOut::Unreadable:
      reason = pl ? "nie można odczytać jego dźwięku" : "its audio could not be read";
      break;
    case LeftOut::ArchiveDamaged:
      reason = unreadable_cause_text(language, UNREADABLE_ARCHIVE_DAMAGED);
      break;
    case LeftOut::NotOnDisc:
      reason = pl ? "nie ma go na dysku" : "it is not on the disc";
      break;
    case LeftOut::NoPlace:
      reason = pl ? "żadna ze stref, które go grają, nie ma tam miejsca" : "none of the zones that play it has a place there";
      break;
  }
  std::string text = pl ? "Sampel " + number + "'" + name + "' pominięto w pliku \"" + path + "\": " + reason + "."
                        : "Sample " + number + "'" + name + "' is left out of \"" + path + "\": " + reason + ".";
  report_write_failure(path, text, SAMPLE_LEFT_OUT);
  return text;
}

LeftOut unreadable_left_out(const SAMPLEDATA& sample) {
  return sample.unreadable_cause == UNREADABLE_ARCHIVE_DAMAGED ? LeftOut::ArchiveDamaged : LeftOut::Unreadable;
}

std::string count_words(int32_t language, int64_t n, const char* en_one, const char* en_other, const char* pl_one,
                        const char* pl_few, const char* pl_many) {
  // English uses the singular for exactly 1, so 0 takes en_other.
  return std::to_string(n) + " " +
         (language == 1 ? polish_count_noun(n, pl_one, pl_few, pl_many) : n == 1 ? en_one : en_other);
}

std::string zones_left_out(int32_t language, const std::string& path, const ZonesLeftOut& z) {
  const bool pl = language == 1;
  // The Polish forms are in the accusative, as the object of "Pominięto".
  const std::string zones = count_words(language, z.count, "zone", "zones", "strefę", "strefy", "stref");
  std::string first = text_printf(pl ? "pierwsza: '%s', klawisze %i - %i" : "the first: '%s', keys %i - %i",
                                  z.sample.c_str(), z.key_low, z.key_high);
  // The test is for a negative value because 0 is a real lower velocity and must still be shown.
  if (z.vel_low >= 0) first += text_printf(pl ? ", dynamika %i - %i" : ", velocities %i - %i", z.vel_low, z.vel_high);
  if (pl) return "Pominięto " + zones + " w pliku \"" + path + "\": " + z.why_pl + " (" + first + ").";
  return zones + (z.count == 1 ? " is" : " are") + " left out of \"" + path + "\": " + z.why_en + " (" + first + ").";
}

std::string no_sample_read(int32_t language, const std::string& path) {
  return language == 1 ? "Nie zapisano: nie można odczytać żadnego sampla pliku \"" + path + "\"."
                       : "Not written: none of the samples of \"" + path + "\" could be read.";
}

std::string cant_write(const FormOptions& options, const std::string& path, int error) {
  // Replaced before either use, so the reason in the text and the reported kind agree: ENOENT
  // below a read-only folder becomes EROFS in both.
  error = cause_of(path, error);
  std::string text = failure_text(options.FLanguage, path, io::failure_reason(error, options.FLanguage));
  report_write_failure(path, text, error);
  return text;
}

std::string output_path(const std::string& path, const std::string& ext, bool replace_existing) {
  // A path of four characters or fewer would have no name left after the cut below, so it is
  // returned even when taken.
  if (replace_existing || path.size() <= 4 || !name_taken(path)) return path;
  // With ext ".wav", "/a/kick.wav" is numbered from "/a/kick". The cut is a fixed four characters,
  // so path must end in a dot and three letters; "kick.flac" would leave "kick.".
  return free_numbered_path(path.substr(0, path.size() - 4), ext);
}

}  // namespace vrlp::formats
