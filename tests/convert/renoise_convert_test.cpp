// Renoise instruments made by the driver from a SoundFont whose zones share
// one sample at different roots and loops: every zone keeps its own sample
// entry in the document (unzip, metaflac), and the instrument read back and
// written as a SoundFont plays each key at its pitch in FluidSynth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/pitch.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

// The values of one element of a document, in order.
std::vector<std::string> rc_values(const std::string& doc, const std::string& tag) {
  std::vector<std::string> out;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (size_t p = doc.find(open); p != std::string::npos; p = doc.find(open, p + 1)) {
    const size_t e = doc.find(close, p);
    out.push_back(doc.substr(p + open.size(), e - p - open.size()));
  }
  return out;
}

// One 441 Hz tone (a period of 100 frames at 44,100 Hz), 20,000 frames,
// looped 100..19,900 in its header. Zone A plays it on keys 0..63 at root
// 60 on that loop; zone B on keys 64..127 at root 72, on its own loop
// 5,000..15,000 (offsets from the header's loop).
std::string rc_shared_tone_bank(const TempDir& dir) {
  std::vector<int16_t> tone(20000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(12000.0 * std::sin(2 * M_PI * double(i) / 100.0)));
  SfBank b;
  b.samples = {{"Tone", tone, 44100, 60, 0, 100, 19900}};
  SfInstrument inst{"Shared", {}, {}};
  inst.zones.push_back({{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_MODES, 1}, {GEN_ROOT_KEY, 60}, {GEN_SAMPLE_ID, 0}});
  inst.zones.push_back({{GEN_KEY_RANGE, range(64, 127)},
                        {GEN_LOOP_START_OFFSET, 4900},
                        {GEN_LOOP_END_OFFSET, uint16_t(int16_t(-4900))},
                        {GEN_SAMPLE_MODES, 1},
                        {GEN_ROOT_KEY, 72},
                        {GEN_SAMPLE_ID, 0}});
  b.instruments = {inst};
  b.presets = {{"Shared", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string path = dir.file("Shared.sf2");
  EXPECT_TRUE(write_file(path, b.build()));
  return path;
}

// bank converted by the "renoise" key into out: the one instrument written,
// unpacked into work, and its Instrument.xml.
void rc_convert(const std::string& bank, const TempDir& out, const TempDir& work, std::string& made,
                std::string& doc) {
  HostFixture host;
  const convert::RunResult r = convert::convert_bank_headless(host.bank(), bank, "renoise", out.path(),
                                                              convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  ASSERT_EQ(r.files_failed, 0);
  const std::vector<std::string> files = files_in(out.path(), ".xrni");
  ASSERT_EQ(files.size(), 1u);
  made = files[0];
  int status = -1;
  const std::string said = run_tool("unzip -q -o -d '" + work.path() + "' '" + made + "'", &status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<uint8_t> bytes = read_file(work.file("Instrument.xml"));
  doc.assign(bytes.begin(), bytes.end());
}

TEST(RenoiseConvert, ZonesSharingASampleKeepTheirRootsAndLoops) {
  for (const char* tool : {"unzip", "metaflac", "fluidsynth"}) ASSERT_TRUE(tool_installed(tool));
  TempDir src, out, back, work;
  const std::string bank = rc_shared_tone_bank(src);
  std::string made, doc;
  ASSERT_NO_FATAL_FAILURE(rc_convert(bank, out, work, made, doc));

  // Two sample entries, each with the whole audio: root 60 on the header's
  // loop, root 72 on its own; keys 0..63 play the first, 64..119 the second.
  EXPECT_EQ(rc_values(doc, "BaseNote"), (std::vector<std::string>{"60", "72"})) << doc;
  EXPECT_EQ(rc_values(doc, "Finetune"), (std::vector<std::string>{"0", "0"}));
  // The third loop mode is the volume envelope's.
  EXPECT_EQ(rc_values(doc, "LoopMode"), (std::vector<std::string>{"Forward", "Forward", "Off"}));
  const std::vector<std::string> starts = rc_values(doc, "LoopStart"), ends = rc_values(doc, "LoopEnd");
  ASSERT_GE(starts.size(), 2u);
  ASSERT_GE(ends.size(), 2u);
  EXPECT_EQ(starts[0] + ".." + ends[0], "100..19900");
  EXPECT_EQ(starts[1] + ".." + ends[1], "5000..15000");
  const std::vector<std::string> splits = rc_values(doc, "Split");
  ASSERT_EQ(splits.size(), 120u);
  for (int k : {0, 63}) EXPECT_EQ(splits[size_t(k)], "0") << k;
  for (int k : {64, 72, 119}) EXPECT_EQ(splits[size_t(k)], "1") << k;
  int status = -1;
  for (const char* flac : {"SampleData/Sample00 (Tone).flac", "SampleData/Sample01 (Tone).flac"}) {
    EXPECT_EQ(run_tool("metaflac --show-total-samples '" + work.file(flac) + "'", &status), "20000\n") << flac;
    EXPECT_EQ(status, 0) << flac;
  }

  // Read back and written as a SoundFont, both keys sound at 441 Hz.
  HostFixture host;
  const convert::RunResult r = convert::convert_bank_headless(host.bank(), made, "sf2Bank", back.path(),
                                                              convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  ASSERT_EQ(r.files_failed, 0);
  const std::vector<std::string> sf2 = files_in(back.path(), ".sf2");
  ASSERT_EQ(sf2.size(), 1u);
  const std::vector<float> x = pitch::render_notes(sf2[0], 0, 0, {60, 72}, work.file("render"));
  ASSERT_GT(x.size(), size_t(2 * 44100)) << sf2[0];
  for (const int note : {0, 1}) {
    // 8,192 frames from 0.2 s into the note.
    const double period = pitch::period_of(x, size_t(44100 * note + 8820), 8192, 20, 400);
    ASSERT_GT(period, 0) << "key " << (note ? 72 : 60);
    EXPECT_NEAR(44100.0 / period, 441.0, 2.0) << "key " << (note ? 72 : 60);
  }
}

// Two zones sharing the tone on the header's loop that differ in one value
// alone, root or tune: each keeps an entry of its own with its value (one
// entry for both would play one key range at the other's pitch).
TEST(RenoiseConvert, ZonesDifferingOnlyByRootOrTuneKeepEntriesOfTheirOwn) {
  ASSERT_TRUE(tool_installed("unzip"));
  std::vector<int16_t> tone(20000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(12000.0 * std::sin(2 * M_PI * double(i) / 100.0)));
  const struct {
    const char* name;
    std::pair<uint16_t, uint16_t> upper;  // zone B's own value
    std::vector<std::string> roots, tunes;
  } cases[] = {
      {"root", {GEN_ROOT_KEY, 72}, {"60", "72"}, {"0", "0"}},
      {"tune", {GEN_FINE_TUNE, 50}, {"60", "60"}, {"0", "50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, out, work;
    SfBank b;
    b.samples = {{"Tone", tone, 44100, 60, 0, 100, 19900}};
    SfInstrument inst{"Shared", {}, {}};
    inst.zones.push_back({{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_MODES, 1}, {GEN_ROOT_KEY, 60}, {GEN_SAMPLE_ID, 0}});
    SfGens upper{{GEN_KEY_RANGE, range(64, 127)}, {GEN_SAMPLE_MODES, 1}};
    if (c.upper.first != GEN_ROOT_KEY) upper.push_back({GEN_ROOT_KEY, 60});
    upper.push_back(c.upper);
    upper.push_back({GEN_SAMPLE_ID, 0});
    inst.zones.push_back(upper);
    b.instruments = {inst};
    b.presets = {{"Shared", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
    const std::string bank = src.file("Shared.sf2");
    ASSERT_TRUE(write_file(bank, b.build()));
    std::string made, doc;
    ASSERT_NO_FATAL_FAILURE(rc_convert(bank, out, work, made, doc));
    EXPECT_EQ(rc_values(doc, "BaseNote"), c.roots) << doc;
    EXPECT_EQ(rc_values(doc, "Finetune"), c.tunes) << doc;
    const std::vector<std::string> starts = rc_values(doc, "LoopStart"), ends = rc_values(doc, "LoopEnd");
    ASSERT_GE(starts.size(), 2u);
    for (size_t e : {0u, 1u}) EXPECT_EQ(starts[e] + ".." + ends[e], "100..19900") << e;
    const std::vector<std::string> splits = rc_values(doc, "Split");
    ASSERT_EQ(splits.size(), 120u);
    EXPECT_EQ(splits[63], "0");
    EXPECT_EQ(splits[64], "1");
  }
}

}  // namespace
}  // namespace vrlp::test
