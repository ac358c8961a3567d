// Conversions whose files can't be written: a full disk, a read-only folder,
// a file-size limit. No zero-byte or cut file stays, every failure is
// counted, one box asks what to do at the first failure of a kind, and the
// end of the run says how many files were lost. Names already taken are
// never written over, and a conversion ended by SIGTERM leaves nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/convert/writer_registry.h"
#include "formats/format.h"
#include "formats/halion/halion.h"
#include "formats/kontakt/kontakt.h"
#include "formats/open_bank.h"
#include "model/io/byte_sink.h"
#include "tests/convert/convert_fixture.h"
#include "tests/formats/giga_fixture.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/test_child.h"

namespace vrlp::test {
namespace {

constexpr int SAMPLES = 40;
constexpr int FRAMES = 32768;  // 64 KiB of audio each, 2.5 MiB in all

// One preset playing SAMPLES samples of noise (noise, so that FLAC can't
// shrink them below the disk's size).
std::string noise_bank(const TempDir& dir, int samples = SAMPLES, int frames_each = FRAMES) {
  SfBank b;
  SfInstrument inst{"Noise", {}, {}};
  uint32_t x = 7;
  for (int i = 0; i < samples; ++i) {
    std::vector<int16_t> frames(static_cast<size_t>(frames_each));
    for (int16_t& f : frames) f = int16_t((x = x * 1103515245u + 12345u) >> 16);
    b.samples.push_back({"N" + std::to_string(i), frames, 44100, uint8_t(36 + i), 0, 0, 0, 0, 1});
    inst.zones.push_back({{GEN_KEY_RANGE, range(36 + i, 36 + i)}, {GEN_SAMPLE_ID, uint16_t(i)}});
  }
  b.instruments = {inst};
  b.presets = {{"Noise", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string path = dir.file("noise.sf2");
  EXPECT_TRUE(write_file(path, b.build()));
  return path;
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool status_has(const HostFixture& host, const std::string& text) {
  for (const std::string& l : host.progress.status)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A tmpfs of a few megabytes mounted over a temporary folder, in a test that
// runs in namespaces of its own (ran_in_own_namespaces), where it may mount
// one; a run that cannot fails the test rather than passing without it.
struct SmallDisk {
  TempDir dir;
  bool mounted = false;
  std::string why;
  SmallDisk(const char* options) {
    mounted = ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options) == 0;
    if (!mounted) why = std::string("could not mount a tmpfs (") + std::strerror(errno) + ")";
  }
  ~SmallDisk() {
    if (mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
  }
};

TEST(WriteFailures, FullDiskKeepsOnlyWholeFilesAndCountsEveryFailure) {
  if (ran_in_own_namespaces()) return;
  ASSERT_TRUE(have_tool("soxi")) << "soxi (sox, scripts/deps.sh) is needed";
  TempDir src;
  const std::string bank = noise_bank(src);
  for (const char* key : {"wav", "aif", "flac"}) {
    SCOPED_TRACE(key);
    SmallDisk disk("size=2m");
    ASSERT_TRUE(disk.mounted) << disk.why;
    HostFixture host;
    SF2& sf2 = host.bank();
    host.message_box.choice = 3;  // skip all
    const convert::RunResult r = convert::convert_bank_headless(sf2, bank, key, disk.dir.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_GT(r.files_failed, 0);
    EXPECT_GT(r.files_written, 0);
    EXPECT_EQ(r.files_written + r.files_failed, SAMPLES);
    EXPECT_EQ(host.message_box.chosen.size(), 1u);
    EXPECT_NE(host.message_box.chosen[0].text.find("no space left on the disk"), std::string::npos);
    EXPECT_TRUE(status_has(host, std::to_string(r.files_failed) + " files could not be written"));
    EXPECT_EQ(host.progress.bank_caption, std::to_string(r.files_failed) + " files could not be written");
    // What is there is whole: the peer reads every frame of every file.
    const std::vector<std::string> names = entries(disk.dir.path());
    EXPECT_EQ(int(names.size()), r.files_written);
    for (const std::string& n : names) {
      const std::string frames = run_command("soxi -s '" + disk.dir.file(n) + "' 2>&1");
      EXPECT_EQ(frames, std::to_string(FRAMES) + "\n") << n;
    }
  }
}

TEST(WriteFailures, ReadOnlyFolderAsksOnceAndStopWhenTold) {
  if (ran_in_own_namespaces()) return;
  TempDir src;
  const std::string bank = noise_bank(src);
  SmallDisk disk("size=2m,ro");
  ASSERT_TRUE(disk.mounted) << disk.why;
  {
    HostFixture host;
    SF2& sf2 = host.bank();
    host.message_box.choice = 2;  // skip the rest of this kind
    const convert::RunResult r = convert::convert_bank_headless(sf2, bank, "wav", disk.dir.path(),
                                                                convert::program_writers(), convert::model_ops());
    EXPECT_EQ(r.files_failed, SAMPLES);
    EXPECT_EQ(host.message_box.chosen.size(), 1u);
    EXPECT_NE(host.message_box.chosen[0].text.find("read-only file system"), std::string::npos);
    EXPECT_TRUE(host.message_box.shown.empty());  // no box of a writer's own
    EXPECT_FALSE(r.cancelled);
  }
  {
    HostFixture host;  // the box's first button: stop
    SF2& sf2 = host.bank();
    const convert::RunResult r = convert::convert_bank_headless(sf2, bank, "wav", disk.dir.path(),
                                                                convert::program_writers(), convert::model_ops());
    EXPECT_EQ(r.files_failed, 1);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(host.message_box.chosen.size(), 1u);
    EXPECT_TRUE(status_has(host, "1 file could not be written (conversion stopped)"));
  }
  EXPECT_TRUE(entries(disk.dir.path()).empty());
}

// Puts the HALION and Kontakt writers' options (kept between conversions)
// back as they were when a test that converts with them ends.
struct FailedWriteOptionsReset {
  ~FailedWriteOptionsReset() {
    halion_module().reset();
    kontakt_module().reset();
  }
};

// Sample files that go into folders of their own (the program's default
// layout, "Samples\<name>" beside the program) when the folders can't be
// made on a read-only disk: each file is told with the disk's reason, not
// as a folder that is not there.
TEST(WriteFailures, FilesInFoldersThatCouldNotBeMadeAreToldWhy) {
  if (ran_in_own_namespaces()) return;
  const FailedWriteOptionsReset reset;
  TempDir src;
  const std::string bank = noise_bank(src, 3, 1000);
  SmallDisk disk("size=2m,ro");
  ASSERT_TRUE(disk.mounted) << disk.why;
  for (const char* key : {"sfzet_wave", "halion"}) {
    SCOPED_TRACE(key);
    HostFixture host;
    host.message_box.choice = 3;  // skip all
    SF2& sf2 = host.bank();
    TForm1State form;
    form.FPathList = {{false, bank}};
    form.all_formats = 1;
    ASSERT_TRUE(open_bank(host.document, form, 0));
    form.FBankIndex = 0;
    form.FBankPath = bank;
    form.FDestFormat = key;
    form.settings.FolderSetupMode = 3;
    FakeBankList banks{{"noise.sf2"}};
    banks.sel[0] = true;
    FakeDialog dialog;
    dialog.folder = disk.dir.path() + "/";
    FakeClock clock;
    convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                            nullptr, {}, nullptr, {}};
    const convert::RunResult r = convert::convert_selected_banks(env);
    ASSERT_TRUE(r.ran);
    int samples = 0;
    for (const std::string& l : host.progress.status) {
      EXPECT_EQ(l.find("no such folder"), std::string::npos) << l;
      if (l.rfind("Can't write to file", 0) == 0 && l.find(".wav (") != std::string::npos) {
        ++samples;
        EXPECT_NE(l.find("(read-only file system)"), std::string::npos) << l;
      }
    }
    EXPECT_EQ(samples, 3);
    ASSERT_FALSE(host.message_box.chosen.empty());
    EXPECT_NE(host.message_box.chosen[0].text.find("read-only file system"), std::string::npos)
        << host.message_box.chosen[0].text;
  }
}

// Every file of the run fails past a size limit (as a full disk would):
// nothing cut is left, and the one box covers them all.
TEST(WriteFailures, FileSizeLimit) {
  TempDir src;
  const std::string bank = noise_bank(src);
  for (const char* key : {"wav", "aif", "flac", "sf2Bank", "sf2Instr"}) {
    SCOPED_TRACE(key);
    TempDir out;
    HostFixture host;
    SF2& sf2 = host.bank();
    host.message_box.choice = 2;
    convert::RunResult r;
    {
      FileSizeLimit limit(20000);
      r = convert::convert_bank_headless(sf2, bank, key, out.path(), convert::program_writers(), convert::model_ops());
    }
    const int files = std::string(key).rfind("sf2", 0) == 0 ? 1 : SAMPLES;
    EXPECT_EQ(r.files_failed, files);
    EXPECT_EQ(r.files_written, 0);
    EXPECT_EQ(host.message_box.chosen.size(), 1u);
    EXPECT_NE(host.message_box.chosen[0].text.find("too large for this file system"), std::string::npos);
    EXPECT_TRUE(entries(out.path()).empty());
  }
}

// The keys that write a program (an instrument, or a bank) naming sample
// files beside it: when a sample file can't be written (here one is past a
// file-size limit the other and the program are within), the program is not
// left naming a file that is not there. It is counted among the files that
// could not be written, and the status list says why.
TEST(WriteFailures, NoProgramIsLeftNamingSampleFilesThatCouldNotBeWritten) {
  const FailedWriteOptionsReset reset;
  TempDir src;
  uint32_t x = 3;
  const auto noise = [&x](int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int16_t& f : v) f = int16_t((x = x * 1103515245u + 12345u) >> 16);
    return v;
  };
  // Wusikstation programs are large (a bank file of 96 programs is 969,216
  // bytes): their sample sets must be larger still.
  const auto make_bank = [&](const std::string& name, int large_frames) {
    SfBank b;
    b.samples = {{"Small", noise(2000), 44100, 48, 0, 0, 0, 0, 1},
                 {"Large", noise(large_frames), 44100, 72, 0, 0, 0, 0, 1}};
    b.instruments = {{"Two", {{{GEN_KEY_RANGE, range(0, 60)}, {GEN_SAMPLE_ID, 0}},
                              {{GEN_KEY_RANGE, range(61, 127)}, {GEN_SAMPLE_ID, 1}}}, {}}};
    b.presets = {{"Two", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
    const std::string path = src.file(name);
    EXPECT_TRUE(write_file(path, b.build()));
    return path;
  };
  const std::string small = make_bank("two.sf2", 100000), large = make_bank("large.sf2", 600000);
  const struct {
    const char* key;
    const std::string& bank;
    uint64_t limit;
  } cases[] = {{"sfzet_wave", small, 20000}, {"sfzet_ogg128", small, 20000}, {"halion", small, 20000},
               {"kontaktParam", small, 20000}, {"akp16", small, 20000}, {"sts", small, 20000},
               {"emulatorx", small, 20000}, {"wusikbank", large, 1 << 20}, {"wusikprst", large, 1 << 20},
               {"stank", small, 20000}, {"newformat", small, 20000}};
  for (const auto& c : cases) {
    const char* key = c.key;
    SCOPED_TRACE(key);
    const formats::DestKey* dk = formats::find_dest_key(key);
    ASSERT_NE(dk, nullptr);
    TempDir out;
    HostFixture host;
    SF2& sf2 = host.bank();
    host.message_box.choice = 3;  // skip all
    convert::RunResult r;
    {
      FileSizeLimit limit(c.limit);
      r = convert::convert_bank_headless(sf2, c.bank, key, out.path(), convert::program_writers(),
                                         convert::model_ops());
    }
    ASSERT_TRUE(r.ran);
    // SampleTank's and the native bank's files are whole only together: they
    // fail as one, for the sample's own reason.
    const bool as_one = std::string(key) == "stank" || std::string(key) == "newformat";
    EXPECT_GE(r.files_failed, as_one ? 1 : 2);  // the large sample's file and the program
    std::vector<std::string> programs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path())) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
      std::string want = dk->extension;
      std::transform(want.begin(), want.end(), want.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
      if (ext == want) programs.push_back(e.path().string());
    }
    EXPECT_TRUE(programs.empty()) << programs[0];
    if (!as_one) {
      EXPECT_TRUE(status_has(host, "not all of its sample files could be written"));
    }
  }
}

// A folder the user may not write into, as a user who is not root meets it:
// the conversions run in a child that, where the tests run as root (whom
// no permission stops), takes the ids of "nobody" (65534). Each writer
// gives up on its file with the file's name and the reason, in the box that
// asks what to do and in the status list, and leaves nothing behind.
TEST(WriteFailures, AFolderWithoutPermissionIsToldByEachWriter) {
  const FailedWriteOptionsReset reset;
  TempDir src, out;
  const std::string bank = noise_bank(src, 2, 1000);
  // The child reads the bank, and may look into the folder but not write there.
  ASSERT_EQ(::chmod(src.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(bank.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(out.path().c_str(), 0555), 0);
  const char* const keys[] = {"wav",   "flac",     "sf2Bank",   "sfzet_wave", "halion",   "kontaktParam",
                              "ds404", "dlsBank",  "gig3Bank",  "emulatorx",  "akp16",    "sts",
                              "stank", "wusikbank", "renoise",  "tyros",      "newformat"};
  // Per key one line: the key, the files that failed and were written, the
  // box's text and the status list's first line of a failure ("Can't write
  // to file", or Emulator X's "Can't create folder" for the bank's folder).
  const ChildRun run = run_in_child(
      [&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
          return std::string("cannot take the ids of nobody");
        std::string said;
        for (const char* key : keys) {
          HostFixture host;
          host.message_box.choice = 3;  // skip all
          const convert::RunResult r = convert::convert_bank_headless(host.bank(), bank, key, out.path(),
                                                                      convert::program_writers(), convert::model_ops());
          std::string line;
          for (const std::string& l : host.progress.status)
            if (l.rfind("Can't ", 0) == 0 && line.empty()) line = l;
          std::string box = host.message_box.chosen.empty() ? std::string("(no box)") : host.message_box.chosen[0].text;
          for (std::string* t : {&line, &box}) std::replace(t->begin(), t->end(), '\n', ' ');
          said += std::string(key) + "\t" + std::to_string(r.files_failed) + "\t" + std::to_string(r.files_written) +
                  "\t" + box + "\t" + line + "\n";
        }
        return said;
      },
      1 << 20);
  ASSERT_TRUE(run.ended_well()) << run.status << " " << run.said;
  std::map<std::string, std::vector<std::string>> told;
  std::istringstream lines(run.said);
  for (std::string l; std::getline(lines, l);) {
    std::vector<std::string> fields;
    std::istringstream f(l);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    if (fields.size() == 5) told[fields[0]] = fields;
  }
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    ASSERT_EQ(told.count(key), 1u) << run.said;
    const std::vector<std::string>& t = told[key];
    EXPECT_GE(std::stoi(t[1]), 1) << "files that failed";
    EXPECT_EQ(t[2], "0") << "files written";
    EXPECT_NE(t[3].find("permission denied"), std::string::npos) << t[3];
    const std::string can_t = std::string(key) == "emulatorx" ? "Can't create folder " : "Can't write to file ";
    EXPECT_EQ(t[4].rfind(can_t + out.path() + "/", 0), 0u) << t[4];
    EXPECT_NE(t[4].find(" (permission denied)"), std::string::npos) << t[4];
  }
  EXPECT_TRUE(entries(out.path()).empty());
  ::chmod(out.path().c_str(), 0755);
}

// A GigaStudio bank of two instruments, the first split by velocity (so a
// Renoise preset of it is two instruments): converted into a folder the
// user may not write into (by "nobody", as above), every file that fails is
// said once in the status list, with the system's reason for it.
TEST(WriteFailures, EachFileThatFailsIsSaidOnceWithItsReason) {
  TempDir src, out;
  gig::File f = gig::simple(false);
  gig::Region& split = f.instruments[0].regions[0];
  split.count = 2;
  split.dims = {{130, 1, 0}};  // velocity, one bit
  split.table = {0, 0};
  split.regions.assign(2, {gig::ewa(false)});
  gig::put16(split.regions[0].ewa, 124, 63);  // the upper velocity of each
  gig::put16(split.regions[1].ewa, 124, 127);
  gig::Instrument second = gig::simple(false).instruments[0];
  second.name = "Two";
  second.program = 1;
  f.instruments.push_back(second);
  const std::string bank = src.file("Split.gig");
  ASSERT_TRUE(write_file(bank, gig::file(f)));
  ASSERT_EQ(::chmod(src.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(bank.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(out.path().c_str(), 0555), 0);
  // Per key: the files failed, then every status line of a failure.
  const ChildRun run = run_in_child(
      [&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
          return std::string("cannot take the ids of nobody");
        std::string said;
        for (const char* key : {"tyros", "renoise"}) {
          HostFixture host;
          host.message_box.choice = 3;  // skip all
          const convert::RunResult r = convert::convert_bank_headless(host.bank(), bank, key, out.path(),
                                                                      convert::program_writers(), convert::model_ops());
          said += std::string("key ") + key + " " + std::to_string(r.files_failed) + "\n";
          for (const std::string& l : host.progress.status)
            if (l.rfind("Can't ", 0) == 0 || l.find("no such folder") != std::string::npos) said += l + "\n";
        }
        return said;
      },
      1 << 20);
  ::chmod(out.path().c_str(), 0755);
  ASSERT_TRUE(run.ended_well()) << run.status << " " << run.said;
  const std::string folder = out.path() + "/";
  const std::string reason = " (permission denied)";
  EXPECT_EQ(run.said, "key tyros 2\n"
                      "Can't write to file " + folder + "Inst.S999.tvn" + reason + "\n"
                      "Can't write to file " + folder + "Two.S999.tvn" + reason + "\n"
                      "key renoise 3\n"
                      "Can't write to file " + folder + "Inst_V127.xrni" + reason + "\n"
                      "Can't write to file " + folder + "Inst_V063.xrni" + reason + "\n"
                      "Can't write to file " + folder + "Two.xrni" + reason + "\n");
  EXPECT_TRUE(entries(out.path()).empty());
}

TEST(WriteFailures, NamesAlreadyTakenAreNeverWrittenOver) {
  TempDir src;
  const std::string bank = noise_bank(src);
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    const char* written;
  } cases[] = {
      {"numbered names up to 999",
       [](const TempDir& d) {
         write_file(d.file("noise.sf2"), {1});
         for (int i = 1; i <= 999; ++i) write_file(d.file("noise(" + std::to_string(i) + ").sf2"), {1});
       },
       "noise(1000).sf2"},
      {"a dangling link", [](const TempDir& d) { ::symlink(d.file("elsewhere.sf2").c_str(), d.file("noise.sf2").c_str()); },
       "noise(1).sf2"},
      {"a folder", [](const TempDir& d) { ::mkdir(d.file("noise.sf2").c_str(), 0755); }, "noise(1).sf2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    c.make(out);
    const std::vector<std::string> before = entries(out.path());
    HostFixture host;
    SF2& sf2 = host.bank();
    const convert::RunResult r = convert::convert_bank_headless(sf2, bank, "sf2Bank", out.path(),
                                                                convert::program_writers(), convert::model_ops());
    EXPECT_EQ(r.files_written, 1);
    EXPECT_EQ(r.files_failed, 0);
    std::vector<std::string> after = entries(out.path());
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(out.file(c.written)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out.file("elsewhere.sf2"))));
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(out.file("noise(999).sf2")))) {
      EXPECT_EQ(read_file(out.file("noise(999).sf2")), std::vector<uint8_t>{1});
    }
  }
}

// SIGTERM in the middle of writing a bank: nothing under any name remains.
TEST(WriteFailures, ConversionEndedBySigtermLeavesNoFile) {
  TempDir src;
  const std::string bank = noise_bank(src);
  TempDir out;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct KillingPump : FakePump {
      void process_messages() override {
        if (++calls == 3) ::raise(SIGTERM);
      }
    } pump;
    HostFixture fixture;
    SF2& sf2 = fixture.bank();
    vrlp::host().pump = &pump;
    convert::convert_bank_headless(sf2, bank, "sf2Bank", out.path(), convert::program_writers(), convert::model_ops());
    ::_exit(3);  // not reached: the signal ends the writer halfway
  }
  int status = 0;
  ASSERT_TRUE(reap_within(child, &status)) << "the conversion did not end within a minute";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(entries(out.path()).empty());
}

// Files are made unnamed, so a conversion ended at any moment, even by
// SIGKILL, leaves only the whole files it had finished, each as a run to the
// end makes it. Where files take a temporary name first (a file system with
// no unnamed files), SIGTERM still leaves nothing more. The moments are the
// run's calls to the message pump (between files and inside each file),
// spread over the run: ten for each key with SIGKILL, five with SIGTERM.
TEST(WriteFailures, ConversionEndedAtAnyMomentLeavesOnlyWholeFiles) {
  TempDir src;
  const std::string bank = noise_bank(src, 16, 2048);
  struct KillingPump : FakePump {
    int at = 0, sig = 0;
    void process_messages() override {
      if (++calls == at) ::raise(sig);
    }
  };
  for (const char* key : {"sf2Bank", "wav"}) {
    // The run to its end, as the reference.
    TempDir whole;
    int moments = 0;
    {
      HostFixture host;
      SF2& sf2 = host.bank();
      const convert::RunResult r = convert::convert_bank_headless(sf2, bank, key, whole.path(),
                                                                  convert::program_writers(), convert::model_ops());
      ASSERT_GT(r.files_written, 0);
      moments = host.pump.calls;
    }
    ASSERT_GE(moments, 10) << key;
    for (const bool unnamed : {true, false}) {
      const int sig = unnamed ? SIGKILL : SIGTERM;
      const int count = unnamed ? 10 : 5;  // the named way is the old one, checked more lightly
      int cut = 0;  // runs ended with some files made and some not
      for (int m = 0; m < count; ++m) {
        const int at = 1 + m * (moments - 1) / (count - 1);
        SCOPED_TRACE(std::string(key) + (unnamed ? ", unnamed, SIGKILL at " : ", named, SIGTERM at ") +
                     std::to_string(at) + " of " + std::to_string(moments));
        TempDir out;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          io::set_unnamed_files(unnamed);
          HostFixture fixture;
          KillingPump pump;
          pump.at = at;
          pump.sig = sig;
          vrlp::host().pump = &pump;
          SF2& sf2 = fixture.bank();
          convert::convert_bank_headless(sf2, bank, key, out.path(), convert::program_writers(), convert::model_ops());
          ::_exit(3);  // not reached
        }
        int status = 0;
        ASSERT_TRUE(reap_within(child, &status)) << "the conversion did not end within a minute";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        const std::vector<std::string> left = entries(out.path());
        for (const std::string& n : left) {
          ASSERT_TRUE(std::filesystem::exists(whole.file(n))) << "not a file of the run: " << n;
          EXPECT_TRUE(read_file(out.file(n)) == read_file(whole.file(n))) << "not whole: " << n;
        }
        if (!left.empty() && left.size() < entries(whole.path()).size()) ++cut;
      }
      if (std::string(key) == "wav") { EXPECT_GT(cut, 0); }
    }
  }
}

// A name taken by another program while the file is being written is kept:
// the writer's file is dropped and the failure is told as for any name taken.
TEST(WriteFailures, NameTakenWhileWritingIsKept) {
  TempDir src;
  const std::string bank = noise_bank(src, 6, 4096);
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named temporary");
    io::set_unnamed_files(unnamed);
    struct Restore {
      ~Restore() { io::set_unnamed_files(true); }
    } restore;
    TempDir out;
    HostFixture host;
    struct TakingPump : FakePump {
      std::string path;
      void process_messages() override {
        if (++calls == 3) write_file(path, {1});
      }
    } pump;
    pump.path = out.file("noise.sf2");
    vrlp::host().pump = &pump;
    SF2& sf2 = host.bank();
    host.message_box.choice = 2;
    const convert::RunResult r = convert::convert_bank_headless(sf2, bank, "sf2Bank", out.path(),
                                                                convert::program_writers(), convert::model_ops());
    EXPECT_EQ(r.files_written, 0);
    EXPECT_EQ(r.files_failed, 1);
    ASSERT_EQ(host.message_box.chosen.size(), 1u);
    EXPECT_NE(host.message_box.chosen[0].text.find("a file of that name already exists"), std::string::npos)
        << host.message_box.chosen[0].text;
    EXPECT_EQ(read_file(out.file("noise.sf2")), std::vector<uint8_t>{1});
    EXPECT_EQ(entries(out.path()), std::vector<std::string>{"noise.sf2"});
  }
}

}  // namespace
}  // namespace vrlp::test
