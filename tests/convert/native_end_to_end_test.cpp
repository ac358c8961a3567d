// The GM bank converted to the native bank format and back to a SoundFont,
// both through the conversion driver as the Convert button runs it: sf2dump
// (gigtools) reports the same regions for both SoundFonts (key and velocity
// ranges, samples, roots, loops, tunings) and the sample data is the same;
// rifftree walks the native files in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "model/io/endian.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {


// The text after key in line up to the next ", " (or the end).
std::string field(const std::string& line, const std::string& key) {
  // A missing key gives an empty text. The colon is part of the key, so looking for "Start: " does
  // not stop at "Start Loop: ".
  const size_t at = line.find(key);
  if (at == std::string::npos) return std::string();
  const size_t from = at + key.size();
  const size_t to = line.find(", ", from);
  return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Reads "36-59" as {36, 59}. An empty text, "None" or anything without a dash means no limit, so
// it becomes the full 0 to 127.
std::pair<int, int> range_of(const std::string& text) {
  const size_t dash = text.find('-');
  if (text.empty() || text == "None" || dash == std::string::npos) return {0, 127};
  return {std::stoi(text.substr(0, dash)), std::stoi(text.substr(dash + 1))};
}

struct DumpSample {
  std::string rate, pitch, correction;
  long start = 0, end = 0;
};
// Used for both levels: a preset's region fills instrument, an instrument's region fills sample
// and the fields that go with it. Values stay as printed text, so they are compared exactly as
// sf2dump wrote them.
struct DumpRegion {
  std::string key, velocity, sample, fine, root, loop_start, loop_end, instrument;
};

// What sf2dump says a SoundFont plays: one line per sounding region of each
// preset (the preset's and the instrument's ranges intersected), with the
// sample, its effective root key, loop, tunings and rate, sorted.
struct Dump {
  std::map<std::string, DumpSample> samples;
  std::map<std::string, std::vector<DumpRegion>> instruments;
  std::vector<std::string> regions;
  std::vector<std::string> sample_order;
};

// Reads the dump line by line, remembering which section and which item it is in, then joins each
// preset region with the regions of its instrument.
Dump sf2dump(const std::string& file) {
  Dump d;
  std::istringstream in(run_command("sf2dump '" + file + "' 2>/dev/null"));
  std::string line, section, current;
  std::vector<std::pair<std::string, std::vector<DumpRegion>>> presets;
  std::vector<DumpRegion>* regions = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("Samples (", 0) == 0 || line.rfind("Instruments (", 0) == 0 || line.rfind("Presets (", 0) == 0) {
      section = line.substr(0, 1);
      continue;
    }
    // A heading of a sample, instrument or preset has exactly one tab before its name; deeper
    // lines belong to the item above them.
    const bool top = line.size() > 1 && line[0] == '\t' && line[1] != '\t' && line[1] != ' ';
    if (section == "S") {
      // The search runs from the end, so a name that itself holds brackets is kept whole.
      const size_t at = line.rfind(" (Depth: ");
      if (top && at != std::string::npos) {
        current = line.substr(1, at - 1);
        d.samples[current] = {field(line, "SampleRate: "), field(line, "Pitch: "), field(line, "Pitch Correction: ")};
        d.sample_order.push_back(current);
      } else if (line.find("Start Loop: ") != std::string::npos) {
        DumpSample& s = d.samples[current];
        s.start = std::stol(field(line, "Start: "));
        s.end = std::stol(field(line, "End: "));
      }
    } else if (section == "I" || section == "P") {
      if (top && line.find(" (") != std::string::npos) {
        const std::string name = line.substr(1, line.rfind(" (") - 1);
        if (section == "I") {
          regions = &d.instruments[name];
          // With regions null, the lines of a repeated instrument are skipped until the next
          // heading.
          if (!regions->empty()) regions = nullptr;  // the first instrument of a name is the one presets reach
        } else {
          presets.emplace_back(name + " " + field(line, "(Preset: ") + ":" + field(line, "Bank: "),
                               std::vector<DumpRegion>());
          // Adding a preset can move the earlier ones in memory, so the pointer is taken afresh
          // from the new last entry.
          regions = &presets.back().second;
        }
      } else if (!regions) {
        continue;
      } else if (line.find("\t\tRegion ") == 0) {
        // Opens an empty region that the following lines fill through back(), which is why they
        // first check that the list is not empty.
        regions->emplace_back();
      } else if (!regions->empty() && line.find("Key range=") != std::string::npos) {
        regions->back().key = field(line, "Key range=");
        regions->back().velocity = field(line, "Velocity range=");
      } else if (!regions->empty() && line.find("    Sample: ") != std::string::npos) {
        DumpRegion& r = regions->back();
        // Cuts between the two labels, not at the next comma, so a sample name with a comma in it
        // stays whole. The 8 is the length of "Sample: ".
        r.sample = line.substr(line.find("Sample: ") + 8, line.find(", Fine Tune: ") - line.find("Sample: ") - 8);
        r.fine = field(line, "Fine Tune: ");
        r.root = field(line, "Overriding Root Key: ");
        r.loop_start = field(line, "Loop Start: ");
        r.loop_end = field(line, "Loop End: ");
      } else if (!regions->empty() && line.find("    Instrument: ") != std::string::npos) {
        regions->back().instrument = line.substr(line.find("Instrument: ") + 12);
      }
    }
  }
  for (const auto& [preset, zones] : presets) {
    for (const DumpRegion& pz : zones) {
      // An instrument name that is not in the map gives an empty list, so such a preset region
      // adds nothing.
      for (const DumpRegion& iz : d.instruments[pz.instrument]) {
        // A region without a sample makes no sound of its own.
        if (iz.sample.empty()) continue;
        const auto [pk0, pk1] = range_of(pz.key);
        const auto [ik0, ik1] = range_of(iz.key);
        const auto [pv0, pv1] = range_of(pz.velocity);
        const auto [iv0, iv1] = range_of(iz.velocity);
        // Both levels must allow a key and velocity: preset keys 48-72 with instrument keys 36-59
        // leave 48-59, while 60-72 with 36-59 gives 60 to 59, which is empty and skipped.
        const int k0 = std::max(pk0, ik0), k1 = std::min(pk1, ik1), v0 = std::max(pv0, iv0), v1 = std::min(pv1, iv1);
        if (k1 < k0 || v1 < v0) continue;
        const DumpSample& s = d.samples[iz.sample];
        std::ostringstream t;
        // The region's root counts if it has one, otherwise the sample's pitch. The length is
        // written instead of start and end, because a rewritten file may place the same sample
        // elsewhere.
        t << preset << " keys " << k0 << "-" << k1 << " vel " << v0 << "-" << v1 << " sample " << iz.sample
          << " root " << (iz.root.empty() ? s.pitch : iz.root) << " loop " << iz.loop_start << ".." << iz.loop_end
          << " fine " << iz.fine << " correction " << s.correction << " rate " << s.rate << " frames "
          << s.end - s.start;
        d.regions.push_back(t.str());
      }
    }
  }
  // Sorting makes the comparison independent of the order in which a file stores its presets and
  // regions.
  std::sort(d.regions.begin(), d.regions.end());
  return d;
}

