// A bank exported as sample files, preset by preset: a sample that several
// presets use alike is written once, not once per preset.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <map>
#include <set>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "tests/convert/convert_fixture.h"
#include "model/io/endian.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

TEST(SampleExport, NoTwoFilesOfARunAreTheSame) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(bank));
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  const std::string out = tmp.file("wav");
  std::filesystem::create_directory(out);
  const auto r =
      convert::convert_bank_headless(sf2, bank, "wav", out, convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  const auto files = files_in(out, ".wav");
  ASSERT_GT(files.size(), 100u);
  std::map<std::vector<uint8_t>, std::string> seen;
  for (const auto& f : files) {
    const auto [at, added] = seen.emplace(read_file(f), f);
    EXPECT_TRUE(added) << f << " holds the same bytes as " << at->second;
  }
  EXPECT_EQ(r.files_failed, 0);
}

// The audio of a WAV file: its "data" chunk's bytes.
std::vector<uint8_t> wave_audio(const std::vector<uint8_t>& f) {
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t size = io::get_u32le(&f[at + 4]);
    if (std::memcmp(&f[at], "data", 4) == 0)
      return std::vector<uint8_t>(f.begin() + ptrdiff_t(at + 8), f.begin() + ptrdiff_t(std::min<size_t>(f.size(), at + 8 + size)));
    at += 8 + size_t(size) + (size & 1);
  }
  return {};
}

// The samples of a SoundFont as sf2dump lists them: how many distinct
// stretches of the sample data they name.
size_t distinct_samples_by_sf2dump(const std::string& bank) {
  EXPECT_TRUE(tool_installed("sf2dump"));
  const std::string text = run_command("sf2dump '" + bank + "'");
  std::set<std::pair<long, long>> ranges;
  for (size_t at = text.find("Start: "); at != std::string::npos; at = text.find("Start: ", at + 1)) {
    long start = -1, end = -1;
    if (std::sscanf(text.c_str() + at, "Start: %ld, End: %ld", &start, &end) == 2 && end > start) ranges.insert({start, end});
  }
  return ranges.size();
}

// The program writers that put WAV files beside their programs: converting
// the GM bank writes each of its samples once, though many presets share them.
class ProgramSampleFiles : public testing::TestWithParam<std::string> {};

TEST_P(ProgramSampleFiles, EachSampleOfTheGmBankIsWrittenOnce) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(bank));
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  const std::string out = tmp.file("out");
  std::filesystem::create_directory(out);
  const auto r =
      convert::convert_bank_headless(sf2, bank, GetParam(), out, convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.files_failed, 0);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") files.push_back(e.path().string());
  }
  std::map<std::vector<uint8_t>, std::string> seen;
  std::set<std::vector<uint8_t>> audio;
  for (const auto& f : files) {
    const std::vector<uint8_t> bytes = read_file(f);
    audio.insert(wave_audio(bytes));
    const auto [at, added] = seen.emplace(bytes, f);
    EXPECT_TRUE(added) << f << " holds the same bytes as " << at->second;
  }
  EXPECT_EQ(audio.size(), distinct_samples_by_sf2dump(bank)) << files.size() << " files";
  // An AKAI or STS file carries the root key and loop of the zones that play
  // it, so a sample whose presets play it differently has a file for each way.
  if (GetParam().rfind("akp", 0) != 0 && GetParam() != "sts") {
    EXPECT_EQ(files.size(), audio.size()) << "the GM bank's zones give each sample one loop";
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ProgramSampleFiles, testing::Values("kontaktStruct", "halion", "akp16", "sts"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vrlp::test
