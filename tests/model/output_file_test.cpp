// The one way output files are made: unnamed in the target folder (or, where
// that can't be, under a temporary name there), named only when complete,
// never replacing a name that is there unless told to, never through a link,
// gone on failure, on abandon and when the program is ended by a signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <variant>

#include "model/io/byte_sink.h"
#include "tests/support/fakes.h"

namespace {

using namespace vrlp::io;
using vrlp::test::read_file;
using vrlp::test::read_within;
using vrlp::test::reap_within;
using vrlp::test::TempDir;
using vrlp::test::write_file;
using vrlp::test::FileSizeLimit;

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The open call of a file system that makes no unnamed files (vfat, exFAT).
int no_unnamed_files(const char*, int, unsigned) {
  errno = EOPNOTSUPP;
  return -1;
}

// How a test makes its files: unnamed; under a temporary name because the
// sinks were told so; under a temporary name because the file system (its
// open call here) makes no unnamed files.
enum class Way { Unnamed, NamedTemporary, NoUnnamedFiles };

// Runs a test every way files are made.
class OutputFileWays : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    set_unnamed_files(GetParam() != Way::NamedTemporary);
    if (GetParam() == Way::NoUnnamedFiles) set_unnamed_open(no_unnamed_files);
  }
  void TearDown() override {
    set_unnamed_files(true);
    set_unnamed_open(nullptr);
  }
  bool unnamed() const { return GetParam() == Way::Unnamed; }
};
INSTANTIATE_TEST_SUITE_P(Ways, OutputFileWays, ::testing::Values(Way::Unnamed, Way::NamedTemporary, Way::NoUnnamedFiles),
                         [](const auto& info) {
                           return info.param == Way::Unnamed          ? "Unnamed"
                                  : info.param == Way::NamedTemporary ? "NamedTemporary"
                                                                      : "NoUnnamedFiles";
                         });

// The name taken before the file was begun or while it was being written.
TEST_P(OutputFileWays, NameAlreadyTakenIsReplacedOnlyWhenAllowed) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;  // puts something at "out.bin"
    Existing existing;
    int error;  // 0: the new file takes the name
  } cases[] = {
      {"file, kept", [](const TempDir& d) { write_file(d.file("out.bin"), {'o', 'l', 'd'}); }, Existing::Keep, EEXIST},
      {"dangling link, kept", [](const TempDir& d) { ::symlink(d.file("target").c_str(), d.file("out.bin").c_str()); },
       Existing::Keep, EEXIST},
      {"folder, kept", [](const TempDir& d) { ::mkdir(d.file("out.bin").c_str(), 0755); }, Existing::Keep, EEXIST},
      {"nothing there", [](const TempDir&) {}, Existing::Keep, 0},
      {"file, replaced", [](const TempDir& d) { write_file(d.file("out.bin"), {'o', 'l', 'd'}); }, Existing::Replace, 0},
      {"dangling link, replaced by the file itself",
       [](const TempDir& d) { ::symlink(d.file("target").c_str(), d.file("out.bin").c_str()); }, Existing::Replace, 0},
      {"folder, not replaceable", [](const TempDir& d) { ::mkdir(d.file("out.bin").c_str(), 0755); }, Existing::Replace,
       EISDIR},
  };
  for (const bool meanwhile : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (meanwhile ? ", taken while writing" : ""));
    TempDir dir;
    if (!meanwhile) c.make(dir);
    int error = -1;
    std::unique_ptr<FileSink> sink = FileSink::create(dir.file("out.bin"), &error, c.existing);
    ASSERT_NE(sink, nullptr);
    sink->id("NEW!");
    if (meanwhile) c.make(dir);
    struct stat before {};
    const bool was_there = ::lstat(dir.file("out.bin").c_str(), &before) == 0;
    EXPECT_EQ(sink->commit(&error), c.error == 0);
    EXPECT_EQ(error, c.error);
    struct stat after {};
    ASSERT_EQ(::lstat(dir.file("out.bin").c_str(), &after) == 0, true);
    if (c.error == 0) {
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(read_file(dir.file("out.bin")), (std::vector<uint8_t>{'N', 'E', 'W', '!'}));
    } else {
      EXPECT_TRUE(was_there);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // Nothing is ever created where a link points, and no temporary file stays.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("target"))));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.bin"});
  }
}

