/*
 * Collects what went wrong while a bank is read and words it in Polish (language 1) or English
 * (other values). A reader calls add for pieces it leaves out and read_loop for loops; these fill
 * a counter with its first cause, and lists that hold each sample name once. At the end tell
 * reports the counted pieces alone, while hand_on merges the loop lists into the bank's extras.
 * The free functions turn WAV loops into the shared form and build message texts without touching
 * that state.
 */
#include "formats/read_losses.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "formats/write_failure.h"
#include "model/bank_document.h"
#include "model/loops.h"

namespace vrlp::formats {

void ReadLosses::add(const std::string& cause, uint32_t n) {
  if (n == 0) return;
  // Tested before count_ grows, so only the first add with a nonzero n sets the cause.
  if (count_ == 0) first_ = cause;
  // Stops at the largest uint32_t, since a wrap to 0 would make the losses look empty: at
  // 4294967290, adding 10 exceeds the 5 left, so the count becomes 4294967295.
  count_ = n > std::numeric_limits<uint32_t>::max() - count_ ? std::numeric_limits<uint32_t>::max() : count_ + n;
}

std::string ReadLosses::line(const std::string& path, int32_t language) const {
  const std::string n = std::to_string(count_);
  if (language == 1)
    return path + ": nie odczytano " + n + " części" + " banku (pierwsza: " + first_ + ").";
  return path + ": " + n + (count_ == 1 ? " part" : " parts") + " of the bank could not be read (the first: " + first_ + ").";
}

void ReadLosses::loop_moved(const std::string& sample) {
  if (std::find(moved_.begin(), moved_.end(), sample) == moved_.end()) moved_.push_back(sample);
}

void ReadLosses::loop_reversed(const std::string& sample) {
  if (std::find(reversed_.begin(), reversed_.end(), sample) == reversed_.end()) reversed_.push_back(sample);
}

void ReadLosses::loop_empty(const std::string& sample) {
  if (std::find(empty_.begin(), empty_.end(), sample) == empty_.end()) empty_.push_back(sample);
}

void ReadLosses::loop_count(const std::string& sample, const char* chunk, const io::ChunkLoops& loops) {
  if (!loops.short_of_count()) return;
  // The first note of a sample stays; a later one with other counts is dropped.
  for (const LoopCountNote& n : counts_)
    if (n.sample == sample) return;
  counts_.push_back({sample, chunk, loops.declared, loops.held});
}

void ReadLosses::hand_on(BankExtras& extras) const {
  const auto add = [](std::vector<std::string>& to, const std::vector<std::string>& names) {
    for (const std::string& name : names)
      if (std::find(to.begin(), to.end(), name) == to.end()) to.push_back(name);
  };
  add(extras.loops_moved, moved_);
  add(extras.loops_reversed, reversed_);
  add(extras.loops_empty, empty_);
  // Matched by sample name alone, so a note already in extras wins even where the counts differ.
  for (const LoopCountNote& n : counts_)
    if (std::none_of(extras.loop_counts.begin(), extras.loop_counts.end(),
                     [&](const LoopCountNote& o) { return o.sample == n.sample; }))
      extras.loop_counts.push_back(n);
}

FileLoop wave_file_loop(const io::WaveHeader& w) {
  FileLoop loop;
  // Filled even when has_loop is false, so that a count without its records can still be noted by
  // loop_count.
  loop.counted = {w.loop_count, w.loops_held};
  if (w.has_loop) {
    loop.plays = true;
    loop.start = w.loop_start;
    loop.end = w.loop_end;
    loop.last_included = true;
  }
  return loop;
}

LoopFields file_loop_fields(const FileLoop& loop) {
  // Negative points become 0 first, as the cast to unsigned would make them huge. A last included
  // frame is turned into the frame after it: 100 to 199 gives 100 and 200.
  return loop_fields(uint64_t(std::max<int64_t>(loop.start, 0)),
                     uint64_t(std::max<int64_t>(loop.end, 0)) + (loop.last_included ? 1 : 0));
}

ReadLosses::Loop ReadLosses::read_loop(const std::string& sample, int64_t start, int64_t end, int64_t frames,
                                       bool plays, bool last_included) {
  // The rule takes the two flags in the opposite order to this method's parameters; both are bool,
  // so a swap would still compile.
  const ReadLoop loop = read_loop_points(start, end, frames, last_included, plays);
  if (plays) {
    // The three tests are independent, so one loop can put its sample into several lists.
    if (loop.empty()) loop_empty(sample);
    if (loop.moved) loop_moved(sample);
    if (loop.reversed) loop_reversed(sample);
  }
  return {loop.start, loop.end, loop.loops};
}

void ReadLosses::tell(Reporter& report, const std::string& path, int32_t language) const {
  if (count_) report.status(line(path, language));
}

std::string loop_moved_text(int32_t language, const std::string& sample) {
  if (language == 1) return "Pętla sampla '" + sample + "' leży poza samplem: odczytano ją wewnątrz niego.";
  return "The loop of sample '" + sample + "' lies outside the sample: read inside it.";
}

std::string loop_reversed_text(int32_t language, const std::string& sample) {
  if (language == 1)
    return "Pętla sampla '" + sample + "' biegnie wstecz: odczytano ją z zamienionym początkiem i końcem.";
  return "The loop of sample '" + sample + "' runs backwards: read with its start and end swapped.";
}

std::string loop_count_text(int32_t language, const LoopCountNote& note) {
  const bool pl = language == 1;
  const std::string counted =
      count_words(language, note.declared, "loop", "loops", "pętlę", "pętle", "pętli");
  if (pl) {
    const std::string head = "Fragment „" + note.chunk + "” sampla '" + note.sample + "' liczy " + counted;
    if (note.held == 0) return head + ", a nie zawiera zapisu żadnej: odczytano sampel bez pętli.";
    return head + ", a zawiera zapis tylko " + std::to_string(note.held) + " z nich: odczytano pierwszą.";
  }
  const std::string head = "The \"" + note.chunk + "\" chunk of sample '" + note.sample + "' counts " + counted;
  if (note.held == 0) return head + " and holds no loop record: the sample is read without a loop.";
  return head + " and holds the record" + (note.held == 1 ? " of 1" : "s of " + std::to_string(note.held)) +
         ": its first loop is read.";
}

std::string shown_path(const std::string& path) {
  std::string out = "'";
  for (const char c : path) {
    // Plain char may be signed: without the cast a UTF-8 byte such as 0xC5 could be negative,
    // compare below 0x20 and be escaped.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    static const char hex[] = "0123456789ABCDEF";
    out += "\\x";
    // The high half comes first: 0x1F splits into 1 and 15, written as "1F".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out + "'";
}

std::string sample_file_not_found(const std::string& path) { return "Sample file not found: " + shown_path(path); }

std::string cut_wave_data(int32_t language, const std::string& path, uint64_t present, uint32_t declared) {
  // With 1000 bytes declared, 600 present gives a text and 1000 or more gives none.
  if (declared == 0 || declared == 0xFFFFFFFFu || present >= declared) return std::string();
  if (language == 1)
    return "plik sampla „" + path + "” kończy się wewnątrz swojego fragmentu „data” (jest " + std::to_string(present) +
           " z jego " + std::to_string(declared) + " bajtów dźwięku)";
  return "the sample file \"" + path + "\" ends inside its \"data\" chunk (" + std::to_string(present) + " of its " +
         std::to_string(declared) + " bytes of audio are there)";
}

std::string unreadable_cause_text(int32_t language, uint8_t cause, bool brief) {
  // Any other cause gives an empty text, brief or not.
  if (cause != UNREADABLE_ARCHIVE_DAMAGED) return std::string();
  const bool pl = language == 1;
  const std::string damaged = pl ? "archiwum jest uszkodzone" : "the archive is damaged";
  if (brief) return damaged;
  return damaged + (pl ? ": dane pozycji nie zgadzają się z rozmiarem lub sumą kontrolną podanymi w katalogu archiwum"
                       : ": the item's data does not agree with the size or checksum its directory gives it");
}

std::string audio_read_in_part(int32_t language, const std::string& name, const std::string& why) {
  return name + (language == 1 ? ": odczytano tylko część dźwięku (" : ": only part of its audio could be read (") + why +
         ").";
}

}  // namespace vrlp::formats
