// The main window's tools on the bank model: pairing and duplicate numbering,
// the external editor's argument list, completing Akai disc samples, the quick
// editor's cancel and the sine test samples.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/form_state.h"
#include "app/tools/akai_completion.h"
#include "app/tools/editor_commands.h"
#include "app/tools/quick_edit.h"
#include "app/tools/sample_tools.h"
#include "app/tools/test_samples.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "model/temp_folder.h"
#include "tests/model/edit_fixture.h"
#include "tests/support/fakes.h"

using namespace vrlp::test;
using namespace vrlp::tools;

namespace {

// googletest builds a new fixture object for each test, so the bank, the form and the temporary
// folder start over every time and no test depends on another.
class ToolsTest : public ::testing::Test {
 protected:
  HostFixture host;
  // This reference is initialised from host, so host has to stay declared above it: members are
  // built in declaration order.
  SF2& sf2 = host.bank();
  TempDir dir;
  EditForm form;

  // Sets both names of a sample. With out left null the output name equals the name, so tests
  // about duplicates pass out only when the two must differ.
  void name(uint32_t i, const char* n, const char* out = nullptr) {
    set_text(sf2.samples[i].name, n);
    set_text(sf2.samples[i].output_name, out ? out : n);
  }
};

}  // namespace

TEST_F(ToolsTest, StereoPairsFoundByName) {
  make_bank(sf2, 4, 100);
  name(0, "Pad L");
  name(1, "Pad R");
  name(2, "Str L");
  name(3, "Str R");
  sf2.samples[3].rate = 48000;  // a different rate keeps Str apart
  const ToolResult r = find_stereo_samples(sf2, form);
  // The count is in pairs, not samples: Pad L and Pad R together make 1.
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.message, "1 stereo samples have been found:\r\n\r\nPad  ");
  EXPECT_EQ(sf2.samples[0].stereo_role, SAMPLE_LEFT);
  // partner stores the other sample's index plus one. Sample 0 is paired with sample 1 and
  // therefore holds 2.
  EXPECT_EQ(sf2.samples[0].partner, 2);
  EXPECT_EQ(sf2.samples[1].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(sf2.samples[2].stereo_role, SAMPLE_MONO);

  // Only stereo samples left to pair: nothing found, nothing changed.
  make_bank(sf2, 2, 100);
  link_pair(sf2, 0, 1);
  name(0, "Pad L");
  name(1, "Pad R");
  EXPECT_EQ(find_stereo_samples(sf2, form).message, "No additional stereo samples were found.");
  EXPECT_EQ(get_text(sf2.samples[0].name), "Pad L");
}

TEST_F(ToolsTest, DuplicateNamesNumbered) {
  make_bank(sf2, 5, 100);
  for (uint32_t i = 0; i < 3; ++i) name(i, "Kick");
  link_pair(sf2, 3, 4);
  // The two halves share the name PadLR, and only the output names tell them apart.
  name(3, "PadLR", "Pad-L");
  name(4, "PadLR", "Pad-R");
  const ToolResult r = rename_duplicate_samples(sf2, form);
  EXPECT_EQ(get_text(sf2.samples[0].name), "Kick01");
  EXPECT_EQ(get_text(sf2.samples[1].name), "Kick02");
  EXPECT_EQ(get_text(sf2.samples[2].output_name), "Kick03");
  // The halves differ by role: each alone in its group, named by the stem.
  EXPECT_EQ(get_text(sf2.samples[3].name), "Pad");
  EXPECT_EQ(get_text(sf2.samples[3].output_name), "Pad-L");
  EXPECT_EQ(get_text(sf2.samples[4].output_name), "Pad-R");
  // The three Kicks and both halves of the pair all count, 3 + 2 = 5, even though the halves
  // receive no number.
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(r.message, "5 duplicate samples were renamed.");

  EXPECT_EQ(duplicate_base_name(sf2.samples[0], false).role, 0);
  // The second argument decides whether trailing spaces are dropped: with true the padded "SNARE
  // " becomes "SNARE", with false the padding stays part of the name.
  SAMPLEDATA akai;
  akai.channels = 1;
  set_text(akai.output_name, "SNARE   ");
  EXPECT_EQ(duplicate_base_name(akai, true).name, "SNARE");
  EXPECT_EQ(duplicate_base_name(akai, false).name, "SNARE   ");

  make_bank(sf2, 2, 100);
  name(0, "A");
  name(1, "B");
  // Language 1 selects the Polish messages; the earlier checks ran with the form's default and
  // expect English.
  form.FLanguage = 1;
  EXPECT_EQ(rename_duplicate_samples(sf2, form).message, "Nie znaleziono powtórzonych sampli.");
}

