// What every writer shares about the files it creates: their free names,
// and the message when one could not be written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/window_state.h"

struct SAMPLEDATA;
struct ZONEDATA;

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

// A loop or play range [start, end) as a file may hold it: in order, and
// inside the frames the writer actually wrote for its sample (frames < 0:
// not known, the span is only put in order). held tells that it differs
// from what the model holds. Readers refuse whole files for one loop that
// runs backwards or past its sample, and players read past the audio.
struct HeldSpan {
  int32_t start = 0, end = 0;
  bool held = false;
  bool empty() const { return end <= start; }
};
HeldSpan held_loop(int64_t start, int64_t end, int64_t frames);
// The loop a zone plays, held as held_loop holds it: the zone's own where it
// holds one (its two ends apart, in either order; readers keep a zone's loop
// beside its sample's where the two differ), else its sample's. held tells
// that it differs from that loop; an empty span with held set is a loop with
// nothing of it inside the frames: the zone is written without a loop.
HeldSpan zone_held_loop(const ZONEDATA& zone, const SAMPLEDATA& sample, int64_t frames);
// The frames of a sample's audio as the model holds them (each channel of an
// interleaved one), for a writer that lays out its loops before it writes
// the audio; -1 when the model holds no length.
int64_t foreseen_frames(const SAMPLEDATA& sample);
// A play range [start, end): a start at or past the written frames plays
// from the first frame, an end past them ends with the audio, and a start
// past the end is put in order (held tells these two; an end cut to the
// audio loses nothing). end < 0: the range ends with the audio.
HeldSpan held_range(int64_t start, int64_t end, int64_t frames);

// The status line for sample's loop that runs backwards or past its end:
// written inside the sample and in order (kept), or the sample written
// without it, in the language (1 Polish).
std::string loop_held_text(int32_t language, const std::string& sample, bool kept);
// Which of a sample's held loops the status list is told of: the first kept
// inside the sample and the first left out, whatever number of zones hold
// them (loop_held_text, kept for a loop not empty).
class HeldLoopsTold {
 public:
  // True for sample's loop held as loop (held set) when none of its kind
  // came before.
  bool first(uint32_t sample, const HeldSpan& loop);

 private:
  std::vector<uint8_t> told_;  // by sample: bit 0 kept, bit 1 left out
};
// The status line for a zone of sample whose start lies past its end or
// past the sample: written to play forwards inside the sample.
std::string range_held_text(int32_t language, const std::string& sample);

// The path a writer creates for path: path itself when no file, folder or
// link has that name or when the user confirmed replacing it; else the first
// free "(%i)" variant, made from path without its last four characters (its
// extension) and ext.
std::string output_path(const std::string& path, const std::string& ext, bool replace_existing);

}  // namespace vrlp::formats
