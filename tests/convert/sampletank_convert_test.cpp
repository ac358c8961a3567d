// A SoundFont converted to SampleTank instruments by the conversion driver,
// one instrument per preset, each read back: ranges, tuning, the preset's
// global pan, loops and the stereo pair as one stereo sample.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/sampletank/sampletank.h"
#include "formats/wiring.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

TEST(SampleTankConvert, SoundFontPresetsBecomeInstrumentsThatReadBack) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;
  SfBank b;
  b.samples = {{"Sine", saw_tone(200, 331), 44100, 60, 0, 50, 150, 0, 1},
               {"PadL", saw_tone(100, 97), 32000, 64, 0, 10, 90, 2, SAMPLE_LEFT},
               {"PadR", saw_tone(100, 89), 32000, 64, 0, 10, 90, 1, SAMPLE_RIGHT}};
  b.instruments = {
      {"Lead",
       {{{GEN_SAMPLE_MODES, 1}},
        {{GEN_KEY_RANGE, range(0, 63)}, {GEN_VEL_RANGE, range(0, 100)}, {GEN_COARSE_TUNE, uint16_t(-1)},
         {GEN_FINE_TUNE, 12}, {GEN_SAMPLE_ID, 0}}}, {}},
      {"Pad", {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 1}}, {{GEN_PAN, 500}, {GEN_SAMPLE_ID, 2}}}, {}}};
  b.presets = {{"Lead", 1, 0, {{{GEN_PAN, 100}}, {{GEN_INSTRUMENT, 0}}}, {}}, {"Pad", 2, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  const std::string src = dir.file("bank.sf2");
  ASSERT_TRUE(write_file(src, b.build()));
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  const convert::RunResult run =
      convert::convert_bank_headless(sf2, src, "stank", out, convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(run.ran);
  for (const std::string& l : host.progress.status) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;

  TForm1State form;
  std::string error;
  ASSERT_TRUE(load(host.document, form, out + "/Lead.sth", &error)) << error;
  ASSERT_EQ(sf2.zone_count, 1u);
  const ZONEDATA& lead = sf2.zones[0];
  EXPECT_EQ(lead.gens[GEN_KEY_RANGE], 0 + 256 * 63);
  EXPECT_EQ(lead.gens[GEN_VEL_RANGE], 0 + 256 * 127) << "velocities above 100 play the only split";
  EXPECT_EQ(lead.gens[GEN_ROOT_KEY], 60);
  // -100 + 12 cents: no whole semitone, -88 cents.
  EXPECT_FALSE(lead.gen_set[GEN_COARSE_TUNE]);
  EXPECT_EQ(lead.gens[GEN_FINE_TUNE], -88);
  EXPECT_EQ(lead.gens[GEN_PAN], 100) << "the preset's global pan";
  EXPECT_EQ(sf2.samples[0].loop_start, 50);
  EXPECT_EQ(sf2.samples[0].loop_end, 150);

  ASSERT_TRUE(load(host.document, form, out + "/Pad.sth", &error)) << error;
  ASSERT_EQ(sf2.sample_count, 1u);
  EXPECT_EQ(sf2.samples[0].channels, 2);
  EXPECT_EQ(sf2.samples[0].rate, 32000.0f);
  ASSERT_EQ(sf2.zone_count, 1u);
  EXPECT_FALSE(sf2.zones[0].gen_set[GEN_PAN]) << "the pair plays centred";
  formats::ModelSamples samples(sf2, form);
  SAMPLEBUFFERS audio;
  samples.fetch(0, 2, 16, audio);
  ASSERT_EQ(audio.left_bytes, 200u);
  ASSERT_EQ(audio.right_bytes, 200u);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(int16_t(audio.left[2 * size_t(i)] | audio.left[2 * size_t(i) + 1] << 8), b.samples[1].frames[size_t(i)]);
    ASSERT_EQ(int16_t(audio.right[2 * size_t(i)] | audio.right[2 * size_t(i) + 1] << 8), b.samples[2].frames[size_t(i)]);
  }
}

}  // namespace
}  // namespace vrlp::test
