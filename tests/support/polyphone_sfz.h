// What polyphone (an independent SoundFont editor) reads in a SoundFont we
// wrote: its SFZ export of the file, region by region, with the opcodes each
// region plays (its group's, then its own). Zone offsets, sample modes and
// loops are there as SFZ opcodes: "offset", "end" (the last frame played),
// "loop_mode" ("loop_continuous", "loop_sustain"; none for no loop),
// "loop_start" and "loop_end" (the loop's last frame).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace vrlp::test {

using SfzOpcodes = std::map<std::string, std::string>;

// Fills regions with the regions of every preset polyphone exports from the
// SoundFont at path, in preset file order and region order; "sample" is the
// sample's name. work is a folder of the test's own for the export.
// polyphone missing, failing or exporting no region fails the calling test
// (call it in ASSERT_NO_FATAL_FAILURE).
inline void polyphone_regions(const std::string& path, const std::string& work, std::vector<SfzOpcodes>& regions) {
  namespace fs = std::filesystem;
  regions.clear();
  ASSERT_TRUE(tool_installed("polyphone"));
  fs::create_directories(work);
  int status = 0;
  const std::string said =
      run_tool("QT_QPA_PLATFORM=offscreen polyphone -3 -i '" + path + "' -d '" + work + "' -o back", &status);
  ASSERT_EQ(status, 0) << said;
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(work))
    if (e.path().extension() == ".sfz") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    std::ifstream in(f);
    std::string line;
    SfzOpcodes group;
    SfzOpcodes* into = nullptr;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("//", 0) == 0) continue;
      if (line.rfind("<group>", 0) == 0) {
        group.clear();
        into = &group;
        continue;
      }
      if (line.rfind("<region>", 0) == 0) {
        regions.push_back(group);
        into = &regions.back();
        continue;
      }
      std::istringstream words(line);
      std::string word;
      while (into && words >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "sample") {
          // "samples\Name.wav" (a name may hold blanks: the rest of the line).
          std::string rest;
          std::getline(words, rest);
          value += rest;
          const size_t slash = value.find_last_of("\\/");
          if (slash != std::string::npos) value = value.substr(slash + 1);
          if (value.size() > 4 && value.compare(value.size() - 4, 4, ".wav") == 0) value.resize(value.size() - 4);
        }
        (*into)[key] = value;
      }
    }
  }
  ASSERT_FALSE(regions.empty()) << "polyphone exports no region of " << path << ":\n" << said;
}

// An opcode of a region, or otherwise when the region has none.
inline std::string opcode(const SfzOpcodes& region, const std::string& key, const std::string& otherwise = "") {
  const auto it = region.find(key);
  return it == region.end() ? otherwise : it->second;
}

}  // namespace vrlp::test
