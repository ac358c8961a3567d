#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include "app/settings_store.h"
#include "app/settings_values.h"
#include "tests/support/fakes.h"
#include "tests/support/test_child.h"

namespace {

std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void write_text(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(SettingsStore, MissingFileReadsNothingAndFirstWriteMakesOneLine) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  EXPECT_FALSE(store.query_text("LastDir"));
  EXPECT_FALSE(store.query_int("MiddleC"));
  store.write_int("MiddleC", 72);
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_file(store.path()), "MiddleC=72\r\n");
}

TEST(SettingsStore, NamesMatchWithoutCaseAndReplaceTheFirstLineInPlace) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  write_text(store.path(), "middlec=60\r\n\r\n\r\nAudioVol=-3\r\nmiddlec=48\n");
  EXPECT_EQ(store.query_int("MIDDLEC"), 60);  // the first of two lines wins
  store.write_int("MiddleC", 72);
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_file(store.path()), "MiddleC=72\r\nAudioVol=-3\r\nmiddlec=48\n");
  store.delete_value("missing");
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_file(store.path()), "MiddleC=72\r\nAudioVol=-3\r\nmiddlec=48\n");
  store.delete_value("middleC");
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_file(store.path()), "AudioVol=-3\r\nmiddlec=48\n");
}

TEST(SettingsStore, ValuesLinesAndAppending) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  write_text(store.path(), "LastDir=   /data/x  \r Image0 =1,/a\rNum=12ab\rBad=x1");
  EXPECT_EQ(store.query_text("lastdir"), "/data/x  ");   // leading blanks go, trailing stay
  EXPECT_FALSE(store.query_text("Image0"));              // blank before "=" or leading blank: no match
  EXPECT_EQ(store.query_int("Num"), 12);
  EXPECT_EQ(store.query_int("Bad"), 0);
  EXPECT_EQ(store.query_text("LastDir", 4), "/dat");
  store.write_line("New", "v");
  ASSERT_TRUE(store.save());
  const std::string all = read_file(store.path());
  EXPECT_EQ(all.substr(all.size() - 15), "Bad=x1\r\nNew=v\r\n");
}

TEST(SettingsStore, RegistryShapedQueryCutsTextAndLeavesDataWhenMissing) {
  vrlp::test::TempDir dir;
  vrlp::settings_store().set_path(dir.path() + "/vrlp.ini");
  write_text(dir.path() + "/vrlp.ini", "Path=abcdef\r\nN=-7\r\n");
  char buf[8] = "zzzzzzz";
  uint32_t type = REG_SZ, size = 3;
  EXPECT_EQ(ini_query_value(0, "path", nullptr, &type, buf, &size), 0);
  EXPECT_STREQ(buf, "abc");
  int32_t n = 5;
  type = REG_DWORD;
  EXPECT_EQ(ini_query_value(0, "n", nullptr, &type, &n, nullptr), 0);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(ini_query_value(0, "none", nullptr, &type, &n, nullptr), 1);
  EXPECT_EQ(n, -7);
  vrlp::settings_store().set_path({});
}

TEST(SettingsValues, MissingFileGivesEveryDefault) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  TForm1Data st;
  SETTINGS s;
  vrlp::load_settings(store, st, s);
  vrlp::load_splitters(store, st);
  vrlp::load_window_layout(store, st, 1280, 1024);
  vrlp::load_driver_settings(store, st, nullptr);
  EXPECT_EQ(s.MiddleC, 60);
  EXPECT_EQ(s.MidiVolume, 127);
  EXPECT_EQ(s.TreeOneClick, 1);
  EXPECT_EQ(s.RealTimeSampler, 1);
  // The fixed sample folder starts as the home folder, never a Windows drive.
  EXPECT_EQ(s.AbsolutePath[0], '/');
  EXPECT_EQ(get_text(s.AbsolutePath).back(), '/');
  EXPECT_EQ(s.FolderSetupMode, 3);
  EXPECT_EQ(s.SfzGroupBy, 2);
  EXPECT_EQ(s.PrefSynthDevice, -1);
  EXPECT_STREQ(st.FWusikCategory, "Converted");
  EXPECT_EQ(st.FGlobalXFadeValue, 20);
  EXPECT_EQ(st.FMpcType, 2);
  EXPECT_EQ(st.FPlayBufFrames, 8192);
  EXPECT_EQ(st.FSplitWidths[1], 200);
  EXPECT_EQ(st.FWindowBounds.width, 900);
  EXPECT_EQ(st.FWindowBounds.left, 190);
  EXPECT_EQ(st.FWaveOutDevice, 0);
  EXPECT_EQ(st.FMidiInDevice, -1);
  EXPECT_STREQ(st.FNoteNames[60], "C3");
  EXPECT_STREQ(st.FNoteNames[0], "C-2");
  EXPECT_STREQ(st.FNoteNames[151], "G10");
  EXPECT_STREQ(st.FNoteNames[152], "128");
  EXPECT_EQ(vrlp::load_language(store, false), 0);
  EXPECT_EQ(vrlp::load_language(store, true), 1);
}

