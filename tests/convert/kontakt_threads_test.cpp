// Kontakt programs compressed on the conversion's threads while the next
// programs are written: the files, names, counts and status lines must be
// those of a run on the calling thread alone, also when files fail.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/convert/writer_registry.h"
#include "formats/kontakt/kontakt.h"
#include "formats/program_samples/encode_ahead.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/test_child.h"

namespace vrlp::test {
namespace {

namespace fs = std::filesystem;

// Every conversion of the test starts threads workers; the load decides
// again afterwards, also when an assertion fails.
struct Threads {
  explicit Threads(int threads) { formats::EncodeAhead::set_workers_to_start(threads); }
  ~Threads() {
    formats::EncodeAhead::set_workers_to_start(-1);
    kontakt_module().reset();
  }
};

// Presets of noise samples; with twins two of them of the same name (the
// second program takes a free "(1)" name while the first may still be
// compressed).
std::string noise_presets(const TempDir& dir, int frames, bool twins) {
  SfBank b;
  uint32_t x = 7;
  for (int i = 0; i < 6; ++i) {
    std::vector<int16_t> f(static_cast<size_t>(frames));
    for (int16_t& v : f) v = int16_t((x = x * 1103515245u + 12345u) >> 16);
    b.samples.push_back({"N" + std::to_string(i), f, 44100, uint8_t(40 + i), 0, 0, 0, 0, 1});
    b.instruments.push_back({"I" + std::to_string(i), {{{GEN_KEY_RANGE, range(0, 127)}, {GEN_SAMPLE_ID, uint16_t(i)}}}, {}});
    b.presets.push_back({i == 3 && twins ? "Lead 1" : "Lead " + std::to_string(i), 0, uint16_t(i), {{{GEN_INSTRUMENT, uint16_t(i)}}}, {}});
  }
  const std::string path = dir.file("noise.sf2");
  EXPECT_TRUE(write_file(path, b.build()));
  return path;
}

struct Outcome {
  convert::RunResult result;
  std::map<std::string, std::vector<uint8_t>> files;  // path under the folder -> bytes
  std::vector<std::string> created;                    // the "Created NKI file" lines, in order
  std::vector<std::string> lines;                      // every status line, sorted
  std::vector<std::string> boxes;                      // the questions asked
};

Outcome run_key(const std::string& bank, const std::string& key, const std::string& folder, int threads, int choice,
                uint64_t size_limit = 0) {
  Threads pool(threads);
  HostFixture host;
  host.message_box.choice = choice;
  Outcome o;
  {
    std::optional<FileSizeLimit> limit;
    if (size_limit) limit.emplace(size_limit);
    o.result = convert::convert_bank_headless(host.bank(), bank, key, folder, convert::program_writers(),
                                              convert::model_ops());
  }
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) o.files[fs::relative(e.path(), folder).string()] = read_file(e.path().string());
  for (const std::string& l : host.progress.status) {
    // The paths differ between the two runs' folders.
    std::string line = l;
    for (size_t at; (at = line.find(folder)) != std::string::npos;) line.replace(at, folder.size(), "<out>");
    if (line.find("Created NKI file") != std::string::npos) o.created.push_back(line);
    o.lines.push_back(line);
  }
  std::sort(o.lines.begin(), o.lines.end());
  for (const auto& c : host.message_box.chosen) o.boxes.push_back(c.text);
  return o;
}

void expect_same(const Outcome& threaded, const Outcome& alone) {
  EXPECT_EQ(threaded.result.files_written, alone.result.files_written);
  EXPECT_EQ(threaded.result.files_failed, alone.result.files_failed);
  EXPECT_EQ(threaded.result.cancelled, alone.result.cancelled);
  EXPECT_EQ(threaded.boxes.size(), alone.boxes.size());
  EXPECT_EQ(threaded.created, alone.created);
  EXPECT_EQ(threaded.lines, alone.lines);
  ASSERT_EQ(threaded.files.size(), alone.files.size());
  for (const auto& [name, bytes] : alone.files) {
    const auto it = threaded.files.find(name);
    ASSERT_NE(it, threaded.files.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name;
  }
}

TEST(KontaktPrograms, ThreadsWriteWhatTheCallingThreadWrites) {
  const std::string gm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(file_installed(gm));
  TempDir src;
  const std::string noise = noise_presets(src, 3000, true);
  struct Case {
    std::string bank, key;
  } cases[] = {{gm, "kontaktMode3"}, {gm, "kontaktParam"}, {noise, "kontaktStruct"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bank + " " + c.key);
    TempDir a, b;
    const Outcome alone = run_key(c.bank, c.key, a.path(), 0, 1);
    const Outcome threaded = run_key(c.bank, c.key, b.path(), 3, 1);
    EXPECT_EQ(alone.result.files_failed, 0);
    EXPECT_GT(alone.result.files_written, 5);
    EXPECT_EQ(alone.created.size(), size_t(alone.result.files_written));
    expect_same(threaded, alone);
  }
  // The two presets of one name: the second takes the free name.
  TempDir d;
  const Outcome o = run_key(noise, "kontaktStruct", d.path(), 3, 1);
  size_t nki = 0;
  for (const auto& [name, bytes] : o.files) nki += fs::path(name).extension() == ".nki";
  EXPECT_EQ(nki, 6u);
  EXPECT_EQ(o.files.count("Lead 1.nki") + o.files.count("Lead 1(1).nki"), 2u);
}

// Files that fail are counted (each sample file and each program), asked
// about and removed as on the calling thread: on a read-only disk (the stop button
// and the skip button), and programs alone past a file-size limit that the
// small sample files stay under, whose failure is found on a later file.
// (A program that fails still holds its name while it is compressed, so a
// later program of the same name may take the "(1)" name there.)
TEST(KontaktPrograms, FailuresAreToldAsOnTheCallingThread) {
  if (ran_in_own_namespaces()) return;  // it mounts read-only disks
  TempDir src;
  const std::string noise = noise_presets(src, 200, false);
  for (const int choice : {1, 2}) {
    SCOPED_TRACE(choice == 1 ? "read-only, stop" : "read-only, skip these");
    std::vector<Outcome> runs;
    for (const int threads : {0, 3}) {
      TempDir dir;
      ASSERT_EQ(::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=2m,ro"), 0)
          << "could not mount a tmpfs (" << std::strerror(errno) << ")";
      runs.push_back(run_key(noise, "kontaktMode3", dir.path(), threads, choice));
      ::umount2(dir.path().c_str(), MNT_DETACH);
    }
    // Each of the six programs fails with its sample file: stopped at the
    // first sample file, the program it belongs to is finished (and fails)
    // too; skipped, all twelve are counted.
    EXPECT_EQ(runs[0].result.files_failed, choice == 1 ? 2 : 12);
    EXPECT_EQ(runs[0].result.cancelled, choice == 1);
    EXPECT_EQ(runs[0].boxes.size(), 1u);
    expect_same(runs[1], runs[0]);
  }
  SCOPED_TRACE("file-size limit");
  std::vector<Outcome> runs;
  for (const int threads : {0, 3}) {
    TempDir dir;
    runs.push_back(run_key(noise, "kontaktMode3", dir.path(), threads, 2, 1000));
  }
  EXPECT_EQ(runs[0].result.files_failed, 6);
  EXPECT_EQ(runs[0].boxes.size(), 1u);
  size_t wav = 0;
  for (const auto& [name, bytes] : runs[0].files) {
    EXPECT_NE(fs::path(name).extension(), ".nki") << name;
    wav += fs::path(name).extension() == ".wav";
  }
  EXPECT_EQ(wav, 6u);
  expect_same(runs[1], runs[0]);
}

}  // namespace
}  // namespace vrlp::test
