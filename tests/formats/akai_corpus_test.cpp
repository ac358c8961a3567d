// The fuzz seeds of the AKAI readers are read again as tests: each must read
// from memory the way the fuzz targets feed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "formats/akai/akp.h"
#include "formats/akai/sts.h"
#include "tests/formats/akai_fixture.h"

namespace vrlp::test {
namespace {

TEST(AkaiCorpus, ProgramSeedsReadFromMemory) {
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/akp_program";
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  // A program file of its head alone ("RIFF" and "APRG", no chunks).
  const std::set<std::string> damaged = {"head_alone.akp"};
  int programs = 0, waves = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::vector<uint8_t> bytes = read_file(entry.path().string());
    const io::MemorySource src(bytes.data(), bytes.size());
    SAMPLEDATA head;
    const bool wave = formats::AKP::read_wave_head(src, head);
    waves += wave;
    SF2 bank;
    FormOptions options;
    RecordingReporter report;
    const bool program = formats::AKP::read({bank, &src, "/nonexistent/in.akp", 0, options, report}).ok;
    // A seed reads as a sample or as a program, never as both, and never as
    // neither but for the damaged programs kept for the fuzz target.
    if (damaged.count(entry.path().filename().string())) {
      EXPECT_FALSE(wave || program) << entry.path();
    } else {
      EXPECT_NE(wave, program) << entry.path();
    }
    if (program) {
      ++programs;
      EXPECT_GE(bank.zone_count, 1u) << entry.path();
    }
  }
  EXPECT_GE(programs, 2);
  EXPECT_GE(waves, 1);
}

TEST(AkaiCorpus, StsSeedsReadFromMemory) {
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/sts_program";
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  int programs = 0, samples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::vector<uint8_t> bytes = read_file(entry.path().string());
    const io::MemorySource src(bytes.data(), bytes.size());
    SAMPLEDATA head;
    samples += formats::STS::read_sample_head(src, head);
    SF2 bank;
    FormOptions options;
    RecordingReporter report;
    const formats::ReadResult r = formats::STS::read({bank, &src, "/nonexistent/in.sts", 0, options, report});
    if (r.ok) {
      ++programs;
      EXPECT_GE(bank.zone_count, 1u) << entry.path();
    }
  }
  EXPECT_GE(programs, 3);
  EXPECT_GE(samples, 3);
}

}  // namespace
}  // namespace vrlp::test