TEST(SettingsValues, OutOfRangeValuesAreBroughtIntoRange) {
  struct Case {
    const char* line;
    std::function<int(const TForm1Data&, const SETTINGS&)> get;
    int expected;
  } cases[] = {
      {"MiddleC=50", [](auto&, auto& s) { return s.MiddleC; }, 60},
      {"MiddleC=72", [](auto&, auto& s) { return s.MiddleC; }, 72},
      {"AudioVol=-61", [](auto&, auto& s) { return s.AudioVol; }, 0},
      {"AudioVol=-60", [](auto&, auto& s) { return s.AudioVol; }, -60},
      {"MidiVolume=-1", [](auto&, auto& s) { return s.MidiVolume; }, 127},
      {"MMEFrames=100", [](auto& t, auto&) { return t.FPlayBufFrames; }, 256},
      {"MMEFrames=100000", [](auto& t, auto&) { return t.FPlayBufFrames; }, 65536},
      {"MMEFrames=-5", [](auto& t, auto&) { return t.FPlayBufFrames; }, 65536},
      {"hsplit1=5", [](auto& t, auto&) { return t.FSplitWidths[1]; }, 20},
      {"autoloop.selQuick=7", [](auto& t, auto&) { return t.FAutoLoop.selQuick; }, 1},
      {"ShowHiddenDirs=5", [](auto&, auto& s) { return s.ShowHiddenDirs; }, 1},
  };
  for (const auto& c : cases) {
    vrlp::test::TempDir dir;
    vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
    write_text(store.path(), std::string(c.line) + "\r\n");
    TForm1Data st;
    SETTINGS s;
    vrlp::load_settings(store, st, s);
    vrlp::load_driver_settings(store, st, nullptr);
    vrlp::load_splitters(store, st);
    EXPECT_EQ(c.get(st, s), c.expected) << c.line;
  }
}

TEST(SettingsValues, LanguageCategoryImagesAndDevices) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  write_text(store.path(),
             "Language=pl\r\nWusikCategoryName=abcdefghijklmnopqrstuvwxyz1234\r\nImage0=2,/a.iso\r\nImage1=9,/b.nrg\r\n"
             "Image2=1,\r\nImage4=3,/d.iso\r\nDriverAudio=1:MME - Two\r\nDriverMidi=0:Old name\r\n");
  EXPECT_EQ(vrlp::load_language(store, false), 1);
  TForm1Data st;
  SETTINGS s;
  st.FWaveOutDevices = {{0, "One"}, {1, "Two"}};  // a name stored with the old prefix still matches
  st.FMidiInDevices = {{0, 0, "New name"}};
  vrlp::load_settings(store, st, s);
  vrlp::load_image_list(store, st);
  bool midi_opened = false;
  vrlp::load_driver_settings(store, st, [&] { midi_opened = true; });
  EXPECT_STREQ(st.FWusikCategory, "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(st.FImageList[0].path, "/a.iso");
  EXPECT_EQ(st.FImageList[0].sector_mode, 2);
  EXPECT_EQ(st.FImageList[1].sector_mode, 0);
  EXPECT_EQ(st.FImageList[2].path, "---");
  EXPECT_EQ(st.FImageList[3].path, "/d.iso");
  EXPECT_EQ(st.FWaveOutDevice, 1);
  EXPECT_EQ(st.FMidiInDevice, -1);
  EXPECT_FALSE(midi_opened);

  // The gap closes on saving: index 4 moves to 3, 4..19 are deleted.
  vrlp::save_settings(store, st, s, "sf2");
  EXPECT_EQ(store.query_text("Image3"), "3,/d.iso");
  EXPECT_FALSE(store.query_text("Image4"));
  EXPECT_EQ(store.query_text("DriverSynth"), "-1:<none>");
  EXPECT_EQ(store.query_text("Language"), "EN");  // st.FLanguage was not set by load_settings
  EXPECT_EQ(store.query_int("autoloop.quick[0].fseekStart"), 250);
}

TEST(SettingsValues, SoundFormatValue) {
  vrlp::SourceMenuTicks t;
  EXPECT_EQ(vrlp::sound_format_value(1, true, t), "allformats");
  EXPECT_EQ(vrlp::sound_format_value(21, false, t), "tyros");
  EXPECT_EQ(vrlp::sound_format_value(16, false, t), "allformats");
  t.wave = t.flac = true;
  EXPECT_EQ(vrlp::sound_format_value(2, false, t), "flac");
  EXPECT_EQ(vrlp::sound_format_value(3, false, t), "");
  t.scsi[2] = true;
  EXPECT_EQ(vrlp::sound_format_value(3, false, t), "scsi2");
}

TEST(SettingsValues, WindowLayoutKeepsNormalBoundsWhenMaximized) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  TForm1Data st;
  vrlp::save_window_layout(store, st, false, Bounds{10, 20, 800, 600}, false, Bounds{});
  vrlp::save_window_layout(store, st, true, Bounds{0, 0, 1280, 1024}, false, Bounds{});
  EXPECT_EQ(store.query_int("maximized"), 1);
  EXPECT_EQ(store.query_int("width"), 800);
  int left, top;
  center_over(Bounds{100, 100, 400, 300}, 2000, 2000, 0, 0, 1280, 1000, left, top);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
}

