/*
 * Turns mono samples into stereo pairs by comparing trimmed names. pair_samples_by_name tries a
 * free sample against the later ones, match finds the L or R marker and which side it names, and
 * the first hit writes roles, partners and the shared stem into both records. Later comparisons
 * read the changed records, so the order of the list decides who pairs when several names fit.
 */
#include "formats/akai/stereo_names.h"

#include <string>

namespace vrlp::formats {
namespace {

std::string trimmed(const SAMPLEDATA& s) {
  std::string n = get_text(s.name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

bool unpaired_mono(const SAMPLEDATA& s) { return s.channels == 1 && s.stereo_role == 0; }

// Which of the two names is the left half when they pair: 0 none, 1 the
// first, 2 the second; drop is how many characters the marker takes.
int match(const std::string& a, const std::string& b, size_t& drop) {
  const size_t n = a.size();
  if (n == 0 || b.size() != n) return 0;
  auto lr = [&](size_t at) {
    if (a[at] == 'L' && b[at] == 'R') return 1;
    if (a[at] == 'R' && b[at] == 'L') return 2;
    return 0;
  };
  if (int side = lr(n - 1); side && a.compare(0, n - 1, b, 0, n - 1) == 0) {
    drop = 1;
    return side;
  }
  if (n >= 2) {
    if (int side = lr(n - 2); side && a.compare(0, n - 2, b, 0, n - 2) == 0) {
      drop = 2;
      return side;
    }
  }
  return 0;
}

}  // namespace

int pair_samples_by_name(std::vector<SAMPLEDATA>& samples, uint32_t count) {
  if (count > samples.size()) count = uint32_t(samples.size());
  int pairs = 0;
  // Written as i + 1 so that a count of 0 does not wrap around.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    if (!unpaired_mono(samples[i])) continue;
    const std::string a = trimmed(samples[i]);
    for (uint32_t j = i + 1; j < count; ++j) {
      if (!unpaired_mono(samples[j])) continue;
      std::string b = trimmed(samples[j]);
      size_t drop = 0;
      const int side = match(a, b, drop);
      if (!side) continue;
      std::string stem = a.substr(0, a.size() - drop);
      // Both names agree on everything before the marker, so one test of
      // the stem serves both.
      if (drop == 1) {
        // "Strings -L" leaves "Strings -", loses the dash here and the blank below, and becomes
        // "Strings".
        if (!stem.empty() && (stem.back() == '-' || stem.back() == '_' || stem.back() == '.')) stem.pop_back();
      } else if (!stem.empty()) {
        const char before = stem.back();
        const bool bracket = before == '(' || before == '[';
        // "PadVLV" and "PadVRV" leave "PadV" and end as "Pad".
        const bool doubled_v = before == 'V' && a.back() == 'V' && b.back() == 'V';
        if (bracket || doubled_v) stem.pop_back();
      }
      while (!stem.empty() && stem.back() == ' ') stem.pop_back();
      SAMPLEDATA& left = samples[side == 1 ? i : j];
      SAMPLEDATA& right = samples[side == 1 ? j : i];
      left.stereo_role = SAMPLE_LEFT;
      right.stereo_role = SAMPLE_RIGHT;
      // Partners count from 1: a left half at index 3 and a right one at 4 store 5 and 4.
      left.partner = int16_t((side == 1 ? j : i) + 1);
      right.partner = int16_t((side == 1 ? i : j) + 1);
      // With a role and two channels both now fail unpaired_mono, so neither is paired again.
      left.channels = right.channels = 2;
      set_text(left.name, stem);
      set_text(right.name, stem);
      ++pairs;
      break;
    }
  }
  return pairs;
}

}  // namespace vrlp::formats