TEST_F(ToolsTest, KeyCrossfadesRemovedFromEveryPreset) {
  make_bank(sf2, 3, 100);
  // The expected calls are for presets 1 and 2, not 0 and 1, so the array gets one entry more than
  // preset_count.
  sf2.presets.resize(3);
  sf2.preset_count = 2;
  std::vector<uint16_t> marked;
  // The remover returns true on its first call only. A tool that kept just the last preset's
  // answer would report that nothing was found.
  int calls = 0;
  // Only the first preset has a crossfade: it still counts.
  const ToolResult r = remove_key_crossfades(
      sf2, form, [&](uint16_t p) { marked.push_back(p); }, [&] { return ++calls == 1; });
  EXPECT_EQ(marked, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(r.message, "Crossfades have been removed.");
  // No marking callback is passed here, so the tool has to cope with an empty one.
  EXPECT_EQ(remove_key_crossfades(sf2, form, nullptr, [] { return false; }).message, "No crossfaded zones were found.");
}

namespace {

// Polls because the editor runs as a separate process. It gives up after 2000 waits of 10 ms,
// about 20 seconds, so a broken start fails the test instead of hanging it. Existence is all it
// checks, not whether the file is complete.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Adds what sending samples to an editor needs: a bank file on disk, samples 1 and 2 linked as a
// stereo pair with sample 0 left mono, and a test editor that logs the files it was given.
class EditorCommandsTest : public ToolsTest {
 protected:
  std::string log;
  void SetUp() override {
    // Cleared before the test as well as after it: a ".done" marker left by an interrupted run
    // would satisfy wait_for_file before the editor had done anything.
    vrlp::remove_private_temp_folder();
    make_bank(sf2, 3, 400);
    link_pair(sf2, 1, 2);
    // 800 bytes per sample, laid end to end, so the offsets are 0, 800 and 1600 and the last
    // sample ends exactly at the end of the file.
    std::vector<uint8_t> bank(3 * 800, 1);
    for (int i = 0; i < 3; ++i) sf2.samples[size_t(i)].data_offset = i * 800;
    ASSERT_TRUE(write_file(dir.file("bank.raw"), bank));
    sf2.source_format = SOURCE_SF2;
    form.FBankPath = dir.file("bank.raw");
    set_text(form.settings.AudioEditorPath, VRLP_FAKE_EDITOR);
    // The log path reaches the editor through the environment, which a child process inherits, so
    // it must be set before any test starts the editor.
    log = dir.file("args.txt");
    ::setenv("FAKE_EDITOR_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("FAKE_EDITOR_LOG");
    vrlp::remove_private_temp_folder();
  }
  // Returns the logged arguments, one path per line, after waiting for the marker beside
  // last_file. Callers pass the last file they expect, so that the log is read late enough. The
  // check is an EXPECT because googletest's ASSERT macros cannot be used in a function that
  // returns a value.
  std::string editor_saw(const std::string& last_file) {
    EXPECT_TRUE(wait_for_file(last_file + ".done"));
    const std::vector<uint8_t> b = read_file(log);
    return std::string(b.begin(), b.end());
  }
};

}  // namespace

TEST_F(EditorCommandsTest, MonoHalvesOfAPairAreEachNamedOnce) {
  form.settings.AudioEditorExportMono = 1;
  // Only half 1 is named, yet both halves are written and passed on.
  ASSERT_EQ(send_current_sample(sf2, form, 1), EditorOutcome::Started);
  const std::string folder = vrlp::private_temp_folder();
  // File names start with the zero-based sample index in four digits. Separate halves then use the
  // output name ("Out 1"), whereas a pair sent as one file uses the sample name ("Sample 2").
  const std::string l = folder + "0001_Out 1.wav", r = folder + "0002_Out 2.wav";
  // Every file is quoted and has a space on each side, which gives two spaces between neighbours
  // and one at the end. The quotes keep a path such as "0001_Out 1.wav" one argument.
  EXPECT_EQ(form.FEditorCommandLine, "\"" + std::string(VRLP_FAKE_EDITOR) + "\"  \"" + l + "\"  \"" + r + "\" ");
  EXPECT_EQ(editor_saw(r), l + "\n" + r + "\n");
}

TEST_F(EditorCommandsTest, StereoPairIsOneFileAndListSkipsNonSamples) {
  // Starting from the second half names the single file after that half, 0002, not after its
  // partner 0001.
  ASSERT_EQ(send_current_sample(sf2, form, 2), EditorOutcome::Started);
  const std::string folder = vrlp::private_temp_folder();
  EXPECT_EQ(form.FEditorCommandLine,
            "\"" + std::string(VRLP_FAKE_EDITOR) + "\"  \"" + folder + "0002_Sample 2.wav\" ");
  // The first editor must be finished before its log is deleted; otherwise it could still write to
  // the log that the next check reads.
  ASSERT_TRUE(wait_for_file(folder + "0002_Sample 2.wav.done"));
  std::filesystem::remove(log);

  // -1 is a GigaStudio group folder, 7 is past the bank.
  ASSERT_EQ(send_listed_samples(sf2, form, {-1, 0, 7}), EditorOutcome::Started);
  EXPECT_EQ(editor_saw(folder + "0000_Sample 0.wav"), folder + "0000_Sample 0.wav\n");
}

// The window watches the files it sends between their writing and the
// editor's start: an editor that replaces a file at once is seen all the same.
TEST_F(EditorCommandsTest, TheSentFilesAreWrittenBeforeTheEditorStarts) {
  const std::string folder = vrlp::private_temp_folder();
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "the list" : "the current sample");
    const std::string file = folder + "0000_Sample 0.wav";
    // Both rounds use the same file name. A log left from the first round would make
    // editor_started true in the second, and an old marker would end the wait too early.
    std::filesystem::remove(log);
    std::filesystem::remove(file + ".done");
    int written = 0;
    // Both flags start at the value that fails the checks below, so a hook that is never called
    // cannot pass.
    bool file_there = false, editor_started = true;
    auto hook = [&] {
      ++written;
      file_there = std::filesystem::exists(file);
      editor_started = std::filesystem::exists(log);
    };
    ASSERT_EQ(all ? send_listed_samples(sf2, form, {0}, nullptr, nullptr, hook)
                  : send_current_sample(sf2, form, 0, nullptr, nullptr, hook),
              EditorOutcome::Started);
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(file_there);
    // The editor creates the log, so a missing log while the hook runs shows that it had not
    // started yet.
    EXPECT_FALSE(editor_started);
    EXPECT_EQ(editor_saw(file), file + "\n");
  }
}

