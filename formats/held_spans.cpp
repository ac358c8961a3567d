/*
 * Holds loops and play ranges in order and inside a sample's frames, sorts what zones play into
 * stored copies, and words the status lines about both. A zone's loop points are chosen first, its
 * own or its sample's, then clamped, and the resulting HeldSpan decides the message. stored_copies
 * runs in passes: it gathers the distinct plays, lays them out, then gives each play its copy's
 * index. HeldLoopsTold is the one piece that remembers anything between calls, so that repeated
 * loops of a sample are told once per kind.
 */
#include "formats/held_spans.h"

#include <algorithm>
#include <climits>
#include <map>

#include "model/bank_model.h"
#include "model/records.h"

namespace vrlp::formats {

HeldSpan held_loop(int64_t start, int64_t end, int64_t frames) {
  int64_t a = start, b = end;
  if (frames >= 0) {
    a = std::clamp<int64_t>(a, 0, frames);
    b = std::clamp<int64_t>(b, 0, frames);
  }
  // With 500 frames, a loop from 900 to 100 is first clamped to 500 and 100, then swapped to 100
  // to 500. One from 600 to 700 becomes 500 to 500, an empty span with held set.
  if (a > b) std::swap(a, b);
  a = std::clamp<int64_t>(a, INT32_MIN, INT32_MAX);
  b = std::clamp<int64_t>(b, INT32_MIN, INT32_MAX);
  return {int32_t(a), int32_t(b), a != start || b != end};
}

HeldSpan held_played_loop(int64_t start, int64_t end, int64_t frames) {
  // Equal ends must be caught before held_loop: inside the audio it would return them unchanged
  // with held false, and the loop of no length would go untold.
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
  // The zone's generator alone decides here; the sample's own loop mode is not consulted.
  if (!zone.gen_set[GEN_SAMPLE_MODES]) return p;
  const int32_t mode = SF2::round_int(zone.gens[GEN_SAMPLE_MODES]);
  if (mode != 1 && mode != 3) return p;
  // The points are filled in just for a looping zone, so two zones that do not loop compare equal
  // whatever points they hold, and stored_copies gives them no separate copies for it.
  p.looped = true;
  p.loop = zone_loop_points(zone, sample);
  return p;
}

// Plays of A with loop 1, B, A with loop 2 and A with loop 1 again give the copies A1, A2, B and
// the play indices 0, 2, 1, 0.
SampleCopies stored_copies(const std::vector<PlayedSample>& plays, bool by_index, bool halves_apart) {
  // The distinct plays of each sample, the samples in the order met; for
  // each, the play it was first met in.
  struct Distinct {
    PlayedSample played;
    uint32_t first;
  };
  std::vector<uint32_t> order;
  std::map<uint32_t, std::vector<Distinct>> of_sample;
  auto add = [&](const PlayedSample& p, uint32_t first) {
    auto [it, fresh] = of_sample.try_emplace(p.sample);
    if (fresh) order.push_back(p.sample);
    std::vector<Distinct>& list = it->second;
    if (std::none_of(list.begin(), list.end(), [&](const Distinct& d) { return d.played == p; }))
      list.push_back({p, first});
  };
  auto other_half = [](const PlayedSample& p) {
    // Turning a play round twice gives the play back, which lets the two halves find each other
    // below. The partner must not be negative, as it becomes a sample index.
    return PlayedSample{uint32_t(p.partner), p.partner_values, int32_t(p.sample), p.values};
  };
  for (uint32_t n = 0; n < plays.size(); ++n) {
    add(plays[n], n);
    if (halves_apart && plays[n].partner >= 0) add(other_half(plays[n]), n);
  }
  if (by_index) std::sort(order.begin(), order.end());

  SampleCopies out;
  std::map<uint32_t, uint32_t> first_copy;  // by sample
  for (const uint32_t sample : order) {
    // Taken before the sample's copies are appended, so it is the index of the first of them.
    first_copy[sample] = uint32_t(out.copies.size());
    for (const Distinct& d : of_sample[sample]) out.copies.push_back({d.played, -1, d.first});
  }
  auto copy_of = [&](const PlayedSample& p) {
    const std::vector<Distinct>& list = of_sample[p.sample];
    const auto at = std::find_if(list.begin(), list.end(), [&](const Distinct& d) { return d.played == p; });
    // The position in the sample's list is also its offset among the copies, since they were laid
    // out in list order. The play must have been added in the first pass, or the index would run
    // into the next sample's copies.
    return first_copy[p.sample] + uint32_t(at - list.begin());
  };
  for (const PlayedSample& p : plays) out.of_play.push_back(copy_of(p));
  if (halves_apart)
    for (SampleCopies::Copy& c : out.copies)
      if (c.played.partner >= 0) c.partner = int32_t(copy_of(other_half(c.played)));
  return out;
}

namespace {

// "92 KB", "11 MB": whole units, the kilobytes of a size below a megabyte
// counted up.
std::string size_words(uint64_t bytes) {
  // Megabytes are rounded down and kilobytes up: 1048575 bytes read as 1024 KB, one byte more as 1
  // MB.
  if (bytes >= (uint64_t(1) << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string((bytes + 1023) >> 10) + " KB";
}

// "a, b and c" of the words kept.
std::string listed(const std::vector<const char*>& words, const char* and_word) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // The joining word brings its own spaces and stands before the last word alone; two words get
    // no comma.
    if (i > 0) out += i + 1 == words.size() ? and_word : ", ";
    out += words[i];
  }
  return out;
}

}  // namespace

std::string stored_copies_text(int32_t language, const std::string& sample, int64_t times, uint64_t bytes,
                               unsigned held) {
  const bool pl = language == 1;
  std::vector<const char*> what;
  if (held & HOLDS_LOOP) what.push_back(pl ? "pętli" : "loop");
  if (held & HOLDS_PITCH) what.push_back(pl ? "wysokości" : "pitch");
  if (held & HOLDS_PAN) what.push_back(pl ? "panoramy" : "pan");
  if (held & HOLDS_LEVEL) what.push_back(pl ? "głośności" : "level");
  // The Polish words are feminine genitives to follow "każdej", and the pronoun turns plural when
  // more than one is listed.
  if (pl)
    return "Sampel '" + sample + "' zapisano " + std::to_string(times) + " razy (" + size_words(bytes) +
           "), raz dla każdej " + listed(what, " i ") + (what.size() > 1 ? ", z którymi" : ", z którą") +
           " grają go jego strefy.";
  return "Sample '" + sample + "' is stored " + std::to_string(times) + " times (" + size_words(bytes) +
         "), once for each " + listed(what, " and ") + " its zones play it with.";
}

std::vector<std::string> stored_copies_lines(int32_t language, const SF2& bank, const SampleCopies& copies,
                                             const std::vector<uint64_t>& bytes, unsigned held) {
  std::vector<std::string> out;
  // Each round takes one run of copies of the same sample, so it relies on those copies lying side
  // by side.
  for (size_t k = 0; k < copies.copies.size();) {
    const uint32_t sample = copies.copies[k].played.sample;
    size_t end = k;
    uint64_t total = 0;
    for (; end < copies.copies.size() && copies.copies[end].played.sample == sample; ++end)
      total += end < bytes.size() ? bytes[end] : 0;
    // A sample stored once needs no line. Copies without a byte count add nothing to the total.
    if (end - k > 1 && sample < bank.samples.size())
      out.push_back(stored_copies_text(language, get_text(bank.samples[sample].name), int64_t(end - k), total, held));
    k = end;
  }
  return out;
}

int64_t foreseen_frames(const SAMPLEDATA& s) {
  // Compressed GigaStudio data: its size says nothing of the frames.
  if (s.giga_compressed & 1) return -1;
  // Bits are rounded up to whole bytes: 12 bits take 2. An interleaved stereo sample of 1000 bytes
  // at 16 bits then has 1000 / 2 / 2 = 250 frames.
  const int width = (s.bits + 7) / 8;
  if (width <= 0 || s.data_bytes <= 0) return -1;
  return int64_t(s.data_bytes) / width / (s.interleaved && s.channels > 1 ? s.channels : 1);
}

HeldSpan held_range(int64_t start, int64_t end, int64_t frames) {
  int64_t a = start, b = end < 0 ? (frames >= 0 ? frames : INT32_MAX) : end;
  bool held = false;
  if (frames >= 0) {
    // held is worked out before the start is zeroed, so a start already at 0 in an empty sample is
    // not told. A range from 600 to 700 in 500 frames becomes 0 to 500, held.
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
  // nothing is asked first because such a loop is empty too and would otherwise be told as one
  // running backwards.
  return loop.nothing ? loop_empty_text(language, sample) : loop_held_text(language, sample, !loop.empty());
}

std::string loop_empty_text(int32_t language, const std::string& sample) {
  if (language == 1) return "Pętla sampla '" + sample + "' nie ma długości (nic w niej nie leży): pominięto ją.";
  return "The loop of sample '" + sample + "' has no length (nothing lies inside it): it is left out.";
}

bool HeldLoopsTold::first(uint32_t sample, const HeldSpan& loop) {
  if (!loop.held) return false;
  if (told_.size() <= sample) told_.resize(size_t(sample) + 1, 0);
  // Each kind has its own bit, so one sample can be told of up to three times. Asking also records
  // the answer: a second call with the same loop returns false.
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
