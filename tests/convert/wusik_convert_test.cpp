// A SoundFont converted by the conversion driver for the Wusik destinations:
// one bank of all presets with their sample sets beside it, and DASH sample
// sets; both read back by our reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/wiring.h"
#include "formats/wusik/wusik.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

TEST(WusikConvert, SoundFontBecomesABankAndDashSets) {
  HostFixture host;
  TempDir dir;
  struct Reset {
    ~Reset() { wusik.reset(); }
  } reset;
  SfBank b;
  b.samples = {{"Sine", saw_tone(200, 331), 44100, 60, 0, 50, 150, 0, 1}, {"Saw", saw_tone(120, 97), 32000, 64, 0, 0, 0, 0, 1}};
  b.instruments = {{"Sine", {{{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}},
                   {"Saw", {{{GEN_KEY_RANGE, range(40, 100)}, {GEN_SAMPLE_ID, 1}}}}};
  b.presets = {{"Sine", 0, 0, {{{GEN_INSTRUMENT, 0}}}}, {"Saw", 1, 0, {{{GEN_INSTRUMENT, 1}}}}};
  const std::string src = dir.file("bank.sf2");
  ASSERT_TRUE(write_file(src, b.build()));

  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  ASSERT_TRUE(convert::convert_bank_headless(src, "wusikbank", out, convert::program_writers(), convert::model_ops()).ran);
  for (const std::string& l : host.progress.status) EXPECT_EQ(l.find("Can't"), std::string::npos) << l;
  ASSERT_TRUE(std::filesystem::exists(out + "/bank.bnk"));
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load(form, out + "/bank.bnk", &error)) << error;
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
  ASSERT_TRUE(convert::convert_bank_headless(src, "dashsnd", dash, convert::program_writers(), convert::model_ops()).ran);
  size_t sets = 0;
  for (const auto& e : std::filesystem::directory_iterator(dash)) {
    EXPECT_EQ(e.path().extension(), ".DASHsnd") << e.path();
    ASSERT_TRUE(load(form, e.path().string(), &error)) << error;
    EXPECT_EQ(sf2.source_format, SOURCE_DASHSND);
    EXPECT_EQ(sf2.sample_count, 1u);
    ++sets;
  }
  EXPECT_EQ(sets, 2u);
}

}  // namespace
}  // namespace vrlp::test