// Two running instances of the program over one settings file: each change
// reaches the file at once, a read sees what the other instance wrote, and
// the values saved together at exit replace only what that instance changed.
TEST(SettingsStore, EachChangeReachesTheFileAtOnceAndInstancesKeepEachOthersValues) {
  vrlp::test::TempDir dir;
  const std::string path = dir.path() + "/vrlp.ini";
  write_text(path, "MiddleC=48\r\nAudioVol=-3\r\n");
  vrlp::SettingsStore first(path), second(path);
  // Both read their values at start.
  for (vrlp::SettingsStore* s : {&first, &second}) {
    EXPECT_EQ(s->query_int("MiddleC"), 48);
    EXPECT_EQ(s->query_int("AudioVol"), -3);
  }
  second.write_int("MiddleC", 72);
  EXPECT_EQ(read_file(path), "MiddleC=72\r\nAudioVol=-3\r\n");
  second.write_line("LastDirImage", "/discs/");
  EXPECT_EQ(first.query_text("lastdirimage"), "/discs/");
  // The first instance ends: it saves every value it holds, of which it
  // changed only AudioVol.
  {
    const vrlp::SettingsBatch batch(first);
    first.write_int("MiddleC", 48);
    first.write_int("AudioVol", -6);
    first.write_line("LastDirImage", "/discs/");
    EXPECT_EQ(read_file(path), "MiddleC=72\r\nAudioVol=-3\r\nLastDirImage=/discs/\r\n") << "held until the batch ends";
  }
  EXPECT_EQ(read_file(path), "MiddleC=72\r\nAudioVol=-6\r\nLastDirImage=/discs/\r\n");
  // The second ends the same way, having changed MiddleC and the folder only.
  {
    const vrlp::SettingsBatch batch(second);
    second.write_int("MiddleC", 72);
    second.write_int("AudioVol", -3);
    second.delete_value("LastDirImage");
  }
  EXPECT_EQ(read_file(path), "MiddleC=72\r\nAudioVol=-6\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

// Where the file system refuses flock (ENOLCK on a network share), as the
// store's flock call made to refuse it shows; put back whatever a test's outcome.
struct FlockRefused {
  explicit FlockRefused(bool refused) {
    if (refused)
      vrlp::set_flock_call_for_tests([](int, int) {
        errno = ENOLCK;
        return -1;
      });
  }
  ~FlockRefused() { vrlp::set_flock_call_for_tests(nullptr); }
};

// The file's holder and another instance's save, in a certain order: the
// test holds the lock, an instance (a child) saves a value meanwhile and must
// wait for the lock, the holder changes the file and lets go, and the save
// then merges into what the holder wrote. So too where flock is refused and
// a lock file beside the settings keeps the writers apart.
TEST(SettingsStore, ASaveWaitsForTheLockAndMergesWhatItsHolderWrote) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "flock refused" : "flock");
    const FlockRefused refusal(refused);
    vrlp::test::TempDir dir;
    const std::string path = dir.path() + "/vrlp.ini";
    write_text(path, "First=1\r\n");
    int locked[2], ready[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(ready), 0);
    // Forked before the lock is taken: an instance of its own, holding none of it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      ::close(locked[1]);
      char go = 0;
      if (::read(locked[0], &go, 1) != 1) ::_exit(2);
      vrlp::SettingsStore store(path);
      const bool read = store.query_int("First") == 1;
      (void)!::write(ready[1], "r", 1);
      store.write_int("Child", 2);  // waits for the lock
      vrlp::SettingsStore after(path);
      ::_exit(read && after.query_int("Parent") == 3 && after.query_int("Child") == 2 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(locked[0]);
    std::optional<vrlp::SettingsFileLock> held(std::in_place, path);
    ASSERT_TRUE(held->held());
    ASSERT_EQ(::write(locked[1], "l", 1), 1);
    ::close(locked[1]);
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ::close(ready[0]);
    // The child's save cannot end while the lock is held.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 30 && ended == 0; ++i) {
      ::usleep(10000);
      ended = ::waitpid(child, &status, WNOHANG);
    }
    EXPECT_EQ(ended, 0) << "the save went on while the file's lock was held";
    EXPECT_EQ(read_file(path), "First=1\r\n");
    write_text(path, "First=1\r\nParent=3\r\n");
    held.reset();
    if (ended == 0) {
      ASSERT_TRUE(vrlp::test::reap_within(child, &status)) << "the save did not end within a minute";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(path);
    EXPECT_EQ(read_file(path), "First=1\r\nParent=3\r\nChild=2\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no lock or temporary file left";
  }
}

// Two instances saving at the same moment, value after value, where flock
// works and where it is refused: every value of both is in the file, each
// reads all of its own back and both report every save as made.
TEST(SettingsStore, TwoInstancesSavingAtOnceLoseNoValue) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "flock refused" : "flock");
    const FlockRefused refusal(refused);
    vrlp::test::TempDir dir;
    const std::string path = dir.path() + "/vrlp.ini";
    constexpr int kNames = 150;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2] = {-1, -1};
    for (int c = 0; c < 2; ++c) {
      children[c] = ::fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0) {
        ::close(go[1]);
        char b;
        // Both start when the parent closes the pipe.
        while (::read(go[0], &b, 1) > 0) {
        }
        vrlp::SettingsStore store(path);
        const std::string prefix = "Instance" + std::to_string(c) + ".Value";
        int failed = 0;
        for (int i = 0; i < kNames; ++i) {
          store.hold();
          store.write_int(prefix + std::to_string(i), i);
          if (!store.save()) ++failed;
          store.release();
        }
        int missing = 0;
        for (int i = 0; i < kNames; ++i)
          if (store.query_int(prefix + std::to_string(i)) != i) ++missing;
        ::_exit(missing == 0 && failed == 0 ? 0 : 1);
      }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_TRUE(vrlp::test::reap_within(child, &status, 120000)) << "an instance did not end within two minutes";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an instance read values of its own as missing";
    }
    vrlp::SettingsStore reader(path);
    int found = 0;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kNames; ++i)
        if (reader.query_int("Instance" + std::to_string(c) + ".Value" + std::to_string(i)) == i) ++found;
    EXPECT_EQ(found, 2 * kNames);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no lock or temporary file left";
  }
}

