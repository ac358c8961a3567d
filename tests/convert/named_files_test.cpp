// The one check of the files a written program names beside it, through
// every key that writes a program and the files it names: a named file that
// is not there, or whose place holds a folder or a link to nothing, fails
// the run, the line says what is in its place, and the program is not left
// in the output folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/conversion_run.h"
#include "formats/format.h"
#include "tests/convert/akai_volume.h"
#include "tests/convert/multi_file_keys.h"

namespace vrlp::test {
namespace {

// The format whose destination key is key.
int32_t owner_of(const std::string& key) {
  for (const formats::FormatDescriptor& f : formats::formats())
    for (const formats::DestKey& k : f.destinations)
      if (k.key == key) return f.code;
  return SOURCE_NONE;
}

// What takes the place of a named file once its writer is done.
enum class InPlace { Nothing, Folder, LinkToNothing };

// A program written and the named file taken from beside it.
struct Spoiled {
  std::string program, file;
};

// Registers key (under a TableGuard of the caller's) with a writer whose
// results from call number `from` on (counted from 0) have their last named
// file taken away behind the writer's back and put back as in_place, its
// threads' results too. What it spoiled is added to the list returned.
std::shared_ptr<std::vector<Spoiled>> spoil_named_files(const std::string& key, InPlace in_place, size_t from = 0) {
  const formats::DestKey* real = formats::find_dest_key(key);
  EXPECT_NE(real, nullptr);
  if (!real) return nullptr;
  auto spoiled = std::make_shared<std::vector<Spoiled>>();
  auto calls = std::make_shared<size_t>(0);
  const auto take_one = [spoiled, calls, in_place, from](formats::WriteResult& r) {
    if (!r.ok || r.later || r.named_files.empty() || (*calls)++ < from) return;
    spoiled->push_back({r.path, r.named_files.back()});
    const std::string& file = r.named_files.back();
    std::filesystem::remove(file);
    if (in_place == InPlace::Folder) std::filesystem::create_directory(file);
    if (in_place == InPlace::LinkToNothing) std::filesystem::create_symlink(file + ".gone", file);
  };
  formats::DestKey with_spoil = *real;
  with_spoil.write = [write = real->write, take_one](const formats::WriteInputs& in) {
    formats::WriteResult r = write(in);
    take_one(r);
    return r;
  };
  if (real->finished_files)
    with_spoil.finished_files = [finished = real->finished_files, take_one](formats::ConversionRun& run, bool wait) {
      std::vector<formats::WriteResult> done = finished(run, wait);
      for (formats::WriteResult& r : done) take_one(r);
      return done;
    };
  formats::register_destination(owner_of(key), with_spoil);
  return spoiled;
}

// A program whose named file is taken away behind the writer's back, and
// put back as nothing, a folder or a link to nothing, fails the run: the
// file is named with what is in its place, the program is counted as a file
// that failed and is not left in the folder, through every key that writes
// a program and the files it names, its threads' programs too.
TEST(NamedFileCheck, AProgramNamingWhatIsNoFileFailsTheRunAndIsNotLeft) {
  const WriterOptionsReset reset;
  const AkaiVolumeReset volume_reset;
  TempDir dir;
  AkaiOneProgram d;
  d.sample(akai_tone("LOW", 600));
  d.sample(akai_tone("HIGH", 500));
  d.program({"LOW", "HIGH"});
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, d.disc.build(), volumes));
  std::vector<std::string> keys(std::begin(kMultiFileKeys), std::end(kMultiFileKeys));
  keys.push_back("akaip");
  struct Case {
    InPlace in_place;
    const char *en, *pl;  // the line's end
  };
  const Case cases[] = {{InPlace::Nothing, "\", which was not written.", "\", którego nie zapisano."},
                        {InPlace::Folder, "\", but a folder is in its place.", "\", ale na jego miejscu jest katalog."},
                        {InPlace::LinkToNothing, "\", but a link to nothing is in its place.",
                         "\", ale na jego miejscu jest dowiązanie donikąd."}};
  for (size_t k = 0; k < keys.size(); ++k)
    for (const Case& c : cases) {
      const std::string& key = keys[k];
      const int32_t language = int32_t((k + size_t(c.in_place)) % 2);
      SCOPED_TRACE(key + " " + std::to_string(int(c.in_place)) + (language == 1 ? " pl" : " en"));
      const formats::TableGuard table;
      const auto spoiled = spoil_named_files(key, c.in_place);
      ASSERT_TRUE(spoiled);
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert_akai_volume(host, volumes, key, out.path(), language);
      ASSERT_TRUE(r.ran) << r.said;
      ASSERT_EQ(spoiled->size(), 1u) << "the program names no file";
      const Spoiled& s = spoiled->front();
      EXPECT_EQ(r.files_failed, 1) << akai_all_said(host);
      EXPECT_EQ(r.files_written, 0);
      const std::string line = language == 1 ? "Plik \"" + s.program + "\" wskazuje plik \"" + s.file + c.pl
                                             : "\"" + s.program + "\" names \"" + s.file + c.en;
      EXPECT_EQ(akai_said_count(host, line), 1) << akai_all_said(host);
      ASSERT_FALSE(s.program.empty());
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(s.program))) << "the program is left";
      // What is in the named file's place stays.
      EXPECT_EQ(std::filesystem::is_directory(s.file), c.in_place == InPlace::Folder);
      EXPECT_EQ(std::filesystem::is_symlink(s.file), c.in_place == InPlace::LinkToNothing);
    }
}

