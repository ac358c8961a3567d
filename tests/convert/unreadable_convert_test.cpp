// A bank that cannot be read is never converted as an empty bank: the
// conversion says it failed and writes nothing. Samples that cannot be read
// are left out of the programs written, with a word for each, and a program
// with nothing left to play is not written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/browser/bank_click.h"
#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/conversion_run.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "tests/convert/convert_fixture.h"
#include "tests/convert/multi_file_keys.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

TEST(ConvertUnreadable, AnEmptyOrTextBankSaysItFailedAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"zero.sf2", {}}, {"text.sf2", std::vector<uint8_t>(16, 'a')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture host;
    SF2& sf2 = host.bank();
    TempDir tmp;
    const std::string bank = tmp.file(c.name), out = tmp.file("out");
    ASSERT_TRUE(write_file(bank, c.bytes));
    std::filesystem::create_directory(out);
    // Clicked first, as a user would, then converted.
    TForm1State form;
    sf2.source_format = SOURCE_SF2;
    form.FPathList.push_back({false, bank});
    browser::bank_click(host.document, form, 0, false, [](int) { return std::string("text"); });
    form.FDestFormat = "sf2Bank";
    FakeBankList banks{{c.name}};
    banks.sel[0] = true;
    FakeDialog dialog;
    dialog.answer = out + "/out.sf2";
    FakeClock clock;
    convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock, nullptr, {}, nullptr, {}};
    const auto r = convert::convert_selected_banks(env);
    EXPECT_FALSE(r.ran);
    ASSERT_EQ(host.message_box.shown.size(), 1u);
    EXPECT_NE(host.message_box.shown[0].text.find("could not be read"), std::string::npos);
    EXPECT_NE(host.message_box.shown[0].text.find(c.name), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
}


// Every key that writes a program naming (or holding) sample files.
const char* const kProgramKeys[] = {"sfzet_wave", "sfzet_ogg128", "halion",   "kontaktStruct", "kontaktParam",
                                    "kontaktMode3", "akp16",      "akp24",    "sts",           "emulatorx",
                                    "wusik",      "wusikbank",    "wusikprst", "wusikv4",      "dashsnd",
                                    "stank",      "newformat"};

int status_count(const HostFixture& host, const std::string& text) {
  return int(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The files under folder whose extension (lower case, with its dot) is ext.
std::vector<std::string> files_under(const std::string& folder, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file() && lower(e.path().extension().string()) == ext) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The files under folder whose extension is the key's.
std::vector<std::string> programs_of(const std::string& folder, const char* key) {
  return files_under(folder, lower(formats::find_dest_key(key)->extension));
}

// Two SFZ instruments beside the files their regions name: one good sample
// file, and files that cannot be read (a folder, an empty file, a FIFO, a
// link to itself); "Mixed.sfz" names all, "Gone.sfz" only the unreadable ones.
void instruments_with_unreadable_samples(const TempDir& dir) {
  std::vector<int16_t> tone(1000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 50) * 600 - 15000);
  EXPECT_TRUE(write_file(dir.file("good.wav"), riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(tone)}})));
  std::filesystem::create_directory(dir.file("folder.wav"));
  EXPECT_TRUE(write_file(dir.file("empty.wav"), {}));
  EXPECT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
  EXPECT_EQ(::symlink("loop.wav", dir.file("loop.wav").c_str()), 0);
  std::string text;
  int key = 48;
  for (const char* name : {"folder", "empty", "fifo", "loop"}) {
    text += "<region> sample=" + std::string(name) + ".wav lokey=" + std::to_string(key) +
            " hikey=" + std::to_string(key + 1) + "\n";
    key += 2;
  }
  EXPECT_TRUE(write_file(dir.file("Gone.sfz"), std::vector<uint8_t>(text.begin(), text.end())));
  text = "<region> sample=good.wav lokey=40 hikey=47 pitch_keycenter=44\n" + text;
  EXPECT_TRUE(write_file(dir.file("Mixed.sfz"), std::vector<uint8_t>(text.begin(), text.end())));
}