// A settings file its owner made read-only (0444): a save fails with the
// reason and leaves the file as it was, never replaced by a writable one;
// so too for root, whom no permission stops.
TEST(SettingsStore, AReadOnlyFileIsLeftAsItIsAndTheSaveSaysWhy) {
  vrlp::test::TempDir dir;
  const std::string path = dir.path() + "/vrlp.ini";
  write_text(path, "MiddleC=48\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  vrlp::SettingsStore store(path);
  ASSERT_EQ(store.query_int("MiddleC"), 48);
  store.write_int("MiddleC", 72);
  std::string error;
  EXPECT_FALSE(store.save(&error));
  EXPECT_EQ(error, "The settings could not be saved to " + path + " (permission denied)");
  EXPECT_FALSE(store.save(&error, 1));
  EXPECT_EQ(error, "Nie można zapisać ustawień w pliku " + path + " (brak uprawnień do zapisu)");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0444u);
  EXPECT_EQ(read_file(path), "MiddleC=48\r\n");
  // Made writable again by its owner, the file takes the change kept meanwhile.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(store.save());
  EXPECT_EQ(read_file(path), "MiddleC=72\r\n");
}

// How long a save waits for another program's lock, put back after.
struct LockWait {
  explicit LockWait(int ms) { vrlp::set_lock_wait_for_tests(ms); }
  ~LockWait() { vrlp::set_lock_wait_for_tests(-1); }
};

std::string this_host() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A process number no process has: above the highest the system gives.
long pid_no_process_has() {
  long most = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> most;
  return most > 0 ? most : 4194304;
}

// The mark a hold of this process writes into its lock file, as the file
// says it while the hold lasts (with flock refused by the caller).
std::string own_lock_mark(const std::string& folder) {
  const std::string path = folder + "/marked.ini";
  const vrlp::SettingsFileLock held(path);
  return held.held() ? read_file(vrlp::SettingsFileLock::lock_file_of(path)) : std::string();
}

// A mark with its second field, the holder's process number, replaced.
std::string with_pid(const std::string& mark, const std::string& pid) {
  const size_t first = mark.find(' '), second = mark.find(' ', first + 1);
  return mark.substr(0, first + 1) + pid + mark.substr(second);
}

// A settings file that sets MiddleC to 48, alone in a folder of its own,
// and the name of its lock file.
struct SettingsBesideALock {
  vrlp::test::TempDir dir;
  std::string path = dir.path() + "/vrlp.ini", lock = vrlp::SettingsFileLock::lock_file_of(path);
  SettingsBesideALock() { write_text(path, "MiddleC=48\r\n"); }
};

