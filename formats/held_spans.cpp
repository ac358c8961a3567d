#include "formats/held_spans.h"

#include <algorithm>
#include <climits>

#include "model/bank_model.h"
#include "model/records.h"

namespace vrlp::formats {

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

HeldSpan held_played_loop(int64_t start, int64_t end, int64_t frames) {
  if (start != end) return held_loop(start, end, frames);
  const int32_t at = int32_t(std::clamp<int64_t>(frames >= 0 ? std::clamp<int64_t>(start, 0, frames) : start, INT32_MIN, INT32_MAX));
  return {at, at, true, true};
}

bool has_own_loop(const ZONEDATA& zone) { return zone.loop_start != zone.loop_end; }

LoopPoints zone_loop_points(const ZONEDATA& zone, const SAMPLEDATA& sample) {
  if (has_own_loop(zone)) return {zone.loop_start, zone.loop_end};
  return {sample.loop_start, sample.loop_end};
}

HeldSpan zone_held_loop(const ZONEDATA& zone, const SAMPLEDATA& sample, int64_t frames) {
  const LoopPoints loop = zone_loop_points(zone, sample);
  return held_played_loop(loop.start, loop.end, frames);
}

PlayedLoop zone_played_loop(const ZONEDATA& zone, const SAMPLEDATA& sample) {
  PlayedLoop p;
  if (!zone.gen_set[GEN_SAMPLE_MODES]) return p;
  const int32_t mode = SF2::round_int(zone.gens[GEN_SAMPLE_MODES]);
  if (mode != 1 && mode != 3) return p;
  p.looped = true;
  p.loop = zone_loop_points(zone, sample);
  return p;
}

int64_t foreseen_frames(const SAMPLEDATA& s) {
  // Compressed GigaStudio data: its size says nothing of the frames.
  if (s.giga_compressed & 1) return -1;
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

std::string held_loop_text(int32_t language, const std::string& sample, const HeldSpan& loop) {
  return loop.nothing ? loop_empty_text(language, sample) : loop_held_text(language, sample, !loop.empty());
}

std::string loop_empty_text(int32_t language, const std::string& sample) {
  if (language == 1) return "Pętla sampla '" + sample + "' nie ma długości (nic w niej nie leży): pominięto ją.";
  return "The loop of sample '" + sample + "' has no length (nothing lies inside it): it is left out.";
}

bool HeldLoopsTold::first(uint32_t sample, const HeldSpan& loop) {
  if (!loop.held) return false;
  if (told_.size() <= sample) told_.resize(size_t(sample) + 1, 0);
  const uint8_t kind = loop.nothing ? 4 : loop.empty() ? 2 : 1;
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

}  // namespace vrlp::formats