// Through every program key: the zones whose samples cannot be read are left
// out and named, the rest is written and plays; a program with nothing left
// is not written; the run counts the samples left out as samples and the
// program not written as a file.
TEST(ConvertUnreadable, SamplesThatCannotBeReadAreLeftOutOfEveryProgram) {
  const WriterOptionsReset reset;
  TempDir src;
  instruments_with_unreadable_samples(src);
  const std::string mixed = src.file("Mixed.sfz"), gone = src.file("Gone.sfz");
  for (const char* key : kProgramKeys) {
    SCOPED_TRACE(key);
    {
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert::convert_bank_headless(host.bank(), mixed, key, out.path(),
                                                                  convert::program_writers(), convert::model_ops());
      ASSERT_TRUE(r.ran);
      for (const char* name : {"'folder'", "'empty'", "'fifo'", "'loop'"})
        EXPECT_EQ(left_out_count(host, name, "its audio could not be read"), 1) << name;
      EXPECT_EQ(r.files_failed, 0);
      EXPECT_EQ(r.samples_left_out, 4);
      // Files counted as files (the program and its sample files), samples as samples.
      const size_t made = all_files_under(out.path()).size();
      EXPECT_EQ(host.progress.bank_caption,
                std::to_string(made) + (made == 1 ? " file" : " files") + " written; 4 samples left out");
      EXPECT_TRUE(host.message_box.chosen.empty());  // nothing of the disk to decide
      const std::vector<std::string> programs = programs_of(out.path(), key);
      ASSERT_FALSE(programs.empty());
      // One zone plays the good sample (the Wusik sets add frames of their own after it).
      for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const std::vector<uint32_t> frames = frames_played(host, program);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_GE(frames[0], 1000u);
        EXPECT_LE(frames[0], 1200u);
      }
    }
    {
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert::convert_bank_headless(host.bank(), gone, key, out.path(),
                                                                  convert::program_writers(), convert::model_ops());
      ASSERT_TRUE(r.ran);
      EXPECT_EQ(r.files_written, 0);
      EXPECT_EQ(r.files_failed, 1);  // the program
      EXPECT_EQ(r.samples_left_out, 4);
      EXPECT_EQ(status_count(host, "Not written: none of the samples of"), 1);
      EXPECT_TRUE(std::filesystem::is_empty(out.path())) << programs_of(out.path(), key).size();
    }
  }
}

// The GM bank with the size of its sample data set to 0: every sample is
// gone, so no program is written (none names a file that is not there), nor
// a bank that would play nothing, and the run says how many files it lost.
TEST(ConvertUnreadable, ABankWithoutItsSampleDataWritesNoProgram) {
  const char* const gm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(file_installed(gm));
  const WriterOptionsReset reset;
  TempDir src;
  std::vector<uint8_t> bytes = read_file(gm);
  ASSERT_EQ(std::string(bytes.begin() + 112, bytes.begin() + 116), "smpl");
  std::fill(bytes.begin() + 116, bytes.begin() + 120, 0);
  const std::string bank = src.file("NoData.sf2");
  ASSERT_TRUE(write_file(bank, bytes));
  // The bank's 136 presets, as sf2dump counts them.
  ASSERT_TRUE(tool_installed("sf2dump"));
  EXPECT_NE(run_tool(std::string("sf2dump '") + gm + "' 2>&1").find("Presets (136)"), std::string::npos);
  // The files each key fails: a program of each preset, or the one bank
  // file; a GigaStudio bank holds 128 instruments, so two files hold 136.
  const struct {
    const char* key;
    int files;
  } rows[] = {{"sfzet_wave", 136}, {"halion", 136}, {"kontaktMode3", 136}, {"akp16", 136},
              {"sts", 136},        {"sf2Bank", 1},  {"dlsBank", 1},        {"gig3Bank", 2}};
  for (const auto& row : rows) {
    const char* key = row.key;
    SCOPED_TRACE(key);
    TempDir out;
    HostFixture host;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), bank, key, out.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.files_written, 0);
    // Every preset's file (each bank file), and every sample, counted as a sample.
    EXPECT_EQ(r.files_failed, row.files);
    EXPECT_GT(r.samples_left_out, 136);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    EXPECT_EQ(host.progress.bank_caption, std::to_string(r.files_failed) +
                                              (r.files_failed == 1 ? " file" : " files") + " could not be written; " +
                                              std::to_string(r.samples_left_out) + " samples left out");
  }
}