// A Wusikstation bank that the programs of a series of presets fill is left
// when a later program fails the check, with the earlier ones it holds; the
// keys of sound sets alone write no program and name nothing, so no set is
// taken for a program and removed.
TEST(NamedFileCheck, AFileOfEarlierProgramsOrOfSetsAloneIsNotTakenAway) {
  const WriterOptionsReset reset;
  const AkaiVolumeReset volume_reset;
  TempDir dir;
  AkaiOneProgram d;
  d.sample(akai_tone("LOW", 600));
  d.sample(akai_tone("HIGH", 300));
  d.program({"LOW"}, "FIRST");
  d.program({"HIGH"}, "SECOND");
  std::vector<std::string> volumes;
  ASSERT_NO_FATAL_FAILURE(open_akai_image(dir, d.disc.build(), volumes));
  {
    const formats::TableGuard table;
    const auto spoiled = spoil_named_files("wusikbank", InPlace::Nothing, 1);
    ASSERT_TRUE(spoiled);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert_akai_volume(host, volumes, "wusikbank", out.path());
    ASSERT_TRUE(r.ran) << r.said;
    ASSERT_EQ(spoiled->size(), 1u);
    EXPECT_EQ(r.files_written, 1) << akai_all_said(host);
    EXPECT_EQ(r.files_failed, 1) << akai_all_said(host);
    ASSERT_TRUE(std::filesystem::is_regular_file(spoiled->front().program));
    // The first program plays its 600 frames (and the few a set adds) from the bank left.
    HostFixture reading;
    const std::vector<uint32_t> frames = frames_played(reading, spoiled->front().program);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](uint32_t f) { return f >= 600 && f <= 800; }))
        << testing::PrintToString(frames);
  }
  for (const char* key : {"wusik", "dashsnd"}) {
    SCOPED_TRACE(key);
    const formats::TableGuard table;
    const auto spoiled = spoil_named_files(key, InPlace::Nothing);
    ASSERT_TRUE(spoiled);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert_akai_volume(host, volumes, key, out.path());
    ASSERT_TRUE(r.ran) << r.said;
    EXPECT_TRUE(spoiled->empty()) << "a set names " << spoiled->front().file;
    EXPECT_EQ(r.files_failed, 0) << akai_all_said(host);
  }
}

}  // namespace
}  // namespace vrlp::test