TEST(OutputFile, LargeWritesPatchesModeAndAbandon) {
  TempDir dir;
  // Bytes in pieces of awkward sizes around the block size, and patches both
  // of bytes on the disk and of bytes still buffered.
  std::vector<uint8_t> expected;
  const mode_t old_mask = ::umask(027);
  std::unique_ptr<FileSink> sink = FileSink::create(dir.file("big.bin"));
  ::umask(old_mask);
  ASSERT_NE(sink, nullptr);
  uint32_t x = 1;
  for (size_t piece : {size_t(3), size_t(1) << 20, size_t(999), (size_t(3) << 20) + 7, size_t(1)}) {
    std::vector<uint8_t> bytes(piece);
    for (uint8_t& b : bytes) b = uint8_t(x = x * 1103515245u + 12345u);
    sink->raw(bytes.data(), bytes.size());
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  sink->patch_u32le(4, 0xA0B0C0D0u);
  sink->patch_u32le(expected.size() - 6, 0x01020304u);
  for (uint64_t at : {uint64_t(4), uint64_t(expected.size() - 6)})
    for (int k = 0; k < 4; ++k) expected[at + k] = uint8_t((at == 4 ? 0xA0B0C0D0u : 0x01020304u) >> (8 * k));
  EXPECT_EQ(sink->position(), expected.size());
  EXPECT_FALSE(std::filesystem::exists(dir.file("big.bin")));
  ASSERT_TRUE(sink->commit());
  EXPECT_EQ(read_file(dir.file("big.bin")), expected);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the umask

  {
    std::unique_ptr<FileSink> abandoned = FileSink::create(dir.file("big.bin"), nullptr, Existing::Replace);
    abandoned->raw("partial", 7);
  }
  EXPECT_EQ(read_file(dir.file("big.bin")), expected);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"big.bin"});

  int error = 0;
  EXPECT_EQ(FileSink::create(dir.file("no/such/folder/x.bin"), &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(failure_reason(ENOSPC), "no space left on the disk");
  EXPECT_EQ(failure_reason(EROFS, 1), "system plików tylko do odczytu");
}

// Bytes copied from a file mixed with writes, patches and cuts give the file
// the same writes alone would, wherever the pieces fall: before the first
// copy (those bytes wait in the block), across the block's end, in the file.
// The source lies on this file system (the kernel copies) and on /dev/shm
// (where it may refuse, and the bytes are read and written here).
TEST(OutputFile, CopiesMixedWithWritesPatchesAndCuts) {
  struct Raw { size_t n; };
  struct Copy { uint64_t offset, n; bool whole; };
  struct Patch { uint64_t pos; size_t n; };
  struct Cut { uint64_t pos; };
  using Step = std::variant<Raw, Copy, Patch, Cut>;
  constexpr size_t MB = size_t(1) << 20;
  const struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"header, copy, tail, size patched in the header",
       {Raw{44}, Copy{1001, 54321, true}, Raw{68}, Patch{4, 4}, Patch{40, 4}}},
      {"copy first, no header", {Copy{3, 4096, true}, Raw{10}, Patch{0, 8}}},
      {"patch across header, copied bytes and tail", {Raw{12}, Copy{7, 5000, true}, Raw{30}, Patch{8, 5020}}},
      {"two copies with writes between", {Raw{20}, Copy{0, 777, true}, Raw{5}, Copy{99, 3 * MB + 5, true}, Raw{3}, Patch{2, 4}}},
      {"tail fills the block past the header", {Raw{1000}, Copy{5, 10, true}, Raw{MB + 123}, Raw{2 * MB}, Patch{500, 700}}},
      {"header too big to hold", {Raw{70000}, Copy{11, 9000, true}, Raw{4}, Patch{69998, 8}}},
      {"short copy cut back into the header", {Raw{40}, Copy{4 * MB - 10, 20, false}, Cut{30}, Raw{9}, Patch{28, 4}}},
      {"short copy cut back to its start", {Raw{40}, Copy{4 * MB - 10, 20, false}, Cut{40}, Copy{0, 100, true}, Patch{0, 4}}},
      {"cut in the tail", {Raw{16}, Copy{1, 300, true}, Raw{50}, Cut{330}, Raw{2}, Patch{14, 4}}},
  };
  TempDir dir;
  std::vector<uint8_t> source(4 * MB);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 131 + (i >> 9));
  const std::string shm = "/dev/shm/vrlp-sink-" + std::to_string(::getpid());
  for (const std::string& from : {dir.file("source.bin"), shm}) {
    ASSERT_TRUE(write_file(from, source));
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(from + ": " + c.what);
      std::unique_ptr<FileSink> sink = FileSink::create(dir.file("out.bin"), nullptr, Existing::Replace);
      ASSERT_NE(sink, nullptr);
      std::vector<uint8_t> want;
      uint8_t x = 1;
      auto fresh = [&](size_t n) {
        std::vector<uint8_t> b(n);
        for (uint8_t& v : b) v = x = uint8_t(x * 77 + 13);
        return b;
      };
      for (const Step& step : c.steps) {
        if (const Raw* r = std::get_if<Raw>(&step)) {
          const std::vector<uint8_t> b = fresh(r->n);
          sink->raw(b.data(), b.size());
          want.insert(want.end(), b.begin(), b.end());
        } else if (const Copy* k = std::get_if<Copy>(&step)) {
          EXPECT_EQ(sink->copy_from(fd, k->offset, k->n), k->whole);
          const uint64_t there = std::min<uint64_t>(k->n, source.size() - k->offset);
          want.insert(want.end(), source.begin() + long(k->offset), source.begin() + long(k->offset + there));
        } else if (const Patch* p = std::get_if<Patch>(&step)) {
          const std::vector<uint8_t> b = fresh(p->n);
          sink->patch(p->pos, b.data(), b.size());
          std::copy(b.begin(), b.end(), want.begin() + long(p->pos));
        } else if (const Cut* t = std::get_if<Cut>(&step)) {
          EXPECT_TRUE(sink->truncate(t->pos));
          want.resize(t->pos);
        }
        EXPECT_EQ(sink->position(), want.size());
      }
      ASSERT_TRUE(sink->commit());
      const std::vector<uint8_t> got = read_file(dir.file("out.bin"));
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
    ::close(fd);
    std::filesystem::remove(shm);
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"out.bin", "source.bin"}));
}