// A preset with no zone at all (an instrument announcing a region and holding
// none) writes no program, and says so; the other presets are written.
TEST(ConvertUnreadable, APresetWithNothingToPlayIsNotWritten) {
  TempDir src, out;
  SfBank b;
  b.samples = {{"Tone", std::vector<int16_t>(500, 1000), 44100, 60, 0, 0, 0, 0, 1}};
  b.instruments = {{"Tone", {{{GEN_SAMPLE_ID, 0}}}, {}}, {"Hollow", {}, {}}};
  b.presets = {{"Tone", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Hollow", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  const std::string bank = src.file("two.sf2");
  ASSERT_TRUE(write_file(bank, b.build()));
  HostFixture host;
  const convert::RunResult r = convert::convert_bank_headless(host.bank(), bank, "sfzet_wave", out.path(),
                                                              convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(programs_of(out.path(), "sfzet_wave"), std::vector<std::string>{out.file("Tone.sfz")});
  EXPECT_EQ(status_count(host, "Not written: \"" + out.file("Hollow.sfz") + "\" has no zone that plays a sample"), 1);
  EXPECT_EQ(status_count(host, "Created SFZ preset"), 1);
  EXPECT_EQ(r.files_failed, 1);

  // A writer of one preset a file asked for the file of no preset writes
  // nothing (a caller that forgot to name one, as the bench's disc job did).
  for (const char* key : {"sfzet_wave", "kontaktMode3", "halion"}) {
    SCOPED_TRACE(key);
    HostFixture none;
    vrlp::BankDocument doc;
    TForm1State form;
    ASSERT_TRUE(load(doc, form, bank));
    mark_everything(doc.bank());
    formats::WriterCall call;
    call.key = key;
    call.path = out.file(std::string("none_") + key + ".file");
    const formats::WriteResult w = formats::run_writer(doc.bank(), form, call);
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.error.find("has no zone that plays a sample"), std::string::npos) << w.error;
    EXPECT_FALSE(std::filesystem::exists(call.path));
  }
}

// Files of our writers damaged as files are damaged in the wild: each reader
// says what it lost (or refuses the file), and a bank left with nothing to
// play converts to nothing, with a message.
TEST(ConvertUnreadable, DamagedBanksSayWhatTheyLost) {
  const WriterOptionsReset reset;
  TempDir src;
  SfBank b;
  for (int i = 0; i < 3; ++i) {
    b.samples.push_back({"S" + std::to_string(i), saw_tone(400, 97 + i), 44100, uint8_t(48 + 12 * i), 0, 0, 0, 0, 1});
    b.instruments.push_back({"I" + std::to_string(i),
                             {{{GEN_KEY_RANGE, range(36 + 12 * i, 47 + 12 * i)}, {GEN_SAMPLE_ID, uint16_t(i)}},
                              {{GEN_KEY_RANGE, range(100, 110 + i)}, {GEN_SAMPLE_ID, uint16_t(i)}}},
                             {}});
    b.presets.push_back({"P" + std::to_string(i), uint16_t(i), 0, {{{GEN_INSTRUMENT, uint16_t(i)}}}, {}});
  }
  const std::string bank = src.file("Three.sf2");
  ASSERT_TRUE(write_file(bank, b.build()));
  // The first offset of what within bytes.
  const auto find = [](const std::vector<uint8_t>& bytes, const std::string& what) {
    return size_t(std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) - bytes.begin());
  };
  struct Case {
    const char* key;
    const char* file;  // the written file the case damages and opens, under the output folder ("": the key's first)
    std::function<void(const std::string& folder, std::vector<uint8_t>& bytes)> damage;
    const char* said;  // what opening it says, in its status lines or its refusal
    bool refused;      // the file is not opened at all
    bool nothing_left;  // converted, it writes nothing and says so
  };
  const Case cases[] = {
      // One bit in the zip directory: an entry's extra-field length swallows the entries after it.
      {"renoise", "P0.xrni",
       [&](const std::string&, std::vector<uint8_t>& x) { x[find(x, std::string("PK\x01\x02", 4)) + 30] ^= 0x20; },
       "This Renoise archive holds no readable document: the archive's directory is damaged:", true, false},
      // The table of contents' size (big-endian, offset 16) set to 1.
      {"emulatorx", "Three.exb/Three.exb",
       [](const std::string&, std::vector<uint8_t>& x) { x[16] = x[17] = x[18] = 0, x[19] = 1; },
       "the table of contents' size leaves out", false, true},
      // One bit of the second sample list's entry in the table of contents:
      // an entry of no known kind, passed over by its size, and the walk
      // goes astray; the sample lists after it are lost.
      {"emulatorx", "Three.exb/Three.exb",
       [&](const std::string&, std::vector<uint8_t>& x) { x[find(x, "E5SL") + 78 + 1] ^= 0x10; },
       "the table of contents' entry at byte", false, false},
      // A preset's first word 0: it is read in the older layout.
      {"wusikprst", "",
       [](const std::string&, std::vector<uint8_t>& x) { x[0] = x[1] = x[2] = x[3] = 0; },
       "holds no sample that can be read: program 1 \"\" switches on none of its six sounds", true, false},
      // The sample file beside the bank is gone.
      {"newformat", "Three.bank",
       [](const std::string& folder, std::vector<uint8_t>&) { std::filesystem::remove(folder + "/Three.smpl"); },
       "Sample file not found: '", false, false},
      // The sample files of the program are gone.
      {"halion", "P0.fxp",
       [](const std::string& folder, std::vector<uint8_t>&) {
         for (const std::string& wav : files_under(folder, ".wav")) std::filesystem::remove(wav);
       },
       "Sample file not found: '", false, false},
      // One bit of the first keygroup's "kloc" size (its second byte).
      {"akp16", "P0.akp", [&](const std::string&, std::vector<uint8_t>& x) { x[find(x, "kloc") + 5] ^= 1; },
       "keygroup 1: the sizes of its chunks are damaged", false, false},
      // A program of its head alone.
      {"akp16", "P1.akp",
       [](const std::string&, std::vector<uint8_t>& x) {
         x.resize(12);
         io::put_u32le(x.data() + 4, 4);
       },
       "The program holds no keygroup: the file holds no \"prg \" chunk.", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.file);
    TempDir out;
    HostFixture host;
    ASSERT_TRUE(convert::convert_bank_headless(host.bank(), bank, c.key, out.path(), convert::program_writers(),
                                               convert::model_ops())
                    .ran);
    const std::string path = *c.file ? out.file(c.file) : programs_of(out.path(), c.key).at(0);
    std::vector<uint8_t> bytes = read_file(path);
    ASSERT_FALSE(bytes.empty());
    c.damage(out.path(), bytes);
    ASSERT_TRUE(write_file(path, bytes));
    host.progress.status.clear();
    TForm1State form;
    std::string error;
    const bool opened = load(host.document, form, path, &error);
    EXPECT_EQ(opened, !c.refused) << error;
    std::string said = error;
    for (const std::string& l : host.progress.status) said += "\n" + l;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (!c.refused) {
      EXPECT_EQ(status_count(host, "of the bank could not be read"), 1) << said;
    }
    if (!c.nothing_left) continue;
    TempDir again;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), path, "sf2Bank", again.path(),
                                                                convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.banks_failed, 1);
    EXPECT_EQ(status_count(host, "nothing to convert, no preset plays a sample: skipped"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(again.path()));
  }
}


