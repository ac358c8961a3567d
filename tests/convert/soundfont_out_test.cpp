// What a written SoundFont holds where its source gives the format nothing or
// more than it holds: the bank's name and sound engine, a sample rate, a
// preset's level. sf2dump and soxi read the files; the status list names
// what was held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert/writer_registry.h"
#include "model/io/endian.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

convert::RunResult so_convert(HostFixture& host, const std::string& source, const char* key, const std::string& out) {
  std::filesystem::create_directories(out);
  return convert::convert_bank_headless(host.bank(), source, key, out, convert::program_writers(),
                                        convert::model_ops());
}

int so_lines(const HostFixture& host, const std::string& part) {
  return int(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// A source without texts (an SFZ instrument): the file names the bank, as
// the bank list does, and the sound engine, both of which the format asks for.
TEST(SoundFontOut, ASourceWithoutTextsNamesItsBankAndEngine) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  TempDir src;
  ASSERT_TRUE(write_file(src.file("tone.wav"),
                         riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(std::vector<int16_t>(500, 900))}})));
  const std::string text = "<region> sample=tone.wav\n";
  ASSERT_TRUE(write_file(src.file("Plain Piano.sfz"), std::vector<uint8_t>(text.begin(), text.end())));
  for (const char* key : {"sf2Bank", "sf2Instr"}) {
    SCOPED_TRACE(key);
    HostFixture host;
    const std::string out = src.file(key);
    ASSERT_TRUE(so_convert(host, src.file("Plain Piano.sfz"), key, out).ran);
    const std::vector<std::string> files = files_in(out, ".sf2");
    ASSERT_EQ(files.size(), 1u);
    const std::string dump = run_command("sf2dump '" + files[0] + "'");
    EXPECT_NE(dump.find("\tBank Name: Plain Piano\n"), std::string::npos) << dump.substr(0, 400);
    EXPECT_NE(dump.find("\tSound Engine: EMU8000\n"), std::string::npos) << dump.substr(0, 400);
  }
}

// The amounts of one generator in a SoundFont's "pgen" or "igen" chunk.
std::vector<int> so_amounts(const std::string& path, const std::string& table, uint16_t generator) {
  const std::vector<uint8_t> f = read_file(path);
  std::vector<int> out;
  for (size_t at = 12; at + 8 <= f.size();) {
    const std::string id(reinterpret_cast<const char*>(&f[at]), 4);
    const uint32_t size = vrlp::io::get_u32le(&f[at + 4]);
    if (id == "LIST") {
      at += 12;
      continue;
    }
    if (id == table)
      for (size_t r = at + 8; r + 4 <= at + 8 + size && r + 4 <= f.size(); r += 4)
        if (vrlp::io::get_u16le(&f[r]) == generator) out.push_back(int16_t(vrlp::io::get_u16le(&f[r + 2])));
    at += 8 + size + (size & 1);
  }
  return out;
}

// A sample whose header gives a rate of 0 is read, and written by every
// writer, at 44,100 Hz; a preset that lowers its level by 498.7 dB (as an
// AKAI program of volume 0 does) is written at the 144 dB the format holds,
// and so is a zone that lowers it by 160 dB. Each is named in the status list.
TEST(SoundFontOut, ARateOfZeroAndALevelPastTheFormatAreHeldAndNamed) {
  for (const char* tool : {"sf2dump", "soxi"}) ASSERT_TRUE(tool_installed(tool));
  TempDir src;
  SfBank b;
  b.samples = {{"Still", std::vector<int16_t>(300, 1200)}};
  b.samples[0].rate = 0;
  b.instruments = {{"Inst", {{{GEN_ATTENUATION, 1600}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Quiet", 0, 0, {{{GEN_ATTENUATION, 4987}, {GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(src.file("src.sf2"), b.build()));
  const std::string rate_line = "sample 'Still' (1 without a rate) has a sample rate of 0 Hz: it is read at 44100 Hz.";
  {
    HostFixture host;
    ASSERT_TRUE(so_convert(host, src.file("src.sf2"), "sf2Bank", src.file("sf2")).ran);
    const std::vector<std::string> files = files_in(src.file("sf2"), ".sf2");
    ASSERT_EQ(files.size(), 1u);
    const std::string dump = run_command("sf2dump '" + files[0] + "'");
    EXPECT_NE(dump.find("Still (Depth: 16, SampleRate: 44100,"), std::string::npos) << dump;
    EXPECT_EQ(so_amounts(files[0], "pgen", GEN_ATTENUATION), std::vector<int>{1440});
    EXPECT_EQ(so_amounts(files[0], "igen", GEN_ATTENUATION), std::vector<int>{1440});
    EXPECT_EQ(so_lines(host, src.file("src.sf2") + ": " + rate_line), 1);
    EXPECT_EQ(so_lines(host, "Preset 'Quiet' is quieter than a SoundFont holds"), 1);
    EXPECT_EQ(so_lines(host, "1 zone(s) quieter than a SoundFont holds"), 1);
  }
  {
    HostFixture host;
    ASSERT_TRUE(so_convert(host, src.file("src.sf2"), "sfzet_wave", src.file("sfz")).ran);
    const std::vector<std::string> waves = all_files_under(src.file("sfz"));
    const auto wave = std::find_if(waves.begin(), waves.end(),
                                   [](const std::string& f) { return f.size() > 4 && f.ends_with(".wav"); });
    ASSERT_NE(wave, waves.end());
    EXPECT_EQ(run_command("soxi -r '" + *wave + "'"), "44100\n");
    EXPECT_EQ(so_lines(host, rate_line), 1);
  }
}

}  // namespace
}  // namespace vrlp::test
