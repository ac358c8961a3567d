// The loops and play ranges every writer holds inside the frames it writes:
// which loop a zone plays, how a loop or range is put in order and inside
// the audio, and the status lines that tell what was held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SF2;
struct SAMPLEDATA;
struct ZONEDATA;

namespace vrlp::formats {

// A loop or play range [start, end) as a file may hold it: in order, and
// inside the frames the writer actually wrote for its sample (frames < 0:
// not known, the span is only put in order). held tells that it differs
// from what the model holds. Readers refuse whole files for one loop that
// runs backwards or past its sample, and players read past the audio.
struct HeldSpan {
  int32_t start = 0, end = 0;
  bool held = false;
  // A loop of no length in the model (held_played_loop): left out.
  bool nothing = false;
  bool empty() const { return end <= start; }
};
HeldSpan held_loop(int64_t start, int64_t end, int64_t frames);
// The loop a looping zone or sample plays, held as held_loop holds it,
// except that a loop of no length (its end its start) is a loop with nothing
// inside, wherever it lies: left out (empty and held, nothing set), as every
// reader leaves it out (ReadLosses::read_loop), and told by
// held_loop_text.
HeldSpan held_played_loop(int64_t start, int64_t end, int64_t frames);

// A loop as the model holds it: its two ends, in either order, the end
// exclusive.
struct LoopPoints {
  int32_t start = 0, end = 0;
  bool operator==(const LoopPoints&) const = default;
};
// The zone holds a loop of its own: its two ends apart, in either order
// (readers keep a zone's loop beside its sample's where the two differ).
bool has_own_loop(const ZONEDATA& zone);
// The loop a zone plays, as the model holds it: its own where it holds one,
// else its sample's. A writer that lays out its files before it knows their
// frames takes these and holds them (held_loop) once it does.
LoopPoints zone_loop_points(const ZONEDATA& zone, const SAMPLEDATA& sample);
// The loop a zone plays (zone_loop_points), held as held_played_loop holds it. held
// tells that it differs from that loop; an empty span with held set is a
// loop with nothing of it inside the frames: the zone is written without a
// loop.
HeldSpan zone_held_loop(const ZONEDATA& zone, const SAMPLEDATA& sample, int64_t frames);
// What a zone plays of its sample's loop: whether it loops (its sample modes
// 1 or 3) and, when it does, the loop as the model holds it
// (zone_loop_points). A writer whose format keeps one loop per stored sample
// stores a sample once for each of these that its zones play.
struct PlayedLoop {
  bool looped = false;
  LoopPoints loop;  // {0, 0} when it does not loop
  bool operator==(const PlayedLoop&) const = default;
};
PlayedLoop zone_played_loop(const ZONEDATA& zone, const SAMPLEDATA& sample);

// What a zone plays of its sample that a format may keep with each stored
// sample rather than with the zone: the loop (zone_played_loop) and, where
// the format keeps them there, the root key, the tuning, whether the key
// moves the pitch, the pan and the level, each in the writer's own units. A
// writer fills what its format keeps with the sample and leaves the rest.
struct PlayedValues {
  PlayedLoop loop;
  int32_t root = 60;
  double tune = 0;     // cents
  bool tracks = true;  // the key moves the pitch
  double pan = 0, level = 0;
  bool operator==(const PlayedValues&) const = default;
};
// A zone's sample as a writer stores it: the sample, what the zone plays of
// it and, for a linked stereo pair played as one, the other half (with, for
// a format that stores the halves apart, what that half plays).
struct PlayedSample {
  uint32_t sample = 0;
  PlayedValues values;
  int32_t partner = -1;
  PlayedValues partner_values;
  bool operator==(const PlayedSample&) const = default;
};
// The stored copies of a sample, by what each zone plays: a format that
// keeps a loop (and maybe the pitch, pan and level) with each stored sample
// holds a sample once for each distinct PlayedSample its zones play. A
// sample's copies lie side by side, so that a writer fetches its audio once
// for all of them; the samples come in the order the plays first name them,
// or by index (by_index). With halves_apart (the halves of a pair stored as
// two samples that name each other) a play of a pair brings the other half's
// copy as well, and each of the two names the other.
struct SampleCopies {
  struct Copy {
    PlayedSample played;
    int32_t partner = -1;  // halves_apart: the copy of the other half
    uint32_t first = 0;    // the first play stored as this copy (the other half's, for one it brought)
  };
  std::vector<Copy> copies;
  std::vector<uint32_t> of_play;  // the copy each play is stored as
};
SampleCopies stored_copies(const std::vector<PlayedSample>& plays, bool by_index, bool halves_apart);

// What a format keeps with each stored sample, for stored_copies_lines.
enum HeldWithSample : unsigned { HOLDS_LOOP = 1, HOLDS_PITCH = 2, HOLDS_PAN = 4, HOLDS_LEVEL = 8 };
// The status line of a sample stored more than once: "Sample '<name>' is
// stored <n> times (<size of all of them>), once for each loop and pitch its
// zones play it with." naming what the format holds with a sample (held), in
// the language (1 Polish).
std::string stored_copies_text(int32_t language, const std::string& sample, int64_t times, uint64_t bytes,
                               unsigned held);
// The lines of the samples the copies hold more than once, one a sample in
// the order of the copies, with the bytes of all its copies (bytes: by copy).
std::vector<std::string> stored_copies_lines(int32_t language, const SF2& bank, const SampleCopies& copies,
                                             const std::vector<uint64_t>& bytes, unsigned held);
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
// The status line for sample's loop held as loop: loop_empty_text for a
// loop with nothing inside, else loop_held_text (kept when not empty).
std::string held_loop_text(int32_t language, const std::string& sample, const HeldSpan& loop);
// The status line for sample's loop that has no length (its end is its
// start): whether a reader finds it in a file or a writer in the bank, the
// loop is left out and the sample plays without it, in the language (1
// Polish).
std::string loop_empty_text(int32_t language, const std::string& sample);
// Which of a sample's held loops the status list is told of: the first kept
// inside the sample and the first left out, whatever number of zones hold
// them (loop_held_text, kept for a loop not empty).
class HeldLoopsTold {
 public:
  // True for sample's loop held as loop (held set) when none of its kind
  // came before.
  bool first(uint32_t sample, const HeldSpan& loop);

 private:
  std::vector<uint8_t> told_;  // by sample: bit 0 kept, bit 1 left out, bit 2 of no length
};
// The status line for a zone of sample whose start lies past its end or
// past the sample: written to play forwards inside the sample.
std::string range_held_text(int32_t language, const std::string& sample);

}  // namespace vrlp::formats
