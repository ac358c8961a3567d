// One rule for every writer, bank or program: a file in which nothing would
// play is not written and is counted as failed with its cause named; a
// sample lost on the way is named and counted; and what is written the peers
// (sf2dump, dlsdump, gigdump) read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "formats/halion/halion.h"
#include "formats/kontakt/kontakt.h"
#include "formats/open_bank.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2dump_samples.h"

namespace vrlp::test {
namespace {

// Puts the HALION and Kontakt writers' options back when a test ends.
struct NpWriterOptionsReset {
  ~NpWriterOptionsReset() {
    halion_module().reset();
    kontakt_module().reset();
  }
};

int np_status_count(const HostFixture& host, const std::string& text) {
  return int(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// An SFZ instrument of one region whose sample file is empty; with good,
// a second region plays a readable sample (a saw of 1000 frames).
std::string np_instrument(const TempDir& dir, bool good) {
  EXPECT_TRUE(write_file(dir.file("empty.wav"), {}));
  std::string text = "<region> sample=empty.wav key=60\n";
  if (good) {
    std::vector<int16_t> tone(1000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 50) * 600 - 15000);
    EXPECT_TRUE(write_file(dir.file("good.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone)}})));
    text += "<region> sample=good.wav lokey=40 hikey=59 pitch_keycenter=48\n";
  }
  const std::string path = dir.file(good ? "Half.sfz" : "Empty.sfz");
  EXPECT_TRUE(write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
  return path;
}

// Through every key of the table (but those that take one source only): an
// instrument whose one sample cannot be read writes nothing, and the run
// says why and counts it.
TEST(NothingPlays, NoKeyWritesAFileFromAnInstrumentWhoseOneSampleCannotBeRead) {
  const NpWriterOptionsReset reset;
  TempDir src;
  const std::string sfz = np_instrument(src, false);
  int keys = 0;
  for (const formats::DestKey* key : formats::dest_keys()) {
    if (!key->write || key->needs_source != SOURCE_NONE) continue;
    SCOPED_TRACE(key->key);
    ++keys;
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), sfz, key->key, out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    const std::vector<std::string> files = all_files_under(out.path());
    EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files[0];
    EXPECT_EQ(r.files_written, 0);
    EXPECT_GT(r.files_failed, 0);
    // The cause, once: the sample's zones left out, or its own file not written.
    EXPECT_EQ(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                            [](const std::string& l) {
                              return l.find("'empty'") != std::string::npos &&
                                     l.find("could not be read") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(host.progress.bank_caption.find("file written"), std::string::npos) << host.progress.bank_caption;
    EXPECT_TRUE(host.message_box.chosen.empty());  // nothing of the disk to decide
  }
  EXPECT_GT(keys, 40);
}


// The samples a peer's listing names: sf2dump's sample headers, and the
// lines of dlsdump's and gigdump's "ALL Available Samples".
std::vector<std::string> np_peer_samples(const std::string& tool, const std::string& file, int& status) {
  const std::string dump = run_tool(tool + " '" + file + "'", &status);
  std::vector<std::string> out;
  if (tool == "sf2dump") {
    std::map<std::string, DumpedSample> dumped;
    sf2dump_samples(file, dumped);
    for (const auto& [name, sample] : dumped) out.push_back(name + " " + std::to_string(sample.frames));
    return out;
  }
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    Sample ", 0) != 0) continue;
    const size_t open = line.find('"'), close = line.find('"', open + 1);
    const size_t length = line.find("Length=");
    std::string name = open == std::string::npos || close == std::string::npos ? line : line.substr(open + 1, close - open - 1);
    if (length != std::string::npos) name += " " + line.substr(length + 7, line.find(' ', length) - length - 7);
    out.push_back(name);
  }
  return out;
}

// Of an instrument's two samples one can be read: each bank writer writes
// that one alone, names the other as lost, and its peer reads the file.
TEST(NothingPlays, BankWritersWriteTheSampleThatCanBeReadAndThePeersReadTheFile) {
  for (const char* tool : {"sf2dump", "dlsdump", "gigdump"}) ASSERT_TRUE(tool_installed(tool));
  TempDir src;
  const std::string sfz = np_instrument(src, true);
  const struct {
    const char* key;
    const char* tool;
    const char* sample;  // as the peer lists it, with its frames where it says them
  } cases[] = {{"sf2Bank", "sf2dump", "good 1000"}, {"sf2Instr", "sf2dump", "good 1000"},
               {"dlsBank", "dlsdump", "good"},      {"dlsInstr", "dlsdump", "good"},
               {"gigBank", "gigdump", "good 1000"}, {"gig3Bank", "gigdump", "good 1000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), sfz, c.key, out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_written, 1);
    EXPECT_EQ(r.files_failed, 0);
    EXPECT_EQ(r.samples_left_out, 1);  // the sample lost
    EXPECT_EQ(left_out_count(host, "Sample #1 'empty'", "its audio could not be read"), 1);
    const std::vector<std::string> files = all_files_under(out.path());
    ASSERT_EQ(files.size(), 1u);
    int status = -1;
    EXPECT_EQ(np_peer_samples(c.tool, files[0], status), std::vector<std::string>{c.sample});
    EXPECT_EQ(status, 0);
  }
}

// A Kontakt instrument and a HALION program whose sample files are all gone
// (as a folder holding the program alone) play nothing: no bank is written
// of them, and each sample is named.
TEST(NothingPlays, ProgramsWhoseSampleFilesAreGoneWriteNoBank) {
  const NpWriterOptionsReset reset;
  TempDir src;
  const std::string sfz = np_instrument(src, true);
  for (const char* program_key : {"kontaktStruct", "halion"}) {
    TempDir programs;
    {
      HostFixture host;
      ASSERT_TRUE(convert::convert_bank_headless(host.bank(), sfz, program_key, programs.path(),
                                                 convert::program_writers(), convert::model_ops())
                      .ran);
    }
    std::string program;
    for (const std::string& f : all_files_under(programs.path())) {
      const std::string ext = std::filesystem::path(f).extension().string();
      if (ext == ".wav") std::filesystem::remove(f);
      else if (ext == ".nki" || ext == ".fxp") program = f;
    }
    ASSERT_FALSE(program.empty());
    for (const char* key : {"sf2Bank", "dlsBank", "gigBank", "renoise"}) {
      SCOPED_TRACE(std::string(program_key) + " " + key);
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert::convert_bank_headless(host.bank(), program, key, out.path(),
                                                                  convert::program_writers(), convert::model_ops());
      ASSERT_TRUE(r.ran);
      EXPECT_TRUE(all_files_under(out.path()).empty());
      EXPECT_EQ(r.files_written, 0);
      EXPECT_EQ(r.files_failed, 1);  // the file
      EXPECT_EQ(r.samples_left_out, 1);
      // The reader names a sample whose file is not there by the file as the
      // program names it (HALION: its whole Windows path).
      std::string named = "good.wav";
      if (std::string(program_key) == "halion") {
        named = programs.file("good.wav");
        std::replace(named.begin(), named.end(), '/', '\\');
      }
      EXPECT_EQ(left_out_count(host, "Sample #1 'NOT FOUND [" + named + "]'", "its audio could not be read"), 1);
      EXPECT_EQ(np_status_count(host, "Not written: none of the samples of"), 1);
    }
  }
}


// An Ogg Vorbis sample whose headers read and whose audio pages are damaged:
// the file is there and says how long it is, but no fetch brings its audio.
std::string np_damaged_ogg(const TempDir& dir) {
  std::vector<int16_t> tone(20000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 100) * 300 - 15000);
  EXPECT_TRUE(write_file(dir.file("tone.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone)}})));
  const std::string ogg = dir.file("bad.ogg");
  run_tool("oggenc -Q -o '" + ogg + "' '" + dir.file("tone.wav") + "'");
  std::vector<uint8_t> bytes = read_file(ogg);
  // The third page on holds the audio.
  size_t pages = 0, at = 0;
  for (size_t i = 0; i + 4 <= bytes.size() && pages < 3; ++i)
    if (std::equal(bytes.begin() + ptrdiff_t(i), bytes.begin() + ptrdiff_t(i) + 4, "OggS")) ++pages, at = i;
  EXPECT_EQ(pages, 3u);
  for (size_t i = at + 30; i < bytes.size(); ++i) bytes[i] ^= 0x55;
  EXPECT_TRUE(write_file(ogg, bytes));
  return ogg;
}

// A looping sample whose audio cannot be decoded, beside one that plays:
// dlsBank writes its file again without it, and says once what it did (its
// instrument and the sample it saved), and nothing of the lost sample's
// loop, of which no frame was read.
TEST(NothingPlays, ALostSamplesLoopIsNotToldAndTheRewriteSaysNothingTwice) {
  ASSERT_TRUE(tool_installed("oggenc"));
  ASSERT_TRUE(tool_installed("dlsdump"));
  TempDir src;
  np_damaged_ogg(src);
  np_instrument(src, true);
  const std::string sfz = src.file("BadLoop.sfz");
  const std::string text =
      "<region> sample=bad.ogg key=60 loop_mode=loop_continuous loop_start=1000 loop_end=5000\n"
      "<region> sample=good.wav lokey=40 hikey=59 pitch_keycenter=48\n";
  ASSERT_TRUE(write_file(sfz, std::vector<uint8_t>(text.begin(), text.end())));
  TempDir out;
  HostFixture host;
  const convert::RunResult r = convert::convert_bank_headless(host.bank(), sfz, "dlsBank", out.path(),
                                                              convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.files_written, 1);
  EXPECT_EQ(r.samples_left_out, 1);
  std::string all;
  for (const std::string& l : host.progress.status) all += l + "\n";
  EXPECT_EQ(np_status_count(host, "Saving instrument 1  'BadLoop'"), 1) << all;
  EXPECT_EQ(np_status_count(host, "'good'"), 1) << all;
  EXPECT_EQ(np_status_count(host, "The loop of sample"), 0) << all;
  EXPECT_EQ(left_out_count(host, "Sample #1 'bad'", "its audio could not be read"), 1) << all;
  const std::vector<std::string> files = all_files_under(out.path());
  ASSERT_EQ(files.size(), 1u);
  int status = -1;
  EXPECT_EQ(np_peer_samples("dlsdump", files[0], status), std::vector<std::string>{"good"});
  EXPECT_EQ(status, 0);
}

// A sample that is there but whose audio cannot be decoded: a bank writer
// that met it alone writes nothing; beside a sample that plays it writes
// the file without it (no silent sample in its place), names it as lost and
// counts it, and the peer finds the sample that plays and no other.
TEST(NothingPlays, BankWritersNameASampleWhoseAudioCouldNotBeDecoded) {
  ASSERT_TRUE(tool_installed("oggenc"));
  for (const char* tool : {"sf2dump", "dlsdump", "gigdump"}) ASSERT_TRUE(tool_installed(tool));
  TempDir src;
  np_damaged_ogg(src);
  np_instrument(src, true);
  const std::string alone = src.file("Bad.sfz"), beside = src.file("BadGood.sfz");
  const std::string bad = "<region> sample=bad.ogg key=60\n";
  const std::string good = "<region> sample=good.wav lokey=40 hikey=59 pitch_keycenter=48\n";
  ASSERT_TRUE(write_file(alone, std::vector<uint8_t>(bad.begin(), bad.end())));
  const std::string both = bad + good;
  ASSERT_TRUE(write_file(beside, std::vector<uint8_t>(both.begin(), both.end())));
  const struct {
    const char* key;
    const char* tool;  // the peer of the file written beside the good sample ("": none)
    const char* sample;
    size_t files;      // written beside the good sample
    int alone_failed;  // counted when the bad sample is alone: the file, and the sample (as a sample left out) where it was named first
    const char* read_back = "";  // without a peer: the extension of the file read back here ("" none)
  } cases[] = {{"sf2Bank", "sf2dump", "good 1000", 1, 1},  {"dlsBank", "dlsdump", "good", 1, 1},
               {"dlsInstr", "dlsdump", "good", 1, 1},       {"gigBank", "gigdump", "good 1000", 1, 1},
               {"gig3Bank", "gigdump", "good 1000", 1, 1},  {"ds404", "", "", 1, 1, ".404"},
               {"stank", "", "", 3, 2},                     {"emulatorx", "", "", 2, 2},
               {"newformat", "", "", 2, 2, ".bank"},        {"tyros", "", "", 1, 1},
               {"renoise", "", "", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    {
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert::convert_bank_headless(host.bank(), alone, c.key, out.path(),
                                                                  convert::program_writers(), convert::model_ops());
      ASSERT_TRUE(r.ran);
      const std::vector<std::string> files = all_files_under(out.path());
      EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files[0];
      EXPECT_EQ(r.files_written, 0);
      EXPECT_EQ(r.files_failed, 1);
      EXPECT_EQ(r.samples_left_out, c.alone_failed - 1);
      EXPECT_EQ(np_status_count(host, "Not written: none of the samples of"), 1);
    }
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), beside, c.key, out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_written, 1);
    EXPECT_EQ(r.files_failed, 0);
    EXPECT_EQ(r.samples_left_out, 1);  // the sample lost
    EXPECT_EQ(left_out_count(host, "Sample #1 'bad'", "its audio could not be read"), 1);
    const std::vector<std::string> files = all_files_under(out.path());
    ASSERT_EQ(files.size(), c.files);
    if (*c.read_back) {
      // No peer reads these: read back, the file holds the good sample
      // alone, no silent one in the lost one's place.
      const auto file = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
        return std::filesystem::path(f).extension() == c.read_back;
      });
      ASSERT_NE(file, files.end());
      HostFixture back;
      TForm1State form;
      form.FPathList = {{false, *file}};
      form.all_formats = 1;
      std::string error;
      ASSERT_TRUE(open_bank(back.document, form, 0, &error)) << error;
      EXPECT_EQ(back.bank().sample_count, 1u);
    }
    if (!*c.tool) continue;
    int status = -1;
    EXPECT_EQ(np_peer_samples(c.tool, files[0], status), std::vector<std::string>{c.sample});
    EXPECT_EQ(status, 0);
  }
}

// A Tyros voice of more elements than one file holds is written as several
// files: one whose elements all play a sample lost at its fetch is not
// written and is counted as failed, while the file beside it that plays is
// written.
TEST(NothingPlays, ATyrosFileWhereNothingPlaysIsLeftOutOfItsSet) {
  ASSERT_TRUE(tool_installed("oggenc"));
  TempDir src;
  np_damaged_ogg(src);
  np_instrument(src, true);
  // Twelve stacked layers: the first eight elements play the good sample,
  // the four of the second file the damaged one.
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "<region> sample=" + std::string(i < 8 ? "good.wav" : "bad.ogg") + " lokey=" + std::to_string(36 + i) +
            " hikey=84 pitch_keycenter=60\n";
  const std::string sfz = src.file("Stack.sfz");
  ASSERT_TRUE(write_file(sfz, std::vector<uint8_t>(text.begin(), text.end())));
  TempDir out;
  HostFixture host;
  const convert::RunResult r =
      convert::convert_bank_headless(host.bank(), sfz, "tyros", out.path(), convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  const std::vector<std::string> files = all_files_under(out.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(np_status_count(host, "Not written: none of the samples of"), 1);
  EXPECT_EQ(left_out_count(host, "'bad'", "its audio could not be read"), 1);
  EXPECT_EQ(r.files_written, 1);
  EXPECT_EQ(r.files_failed, 1);  // the file
  EXPECT_EQ(r.samples_left_out, 1);
}


// A Wusikstation multisample is written as one set file per layer of
// overlapping zones: a set all of whose zones play a sample lost at its
// fetch is not written (no set of no chunks) and is counted as failed, alone
// or beside a set that plays, and no preset names it.
TEST(NothingPlays, AWusikSetWhereNothingPlaysIsNotWritten) {
  ASSERT_TRUE(tool_installed("oggenc"));
  TempDir src;
  np_damaged_ogg(src);
  np_instrument(src, true);
  const std::string bad = "<region> sample=bad.ogg key=60\n";
  // The good zone overlaps the bad one: the two go to sets of their own.
  const std::string both = bad + "<region> sample=good.wav lokey=40 hikey=84 pitch_keycenter=48\n";
  const struct {
    const char* key;
    const char* name;
    std::string text;
    size_t sets;  // the set files there after the run
    int written, failed;  // failed: the set, or the set and the preset (the sample named beside the set that plays is a sample left out)
  } cases[] = {{"wusik", "Bad.sfz", bad, 0, 0, 1}, {"wusik", "BadGood.sfz", both, 1, 1, 1},
               // A preset would name the set not written: it is not written either.
               {"wusikprst", "BadGood.sfz", both, 1, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.name);
    const std::string sfz = src.file(c.name);
    ASSERT_TRUE(write_file(sfz, std::vector<uint8_t>(c.text.begin(), c.text.end())));
    TempDir out;
    HostFixture host;
    const convert::RunResult r =
        convert::convert_bank_headless(host.bank(), sfz, c.key, out.path(), convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    const std::vector<std::string> files = all_files_under(out.path());
    EXPECT_EQ(files.size(), c.sets);
    for (const std::string& f : files) EXPECT_EQ(std::filesystem::path(f).extension(), ".WusikSND") << f;
    EXPECT_EQ(np_status_count(host, "Not written: none of the samples of"), 1);
    EXPECT_EQ(r.files_written, c.written);
    EXPECT_EQ(r.files_failed, c.failed);
  }
}

}  // namespace
}  // namespace vrlp::test