// A file that can't be written whole (here a file-size limit makes every
// write past 5000 bytes fail, as a full disk would) leaves nothing behind.
TEST(OutputFile, FailedWriteLeavesNoFile) {
  TempDir dir;
  int error = 0;
  {
    FileSizeLimit limit(5000);
    std::unique_ptr<FileSink> sink = FileSink::create(dir.file("cut.bin"), &error);
    ASSERT_NE(sink, nullptr);
    const std::vector<uint8_t> bytes(3 << 20, 7);
    sink->raw(bytes.data(), bytes.size());
    EXPECT_FALSE(sink->ok());
    EXPECT_FALSE(sink->commit(&error));
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_TRUE(entries(dir.path()).empty());
}

// Where the folder makes no unnamed file, the sink makes its file under a
// temporary name instead, as the system says so: vfat and exFAT answer
// EOPNOTSUPP, kernels without O_TMPFILE EISDIR or EINVAL. Any other answer is
// the reason the file can't be made.
int g_unnamed_answer = 0;
int unnamed_open_answering(const char*, int, unsigned) {
  errno = g_unnamed_answer;
  return -1;
}

TEST(OutputFile, FoldersWithoutUnnamedFilesTakeTheNamedWay) {
  struct Restore {
    ~Restore() { set_unnamed_open(nullptr); }
  } restore;
  set_unnamed_open(unnamed_open_answering);
  for (const int answer : {EOPNOTSUPP, EISDIR, EINVAL, EACCES, ENOSPC}) {
    SCOPED_TRACE(std::strerror(answer));
    g_unnamed_answer = answer;
    const bool named_way = answer == EOPNOTSUPP || answer == EISDIR || answer == EINVAL;
    TempDir dir;
    int error = 0;
    std::unique_ptr<FileSink> sink = FileSink::create(dir.file("out.sf2"), &error);
    if (!named_way) {
      EXPECT_EQ(sink, nullptr);
      EXPECT_EQ(error, answer);
      EXPECT_TRUE(entries(dir.path()).empty());
      continue;
    }
    ASSERT_NE(sink, nullptr) << std::strerror(error);
    const std::vector<uint8_t> bytes(3 << 20, 5);
    sink->raw(bytes.data(), bytes.size());
    sink->patch_u32le(0, 0x01020304u);
    ASSERT_TRUE(sink->commit(&error)) << std::strerror(error);
    std::vector<uint8_t> want = bytes;
    want[0] = 4, want[1] = 3, want[2] = 2, want[3] = 1;
    EXPECT_TRUE(read_file(dir.file("out.sf2")) == want);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.sf2"});
  }
}

// Until it is complete the file has no name at all; the other way it has a
// hidden temporary one.
TEST_P(OutputFileWays, NoNameUntilComplete) {
  TempDir dir;
  std::unique_ptr<FileSink> sink = FileSink::create(dir.file("out.wav"));
  ASSERT_NE(sink, nullptr);
  sink->zeros(3 << 20);
  const std::vector<std::string> during = entries(dir.path());
  if (unnamed()) {
    EXPECT_TRUE(during.empty());
  } else {
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during[0].starts_with(".out.wav.")) << during[0];
  }
  ASSERT_TRUE(sink->commit());
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(std::filesystem::file_size(dir.file("out.wav")), 3u << 20);
}

