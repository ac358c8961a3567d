// Sources larger than the chosen destination holds: the conversion refuses
// them with the reason and what helps, and writes no file.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "formats/kontakt/kontakt.h"
#include "tests/formats/kontakt_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

// A Kontakt instrument of one group whose 70,000 zones play one sample: its
// one instrument needs more than the 65,535 entries a SoundFont's instrument
// tables hold, and the conversion says so of this preset alone, before it
// writes the sample.
TEST(LargeKontaktSource, ZonesBeyondTheSoundFontTablesAreRefusedWithWhatHelps) {
  HostFixture host;
  struct ModuleReset {
    ~ModuleReset() { kontakt_module().reset(); }
  } reset;
  TempDir tmp;
  const std::vector<uint8_t> wave =
      riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(std::vector<int16_t>(100, 0))}});
  ASSERT_TRUE(write_file(tmp.file("a.wav"), wave));
  std::string zones;
  for (int i = 0; i < 70000; ++i) zones += niss_zone(0, keys(0, 127));
  const std::string nki = tmp.file("Big.nki"), out = tmp.file("out");
  ASSERT_TRUE(write_file(nki, container(niss("", niss_group(0, "G"), zones), "xxxx", 36)));
  std::filesystem::create_directory(out);

  const convert::RunResult r = convert::convert_bank_headless(host.bank(), nki, "sf2Bank", out,
                                                              convert::program_writers(), convert::model_ops());
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.banks_failed, 0);
  EXPECT_EQ(r.files_failed, 1);
  EXPECT_NE(r.said.find("the bank is too large for a SoundFont file (its \"igen\" table needs more than 65535 "
                        "entries); nothing was saved. Its preset has too many layers and zones for a SoundFont: "
                        "give it fewer, or convert it to another format, such as SFZ or DLS."),
            std::string::npos)
      << r.said;
  EXPECT_TRUE(std::filesystem::is_empty(out));
  // Refused before its sample was written.
  for (const std::string& line : host.progress.status) EXPECT_EQ(line.find("Saving sample"), std::string::npos) << line;
}

}  // namespace
}  // namespace vrlp::test
