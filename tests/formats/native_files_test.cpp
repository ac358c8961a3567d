// The native bank's sample files: split before the size limit, named only
// when all are complete, header-only files for an empty bank, and write
// failures reported with their reason and nothing half-written left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "tests/formats/native_fixture.h"

namespace vrlp::test {
namespace {

using io::get_u32le;

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The [SL] chunks of a bank file: (file number, offset, length) each.
std::vector<std::array<uint32_t, 3>> sample_places(const std::vector<uint8_t>& bank) {
  std::vector<std::array<uint32_t, 3>> out;
  for (size_t pos = 128; pos + 8 <= bank.size(); pos += 8 + get_u32le(&bank[pos + 4]))
    if (std::memcmp(&bank[pos], "[SL]", 4) == 0)
      out.push_back({get_u32le(&bank[pos + 16]), get_u32le(&bank[pos + 20]), get_u32le(&bank[pos + 24])});
  return out;
}

bool status_has(const HostFixture& host, const std::string& prefix) {
  return std::any_of(host.progress.status.begin(), host.progress.status.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(NativeFiles, SampleFilesSplitBeforeTheLimit) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  formats::find_format(SOURCE_NEWFORMAT);
  SF2 m;
  ModelBuilder b(m);
  MemorySamples audio;
  const uint32_t layer = b.layer(b.preset("Split"), "All");
  const uint32_t sizes[] = {6000, 2000, 2000, 100};
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t s = b.sample("S" + std::to_string(k), 16, int32_t(sizes[k]));
    audio.audio[uint16_t(s)] = {ramp16(sizes[k] / 2, int(k) * 1000)};
    b.zone(layer, uint16_t(s));
  }
  const formats::WriteResult r = write_native(m, dir.file("Big.bank"), audio, 5000);
  ASSERT_TRUE(r.ok) << r.error;

  // With a limit of 5000: the first sample alone reaches it and gets a file of
  // its own, leaving the first file with its header only; the second then
  // starts a third file (6400 + 2000 >= 5000), where the last two still fit
  // (2304 + 2000, 4608 + 100). Each SMPD chunk starts on a 256-byte boundary
  // and its audio 128 bytes later.
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"Big.bank", "Big.smpl", "Big01.smpl", "Big02.smpl"}));
  EXPECT_EQ(read_file(dir.file("Big.smpl")).size(), 128u);
  const std::vector<std::array<uint32_t, 3>> places = sample_places(read_file(dir.file("Big.bank")));
  EXPECT_EQ(places, (std::vector<std::array<uint32_t, 3>>{
                        {1, 256, 6000}, {2, 256, 2000}, {2, 2432, 2000}, {2, 4736, 100}}));
  EXPECT_TRUE(status_has(host, "Sample #1   'Big01.smpl/S0'   6000 bytes"));
  EXPECT_TRUE(status_has(host, "Patch: "));

  for (const char* f : {"Big.smpl", "Big01.smpl", "Big02.smpl"}) {
    ASSERT_TRUE(have_tool("rifftree")) << "rifftree (gigtools, scripts/deps.sh) is needed";
    int status = 0;
    const std::string tree = run_tool("rifftree '" + dir.file(f) + "'", &status);
    EXPECT_EQ(status, 0) << tree;
    EXPECT_NE(tree.find("SMPL;"), std::string::npos) << tree;
  }

  // Every sample reads back from the file it went into.
  const formats::ReadResult back = read_native(dir.file("Big.bank"), model);
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(model.sample_count, 4u);
  EXPECT_EQ(model.samples[0].source_path, dir.file("Big01.smpl"));
  EXPECT_EQ(model.samples[3].source_path, dir.file("Big02.smpl"));
  for (uint32_t k = 0; k < 4; ++k) {
    TForm1State form;
    SAMPLEBUFFERS got;
    formats::ModelSamples(model, form).fetch(uint16_t(k), 1, 0, got);
    EXPECT_EQ(std::vector<uint8_t>(got.left.begin(), got.left.begin() + got.left_bytes),
              audio.audio[uint16_t(k)].bytes) << k;
  }
}