// A lock file beside the settings (where flock is refused) as another writer
// left it: its holder's mark and its age. It is taken over only from a
// process of this host that no longer runs (its number unused, or another
// process's now: one started at another time than the mark says, or a
// number no process can have), or, from another host, from an earlier
// version that marked no start, or unmarked, once older than 30 s or dated
// more than that ahead; else the save fails, saying another program holds
// the file, and the lock file stays as it was.
TEST(SettingsStore, ALockFileIsTakenOverOnlyFromAHolderThatIsGone) {
  const FlockRefused refusal(true);
  const LockWait wait(200);
  const std::string here = this_host();
  const std::string own_pid = std::to_string(::getpid());
  vrlp::test::TempDir marks;
  const std::string own = own_lock_mark(marks.path());
  ASSERT_EQ(own.rfind(here + " " + own_pid + " ", 0), 0u) << own;
  struct Case {
    std::string what, mark;
    int age_seconds;
    bool taken_over;
  } cases[] = {
      {"this host, the process gone", here + " " + std::to_string(pid_no_process_has()) + " 1\n", 0, true},
      {"this host, this process's hold, fresh", own, 0, false},
      {"this host, this process's hold, a minute old", own, 60, false},
      {"this host, its number now process 1's", with_pid(own, "1"), 0, true},
      {"this host, a number beyond any process's (2^32 + 1)", with_pid(own, "4294967297"), 0, true},
      {"this host, an earlier version's mark of a running process, fresh", here + " " + own_pid + " 1\n", 0, false},
      {"this host, an earlier version's mark of process 1, a minute old", here + " 1 1\n", 60, true},
      {"another host, fresh", "elsewhere.example " + own_pid + " 1\n", 2, false},
      {"another host, its clock a few seconds ahead", "elsewhere.example " + own_pid + " 1\n", -5, false},
      {"another host, a minute old", "elsewhere.example " + own_pid + " 1\n", 60, true},
      {"another host, dated a minute ahead", "elsewhere.example " + own_pid + " 1\n", -60, true},
      {"another host, dated a year ahead", "elsewhere.example " + own_pid + " 1\n", -365 * 86400, true},
      {"unmarked, fresh", "", 0, false},
      {"unmarked, a minute old", "", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsBesideALock settings;
    const std::string &path = settings.path, &lock = settings.lock;
    write_text(lock, c.mark);
    const timespec old[2] = {{::time(nullptr) - c.age_seconds, 0}, {::time(nullptr) - c.age_seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), old, 0), 0);
    vrlp::SettingsStore store(path);
    store.hold();
    store.write_int("MiddleC", 72);
    std::string error;
    EXPECT_EQ(store.save(&error), c.taken_over) << error;
    store.release();
    if (c.taken_over) {
      EXPECT_EQ(read_file(path), "MiddleC=72\r\n");
      EXPECT_FALSE(std::filesystem::exists(lock)) << "the lock taken over is let go";
    } else {
      EXPECT_EQ(error, "The settings could not be saved to " + path + " (another program holds the file)");
      EXPECT_EQ(read_file(path), "MiddleC=48\r\n");
      EXPECT_EQ(read_file(lock), c.mark) << "another's lock is left as it is";
    }
  }
}

// A writer whose lock file was replaced meanwhile (another writer took it
// over) removes only its own: the file that took its place stays.
TEST(SettingsStore, AWriterRemovesOnlyItsOwnLockFile) {
  const FlockRefused refusal(true);
  const LockWait wait(100);
  vrlp::test::TempDir dir;
  const std::string path = dir.path() + "/vrlp.ini";
  const std::string lock = vrlp::SettingsFileLock::lock_file_of(path);
  {
    const vrlp::SettingsFileLock held(path);
    ASSERT_TRUE(held.held());
    ASSERT_TRUE(std::filesystem::exists(lock));
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    write_text(lock, "elsewhere.example 4242 7\n");
  }
  EXPECT_EQ(read_file(lock), "elsewhere.example 4242 7\n");
  {
    const vrlp::SettingsFileLock held(path, 100);
    EXPECT_FALSE(held.held());
    EXPECT_EQ(held.error(), EBUSY);
  }
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  { const vrlp::SettingsFileLock held(path); }
  EXPECT_FALSE(std::filesystem::exists(lock)) << "its own lock file goes with the hold";
}

