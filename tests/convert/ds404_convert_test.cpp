// A SoundFont converted to DS-404 patches by the conversion driver, one
// patch per preset, each read back: ranges, pitch, loop, pan, stereo pairs
// and audio survive; the loaded bank is untouched. Zones that DS-404 and
// SampleTank have no place for are named and their samples counted.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "tests/convert/audio_check.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

SfBank ds404_lead_and_pad() {
  SfBank b;
  b.samples = {{"Sine", tone(200, 331), 44100, 60, -7, 50, 150, 0, 1},
               {"PadL", tone(100, 97), 32000, 64, 0, 10, 90, 2, SAMPLE_LEFT},
               {"PadR", tone(100, 89), 32000, 64, 0, 10, 90, 1, SAMPLE_RIGHT}};
  b.instruments = {
      {"Lead",
       {{{GEN_SAMPLE_MODES, 1}},
        {{GEN_KEY_RANGE, range(0, 63)}, {GEN_VEL_RANGE, range(0, 100)}, {GEN_COARSE_TUNE, uint16_t(-1)},
         {GEN_FINE_TUNE, 12}, {GEN_SAMPLE_ID, 0}}}, {}},
      {"Pad",
       {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 1}}, {{GEN_PAN, 500}, {GEN_SAMPLE_ID, 2}}}, {}}};
  b.presets = {{"Lead", 1, 0, {{{GEN_PAN, 100}}, {{GEN_INSTRUMENT, 0}}}, {}}, {"Pad", 2, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b;
}

TEST(Ds404Convert, SoundFontPresetsBecomePatchesThatReadBack) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;
  const std::string src = dir.file("bank.sf2");
  const SfBank bank = ds404_lead_and_pad();
  ASSERT_TRUE(write_file(src, bank.build()));
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  const convert::RunResult run =
      convert::convert_bank_headless(sf2, src, "ds404", out, convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(run.ran);
  for (const std::string& l : host.progress.status) {
    EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
    EXPECT_EQ(l.find("left out"), std::string::npos) << l;
  }

  TForm1State form;
  std::string error;
  // The lead: pitch kept by root key and fine tune, pan from the preset's global zone, the loop.
  ASSERT_TRUE(load(host.document, form, out + "/Lead.404", &error)) << error;
  ASSERT_EQ(sf2.preset_count, 1u);
  EXPECT_STREQ(sf2.presets[1].name, "Lead");
  ASSERT_EQ(reflist::zone_count(sf2.layers[0].zone_list), 1);
  const ZONEDATA& lead = sf2.zones[0];
  EXPECT_EQ(lead.gens[GEN_KEY_RANGE], 0 + 256 * 63);
  EXPECT_EQ(lead.gens[GEN_VEL_RANGE], 0 + 256 * 100);
  // Coarse -1 on root 60 plays as root 61; fine 12 on a correction of -7 is 5 cents.
  EXPECT_EQ(sf2.samples[0].root_key, 61);
  EXPECT_EQ(sf2.samples[0].fine_tune, 5.0f);
  EXPECT_FALSE(lead.gen_set[GEN_COARSE_TUNE]) << "the semitone is in the root key, not twice";
  EXPECT_NEAR(lead.gens[GEN_PAN], 100, 0.01);
  EXPECT_EQ(sf2.samples[0].loop_mode, 1);
  EXPECT_EQ(sf2.samples[0].loop_start, 50);
  EXPECT_EQ(sf2.samples[0].loop_end, 150);
  EXPECT_EQ(sf2.samples[0].rate, 44100.0f);
  EXPECT_EQ(fetched(sf2, form, 0), bytes_of(bank.samples[0].frames));

  // The pad: one stereo entry read back as both halves, panned hard left and right.
  ASSERT_TRUE(load(host.document, form, out + "/Pad.404", &error)) << error;
  ASSERT_EQ(sf2.sample_count, 2u);
  EXPECT_EQ(sf2.samples[0].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(sf2.samples[1].stereo_role, SAMPLE_RIGHT);
  EXPECT_STREQ(sf2.samples[0].output_name, "Pad_L");
  ASSERT_EQ(reflist::zone_count(sf2.layers[0].zone_list), 2);
  EXPECT_EQ(sf2.zones[0].gens[GEN_PAN], -500.0f);
  EXPECT_EQ(sf2.zones[1].gens[GEN_PAN], 500.0f);
  EXPECT_EQ(sf2.samples[1].rate, 32000.0f);
  EXPECT_EQ(fetched(sf2, form, 0), bytes_of(bank.samples[1].frames));
  EXPECT_EQ(fetched(sf2, form, 1), bytes_of(bank.samples[2].frames));
}

// A preset of more layers on one range than the format holds: DS-404 keeps
// one zone a key and velocity, SampleTank two layers. The zones left out
// are named with their count, and each sample none of the written zones
// plays is named and counted by the run; a sample a written zone plays too
// is not. 46 zones over every key and velocity: zones 0..44 play samples
// S0..S44, zone 45 plays S0 again.
TEST(ZonesWithoutPlace, AreNamedAndTheirSamplesCountedAsLeftOut) {
  SfBank b;
  SfInstrument stack{"Stack", {}, {}};
  for (int i = 0; i < 45; ++i) {
    b.samples.push_back({"S" + std::to_string(i), tone(60, 20 + i), 44100, 60});
    stack.zones.push_back({{GEN_SAMPLE_ID, uint16_t(i)}});
  }
  stack.zones.push_back({{GEN_SAMPLE_ID, 0}});
  b.instruments = {stack};
  b.presets = {{"Stack", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  struct Case {
    const char* key;
    const char* ext;
    std::vector<std::string> warnings;  // in the order said, the file a line names as <file>
    int zones_kept, samples_left_out;
  } cases[] = {
      {"ds404", ".404",
       {"==> WARNING: Overlapping is not supported in this format.",
        "45 zones are left out of \"<file>\": the keys and velocities they play are taken by the zones before them "
        "(the first: 'S1', keys 0 - 127, velocities 0 - 127)."},
       1, 44},
      {"stank", ".sth",
       {"===> WARNING: Too many layers (46, max=2). Only two first layers can be converted.",
        "44 zones are left out of \"<file>\": no key plays them in the layers and velocity splits the format holds "
        "(the first: 'S2', keys 0 - 127, velocities 0 - 127)."},
       2, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    HostFixture host;
    SF2& sf2 = host.bank();
    TempDir dir;
    const std::string src = dir.file("bank.sf2"), out = dir.file("out");
    ASSERT_TRUE(write_file(src, b.build()));
    std::filesystem::create_directory(out);
    const convert::RunResult run =
        convert::convert_bank_headless(sf2, src, c.key, out, convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.files_written, 1);
    EXPECT_EQ(run.files_failed, 0);
    EXPECT_EQ(run.samples_left_out, c.samples_left_out);
    std::vector<std::string> warnings;
    int named = 0;
    for (const std::string& l : host.progress.status) {
      if (l.find("WARNING") != std::string::npos) warnings.push_back(l);
      // The zones' line names the file written.
      const size_t at = l.find(" zones are left out of \"");
      if (at != std::string::npos) {
        const size_t from = at + 24, to = l.find('"', from);
        EXPECT_NE(l.find(out + "/"), std::string::npos) << l;
        warnings.push_back(l.substr(0, from) + "<file>" + l.substr(to));
      }
      named += l.find("' is left out of \"") != std::string::npos;
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(named, c.samples_left_out);
    std::string written;
    for (const auto& e : std::filesystem::directory_iterator(out))
      if (e.path().extension() == c.ext) written = e.path().string();
    TForm1State form;
    std::string error;
    ASSERT_TRUE(load(host.document, form, written, &error)) << error;
    EXPECT_EQ(sf2.sample_count, uint32_t(c.zones_kept));
  }
}

}  // namespace
}  // namespace vrlp::test