TEST_F(EditorCommandsTest, BothListedHalvesOfAPairAreSentOnce) {
  form.settings.AudioEditorExportMono = 1;
  // Either half alone already brings in its partner, so listing both could send four files; the
  // log must show two.
  ASSERT_EQ(send_listed_samples(sf2, form, {1, 2}), EditorOutcome::Started);
  const std::string folder = vrlp::private_temp_folder();
  const std::string l = folder + "0001_Out 1.wav", r = folder + "0002_Out 2.wav";
  EXPECT_EQ(editor_saw(r), l + "\n" + r + "\n");
}

TEST_F(EditorCommandsTest, RefusalsAndFolderExport) {
  // The bank holds samples 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(send_current_sample(sf2, form, 3), EditorOutcome::NoSample);
  EXPECT_EQ(editor_message(EditorOutcome::NoSample, 1), "Proszę zaznaczyć sampla do edycji.");
  EXPECT_EQ(send_listed_samples(sf2, form, {}), EditorOutcome::NothingToSend);
  // A path is set but no such file exists, and that is reported the same way as an editor that was
  // never assigned.
  set_text(form.settings.AudioEditorPath, dir.file("no-editor"));
  EXPECT_EQ(send_current_sample(sf2, form, 0), EditorOutcome::NoEditor);
  EXPECT_EQ(editor_message(EditorOutcome::NoEditor, 0), "Audio editor application not assigned.");

  form.settings.AudioEditorExportMono = 1;
  std::vector<int> done;
  // The callback gets the one-based position in the list, not a sample or file number. Entry 9 is
  // outside the bank and writes nothing but still reports step 3, while entry 1 writes two files
  // because it brings its partner, sample 2.
  export_listed_samples(sf2, form, {0, 1, 9}, dir.path(), [&](int k) { done.push_back(k); });
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
  std::vector<std::string> names;
  // The folder also holds bank.raw, hence the extension filter. Directory iteration has no defined
  // order, so the names are sorted before comparing.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".wav") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The number after EDIT is the sample index plus one, in five digits: sample 0 becomes
  // EDIT00001.
  EXPECT_EQ(names, (std::vector<std::string>{"EDIT00001 Out 0.wav", "EDIT00002 Out 1.wav", "EDIT00003 Out 2.wav"}));
  // Reloading takes no list of files, so it relies on what the export above left behind in the
  // bank or the form.
  EXPECT_TRUE(reload_edited_samples(sf2, form));
  EXPECT_EQ(sf2.samples[1].channels, 2) << "a half read from its mono file stays a half";
}

