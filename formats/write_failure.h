// What every writer shares about the files it creates: their free names,
// and the message when one could not be written.
#pragma once
#include <cstdint>
#include <string>

#include "model/window_state.h"

namespace vrlp::formats {

// "Can't write to file %s" in the language (1 Polish), followed by the reason.
std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason);
// The same with the reason from the errno of the failure; for a file whose
// folder is not there, the reason the folder could not be made (a read-only
// file system, no permission to write). A writer calls it
// when it gives up on a file: the conversion that listens (platform/host.h,
// IWriteFailures) is told of the failure at once; a failure without an errno
// is counted from the writer's result.
std::string cant_write(const FormOptions& options, const std::string& path, int error);

// A program file (an instrument or a bank that names sample files beside it)
// whose sample files could not all be written is not written: it would name
// files that are not there. The text that says so for path, in the language
// (1 Polish); the writer counts it as its file's failure, of the kind (errno)
// of the first sample file that failed.
std::string program_without_samples(int32_t language, const std::string& path);

// The kind of failure (in place of an errno) of a file left unwritten for
// what its source lacks: a sample whose audio could not be read, a program
// with nothing to play. A conversion counts it with the files that could not
// be written, and never stops to ask about it: it says nothing of the disk.
constexpr int SOURCE_LACKS = -1;
// The kind of a sample left out of a file that is written all the same (its
// audio could not be read, the zones that play it are left out): a
// conversion counts it with the samples left out, not with the files.
constexpr int SAMPLE_LEFT_OUT = -2;

// Why a file is written without a sample its presets play.
enum class LeftOut {
  Unreadable,      // its audio could not be read
  ArchiveDamaged,  // its audio could not be read: its archive item disagrees with the archive's directory
  NotOnDisc,       // the disc does not hold it
  NoPlace,         // the format has a place for none of the zones that play it
};
// Why a sample whose audio could not be read is left out: what its reader
// found (SAMPLEDATA::unreadable_cause), else Unreadable.
LeftOut unreadable_left_out(const SAMPLEDATA& sample);

// The one line of a sample a file is written without: "Sample #<n> '<name>'
// is left out of "<path>": <why>." in the language (1 Polish), told to the
// conversion as a sample left out (kind SAMPLE_LEFT_OUT). sample is its
// index in the bank, shown from 1; a sample known by its name alone (-1)
// goes without the number. Returns the line, for the writer's status list.
std::string sample_left_out(int32_t language, int64_t sample, const std::string& name, const std::string& path,
                            LeftOut why);

// The line of the zones a file is written without, counted: "3 zones are
// left out of "<path>": <why> (the first: '<sample>', keys 0 - 127,
// velocities 1 - 127)." in the language (1 Polish), the noun in the form
// the count asks for; vel_low below 0 leaves the velocities out. why is
// given in both languages.
struct ZonesLeftOut {
  int64_t count = 0;
  std::string why_en, why_pl;
  std::string sample;  // the first zone's sample
  int key_low = 0, key_high = 127, vel_low = -1, vel_high = 127;
};
std::string zones_left_out(int32_t language, const std::string& path, const ZonesLeftOut& z);

// "<n> <noun>" in the language (1 Polish), the noun in the form n asks for:
// English one and other, Polish one, few (2-4, not 12-14) and many.
std::string count_words(int32_t language, int64_t n, const char* en_one, const char* en_other, const char* pl_one,
                        const char* pl_few, const char* pl_many);

// A sample file not written because the audio of its sample could not be
// read: "Can't write to file <path> (the audio of sample '<name>' could not
// be read)" in the language (1 Polish), told to the conversion at once as a
// failure of kind SOURCE_LACKS. A program naming it is not written either
// (program_without_samples, with system_error SOURCE_LACKS).
std::string unreadable_sample(int32_t language, const std::string& path, const std::string& sample);

// Why path is not written when none of the samples its presets play could
// be read: "Not written: none of the samples of "<path>" could be read." in
// the language (1 Polish); its kind of failure is SOURCE_LACKS.
std::string no_sample_read(int32_t language, const std::string& path);

// The path a writer creates for path: path itself when no file, folder or
// link has that name or when the user confirmed replacing it; else the first
// free "(%i)" variant, made from path without its last four characters (its
// extension) and ext.
std::string output_path(const std::string& path, const std::string& ext, bool replace_existing);

}  // namespace vrlp::formats
