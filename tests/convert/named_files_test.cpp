// The one check of the files a written program names beside it, through
// every key that writes a program and the files it names: a named file that
// is not there, or whose place holds a folder or a link to nothing, fails
// the run, the line says what is in its place, and the program is not left
// in the output folder.
#include <gtest/gtest.h>
#include <unistd.h>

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
      const formats::DestKey* real = formats::find_dest_key(key);
      ASSERT_NE(real, nullptr);
      // The program written and the file taken from beside it.
      struct Spoiled {
        std::string program, file;
      };
      auto spoiled = std::make_shared<std::vector<Spoiled>>();
      const auto take_one = [spoiled, in_place = c.in_place](formats::WriteResult& r) {
        if (!r.ok || r.later || r.named_files.empty()) return;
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
        with_spoil.finished_files = [finished = real->finished_files, take_one](formats::ConversionRun& run,
                                                                                bool wait) {
          std::vector<formats::WriteResult> done = finished(run, wait);
          for (formats::WriteResult& r : done) take_one(r);
          return done;
        };
      formats::register_destination(owner_of(key), with_spoil);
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

}  // namespace
}  // namespace vrlp::test
