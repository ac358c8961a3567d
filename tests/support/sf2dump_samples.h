// The sample headers of a SoundFont as sf2dump (an independent reader) lists
// them: each sample is a line "\tName (Depth: ..." and a line
// "\t\tStart: a, End: b, Start Loop: c, End Loop: d".
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/fakes.h"

namespace vrlp::test {

// A sample header's frame count and loop, in frames from the sample's first.
struct DumpedSample {
  long frames = 0, loop_start = 0, loop_end = 0;
};

// Fills out with the samples of the SoundFont at file; sf2dump missing, failing
// or listing no sample fails the calling test (call it in
// ASSERT_NO_FATAL_FAILURE).
inline void sf2dump_samples(const std::string& file, std::map<std::string, DumpedSample>& out) {
  out.clear();
  ASSERT_TRUE(tool_installed("sf2dump"));
  int status = 0;
  const std::string text = run_tool("sf2dump '" + file + "'", &status);
  ASSERT_EQ(status, 0) << text;
  std::istringstream dump(text);
  std::string line, name;
  while (std::getline(dump, line) && line.rfind("Instruments (", 0) != 0) {
    const size_t open = line.find(" (Depth");
    if (line.rfind("\t", 0) == 0 && line.rfind("\t\t", 0) != 0 && open != std::string::npos) name = line.substr(1, open - 1);
    long a = 0, b = 0, c = 0, d = 0;
    if (!name.empty() &&
        std::sscanf(line.c_str(), " Start: %ld, End: %ld, Start Loop: %ld, End Loop: %ld", &a, &b, &c, &d) == 4) {
      out[name] = {b - a, c - a, d - a};
      name.clear();
    }
  }
  ASSERT_FALSE(out.empty()) << "sf2dump lists no sample of " << file << ":\n" << text;
}

}  // namespace vrlp::test