// The sample files a program names, as our own reader of it resolves them
// (each sample's own file), and whether each of its zones' samples plays.
struct ReadBack {
  bool opened = false;
  std::set<std::string> named;
  size_t zones = 0, silent = 0;
};
ReadBack read_back(HostFixture& host, const std::string& path) {
  ReadBack out;
  TForm1State form;
  form.FPathList = {{false, path}};
  form.all_formats = 1;
  if (!open_bank(host.document, form, 0)) return out;
  out.opened = true;
  form.FBankIndex = 0;
  SF2& bank = host.bank();
  formats::ModelSamples samples(bank, form);
  for (uint16_t s = 0; s < bank.sample_count; ++s) {
    const std::string file = samples.source_file(s);
    if (!file.empty()) out.named.insert(std::filesystem::weakly_canonical(file).string());
  }
  for_each_playing_zone(bank, [&](const ZONEDATA& zone) {
    SAMPLEBUFFERS b;
    ++out.zones;
    if (!samples.fetch(zone.sample, 1, 16, b) || b.left_bytes == 0) ++out.silent;
  });
  return out;
}

// The files under folder that no program there names: every file a program
// of the key's names (as our own reader resolves it) must be in the folder,
// and every file in the folder is a program or named by one. Each program
// read back plays every zone it holds; returns the zones of all.
size_t check_programs_resolve(const std::string& folder, const char* key) {
  std::set<std::string> named;
  size_t zones = 0;
  const std::vector<std::string> programs = programs_of(folder, key);
  EXPECT_FALSE(programs.empty());
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    HostFixture host;
    const ReadBack b = read_back(host, program);
    EXPECT_TRUE(b.opened);
    EXPECT_EQ(b.silent, 0u) << "a zone names a file that is not there";
    zones += b.zones;
    for (const std::string& f : b.named) {
      EXPECT_TRUE(std::filesystem::exists(f)) << f;
      named.insert(f);
    }
    named.insert(std::filesystem::weakly_canonical(program).string());
  }
  for (const std::string& f : all_files_under(folder))
    EXPECT_TRUE(named.count(std::filesystem::weakly_canonical(f).string())) << "left behind, named by nothing: " << f;
  return zones;
}