namespace {

// A disc that hands out headers: rate, loop and root key by sample.
class FakeAkaiDisc : public IAkaiSampleReader {
 public:
  std::vector<uint16_t> reads;
  std::vector<uint16_t> unreadable;
  void read_header(SF2& bank, TForm1State&, uint16_t i) override {
    // Recorded before the check for unreadable samples, so reads lists attempts and not successes.
    reads.push_back(i);
    if (std::find(unreadable.begin(), unreadable.end(), i) != unreadable.end()) return;
    SAMPLEDATA& s = bank.samples[i];
    s.loop_start = 10 + i;
    s.loop_end = 90 + i;
    s.loop_mode = i == 0 ? 0 : 1;
    s.root_key = int16_t(48 + i);
    // read_header returns nothing, so this flag is the only sign of success. An unreadable sample
    // leaves it, and every other field, unchanged.
    s.disc_header_read = 1;
  }
};

}  // namespace

TEST_F(ToolsTest, AkaiDiscSamplesComplete) {
  make_bank(sf2, 3, 100);
  FakeAkaiDisc disc;
  // Another source: nothing read, no status line.
  complete_akai_samples(sf2, form, &disc, true);
  EXPECT_TRUE(disc.reads.empty());
  EXPECT_TRUE(host.progress.status.empty());

  sf2.source_format = SOURCE_AKAI_CD;
  disc.unreadable = {2};
  sf2.samples[1].editor_file = 1;  // edited externally: not read again
  // A value the disc would never give for sample 2, whose loop would start at 12, so an overwrite
  // would show.
  sf2.zones[2].loop_start = 7;
  complete_akai_samples(sf2, form, &disc, true);
  // Sample 2 is tried although it fails, and the externally edited sample 1 is skipped.
  EXPECT_EQ(disc.reads, (std::vector<uint16_t>{0, 2}));
  EXPECT_EQ(host.progress.status, (std::vector<std::string>{"Reloading AKAI sample data..."}));
  const ZONEDATA& z0 = sf2.zones[0];
  EXPECT_EQ(z0.loop_start, 10);
  EXPECT_EQ(z0.loop_end, 90);
  EXPECT_EQ(z0.gens[GEN_SAMPLE_MODES], 0.0f);
  // Loop mode 0 writes the generator value but leaves it marked as not set, whereas the root key
  // below is marked as set.
  EXPECT_EQ(z0.gen_set[GEN_SAMPLE_MODES], 0);
  EXPECT_EQ(z0.gens[GEN_ROOT_KEY], 48.0f);
  EXPECT_EQ(z0.gen_set[GEN_ROOT_KEY], 1);
  EXPECT_EQ(sf2.zones[2].loop_start, 7) << "no header, the zone stays";

  // The edited sample's zones take its loop once its header counts as read.
  sf2.samples[1].disc_header_read = 1;
  sf2.samples[1].loop_start = 33;
  // The zone's generator does not copy the mode as it is: a sample loop mode of 2 arrives as 1,
  // checked below.
  sf2.samples[1].loop_mode = 2;
  disc.reads.clear();
  complete_akai_samples(sf2, form, &disc, false);
  // Sample 0 already has its header and sample 1 now counts as read. Sample 2 failed last time and
  // is therefore tried again.
  EXPECT_EQ(disc.reads, (std::vector<uint16_t>{2}));
  EXPECT_EQ(sf2.zones[1].loop_start, 33);
  EXPECT_EQ(sf2.zones[1].gens[GEN_SAMPLE_MODES], 1.0f);
  EXPECT_EQ(sf2.zones[1].gen_set[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(sf2.zones[0].loop_start, 10) << "written again with the same values";
}

namespace {

// Changes the bank directly inside edit, before the answer is known. Cancelling can therefore work
// only if run_quick_editor kept the old state and puts it back.
class FakeQuickEditor : public IQuickEditor {
 public:
  explicit FakeQuickEditor(SF2& bank) : sf2(bank) {}
  SF2& sf2;
  bool accept = true;
  int tidies = 0, stores = 0;
  bool edit(int32_t preset) override {
    sf2.zones[0].gens[GEN_ROOT_KEY] = 70;
    sf2.presets[size_t(preset)].program = 9;
    return accept;
  }
  void tidy_parameter_flags() override { ++tidies; }
  // Writes 5 where edit wrote 9, so the test can tell the stored number from the edited one.
  void store_program_numbers() override {
    ++stores;
    sf2.presets[1].program = 5;
  }
};

}  // namespace

TEST_F(ToolsTest, QuickEditorCancelRestoresOnEveryRun) {
  make_bank(sf2, 1, 100);
  sf2.zones[0].gens[GEN_ROOT_KEY] = 60;
  FakeQuickEditor editor(sf2);
  int collected = 0;
  auto collect = [&](int32_t p) {
    ++collected;
    sf2.presets[size_t(p)].merge_layers = 1;
  };
  EXPECT_EQ(quick_edit_preset(sf2, 0, 1), 1);
  EXPECT_EQ(quick_edit_preset(sf2, 0, 0), 0);
  EXPECT_EQ(quick_edit_preset(sf2, 2, 1), -1);

  EXPECT_TRUE(run_quick_editor(sf2, form, editor, 1, collect));
  EXPECT_EQ(sf2.zones[0].gens[GEN_ROOT_KEY], 70.0f);
  EXPECT_EQ(editor.tidies, 1);

  // The second run on the same preset: cancel puts the zones back and keeps
  // only the program number the editor's list stored.
  sf2.zones[0].gens[GEN_ROOT_KEY] = 64;
  editor.accept = false;
  EXPECT_FALSE(run_quick_editor(sf2, form, editor, 1, collect));
  EXPECT_EQ(sf2.zones[0].gens[GEN_ROOT_KEY], 64.0f);
  EXPECT_EQ(sf2.presets[1].program, 5);
  // The count spans both runs, so collecting the same preset a second time would make it 2.
  EXPECT_EQ(collected, 1);
}

TEST(SineTool, NotesAndFrequencies) {
  // The index is added to note 48, and a release zone sounds an octave higher: 48 + 2 = 50, then
  // 50 + 12 = 62.
  EXPECT_EQ(sine_note(2, false), 50);
  EXPECT_EQ(sine_note(2, true), 62);
  EXPECT_NEAR(note_frequency(0), 16.3516f, 1e-3);
  // 440 Hz belongs to note 57 here, not to MIDI's 69, so note 9 lies four octaves lower at 440 /
  // 16 = 27.5.
  EXPECT_NEAR(note_frequency(9), 27.5f, 1e-4);
  EXPECT_NEAR(note_frequency(50), 293.66f, 0.01);
  EXPECT_NEAR(note_frequency(62), 587.33f, 0.01);
  // Note 132 does not follow the formula, which would give about 33488 Hz; it gets a plain 440
  // instead.
  EXPECT_EQ(note_frequency(132), 440.0f);
  ZONEDATA z;
  EXPECT_FALSE(is_release_zone(z));
  z.dims[3][0] = DIM_RELEASE_TRIGGER;
  // The limit lies between 63 and 64: a release trigger dimension counts only from 64 up.
  z.dims[3][1] = 63;
  EXPECT_FALSE(is_release_zone(z));
  z.dims[3][1] = 64;
  EXPECT_TRUE(is_release_zone(z));
}

TEST(SineTool, Encodings) {
  // Tag 1 is integer PCM and tag 3 is IEEE float, as in WAV headers. Eight-bit values are unsigned
  // around 128 in little-endian order but signed in big-endian. Integer scaling is symmetric, so
  // -1.0 in 16 bits is -32767 (0x8001), not -32768. Full scale in 32-bit integers is 8388607 *
  // 256, which leaves the lowest byte 0. Floats are not clamped, as -2.0 shows.
  struct Case {
    double x;
    int bits;
    bool big;
    int tag;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0.0, 8, false, 1, {128}},
      {0.0, 8, true, 1, {0}},
      {-1.0, 8, true, 1, {0x81}},
      {1.0, 8, false, 1, {255}},
      {1.0, 16, false, 1, {0xFF, 0x7F}},
      {-1.0, 16, true, 1, {0x80, 0x01}},
      {0.5, 24, false, 1, {0x00, 0x00, 0x40}},  // nearest(0.5 * 8388607) = 4194304
      {0.5, 24, true, 1, {0x40, 0x00, 0x00}},
      {1.0, 32, false, 1, {0x00, 0xFF, 0xFF, 0x7F}},
      {1.0, 32, false, 3, {0x00, 0x00, 0x80, 0x3F}},
      {1.0, 32, true, 3, {0x3F, 0x80, 0x00, 0x00}},
      {1.0, 64, false, 3, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {-2.0, 64, true, 3, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Eight bytes hold the widest encoding, 64 bits.
    uint8_t out[8] = {};
    ASSERT_TRUE(encode_value(c.x, c.bits, c.big, c.tag, out)) << c.bits;
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes) << c.x << " " << c.bits << " " << c.big;
  }
  uint8_t out[8];
  EXPECT_FALSE(encode_value(0.5, 12, false, 1, out));
  SAMPLEDATA odd;
  odd.bits = 12;
  odd.rate = 44100;
  EXPECT_EQ(sine_data(odd, 10, 440, false), std::vector<uint8_t>(10, 0)) << "no encoding: zeros";
}

TEST(SineTool, StereoSplitByRelease) {
  SAMPLEDATA s;
  s.bits = 16;
  s.rate = 44100;
  s.interleaved = 1;
  s.channels = 2;
  const float f = 441.0f;  // 100 frames per cycle
  // Reads one little-endian 16-bit value from a four-byte frame: the left channel is at 4k, the
  // right at 4k + 2.
  auto frame = [](const std::vector<uint8_t>& b, size_t k, int ch) {
    return int16_t(b[4 * k + 2 * size_t(ch)] | b[4 * k + 2 * size_t(ch) + 1] << 8);
  };
  // The size is in bytes: 400 bytes are 100 stereo frames, exactly one cycle of the left tone.
  const std::vector<uint8_t> normal = sine_data(s, 400, f, false), release = sine_data(s, 400, f, true);
  ASSERT_EQ(normal.size(), 400u);
  for (size_t k = 0; k < 100; ++k) {
    const int32_t left = int32_t(std::lround(std::sin(2 * M_PI * double(k) / 100) * 32767));
    // The right channel runs at half the frequency, so these 100 frames cover only half a cycle
    // and its peak falls at k = 50, not 25.
    const int32_t right = int32_t(std::lround(std::sin(M_PI * double(k) / 100) * 32767));
    // Stereo tones have half amplitude, and the halving follows the rounding and truncates: at k =
    // 25, 32767 / 2 gives 16383.
    EXPECT_EQ(frame(normal, k, 0), int16_t(left / 2)) << k;
    EXPECT_EQ(frame(normal, k, 1), 0);
    EXPECT_EQ(frame(release, k, 0), 0);
    EXPECT_EQ(frame(release, k, 1), int16_t(right / 2)) << k;
  }
}

TEST_F(ToolsTest, SineSamplesWrittenOncePerSampleWithTheFirstZonesPitch) {
  EXPECT_FALSE(sine_tool_applies(sf2, form)) << "no bank file on disk";
  // Sample 0 lives in the bank file (8-bit AIFF order at offset 4); sample 1
  // has its own file. Layer 0 plays sample 1; layer 2 plays 0 then 1 again.
  sf2.allocate(2, 2, 3, 4);
  sf2.sample_count = 2;
  sf2.preset_count = 1;
  sf2.layer_count = 3;
  sf2.zone_count = 4;
  sf2.zones[0].sample = 1;
  sf2.zones[1].sample = 0;
  sf2.zones[2].sample = 1;
  // Zone 3 is in no layer's list, so it must not affect the pitch or the count.
  sf2.zones[3].sample = 0;
  // Layer 0 comes first, so sample 1 takes note 48 from it. Its second use in layer 2, which would
  // give note 50, must not write it again.
  reflist::append_zone(sf2.layers[0].zone_list, 0);
  reflist::append_zone(sf2.layers[2].zone_list, 1);
  reflist::append_zone(sf2.layers[2].zone_list, 2);
  SAMPLEDATA& in_bank = sf2.samples[0];
  in_bank.bits = 8;
  // Together with 8 bits this selects signed bytes, which the last loop of this test reads back.
  in_bank.file_kind = 1;
  in_bank.data_offset = 4;
  in_bank.data_bytes = 100;
  in_bank.rate = 44100;
  ASSERT_TRUE(write_file(dir.file("bank.aif"), std::vector<uint8_t>(120, 0xEE)));
  form.FBankPath = dir.file("bank.aif");
  SAMPLEDATA& own = sf2.samples[1];
  own.own_file = 1;
  own.source_path = dir.file("own.wav");
  ASSERT_TRUE(write_file(own.source_path, std::vector<uint8_t>(10, 1)));
  ASSERT_TRUE(sine_tool_applies(sf2, form));

  std::vector<std::string> captions;
  int pumps = 0;
  const int32_t written =
      create_sine_samples(sf2, form, {[&](const std::string& c) { captions.push_back(c); }, [&] { ++pumps; }});
  EXPECT_EQ(written, 2);
  // Three zones are visited but only two samples are written, and the pump count follows the
  // samples.
  EXPECT_EQ(pumps, 2);
  // Layer of layers, then zone of the zones in that layer. The last caption belongs to the zone
  // that repeats sample 1, so a skipped zone is still announced.
  EXPECT_EQ(captions.front(), "1/3  :  1/1");
  EXPECT_EQ(captions.back(), "3/3  :  2/2");

  // The own file: the 44-byte header, then the tone of layer 0 (note 48).
  const std::vector<uint8_t> f = read_file(own.source_path);
  ASSERT_EQ(f.size(), 1044u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 1044 - 8 = 1036.
  EXPECT_EQ(vrlp::io::get_u32le(f.data() + 4), 1036u);
  EXPECT_EQ(vrlp::io::get_u32le(f.data() + 24), 44100u);
  EXPECT_EQ(vrlp::io::get_u32le(f.data() + 40), 1000u);
  const double f48 = 440 * std::pow(2.0, -9 / 12.0);
  const int32_t l1 = int32_t(std::lround(std::sin(2 * M_PI * f48 / 44100) * 32767));
  // Frame 0 is silent because the sine starts at 0, so the check uses the left value of frame 1,
  // at 44 + 4 = 48.
  EXPECT_EQ(int16_t(f[48] | f[49] << 8), int16_t(l1 / 2));
  // The sample's record has to follow the rewritten file: data after the 44-byte header, two
  // interleaved channels.
  EXPECT_EQ(own.data_offset, 44);
  EXPECT_EQ(own.channels, 2);
  EXPECT_EQ(own.interleaved, 1);

  // In the bank file: signed bytes of note 50 (layer 2) at offset 4, the rest untouched.
  const std::vector<uint8_t> b = read_file(form.FBankPath);
  ASSERT_EQ(b.size(), 120u);
  // The tone fills bytes 4 to 103, so 3 and 104 are the neighbours that would show a write one
  // byte too far on either side.
  EXPECT_EQ(b[3], 0xEE);
  EXPECT_EQ(b[104], 0xEE);
  const double f50 = 440 * std::pow(2.0, -7 / 12.0);
  // A mono tone uses the full range of 127, without the halving applied to stereo.
  for (int j = 0; j < 100; j += 7)
    EXPECT_EQ(int8_t(b[size_t(4 + j)]), int8_t(std::lround(std::sin(2 * M_PI * j * f50 / 44100) * 127))) << j;
}

TEST_F(ToolsTest, TestFileCopiedOverOwnFilesOnly) {
  make_bank(sf2, 3, 100);
  sf2.samples[0].own_file = 1;
  sf2.samples[0].source_path = dir.file("a.wav");
  ASSERT_TRUE(write_file(sf2.samples[0].source_path, {1, 2, 3}));
  sf2.samples[1].own_file = 1;
  sf2.samples[1].source_path = dir.file("missing.wav");
  std::vector<std::string> captions;
  const std::vector<uint8_t> test = {9, 9, 9, 9};
  // Only sample 0 is copied: sample 1 has its own file but it does not exist, and sample 2 has
  // none. The pump callback is null and must be tolerated.
  EXPECT_EQ(copy_test_samples(sf2, test, {[&](const std::string& c) { captions.push_back(c); }, nullptr}), 1);
  EXPECT_EQ(read_file(dir.file("a.wav")), test);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.wav")));
  EXPECT_EQ(captions, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  // The loop points and the zone's loop flag are set for all three samples, not just for the one
  // whose file was replaced.
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sf2.samples[i].loop_start, kTestLoopStart);
    EXPECT_EQ(sf2.samples[i].loop_end, kTestLoopEnd);
    EXPECT_EQ(sf2.zones[i].gen_set[GEN_SAMPLE_MODES], 1);
  }
}
