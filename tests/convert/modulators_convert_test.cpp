// A conversion of a SoundFont with modulators to a format that has no place
// for them says so, once per bank, with the number left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

TEST(ConvertModulators, OtherFormatsSayHowManyModulatorsStayBehind) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  SfBank b;
  b.samples = {{"Tone", std::vector<int16_t>(400, 1000), 44100, 60, 0, 0, 0, 0, 1}};
  // vel stands twice in the instrument and wheel once in the preset, so the line must count 2 + 1
  // = 3, taking in both levels and the repeated entry.
  const SF2MODULATOR vel{0x0502, 48, 400, 0, 0}, wheel{0x0081, 6, 50, 0, 2};
  b.instruments = {{"Tone", {{{GEN_SAMPLE_ID, 0}}}, {{vel, vel}}}};
  b.presets = {{"Tone", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {{wheel}}}};
  const std::string bank = tmp.file("mods.sf2");
  ASSERT_TRUE(write_file(bank, b.build()));

  struct Case {
    const char* key;
    bool told;
  } cases[] = {{"sfzet_wave", true}, {"sf2Bank", false}, {"wav", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string out = tmp.file(c.key);
    std::filesystem::create_directory(out);
    // All cases share one host, so without this the line told for sfzet_wave would be counted
    // again for the keys after it.
    host.progress.status.clear();
    ASSERT_TRUE(
        convert::convert_bank_headless(sf2, bank, c.key, out, convert::program_writers(), convert::model_ops()).ran);
    size_t lines = 0;
    for (const std::string& l : host.progress.status)
      if (l.find("SoundFont modulators were not converted") != std::string::npos) {
        // Counting the lines, not just finding one, catches a message repeated for each preset or
        // instrument.
        ++lines;
        EXPECT_EQ(l.rfind("3 SoundFont modulators", 0), 0u) << l;
      }
    // sf2Bank and wav must stay silent, so a line for either fails here.
    EXPECT_EQ(lines, c.told ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vrlp::test