// A tone of 600 frames, a period apart.
std::vector<uint8_t> tone_wav(int period) {
  std::vector<int16_t> t(600);
  for (size_t i = 0; i < t.size(); ++i) t[i] = int16_t((int(i) % period) * 500 - 10000);
  return riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", pcm16(t)}});
}

// Through every key that writes a program and the files it names: an
// instrument of two good samples among one that cannot be decoded, one of
// no frames and one the reader leaves out (its file is not there). Read as
// a whole bank the three are left out first; lost only when their audio is
// fetched (the files spoiled after the bank was read), the program is
// written again without them. Either way the program is written with the
// two good samples, the others named, and read back by our own reader every
// file it names is in the folder and nothing else is.
TEST(ConvertUnreadable, AProgramOfManyFilesNamesOnlyFilesInPlace) {
  const WriterOptionsReset reset;
  TempDir src;
  ASSERT_TRUE(write_file(src.file("one.wav"), tone_wav(40)));
  ASSERT_TRUE(write_file(src.file("two.wav"), tone_wav(30)));
  const std::string junk = "RIFF\x20\0\0\0WAVEjunkjunkjunkjunkjunkjunkjunk";
  const std::vector<uint8_t> junk_bytes(junk.begin(), junk.end());
  const std::vector<uint8_t> no_frames = riff_wave({{"fmt ", fmt_body(1, 1, 44100, 16)}, {"data", {}}});
  std::string text;
  int low = 36;
  for (const char* name : {"one", "bad", "zero", "gone", "two"}) {
    text += "<region> sample=" + std::string(name) + ".wav lokey=" + std::to_string(low) + " hikey=" +
            std::to_string(low + 5) + " pitch_keycenter=" + std::to_string(low + 2) + "\n";
    low += 6;
  }
  const std::string kit = src.file("Kit.sfz");
  ASSERT_TRUE(write_file(kit, std::vector<uint8_t>(text.begin(), text.end())));
  const auto said = [](const HostFixture& host, const char* name) {
    return left_out_count(host, std::string("'") + name + "'", "its audio could not be read");
  };
  for (const char* key : kMultiFileKeys) {
    SCOPED_TRACE(key);
    {
      // Unreadable when the bank is read.
      ASSERT_TRUE(write_file(src.file("bad.wav"), junk_bytes));
      ASSERT_TRUE(write_file(src.file("zero.wav"), no_frames));
      TempDir out;
      HostFixture host;
      const convert::RunResult r = convert::convert_bank_headless(host.bank(), kit, key, out.path(),
                                                                  convert::program_writers(), convert::model_ops());
      ASSERT_TRUE(r.ran);
      EXPECT_EQ(r.files_failed, 0);
      EXPECT_EQ(r.samples_left_out, 3);
      EXPECT_EQ(r.files_written, 1);  // the program
      for (const char* name : {"bad", "zero", "gone"}) EXPECT_EQ(said(host, name), 1) << name;
      EXPECT_EQ(check_programs_resolve(out.path(), key), 2u);
    }
    {
      // Readable when the bank is read, lost when a writer fetches them.
      ASSERT_TRUE(write_file(src.file("bad.wav"), tone_wav(20)));
      ASSERT_TRUE(write_file(src.file("zero.wav"), tone_wav(25)));
      TempDir out;
      HostFixture host;
      vrlp::BankDocument doc;
      TForm1State form;
      ASSERT_TRUE(load(doc, form, kit));
      mark_everything(doc.bank());
      // Cut inside its first frame, and after its header.
      std::filesystem::resize_file(src.file("bad.wav"), 44 + 1);
      std::filesystem::resize_file(src.file("zero.wav"), 44);
      formats::ConversionRun run;
      formats::WriterCall call;
      call.key = key;
      call.preset = 1;
      call.run = &run;
      call.path = out.file(std::string("Kit") + formats::find_dest_key(key)->extension);
      const formats::WriteResult w = formats::run_writer(doc.bank(), form, call);
      ASSERT_TRUE(w.ok) << w.error;
      for (const char* name : {"bad", "zero", "gone"}) EXPECT_EQ(said(host, name), 1) << name;
      // A sample the program keeps is said once, written the first time
      // and not again as skipped when the program is written again.
      if (std::string(key).rfind("sfzet", 0) == 0)
        for (const char* name : {"'one", "'two"}) EXPECT_EQ(status_count(host, name), 1) << name;
      EXPECT_EQ(check_programs_resolve(out.path(), key), 2u);
    }
  }
}

}  // namespace
}  // namespace vrlp::test