int64_t monotonic_ns() {
  timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Waits at most a minute for a file to be made; false when it was not.
bool made_within_a_minute(const std::string& file, const std::atomic<bool>* given_up = nullptr) {
  for (int i = 0; i < 60000; ++i) {
    if (std::filesystem::exists(file)) return true;
    if (given_up && *given_up) return std::filesystem::exists(file);
    ::usleep(1000);
  }
  return false;
}

// The settings files of the waiting test, held where flock works and where
// it is refused (a lock file stands for it).
const char* const kHeldFiles[] = {"flock.ini", "refused.ini"};

// The other program of the waiting test (the test program started anew):
// holds both settings files, the second where flock is refused, says so
// ("held"), and lets each go when told (NAME + " let go"), giving the
// moment it does (NAME + " let go at", nanoseconds of the monotonic clock,
// whole once the name is there) before it lets go.
void hold_settings_until_told(const std::string& folder) {
  std::optional<vrlp::SettingsFileLock> holds[2];
  for (int i = 0; i < 2; ++i) {
    const FlockRefused refusal(i == 1);
    holds[i].emplace(folder + "/" + kHeldFiles[i], 0);
    ASSERT_TRUE(holds[i]->held()) << kHeldFiles[i];
  }
  write_text(folder + "/held", "");
  for (int i = 0; i < 2; ++i) {
    const std::string file = folder + "/" + kHeldFiles[i];
    ASSERT_TRUE(made_within_a_minute(file + " let go")) << "never told to let go of " << kHeldFiles[i];
    write_text(file + " moment", std::to_string(monotonic_ns()));
    std::filesystem::rename(file + " moment", file + " let go at");
    holds[i].reset();
  }
}

// Where flock is refused, something other than a file under the lock
// file's name (a folder, a link leading nowhere or to a file, a FIFO) is no
// writer's hold and never goes by itself: a save says at once what is in
// the way, in either language, and leaves it as it is; once the user has
// removed it, the change kept meanwhile is saved.
TEST(SettingsStore, WhatStandsWhereTheLockFileBelongsIsTold) {
  const FlockRefused refusal(true);
  const LockWait wait(3000);
  struct Case {
    const char* what;
    std::function<int(const std::string& lock, const std::string& folder)> make;
    const char *english, *polish;  // what is in the way
  } cases[] = {
      {"folder", [](const std::string& lock, const std::string&) { return ::mkdir(lock.c_str(), 0755); },
       "a folder is in the way of the lock file ", "jest katalog"},
      {"link leading nowhere",
       [](const std::string& lock, const std::string& folder) {
         return ::symlink((folder + "/nowhere").c_str(), lock.c_str());
       },
       "a link is in the way of the lock file ", "jest dowiązanie"},
      {"link to a file",
       [](const std::string& lock, const std::string& folder) {
         write_text(folder + "/file", "elsewhere.example 4242 7\n");
         return ::symlink((folder + "/file").c_str(), lock.c_str());
       },
       "a link is in the way of the lock file ", "jest dowiązanie"},
      {"FIFO", [](const std::string& lock, const std::string&) { return ::mkfifo(lock.c_str(), 0644); },
       "something other than a file is in the way of the lock file ", "jest coś innego niż plik"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsBesideALock settings;
    const std::string &path = settings.path, &lock = settings.lock;
    ASSERT_EQ(c.make(lock, settings.dir.path()), 0) << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
    vrlp::SettingsStore store(path);
    store.hold();
    store.write_int("MiddleC", 72);
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.save(&error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500)) << "waited for it to go";
    EXPECT_EQ(error, "The settings could not be saved to " + path + " (" + c.english + lock + ")");
    EXPECT_FALSE(store.save(&error, 1));
    EXPECT_EQ(error, "Nie można zapisać ustawień w pliku " + path + " (w miejscu pliku blokady " + lock + " " +
                         c.polish + ")");
    struct stat after {};
    ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(read_file(path), "MiddleC=48\r\n");
    ASSERT_EQ(::remove(lock.c_str()), 0);
    EXPECT_TRUE(store.save(&error)) << error;
    store.release();
    EXPECT_EQ(read_file(path), "MiddleC=72\r\n");
  }
}

// Where flock is refused, a save's temporary file (".vrlp.ini." + eight
// letters or digits + ".part") cannot be told from a leftover by a lock of
// its own: it is a leftover only while this instance holds the settings.
// Another instance's save in progress (its lock file taken, its temporary
// file being written) keeps that file through this instance's start and
// through a save that found the settings held; once that instance has let
// go, what it left goes at the next save.
TEST(SettingsStore, AnotherInstancesTemporaryFileStaysWhileItSaves) {
  const FlockRefused refusal(true);
  const LockWait wait(100);
  vrlp::test::TempDir dir;
  const std::string path = dir.path() + "/vrlp.ini", theirs = dir.file(".vrlp.ini.Kq3Zr8Lm.part");
  write_text(path, "MiddleC=48\r\n");
  std::optional<vrlp::SettingsFileLock> other(std::in_place, path);
  ASSERT_TRUE(other->held());
  write_text(theirs, "MiddleC=");
  vrlp::SettingsStore store(path);
  store.remove_leftovers();
  EXPECT_TRUE(std::filesystem::exists(theirs)) << "removed at the start";
  store.write_int("AudioVol", -6);
  EXPECT_FALSE(store.save());
  EXPECT_EQ(read_file(theirs), "MiddleC=") << "removed by a save that found the settings held";
  other.reset();
  EXPECT_TRUE(store.save());
  EXPECT_FALSE(std::filesystem::exists(theirs));
  EXPECT_EQ(read_file(path), "MiddleC=48\r\nAudioVol=-6\r\n");
}

// Another running program holds the settings: a change waits for it up to
// the allowance and fails; saved again (as the window does to tell the
// failure) it fails at once, without waiting; a new change waits again and
// is saved once the holder lets go, never before. So where flock works and
// where a lock file stands for it. The holder is a program of its own; the
// waits are told by the clock: the saves' time against the allowance and
// against the moment the holder let go.
TEST(SettingsStore, AChangeWaitsAtMostOnceForAFileAnotherProgramHolds) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const vrlp::test::SharedTempDir dir;
  if (vrlp::test::child_role() == "holder") {
    hold_settings_until_told(dir.path());
    return;
  }
  std::atomic<bool> holder_ended {false};
  vrlp::test::ChildEnd holder_end;
  std::thread holder([&] {
    holder_end = vrlp::test::run_test_child({"holder", dir.path()}, 120000);
    holder_ended = true;
  });
  // Whatever the outcome, the holder is told to let go and waited for.
  struct LetGo {
    const std::string& folder;
    std::thread& holder;
    ~LetGo() {
      for (const char* name : kHeldFiles) write_text(folder + "/" + name + " let go", "");
      if (holder.joinable()) holder.join();
    }
  } let_go {dir.path(), holder};
  ASSERT_TRUE(made_within_a_minute(dir.file("held"), &holder_ended)) << holder_end.said;

  for (int i = 0; i < 2; ++i) {
    const bool refused = i == 1;
    SCOPED_TRACE(refused ? "flock refused" : "flock");
    const FlockRefused refusal(refused);
    const std::string path = dir.file(kHeldFiles[i]);
    vrlp::SettingsStore store(path);
    std::string error;
    // A change made in a batch, as the window saves its values: it waits the
    // allowance out.
    const LockWait wait(100);
    auto started = steady_clock::now();
    {
      const vrlp::SettingsBatch batch(store);
      store.write_int("MiddleC", 72);
    }
    EXPECT_GE(steady_clock::now() - started, milliseconds(100)) << "the change did not wait for the holder";
    // The same change again: it fails at once, however long it might wait.
    vrlp::set_lock_wait_for_tests(5000);
    started = steady_clock::now();
    EXPECT_FALSE(store.save(&error));
    EXPECT_LT(steady_clock::now() - started, milliseconds(2500)) << "the same change waited again";
    EXPECT_EQ(error, "The settings could not be saved to " + path + " (another program holds the file)");
    // A new change waits again, and is saved once the holder lets go.
    vrlp::set_lock_wait_for_tests(30000);
    std::thread teller([&] {
      ::usleep(100000);
      write_text(path + " let go", "");
    });
    store.write_int("AudioVol", -6);
    const int64_t saved_at = monotonic_ns();
    teller.join();
    EXPECT_EQ(read_file(path), "MiddleC=72\r\nAudioVol=-6\r\n");
    ASSERT_TRUE(made_within_a_minute(path + " let go at", &holder_ended)) << holder_end.said;
    EXPECT_GE(saved_at, std::stoll("0" + read_file(path + " let go at"))) << "saved before the holder let go";
    EXPECT_TRUE(store.save());
  }
  holder.join();
  EXPECT_TRUE(vrlp::test::child_passed(holder_end));
}

