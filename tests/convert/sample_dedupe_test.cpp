// A bank exported as sample files, preset by preset: a sample that several
// presets use alike is written once, not once per preset.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

TEST(SampleExport, NoTwoFilesOfARunAreTheSame) {
  const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(vrlp::test::file_installed(bank));
  HostFixture host;
  TempDir tmp;
  const std::string out = tmp.file("wav");
  std::filesystem::create_directory(out);
  const auto r = convert::convert_bank_headless(bank, "wav", out, convert::program_writers(), convert::model_ops());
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

}  // namespace
}  // namespace vrlp::test
