// What a reader left out of a bank it read: counted as the read goes, and
// told as one status line when it ends (how many pieces, and why the first
// one was left out), so that a bank read in part never passes for a whole one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/bank_document.h"
#include "model/io/audio_header.h"
#include "model/io/wave_chunks.h"
#include "model/loops.h"
#include "platform/reporter.h"

namespace vrlp::formats {

// A sample file's loop as the file states it, for the one rule every reader
// reads a loop by (ReadLosses::read_loop): in frames from the sample's
// first, the end the frame after the loop, or with last_included the last
// frame looped (a WAV's). plays: the file has a loop and plays it. counted:
// the loops the file's chunk counts and the records of them it holds.
struct FileLoop {
  bool plays = false;
  int64_t start = 0, end = 0;
  bool last_included = false;
  io::ChunkLoops counted;
};
// The loop of a WAV file's "smpl" chunk, as every reader of WAV sample files
// reads it: the first loop, played when the chunk counts a loop and holds
// its record, its first and last frame looped.
FileLoop wave_file_loop(const io::WaveHeader& w);
// A loop a file plays in the model's 32-bit loop fields (loop_fields), its
// end the frame after it, until the one rule reads it.
LoopFields file_loop_fields(const FileLoop& loop);

class ReadLosses {
 public:
  // language: of the causes the readers' helpers add (1 Polish).
  explicit ReadLosses(int32_t language = 0) : language_(language) {}
  int32_t language() const { return language_; }
  // Counts n pieces left out; the first cause given is the one told.
  void add(const std::string& cause, uint32_t n = 1);
  uint32_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string& first_cause() const { return first_; }
  // A sample whose loop lay outside it (past its end, or starting past it)
  // and was read inside it: nothing is lost, but the loop is not the file's.
  // The reader hands the names on (BankExtras::loops_moved), so that each
  // conversion of the bank names them (loop_moved_text).
  void loop_moved(const std::string& sample);
  const std::vector<std::string>& loops_moved() const { return moved_; }
  // A sample whose loop ran backwards (its end before its start) and was
  // read with the two swapped, as players play it (BankExtras::loops_reversed,
  // loop_reversed_text).
  void loop_reversed(const std::string& sample);
  const std::vector<std::string>& loops_reversed() const { return reversed_; }
  // A sample whose loop had no length (its end its start): read without a
  // loop (BankExtras::loops_empty, loop_empty_text).
  void loop_empty(const std::string& sample);
  const std::vector<std::string>& loops_empty() const { return empty_; }
  // A sample whose chunk ("smpl", "wsmp") counts loops its records do not
  // hold, read with the loops held (none, or the first): nothing is lost,
  // and each conversion of the bank names it (BankExtras::loop_counts,
  // loop_count_text). Nothing for a count the records hold.
  void loop_count(const std::string& sample, const char* chunk, const io::ChunkLoops& loops);
  const std::vector<LoopCountNote>& loop_counts() const { return counts_; }
  // Adds the samples named in the four lists to extras' lists, each once.
  void hand_on(BankExtras& extras) const;
  // A loop as a file states it, read by the one rule of every reader
  // (read_loop_points, model/loops.h): inside the sample, in order, empty
  // when it has no length. plays: the file plays the loop (its zone or
  // sample loops); only then is the sample named for each change
  // (loop_moved, loop_reversed, loop_empty). The verdict is the rule's:
  // the loop returned (ending with the frame after it) and whether the
  // zone or sample still loops (loops: it plays and is not empty), which
  // the reader takes as it is.
  struct Loop {
    int32_t start = 0, end = 0;
    bool loops = false;
    bool empty() const { return end <= start; }
  };
  Loop read_loop(const std::string& sample, int64_t start, int64_t end, int64_t frames, bool plays = true,
                 bool last_included = false);
  // "<file>: 3 parts of the bank could not be read (the first: <cause>)."
  std::string line(const std::string& path, int32_t language) const;
  // Puts the line into the status list when anything was left out.
  void tell(Reporter& report, const std::string& path, int32_t language) const;

 private:
  int32_t language_ = 0;
  uint32_t count_ = 0;
  std::string first_;
  std::vector<std::string> moved_;     // each sample once
  std::vector<std::string> reversed_;  // each sample once
  std::vector<std::string> empty_;     // each sample once
  std::vector<LoopCountNote> counts_;  // each sample once
};

// "The loop of sample '<name>' lies outside the sample: read inside it." in
// the language (1 Polish).
std::string loop_moved_text(int32_t language, const std::string& sample);
// "The loop of sample '<name>' runs backwards: read with its start and end
// swapped." in the language (1 Polish).
std::string loop_reversed_text(int32_t language, const std::string& sample);
// "The "wsmp" chunk of sample '<name>' counts 2 loops and holds the record
// of 1: its first loop is read." (or, holding none, "...holds no loop
// record: the sample is read without a loop.") in the language (1 Polish).
std::string loop_count_text(int32_t language, const LoopCountNote& note);

// A path as a bank stores it, as a message shows it: in quotes, so that
// blanks show too, with a damaged record's control bytes (zeros) as "\xNN".
std::string shown_path(const std::string& path);
// The status line of a sample file a bank names that is not there (or not a
// file that can be read): "Sample file not found: '<path>'".
std::string sample_file_not_found(const std::string& path);

// The loss of a WAV sample file cut short, whose "data" chunk claims more
// bytes than the file holds (declared; present are there, and are what is
// read): "the sample file "<path>" ends inside its "data" chunk (<present>
// of its <declared> bytes of audio are there)" in the language (1 Polish).
// "" when the chunk is whole, or has the size of a recording still being
// written (0 or 0xFFFFFFFF).
std::string cut_wave_data(int32_t language, const std::string& path, uint64_t present, uint32_t declared);

// Why a reader left a sample without audio, where it knows
// (SAMPLEDATA::unreadable_cause), in the language (1 Polish): "the archive
// is damaged: the item's data does not agree with the size or checksum its
// directory gives it", or in brief "the archive is damaged"; "" when it
// knows no reason.
std::string unreadable_cause_text(int32_t language, uint8_t cause, bool brief = false);

// The status line of an audio stream read in part: "<name>: only part of
// its audio could be read (<why>)." in the language (1 Polish).
std::string audio_read_in_part(int32_t language, const std::string& name, const std::string& why);

}  // namespace vrlp::formats