TEST(NativeFiles, EmptyBankGivesHeaderOnlyFiles) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  SF2 m;
  ModelBuilder b(m);
  b.sample("Unmarked");
  m.presets.resize(2);
  MemorySamples audio;
  ASSERT_TRUE(write_native(m, dir.file("Empty.bank"), audio).ok);
  const std::vector<uint8_t> bank = read_file(dir.file("Empty.bank"));
  ASSERT_EQ(bank.size(), 128u);
  for (uint32_t off : {32u, 36u, 40u, 44u}) EXPECT_EQ(get_u32le(&bank[off]), 0u);
  EXPECT_EQ(read_file(dir.file("Empty.smpl")).size(), 128u);
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"Empty.bank", "Empty.smpl"}));
  model.preset_count = 3;
  ASSERT_TRUE(read_native(dir.file("Empty.bank"), model).ok);
  EXPECT_EQ(model.preset_count, 0u);
  EXPECT_EQ(model.sample_count, 0u);
}

TEST(NativeFiles, WriteFailuresAreReportedAndLeaveNoHalfWrittenFiles) {
  HostFixture host;
  TempDir dir;
  SF2 m;
  ModelBuilder b(m);
  const uint32_t s = b.sample("Tone");
  b.zone(b.layer(b.preset("One"), "L"), uint16_t(s));
  MemorySamples audio;
  audio.audio[uint16_t(s)] = {ramp16(1000)};

  // A folder that does not exist.
  formats::WriteResult r = write_native(m, dir.file("missing/One.bank"), audio);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Can't write to file " + dir.file("missing/One.smpl")), std::string::npos) << r.error;
  EXPECT_EQ(r.system_error, ENOENT);
  EXPECT_NE(r.error.find("(no such folder)"), std::string::npos) << r.error;

  // A folder with the sample file's name: the bank takes the next free name.
  std::filesystem::create_directory(dir.file("One.smpl"));
  r = write_native(m, dir.file("One.bank"), audio);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("One(1).bank"));
  std::filesystem::remove(dir.file("One(1).bank"));
  std::filesystem::remove(dir.file("One(1).smpl"));

  // Told to replace it, the finished sample file can't take its final name:
  // nothing else is left behind.
  host.progress.status.clear();
  r = write_native(m, dir.file("One.bank"), audio, native::SAMPLE_FILE_LIMIT, true);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(dir.file("One.smpl")), std::string::npos) << r.error;
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"One.smpl"}));
  EXPECT_FALSE(status_has(host, "Patch: "));
}

TEST(NativeFiles, UnreadableSampleIsReportedAndWrittenEmpty) {
  HostFixture host;
  TempDir dir;
  SF2 m;
  ModelBuilder b(m);
  const uint32_t layer = b.layer(b.preset("Two"), "L");
  b.zone(layer, uint16_t(b.sample("Gone")));
  b.zone(layer, uint16_t(b.sample("Here", 16, 200)));
  MemorySamples audio;
  audio.audio[1] = {ramp16(100)};
  const formats::WriteResult r = write_native(m, dir.file("Two.bank"), audio);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(status_has(host, "===> ERROR: Reading sample 1  'Gone'"));
  // The empty chunk ends on a 256-byte boundary, so a whole 256 bytes of padding follow it.
  EXPECT_EQ(sample_places(read_file(dir.file("Two.bank"))),
            (std::vector<std::array<uint32_t, 3>>{{0, 256, 0}, {0, 640, 200}}));
}

TEST(NativeFiles, BaseNameIsTrimmedAndCleaned) {
  HostFixture host;
  TempDir dir;
  SF2 m;
  ModelBuilder b(m);
  MemorySamples audio;
  const formats::WriteResult r = write_native(m, dir.file("a:b*c  .bank"), audio);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, dir.file("a#b#c.bank"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a#b#c.bank", "a#b#c.smpl"}));
}

}  // namespace
}  // namespace vrlp::test