// Temporary files a save left when the program was killed during it
// (".vrlp.ini." + eight letters or digits + ".part") go at the next save,
// also one left after this instance's first save (the output layer looks
// through a folder only once), or at the next start before any save; so
// too where the file system refuses flock, which the output layer tells a
// leftover by. A file or link of another name stays.
TEST(SettingsStore, ASavesLeftoverTemporaryFileGoesAtTheNextSaveOrStart) {
  for (const bool refused : {false, true})
    for (const bool at_start : {false, true}) {
      SCOPED_TRACE(std::string(refused ? "flock refused, " : "flock, ") + (at_start ? "start" : "save"));
      const FlockRefused refusal(refused);
      vrlp::test::TempDir dir;
      const std::string path = dir.path() + "/vrlp.ini";
      write_text(path, "MiddleC=48\r\n");
      vrlp::SettingsStore store(path);
      if (!at_start) {
        store.write_int("AudioVol", -6);
        ASSERT_TRUE(store.save());
      }
      const std::vector<std::string> left = {".vrlp.ini.aB3dE9xZ.part", ".vrlp.ini.00000000.part"};
      const std::vector<std::string> others = {".vrlp.ini.short.part", ".vrlp.ini.aB3dE9x-.part",
                                               "vrlp.ini.aB3dE9xZ.part", ".vrlp.ini.aB3dE9xZ.part.keep",
                                               ".other.ini.aB3dE9xZ.part"};
      for (const std::string& name : left) write_text(dir.file(name), "MiddleC=");
      for (const std::string& name : others) write_text(dir.file(name), "x");
      std::filesystem::create_symlink(dir.file("elsewhere"), dir.file(".vrlp.ini.LinkLink.part"));
      if (at_start) {
        store.remove_leftovers();
      } else {
        store.write_int("MiddleC", 72);
        ASSERT_TRUE(store.save());
      }
      for (const std::string& name : left) EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
      for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file(".vrlp.ini.LinkLink.part")));
      EXPECT_EQ(read_file(path), at_start ? "MiddleC=48\r\n" : "MiddleC=72\r\nAudioVol=-6\r\n");
      EXPECT_FALSE(std::filesystem::exists(vrlp::SettingsFileLock::lock_file_of(path)));
    }
}

// Makes this process (single-threaded, started for a test) a user and mount
// namespace of its own in which it keeps its ids, and shows at merged the
// system's folder /etc (files of root's, /etc/passwd among them 0644) with a
// layer of this user's own over it (an overlay): files of another owner in
// a folder this user may write. Empty when done, else what failed.
std::string show_root_files_in_a_folder_of_ones_own(const std::string& work, const std::string& merged) {
  const std::string upper = work + "/upper", scratch = work + "/scratch";
  for (const std::string& d : {upper, scratch, merged}) std::filesystem::create_directories(d);
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  for (const auto& [file, text] : {std::pair<std::string, std::string>{"/proc/self/setgroups", "deny"},
                                   {"/proc/self/uid_map", uid + " " + uid + " 1"},
                                   {"/proc/self/gid_map", gid + " " + gid + " 1"}}) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) return file + ": " + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mount --make-rprivate /: ") + std::strerror(errno);
  const std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + scratch;
  if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0)
    return "mount -t overlay -o " + options + ": " + std::strerror(errno);
  return std::string();
}