// Ended by a signal while writing: nothing is left. An unnamed file goes
// with the program whatever ends it, even SIGKILL; a temporary file is
// removed on the signals that can be caught.
TEST_P(OutputFileWays, SignalLeavesNoFile) {
  std::vector<int> signals{SIGTERM, SIGINT};
  if (unnamed()) signals.push_back(SIGKILL);
  for (int sig : signals) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<FileSink> sink = FileSink::create(dir.file("out.sf2"));
      if (!sink) ::_exit(2);
      const std::vector<uint8_t> bytes(3 << 20, 1);
      sink->raw(bytes.data(), bytes.size());
      ::raise(sig);
      ::_exit(3);  // not reached
    }
    int status = 0;
    ASSERT_TRUE(reap_within(child, &status)) << "the child did not end within a minute";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(entries(dir.path()).empty());
  }
}

// A signal that lands at any moment while files are being made and dropped
// (here from another process, at a time the child does not choose) leaves no
// file either.
TEST_P(OutputFileWays, SignalAtAnyMomentLeavesNoFile) {
  const int sig = unnamed() ? SIGKILL : SIGTERM;
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        std::unique_ptr<FileSink> sink = FileSink::create(dir.file("out.aif"));
        if (!sink) ::_exit(2);
      }
    }
    ::usleep(useconds_t(200 + round * 194 % 900));
    ::kill(child, sig);
    int status = 0;
    ASSERT_TRUE(reap_within(child, &status)) << "the child did not end within a minute";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(entries(dir.path()).empty()) << "round " << round;
  }
}

}  // namespace

