// The instrument sampler's settings in the settings store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/settings_store.h"
#include "plugins/vst_converter.h"
#include "tests/plugins/engine_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

// Checks how the sampler's settings pass between the converter and an ini file. The tests work on
// the converter that vst_converter() hands out, so it is reset before and after each test to keep
// values from leaking into the next. Input lines go into a file in a temporary folder, a
// SettingsStore reads that file, and load_settings copies the values into the converter. The round
// trip runs the other way first, through save_settings and the store's save().
class SamplerSettingsTest : public ::testing::Test {
 protected:
  TempDir dir;
  VSTCONVERTER& vc = vst_converter();
  void SetUp() override { reset_converter(vc); }
  void TearDown() override { reset_converter(vc); }
  // A settings file holding lines, read into the sampler's defaults.
  void load(const std::string& lines) {
    const std::string path = dir.file("vrlp.ini");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store opens it.
    std::ofstream(path, std::ios::binary) << lines;
    SettingsStore store(path);
    vc.load_settings(store);
  }
};

// Times and gain are stored in thousandths, midiLatency in hundredths, and limits apply after
// scaling: fHold=200000 means 200 and is held to 100. A block size drops to a power of two between
// 32 and 4096, so 1000 gives 512.
TEST_F(SamplerSettingsTest, LoadedValuesAreClampedAndScaled) {
  struct Case {
    const char* line;
    std::function<void(const VSTCONVERTER&)> check;
  };
  const Case cases[] = {
      {"VST_blocksize=1000", [](auto& v) { EXPECT_EQ(v.VST_blocksize, 512); }},
      {"VST_blocksize=5000", [](auto& v) { EXPECT_EQ(v.VST_blocksize, 4096); }},
      {"VST_blocksize=16", [](auto& v) { EXPECT_EQ(v.VST_blocksize, 32); }},
      {"VST_blocksize=0", [](auto& v) { EXPECT_EQ(v.VST_blocksize, 32); }},
      {"VST_blocksize=64", [](auto& v) { EXPECT_EQ(v.VST_blocksize, 64); }},
      {"fHold=200000", [](auto& v) { EXPECT_EQ(v.fHold, 100.0f); }},
      {"fRelease=-5", [](auto& v) { EXPECT_EQ(v.fRelease, 0.0f); }},
      {"fPause=1500", [](auto& v) { EXPECT_EQ(v.fPause, 1.5f); }},
      {"VST_samplerate=500000", [](auto& v) { EXPECT_EQ(v.VST_samplerate.load(), 384000.0f); }},
      {"VST_samplerate=-1", [](auto& v) { EXPECT_EQ(v.VST_samplerate.load(), 0.0f); }},
      {"asiomidiout=-1", [](auto& v) { EXPECT_EQ(v.asiomidiout, -1); }},
      {"asiomidiout=3", [](auto& v) { EXPECT_EQ(v.asiomidiout, 3); }},
      {"asioselIn=-4", [](auto& v) { EXPECT_EQ(v.asioselIn, 0); }},
      {"AutoClip=-1", [](auto& v) { EXPECT_EQ(v.AutoClip, 0); }},
      {"autoplay=7", [](auto& v) { EXPECT_EQ(v.autoplay, 1); }},
      {"UseManualStop=9", [](auto& v) { EXPECT_EQ(v.UseManualStop, 1); }},
      {"HardwareGainLevel=-6500", [](auto& v) { EXPECT_EQ(v.HardwareGainLevel.load(), -6.5f); }},
      {"TrimTime=1500", [](auto& v) { EXPECT_EQ(v.TrimTime.load(), 1.5f); }},
      {"midiLatency=250", [](auto& v) { EXPECT_EQ(v.midiLatency, 2.5f); }},
      {"midiLatency=-250", [](auto& v) { EXPECT_EQ(v.midiLatency, 0.0f); }},
      {"asiomidiChannels[9]=1", [](auto& v) { EXPECT_EQ(v.asiomidiChannels[9], 1); }},
      {"asiomidiChannels[0]=-1", [](auto& v) { EXPECT_EQ(v.asiomidiChannels[0], 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // SetUp resets just once per test, so without this a value loaded by an earlier line could
    // satisfy a later case.
    reset_converter(vc);
    load(std::string(c.line) + "\r\n");
    c.check(vc);
  }
}

TEST_F(SamplerSettingsTest, MissingAndEmptyValuesKeepTheirDefaults) {
  // A non-empty starting value tells an ignored empty line apart from one that clears the setting.
  vc.TempFolder = "/some/tmp/";
  load("TempFolder=\r\nLastVstDir=/vst\r\n");
  EXPECT_EQ(vc.TempFolder, "/some/tmp/");
  EXPECT_EQ(vc.LastVstDir, "/vst");
  EXPECT_EQ(vc.fHold, 1.0f);
  EXPECT_EQ(vc.asiomidiout, -1);
  EXPECT_EQ(vc.VST_samplerate.load(), 44100.0f);
  EXPECT_EQ(vc.asiomidiChannels[0], 1);
  EXPECT_EQ(vc.asiomidiChannels[1], 0);
}

// What is saved loads back as the same values; stored units as the table says.
TEST_F(SamplerSettingsTest, SaveAndLoadRoundTrip) {
  vc.LastZonesDir = "/zones";
  vc.fHold = 2.5f;
  vc.fRelease = 0.0015f;  // 1.5 ms, stored rounded half away from zero as 2
  vc.HardwareGainLevel.store(-3.25f);
  vc.midiLatency = 2.5f;
  // Stored as a whole number, so the 0.4 is lost and 48000 comes back.
  vc.VST_samplerate.store(48000.4f);
  vc.asiomidiout = -1;
  vc.asiomidiChannels[9] = 1;
  vc.UseManualStart = 1;
  vc.OfflineProcessing.store(1);
  const std::string path = dir.file("vrlp.ini");
  {
    // This store's scope ends before the second one opens the same path, so the values checked
    // below come from the file.
    SettingsStore store(path);
    vc.save_settings(store);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(store.query_int("fRelease"), 2);
    EXPECT_EQ(store.query_int("HardwareGainLevel"), -3250);
    EXPECT_EQ(store.query_int("midiLatency"), 250);
    EXPECT_EQ(store.query_int("VST_samplerate"), 48000);
    EXPECT_EQ(store.query_text("LastVstDir"), std::nullopt);  // empty texts are not written
  }
  // Wipes the values set above; otherwise the checks would pass even if nothing were loaded.
  reset_converter(vc);
  SettingsStore store(path);
  vc.load_settings(store);
  EXPECT_EQ(vc.LastZonesDir, "/zones");
  EXPECT_EQ(vc.fHold, 2.5f);
  // The stored 2 divided by 1000, not the 0.0015 set before saving.
  EXPECT_EQ(vc.fRelease, 0.002f);
  EXPECT_EQ(vc.HardwareGainLevel.load(), -3.25f);
  EXPECT_EQ(vc.midiLatency, 2.5f);
  EXPECT_EQ(vc.VST_samplerate.load(), 48000.0f);
  EXPECT_EQ(vc.asiomidiout, -1);
  EXPECT_EQ(vc.asiomidiChannels[9], 1);
  EXPECT_EQ(vc.UseManualStart, 1);
  EXPECT_EQ(vc.OfflineProcessing.load(), 1);
}

}  // namespace
}  // namespace vrlp::test