// A settings file of another owner (0644) in a folder the user may write,
// as a user who is not root meets it: a save fails, saying so, and leaves
// the file as it was, never replaced by one of the user's own through the
// rename the save ends with. The save runs in a child started for it: where
// the tests run as root, the child takes the ids of "nobody" over a file of
// root's; otherwise it keeps its own ids in namespaces of its own, where an
// overlay shows root's /etc/passwd in a folder of the user's.
TEST(SettingsStore, AFileOfAnotherOwnerIsLeftAsItIsByAUserWhoMayNotWriteIt) {
  vrlp::test::SharedTempDir dir;
  const bool root = ::geteuid() == 0;
  const std::string writable = dir.path() + "/open", seed = "MiddleC=48\r\n";
  if (!dir.in_child() && root) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::filesystem::create_directory(writable);
    ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
    write_text(writable + "/vrlp.ini", seed);
    ASSERT_EQ(::chmod((writable + "/vrlp.ini").c_str(), 0644), 0);
  }
  if (vrlp::test::child_role() != "user") {
    EXPECT_TRUE(vrlp::test::child_passed(vrlp::test::run_test_child({"user", dir.path()}, 60000)));
    if (root) {
      EXPECT_EQ(read_file(writable + "/vrlp.ini"), seed);
    }
    return;
  }
  std::string path;
  if (root) {
    ASSERT_TRUE(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) << std::strerror(errno);
    // Its leak check (in the sanitizer build) looks at the process as before.
    ::prctl(PR_SET_DUMPABLE, 1);
    path = writable + "/vrlp.ini";
  } else {
    const std::string shown = dir.path() + "/shown";
    const std::string failed = show_root_files_in_a_folder_of_ones_own(dir.path() + "/layers", shown);
    ASSERT_TRUE(failed.empty()) << failed;
    path = shown + "/passwd";
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_NE(before.st_uid, ::geteuid());
  ASSERT_EQ(before.st_mode & 0777, 0644u);
  const std::string content = read_file(path);
  vrlp::SettingsStore store(path);
  store.write_int("MiddleC", 72);
  std::string error;
  EXPECT_FALSE(store.save(&error));
  EXPECT_EQ(error, "The settings could not be saved to " + path + " (permission denied)");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(read_file(path), content);
}

// A settings file over 1 MB is set aside unread and told about once; a
// folder in the way of the file makes saving fail with the reason.
TEST(SettingsStore, OversizedFileIsSetAsideAndAFailedSaveSaysWhy) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  const std::string big = "MiddleC=72\r\n" + std::string(vrlp::SettingsStore::MAX_FILE_BYTES, 'x');
  write_text(store.path(), big);
  EXPECT_FALSE(store.query_int("MiddleC"));
  const std::string told = store.take_load_message();
  EXPECT_NE(told.find("larger than 1 MB"), std::string::npos) << told;
  EXPECT_NE(told.find(store.path() + ".bad"), std::string::npos) << told;
  EXPECT_TRUE(store.take_load_message().empty());
  EXPECT_EQ(read_file(store.path() + ".bad"), big);
  store.write_int("MiddleC", 60);
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_file(store.path()), "MiddleC=60\r\n");

  vrlp::SettingsStore blocked(dir.path() + "/folder/vrlp.ini");
  std::filesystem::create_directories(blocked.path());
  EXPECT_FALSE(blocked.query_int("MiddleC"));
  blocked.write_int("MiddleC", 60);
  std::string error;
  EXPECT_FALSE(blocked.save(&error));
  EXPECT_NE(error.find("could not be saved to " + blocked.path() + " (a folder of that name is in the way)"),
            std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(blocked.path()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/folder"), {}), 1);
}

// Stored window places are kept on the available screen, whatever the file says.
TEST(SettingsValues, WindowPlacesAreClampedToTheScreen) {
  struct Case {
    const char* lines;
    Bounds expected;
  } cases[] = {
      {"left=10\r\ntop=20\r\nwidth=800\r\nheight=600\r\n", {10, 20, 800, 600}},
      {"top=2147483647\r\n", {190, 1024 - 500, 900, 500}},
      {"width=99999999999\r\nheight=-4\r\n", {0, 262, 1280, 100}},
      {"left=-2147483648\r\ntop=-50\r\nwidth=1300\r\nheight=1100\r\n", {0, 0, 1280, 1024}},
      {"left=1200\r\nwidth=400\r\n", {880, 262, 400, 500}},
  };
  for (const Case& c : cases) {
    vrlp::test::TempDir dir;
    vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
    write_text(store.path(), std::string(c.lines) + "dual_left=5000\r\ndual_width=300\r\ndual_height=200\r\n");
    TForm1Data st;
    vrlp::load_window_layout(store, st, 1280, 1024);
    const Bounds& b = st.FWindowBounds;
    EXPECT_EQ((std::vector<int>{b.left, b.top, b.width, b.height}),
              (std::vector<int>{c.expected.left, c.expected.top, c.expected.width, c.expected.height}))
        << c.lines;
    EXPECT_EQ(st.FDualBounds.left, 1280 - 300) << c.lines;
  }
}

}  // namespace