namespace {

// The lock call of a file system that takes no locks (a network share).
int locks_refused(int, int) {
  errno = ENOLCK;
  return -1;
}

// Where files take a temporary name first (no unnamed files, as on vfat), a
// program killed while writing leaves that name behind. The next program to
// write into the folder removes it, and only it: a temporary file that a
// running program still writes stays, and so does every other name. Where
// the file system refuses locks (a network share), a file a running
// program writes can't be told from a leftover: both stay.
TEST(OutputFile, TemporaryNamesLeftByAKilledProgramAreRemovedByTheNext) {
  struct Restore {
    ~Restore() {
      set_unnamed_open(nullptr);
      set_lock_call(nullptr);
    }
  } restore;
  set_unnamed_open(no_unnamed_files);
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "locks refused" : "locks");
    set_lock_call(refused ? locks_refused : nullptr);
    TempDir dir;
    // A child writes 160 KB under name, says so on ready, and waits for its end (SIGKILL).
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    struct Children {
      std::vector<pid_t> pids;
      ~Children() {
        for (const pid_t p : pids) ::kill(p, SIGKILL), ::waitpid(p, nullptr, 0);
      }
    } children;
    const auto writer = [&](const std::string& name) {
      const pid_t child = ::fork();
      if (child != 0) {
        if (child > 0) children.pids.push_back(child);
        return child;
      }
      std::unique_ptr<FileSink> sink = FileSink::create(dir.file(name));
      if (!sink) ::_exit(2);
      sink->zeros(160 << 10);
      if (::write(ready[1], "r", 1) != 1) ::_exit(4);
      ::pause();
      ::_exit(3);  // not reached
    };
    const auto temporary_of = [&dir](const std::string& name) {
      std::vector<std::string> found;
      for (const std::string& n : entries(dir.path()))
        if (n.starts_with("." + name + ".") && n.ends_with(".part")) found.push_back(n);
      return found;
    };
    std::string said;
    const pid_t running = writer("live.wav");
    ASSERT_GE(running, 0);
    ASSERT_TRUE(read_within(ready[0], said, 60000, 1) && said.size() == 1) << "the first writer is not ready";
    // The second child's first file is made while the first child writes.
    const pid_t killed = writer("B3 D#7.wav");
    ASSERT_GE(killed, 0);
    ASSERT_TRUE(read_within(ready[0], said, 60000, 2) && said.size() == 2) << "the second writer is not ready";
    ::kill(killed, SIGKILL);
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
    children.pids.pop_back();
    ::close(ready[0]);
    ::close(ready[1]);
    const std::vector<std::string> live = temporary_of("live.wav"), stale = temporary_of("B3 D#7.wav");
    ASSERT_EQ(live.size(), 1u);
    ASSERT_EQ(stale.size(), 1u);
    // Names of other patterns, and a link of the pattern, stay.
    const std::vector<std::string> others{".B3.wav.ORXn2ly.part", "B3.wav.ORXn2lyr.part", ".B3.wav.ORXn2lyr.parts",
                                          "..ORXn2lyr.part"};
    for (const std::string& n : others) ASSERT_TRUE(write_file(dir.file(n), {1}));
    ASSERT_EQ(::symlink("B3.wav.ORXn2lyr.part", dir.file(".link.wav.ORXn2lyr.part").c_str()), 0);

    std::unique_ptr<FileSink> next = FileSink::create(dir.file("next.wav"));
    ASSERT_NE(next, nullptr);
    next->zeros(10);
    ASSERT_TRUE(next->commit());

    std::vector<std::string> want = others;
    want.push_back(".link.wav.ORXn2lyr.part");
    want.push_back(live[0]);
    if (refused) want.push_back(stale[0]);
    want.push_back("next.wav");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries(dir.path()), want);
  }
}

}  // namespace
