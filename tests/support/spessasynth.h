// spessasynth_core, a SoundFont and DLS synthesiser library of its own, as a
// peer: the small node scripts beside this file load a bank with it and list
// what it reads, or write its own DLS collection of a SoundFont. scripts/deps.sh
// installs the package beside them at the version package-lock.json pins.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace vrlp::test::spessasynth {

inline std::string folder() { return VRLP_SPESSASYNTH_DIR; }

// For ASSERT_TRUE: node and the package are there (the test command installs both).
inline ::testing::AssertionResult installed() {
  const bool node = have_tool("node");
  if (!node) return ::testing::AssertionFailure() << "node is missing: scripts/deps.sh installs it";
  if (!std::filesystem::exists(folder() + "/node_modules/spessasynth_core/package.json"))
    return ::testing::AssertionFailure() << "spessasynth_core is missing from " << folder()
                                         << "/node_modules: scripts/deps.sh installs it";
  return ::testing::AssertionSuccess();
}

// The distinct filter cutoffs (absolute cents, as the regions play them) of
// each preset of a SoundFont or DLS file as spessasynth reads it, by preset
// ("bank:program", "kit:program" for a drum kit). A failed read fails the test.
inline std::map<std::string, std::set<int>> cutoffs(const std::string& bank) {
  int status = 0;
  const std::string out = run_tool("node '" + folder() + "/cutoffs.mjs' '" + bank + "'", &status);
  std::map<std::string, std::set<int>> by_preset;
  if (status != 0) {
    ADD_FAILURE() << "spessasynth could not read " << bank << ":\n" << out;
    return by_preset;
  }
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string preset;
    double cents = 0;
    if (!(fields >> preset >> cents)) {
      ADD_FAILURE() << "spessasynth said \"" << line << "\" of " << bank;
      continue;
    }
    by_preset[preset].insert(int(cents));
  }
  return by_preset;
}

// The envelope times each voice of a SoundFont or DLS file plays as
// spessasynth reads it, at every key_step-th key and two velocities: by
// "PRESET KEY VELOCITY" (the preset as cutoffs names it), each voice's
// volume hold, volume decay, modulation hold and modulation decay in
// timecents at that key, the key's tracking of them included, the voices
// in order. A failed read fails the test.
using EnvelopeTimes = std::array<int, 4>;
inline std::map<std::string, std::vector<EnvelopeTimes>> envelope_times(const std::string& bank, int key_step = 1) {
  int status = 0;
  const std::string out = run_tool(
      "node '" + folder() + "/decays.mjs' '" + bank + "' " + std::to_string(key_step), &status);
  std::map<std::string, std::vector<EnvelopeTimes>> by_note;
  if (status != 0) {
    ADD_FAILURE() << "spessasynth could not read " << bank << ":\n" << out;
    return by_note;
  }
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string preset, key, velocity;
    EnvelopeTimes t{};
    if (!(fields >> preset >> key >> velocity >> t[0] >> t[1] >> t[2] >> t[3])) {
      ADD_FAILURE() << "spessasynth said \"" << line << "\" of " << bank;
      continue;
    }
    by_note[preset + " " + key + " " + velocity].push_back(t);
  }
  for (auto& [note, voices] : by_note) std::sort(voices.begin(), voices.end());
  return by_note;
}

// Writes spessasynth's DLS collection of a SoundFont; false (with a failure) when it could not.
inline bool write_dls(const std::string& sf2, const std::string& dls) {
  int status = 0;
  const std::string out = run_tool("node '" + folder() + "/write_dls.mjs' '" + sf2 + "' '" + dls + "'", &status);
  if (status == 0 && std::filesystem::exists(dls)) return true;
  ADD_FAILURE() << "spessasynth could not write a DLS collection of " << sf2 << ":\n" << out;
  return false;
}

}  // namespace vrlp::test::spessasynth