// Each sample's 16-bit data by name (a hash of it), as sf2dump places it in the "smpl" chunk.
std::vector<std::pair<std::string, size_t>> sample_data(const std::string& file, const Dump& d) {
  const std::vector<uint8_t> bytes = read_file(file);
  const size_t sdta = find_id(bytes, "sdta");
  std::vector<std::pair<std::string, size_t>> out;
  if (sdta == std::string::npos || std::memcmp(&bytes[sdta + 4], "smpl", 4) != 0) return out;
  // After "sdta" come the chunk name "smpl" at +4, its size at +8 and the data at +12.
  const size_t data = sdta + 12, size = io::get_u32le(&bytes[sdta + 8]);
  for (const std::string& name : d.sample_order) {
    const DumpSample& s = d.samples.at(name);
    // Positions count 16-bit values, so they are doubled to bytes: a start of 100 is byte 200 of
    // the data.
    const size_t from = size_t(s.start) * 2, to = size_t(s.end) * 2;
    // A sample that does not fit in the chunk is listed with 0 instead of being read past the end.
    if (to > size || from > to) {
      out.emplace_back(name, 0);
      continue;
    }
    out.emplace_back(name, std::hash<std::string>{}(std::string(bytes.begin() + long(data + from), bytes.begin() + long(data + to))));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NativeEndToEnd, SoundFontThroughTheNativeBankKeepsItsRegionsAndAudio) {
  ASSERT_TRUE(std::filesystem::exists(kTimGM6mb)) << "TimGM6mb.sf2 (timgm6mb-soundfont, scripts/deps.sh) is needed";
  ASSERT_TRUE(have_tool("sf2dump") && have_tool("rifftree")) << "gigtools (scripts/deps.sh) is needed";
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  std::filesystem::create_directories(tmp.file("native"));
  std::filesystem::create_directories(tmp.file("back"));
  const auto there = convert::convert_bank_headless(sf2, kTimGM6mb, "newformat", tmp.file("native"),
                                                    convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(there.ran && there.banks_failed == 0);
  const std::vector<std::string> banks = files_in(tmp.file("native"), ".bank");
  ASSERT_EQ(banks.size(), 1u);
  ASSERT_EQ(files_in(tmp.file("native"), ".smpl").size(), 1u);
  // The native format is a pair, a .bank and a .smpl file, and both must be RIFF files of type
  // VRLP that rifftree can walk to the end.
  for (const std::string& f : {banks[0], files_in(tmp.file("native"), ".smpl")[0]}) {
    int status = 0;
    const std::string tree = run_tool("rifftree '" + f + "'", &status);
    EXPECT_EQ(status, 0) << tree.substr(0, 500);
    EXPECT_EQ(tree.rfind("RIFF(VRLP)->", 0), 0u) << tree.substr(0, 500);
  }

  // The same model object is used again, now loaded from the native bank, so the second SoundFont
  // can only hold what that format kept.
  const auto back = convert::convert_bank_headless(sf2, banks[0], "sf2Bank", tmp.file("back"),
                                                   convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(back.ran && back.banks_failed == 0);
  const std::vector<std::string> sf2s = files_in(tmp.file("back"), ".sf2");
  ASSERT_FALSE(sf2s.empty());

  const Dump before = sf2dump(kTimGM6mb), after = sf2dump(sf2s[0]);
  // Two empty dumps would be equal, so this makes sure that the dump was really parsed.
  ASSERT_GT(before.regions.size(), 1000u);
  // Stops the test on a different count, since the loop below indexes both lists with the same i.
  ASSERT_EQ(after.regions.size(), before.regions.size());
  for (size_t i = 0; i < before.regions.size(); ++i) EXPECT_EQ(after.regions[i], before.regions[i]);
  EXPECT_EQ(sample_data(sf2s[0], after), sample_data(kTimGM6mb, before));
}

}  // namespace
}  // namespace vrlp::test
