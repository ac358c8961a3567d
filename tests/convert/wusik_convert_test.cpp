// A SoundFont converted by the conversion driver for the Wusik destinations:
// one bank of all presets with their sample sets beside it, and DASH sample
// sets; both read back by our reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/wiring.h"
#include "formats/wusik/wusik.h"
#include "tests/formats/wusik_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

TEST(WusikConvert, SoundFontBecomesABankAndDashSets) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;
  SfBank b;
  b.samples = {{"Sine", saw_tone(200, 331), 44100, 60, 0, 50, 150, 0, 1}, {"Saw", saw_tone(120, 97), 32000, 64, 0, 0, 0, 0, 1}};
  b.instruments = {{"Sine", {{{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}},
                   {"Saw", {{{GEN_KEY_RANGE, range(40, 100)}, {GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"Sine", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Saw", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  const std::string src = dir.file("bank.sf2");
  ASSERT_TRUE(write_file(src, b.build()));

  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  ASSERT_TRUE(
      convert::convert_bank_headless(sf2, src, "wusikbank", out, convert::program_writers(), convert::model_ops()).ran);
  for (const std::string& l : host.progress.status) EXPECT_EQ(l.find("Can't"), std::string::npos) << l;
  ASSERT_TRUE(std::filesystem::exists(out + "/bank.bnk"));
  // The bank file, written again for each preset, counts once: the end of
  // the run names as many files as the folder gained.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out)) files += e.is_regular_file();
  EXPECT_EQ(host.progress.bank_caption, std::to_string(files) + " files written");
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load(host.document, form, out + "/bank.bnk", &error)) << error;
  ASSERT_EQ(sf2.preset_count, 2u);
  EXPECT_STREQ(sf2.presets[1].name, "Sine");
  EXPECT_STREQ(sf2.presets[2].name, "Saw");
  ASSERT_EQ(sf2.zone_count, 2u);
  EXPECT_EQ(sf2.zones[0].gens[GEN_KEY_RANGE], 0 + 256 * 63);
  EXPECT_EQ(sf2.zones[0].loop_start, 50);
  EXPECT_EQ(sf2.zones[0].loop_end, 150);
  EXPECT_EQ(sf2.zones[1].gens[GEN_KEY_RANGE], 40 + 256 * 100);
  EXPECT_EQ(sf2.samples[1].rate, 32000.0f);

  const std::string dash = dir.file("dash");
  std::filesystem::create_directory(dash);
  ASSERT_TRUE(
      convert::convert_bank_headless(sf2, src, "dashsnd", dash, convert::program_writers(), convert::model_ops()).ran);
  size_t sets = 0;
  for (const auto& e : std::filesystem::directory_iterator(dash)) {
    EXPECT_EQ(e.path().extension(), ".DASHsnd") << e.path();
    ASSERT_TRUE(load(host.document, form, e.path().string(), &error)) << error;
    EXPECT_EQ(sf2.source_format, SOURCE_DASHSND);
    EXPECT_EQ(sf2.sample_count, 1u);
    ++sets;
  }
  EXPECT_EQ(sets, 2u);
}


// A sample set built from the layout table, converted by the driver and
// judged by independent readers: sf2dump reads the SoundFont (ranges, roots,
// loops, rates, the stereo chunk as a linked pair), sox the WAV sample files
// (rates, channels, lengths, the stereo chunk's two blocks as its channels).
TEST(WusikConvert, SampleSetReadsInSf2dumpAndSox) {
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump is needed (gigtools; scripts/deps.sh installs it)";
  ASSERT_TRUE(have_tool("soxi") && have_tool("sox")) << "sox is needed (scripts/deps.sh installs it)";
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;
  WsChunk mono;
  for (int i = 0; i < 1000; ++i) mono.values.push_back(float(i % 50) / 50.0f - 0.5f);
  mono.key_high = 59, mono.vel_low = 10, mono.vel_high = 100;
  mono.loop_start = 100, mono.loop_end = 899, mono.root = 48, mono.rate = 22050;
  WsChunk stereo;
  stereo.values.assign(500, 0.25f);
  stereo.values.resize(1000, -0.5f);
  stereo.channels = 2, stereo.key_low = 60, stereo.root = 72, stereo.rate = 32000;
  const std::string src = dir.file("Keys.WusikSND");
  ASSERT_TRUE(write_file(src, ws_build({mono, stereo})));

  const std::string sf2_out = dir.file("sf2");
  std::filesystem::create_directory(sf2_out);
  ASSERT_TRUE(
      convert::convert_bank_headless(sf2, src, "sf2Bank", sf2_out, convert::program_writers(), convert::model_ops())
          .ran);
  ASSERT_TRUE(std::filesystem::exists(sf2_out + "/Keys.sf2"));
  const std::string dump = run_command("sf2dump '" + sf2_out + "/Keys.sf2' 2>&1");
  for (const char* line :
       {"Keys.1 (Depth: 16, SampleRate: 22050, Pitch: 48", "Start: 0, End: 1000, Start Loop: 100, End Loop: 900",
        "SampleRate: 32000, Pitch: 72", "Left Sample", "Right Sample", "Key range=0-59, Velocity range=10-100",
        "Key range=60-127, Velocity range=0-127"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump.substr(0, 3000);

  const std::string out = dir.file("wav");
  std::filesystem::create_directory(out);
  ASSERT_TRUE(
      convert::convert_bank_headless(sf2, src, "wav", out, convert::program_writers(), convert::model_ops()).ran);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out))
    if (e.path().extension() == ".wav") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  auto soxi = [](const std::string& option, const std::string& file) {
    return std::stol(run_command("soxi " + option + " '" + file + "'"));
  };
  EXPECT_EQ(soxi("-r", files[0]), 22050);
  EXPECT_EQ(soxi("-c", files[0]), 1);
  EXPECT_EQ(soxi("-s", files[0]), 1000);
  EXPECT_EQ(soxi("-r", files[1]), 32000);
  EXPECT_EQ(soxi("-c", files[1]), 2);
  EXPECT_EQ(soxi("-s", files[1]), 500);
  // sox's text output of the last frame: its time, then the left and the right value.
  std::istringstream frame(run_command("sox '" + files[1] + "' -t dat - trim 499s 1s | grep -v ';'"));
  double time = 0, left = 0, right = 0;
  ASSERT_TRUE(frame >> time >> left >> right);
  EXPECT_NEAR(left, 0.25, 1e-3);
  EXPECT_NEAR(right, -0.5, 1e-3);
}

}  // namespace
}  // namespace vrlp::test
