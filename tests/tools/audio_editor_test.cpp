/*
 * Checks the round trip of samples to an external audio editor: samples go out as WAV files, a
 * fake editor changes them, and the records are read back. The order is send, start, wait for the
 * editor's marker file, reread. Many tests skip the editor and write over the sample's file with a
 * WAV built byte by byte, to fix exactly what the reread meets. Loop ends differ by one between
 * the two sides: a record's end is the frame behind the loop, a file's is its last frame, so 3900
 * is stored as 3899.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/tools/audio_editor.h"
#include "model/io/chunks.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "model/temp_folder.h"
#include "tests/model/edit_fixture.h"

using namespace vrlp::test;
using vrlp::io::ByteWriter;

namespace {

// At 16 bits mono this is 8000 bytes a sample. Expected values below rest on it, such as the
// default loop of 1000 to 3000 and the 3900 frames left after a cut of 100.
constexpr int FRAMES = 4000;

// A WAV file: fmt, data and, when smpl_size is not 0, a smpl chunk of that
// size whose first loop is [start, end] with the given count; then a LIST chunk.
std::vector<uint8_t> wave(int channels, int bits, const std::vector<uint8_t>& data, uint32_t smpl_size,
                          uint32_t count = 1, uint32_t start = 0, uint32_t end = 0) {
  // With the 16-byte fmt body the offsets are fixed, and tests patch them directly: channels at
  // 22, rate at 24, the data size at 40 and the audio from 44.
  ByteWriter w;
  w.id("RIFF");
  w.u32le(0);
  w.id("WAVE");
  w.id("fmt ");
  w.u32le(16);
  w.u16le(1);
  w.u16le(uint16_t(channels));
  w.u32le(44100);
  w.u32le(44100u * uint32_t(channels * bits / 8));
  w.u16le(uint16_t(channels * bits / 8));
  w.u16le(uint16_t(bits));
  w.id("data");
  w.u32le(uint32_t(data.size()));
  w.raw(data.data(), data.size());
  // RIFF chunks start at even offsets, so odd data gets a pad byte that its size field does not
  // count.
  if (data.size() & 1) w.u8(0);
  if (smpl_size) {
    std::vector<uint8_t> body(smpl_size, 0);
    // Writes little-endian and drops bytes past the body. In a 36-byte chunk the count at 28 fits,
    // while the loop's start at 44 and end at 48 are left out; a chunk of 60 bytes holds 36 of
    // header and one loop of 24.
    auto put = [&](size_t off, uint32_t v) {
      for (int i = 0; i < 4 && off + size_t(i) < body.size(); ++i) body[off + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(12, 60);
    put(28, count);
    put(44, start);
    put(48, end);
    w.id("smpl");
    w.u32le(smpl_size);
    w.raw(body.data(), body.size());
  }
  w.id("LIST");
  w.u32le(16);
  w.id("INFO");
  w.id("ICMT");
  w.u32le(4);
  w.raw("abc", 4);
  // The RIFF size is known only now; it leaves out the first 8 bytes, the id and the size field
  // itself.
  w.patch_u32le(4, uint32_t(w.size() - 8));
  return w.bytes();
}

// A rising ramp from -15000. Even with step 3 and 4000 frames it ends at -3003, so no value wraps,
// and none is 0, which would look the same when an editor negates the sound.
std::vector<uint8_t> pcm16(int frames, int step) {
  std::vector<uint8_t> out(size_t(frames) * 2);
  for (int k = 0; k < frames; ++k) {
    const uint16_t v = uint16_t(int16_t(k * step - 15000));
    out[size_t(2 * k)] = uint8_t(v);
    out[size_t(2 * k + 1)] = uint8_t(v >> 8);
  }
  return out;
}

int16_t frame16(const std::vector<uint8_t>& b, size_t k) { return int16_t(b[2 * k] | (b[2 * k + 1] << 8)); }

struct Chunk {
  std::string id;
  uint64_t body;
  uint32_t size;
};
// The walk starts at 12, behind RIFF, its size and WAVE. A body is an offset into the whole file,
// so it can be handed to le32_at with a field's offset added.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& f) {
  std::vector<Chunk> out;
  vrlp::io::MemorySource src(f.data(), f.size());
  vrlp::io::ChunkWalker walker(src, 12, f.size());
  vrlp::io::Chunk c;
  while (walker.next(c)) out.push_back({c.id_text(), c.body, c.declared});
  return out;
}
uint32_t le32_at(const std::vector<uint8_t>& f, uint64_t pos) {
  return uint32_t(f[pos]) | uint32_t(f[pos + 1]) << 8 | uint32_t(f[pos + 2]) << 16 | uint32_t(f[pos + 3]) << 24;
}

// Gives a prepared answer in place of a dialog and keeps the title it was asked with.
class FakeChooser : public IFolderChooser {
 public:
  std::string answer, title;
  std::string choose_folder(const std::string& t) override {
    title = t;
    return answer;
  }
};

class AudioEditorTest : public ::testing::Test {
 protected:
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;
  EditForm form;

  // Samples 0 (mono), 1 and 2 (a linked pair, left and right), each FRAMES
  // frames of 16-bit mono data in one bank file: 0 steps by 1, 1 by 2, 2 by 3.
  void SetUp() override {
    // The private folder outlives a single fixture, so it is removed before and after each test;
    // file names and contents then cannot come from an earlier one.
    vrlp::remove_private_temp_folder();
    make_bank(sf2, 3, FRAMES);
    link_pair(sf2, 1, 2);
    std::vector<uint8_t> bank;
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t> d = pcm16(FRAMES, i + 1);
      // The offset is taken before the data is appended: 0, 8000 and 16000 for the three samples.
      sf2.samples[size_t(i)].data_offset = int32_t(bank.size());
      bank.insert(bank.end(), d.begin(), d.end());
      set_loop(sf2, uint32_t(i), 100, 3900);
    }
    ASSERT_TRUE(write_file(dir.file("bank.raw"), bank));
    sf2.source_format = SOURCE_SF2;
    form.FBankPath = dir.file("bank.raw");
    set_text(form.settings.AudioEditorPath, VRLP_FAKE_EDITOR);
    form.settings.AudioEditorUpdateLoop = 1;
    // The command line starts as the editor's path and one blank; sending adds a blank, the quoted
    // file and another blank for each file, hence the two blanks in the expected strings.
    form.FEditorCommandLine = std::string(VRLP_FAKE_EDITOR) + " ";
  }
  void TearDown() override { vrlp::remove_private_temp_folder(); }

  // Mono audio of sample i as the pipeline delivers it.
  std::vector<uint8_t> audio_of(uint16_t i) {
    SAMPLEBUFFERS b;
    build_sample_buffers(sf2, form, i, 1, 0, b, 0);
    // Cut to the count the pipeline reports, so that comparisons see only delivered audio and not
    // spare room in the buffer.
    b.left.resize(b.left_bytes);
    return b.left;
  }
};

// The output of a peer tool; false (a failed check) when it is not installed.
::testing::AssertionResult run_tool(const std::string& tool, const std::string& args, std::string& out) {
  const ::testing::AssertionResult installed = tool_installed(tool.c_str());
  if (!installed) return installed;
  // The qualified name is needed: inside this function the plain name finds only the
  // three-argument one being defined.
  out = vrlp::test::run_tool(tool + " " + args);
  return ::testing::AssertionSuccess();
}

// Polls every 10 ms, 2000 times, so it gives up after about 20 seconds.
bool wait_for(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// The whole path with a pending edit. The script deletes 0x64 = 100 frames from frame 0, leaving
// 3900. Sending must write the cut sound and empty the script, or the cut would be applied a
// second time to the new file.
TEST_F(AudioEditorTest, RoundTripThroughTheEditor) {
  sf2.samples[0].edit_script = "DEL 00000000 00000064 ";
  const std::vector<uint8_t> before = audio_of(0);
  ASSERT_EQ(before.size(), size_t(FRAMES - 100) * 2);
  const std::string log = dir.file("args.txt");
  ::setenv("FAKE_EDITOR_LOG", log.c_str(), 1);

  send_samples_to_audio_editor(sf2, form, 0, 2);
  const SAMPLEDATA& s = sf2.samples[0];
  const std::string folder = vrlp::private_temp_folder();
  EXPECT_EQ(s.source_path, folder + "0000_Sample 0.wav");
  EXPECT_EQ(s.editor_file, 1);
  EXPECT_EQ(s.own_file, 1);
  EXPECT_EQ(s.loop_created, 1);
  EXPECT_EQ(s.edit_script, "") << "the file holds the edited sound";
  EXPECT_EQ(form.FEditorCommandLine, std::string(VRLP_FAKE_EDITOR) + "  \"" + s.source_path + "\" ");
  EXPECT_EQ(audio_of(0), before) << "the record describes its new file at once";
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string error;
  ASSERT_TRUE(start_audio_editor(form, &error)) << error;
  // The marker shows that the editor has finished writing; a reread before it could meet the old
  // or a half-written file.
  ASSERT_TRUE(wait_for(s.source_path + ".done"));
  ::unsetenv("FAKE_EDITOR_LOG");
  const std::string args = s.source_path + "\n";
  EXPECT_EQ(read_file(log), std::vector<uint8_t>(args.begin(), args.end())) << "one argument, blanks and all";

  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(s.loop_start, 1000);
  EXPECT_EQ(s.loop_end, 3000);
  EXPECT_EQ(s.loop_mode, 1);
  EXPECT_EQ(sf2.zones[0].loop_start, 1000);
  EXPECT_EQ(sf2.zones[0].loop_end, 3000);
  EXPECT_EQ(s.data_bytes, (FRAMES - 100) * 2);
  EXPECT_EQ(form.FLoopEdits, looprec::format(0, 1000, 3000, 1));
  EXPECT_EQ(form.FLoopBackup, looprec::format(0, 100, 3900, 1)) << "undo returns to the loop before the editor";
  const std::vector<uint8_t> after = audio_of(0);
  ASSERT_EQ(after.size(), before.size());
  // The fake editor negates each frame. A step of 97 checks 41 frames spread over the 3900.
  for (size_t k = 0; k < after.size() / 2; k += 97) ASSERT_EQ(frame16(after, k), int16_t(-frame16(before, k))) << k;
}

// The last argument 1 asks for mono files. Sending sample 1 takes its partner 2 along, and both
// files go on the command line in that order.
TEST_F(AudioEditorTest, PairInMonoModeWritesTwoFiles) {
  const std::vector<uint8_t> right = audio_of(2);
  send_samples_to_audio_editor(sf2, form, 1, 1);
  const std::string folder = vrlp::private_temp_folder();
  EXPECT_EQ(sf2.samples[1].source_path, folder + "0001_Out 1.wav");
  EXPECT_EQ(sf2.samples[2].source_path, folder + "0002_Out 2.wav");
  EXPECT_EQ(sf2.samples[2].editor_file, 1);
  EXPECT_EQ(form.FEditorCommandLine, std::string(VRLP_FAKE_EDITOR) + "  \"" + folder + "0001_Out 1.wav\"  \"" +
                                         folder + "0002_Out 2.wav\" ");
  std::vector<std::string> files;
  ASSERT_TRUE(editor_arguments(form, files));
  EXPECT_EQ(files, (std::vector<std::string>{folder + "0001_Out 1.wav", folder + "0002_Out 2.wav"}));
  EXPECT_EQ(audio_of(2), right);
  EXPECT_EQ(sf2.samples[2].channels, 2) << "still a half of a pair";
}

// With 2 as the last argument the pair shares one stereo file, named once on the command line.
// Each half is then reread by itself and must find its own channel.
TEST_F(AudioEditorTest, PairInChannelModeSharesOneFile) {
  const std::vector<uint8_t> left = audio_of(1), right = audio_of(2);
  send_samples_to_audio_editor(sf2, form, 1, 2);
  const std::string path = sf2.samples[1].source_path;
  EXPECT_EQ(sf2.samples[2].source_path, path);
  EXPECT_EQ(form.FEditorCommandLine, std::string(VRLP_FAKE_EDITOR) + "  \"" + path + "\" ");
  const std::vector<uint8_t> f = read_file(path);
  ASSERT_GE(f.size(), 44u);
  EXPECT_EQ(f[22], 2) << "two channels";
  for (uint16_t i : {1, 2}) reread_edited_sample(sf2, form, i);
  EXPECT_EQ(audio_of(1), left);
  EXPECT_EQ(audio_of(2), right);

  std::string out;
  ASSERT_TRUE(run_tool("soxi", "-c '" + path + "'", out));
  EXPECT_EQ(std::atoi(out.c_str()), 2);
}

// Numbers count exports, not files. The first skips 1, which is taken, and uses 2; the second uses
// up 3 though it only updates the loop in file 2; the third therefore writes 4.
TEST_F(AudioEditorTest, FolderExportWritesOnceThenUpdatesTheLoop) {
  const std::string out = dir.path() + "/";
  ASSERT_TRUE(write_file(out + "EDIT00001 Sample 0.wav", {1, 2, 3}));  // from an earlier session
  export_samples_to_folder(sf2, form, 0, 2, out);
  EXPECT_EQ(sf2.samples[0].source_path, out + "EDIT00002 Sample 0.wav");
  EXPECT_EQ(read_file(out + "EDIT00001 Sample 0.wav"), (std::vector<uint8_t>{1, 2, 3}));
  // Kept to show that the second export changes the loop in place and does not make the file
  // longer.
  const auto size = std::filesystem::file_size(sf2.samples[0].source_path);

  record_loop_edit(sf2, form, 0, 200, 3000, 1);
  export_samples_to_folder(sf2, form, 0, 2, out);
  EXPECT_EQ(form.FEditExportCount, 3);
  EXPECT_FALSE(std::filesystem::exists(out + "EDIT00003 Sample 0.wav"));
  const std::vector<uint8_t> f = read_file(sf2.samples[0].source_path);
  EXPECT_EQ(f.size(), size);
  for (const Chunk& c : chunks_of(f)) {
    if (c.id != "smpl") continue;
    EXPECT_EQ(le32_at(f, c.body + 44), 200u);
    EXPECT_EQ(le32_at(f, c.body + 48), 2999u);
  }

  // A name that already ends in ".wav" gets no second extension.
  set_text(sf2.samples[1].name, "kick.WAV");
  export_samples_to_folder(sf2, form, 1, 2, out);
  EXPECT_EQ(sf2.samples[1].source_path, out + "EDIT00004 kick.WAV");
}

// Whether a reread takes the file's loop depends on loop_created: a loop made in the program is
// kept over the file's 10 to 19, and once the flag is set again the file's wins.
TEST_F(AudioEditorTest, ProgramLoopChangeWinsAndEditorCanRemoveLoop) {
  send_samples_to_audio_editor(sf2, form, 0, 2);
  const std::string path = sf2.samples[0].source_path;
  // The user sets a loop in the program; the file's loop is not taken back.
  form.FCurSample = 0;
  SAMPLEBUFFERS view;
  put_view_channel(view, 0, std::vector<int16_t>(FRAMES));
  create_default_loop(sf2, view, form);
  ASSERT_TRUE(write_file(path, wave(1, 16, pcm16(FRAMES, 1), 60, 1, 10, 19)));
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(sf2.samples[0].loop_start, 1000);
  EXPECT_EQ(sf2.samples[0].loop_end, 3000);

  // Written into the file again, the loop travels back from an editor that removed it.
  sf2.samples[0].loop_created = 1;
  ASSERT_TRUE(write_file(path, wave(1, 16, pcm16(FRAMES, 1), 60, 0, 10, 19)));
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(sf2.samples[0].loop_mode, 0);
  // The file counts no loops, so the mode goes to 0, yet the positions are still taken: 10, and 19
  // + 1 = 20.
  EXPECT_EQ(sf2.samples[0].loop_start, 10);
  EXPECT_EQ(sf2.samples[0].loop_end, 20);
  EXPECT_EQ(sf2.zones[0].gen_set[GEN_SAMPLE_MODES], 0);
}

TEST_F(AudioEditorTest, RereadTakesFormatAndBoundsValues) {
  send_samples_to_audio_editor(sf2, form, 0, 2);
  SAMPLEDATA& s = sf2.samples[0];
  const std::string path = s.source_path;

  // A 24-bit file becomes a 24-bit sample; a loop past the data ends at the data.
  ASSERT_TRUE(write_file(path, wave(1, 24, std::vector<uint8_t>(3 * 500), 60, 1, 100, 70000)));
  // 1500 bytes at 3 bytes a frame are 500 frames, so the loop end of 70000 is cut to 500 while its
  // start of 100 stays.
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(s.bits, 24);
  EXPECT_EQ(s.bytes_per_sample, 3);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.interleaved, 0);
  EXPECT_EQ(s.data_offset, 44);
  EXPECT_EQ(s.data_bytes, 1500);
  EXPECT_EQ(s.loop_start, 100);
  EXPECT_EQ(s.loop_end, 500);

  // A data chunk that claims more than the file holds is cut to what is there.
  std::vector<uint8_t> f = wave(1, 16, pcm16(100, 1), 0);
  // Makes the data size 65535 instead of 200. The resize below then ends the file right behind the
  // 200 bytes of audio, dropping the LIST chunk too.
  f[40] = 0xFF;
  f[41] = 0xFF;
  f.resize(44 + 200);
  ASSERT_TRUE(write_file(path, f));
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(s.data_bytes, 200);
  EXPECT_EQ(s.bits, 16);

  // Not a WAV file any more, or gone: the sample stays as it was, scripts emptied.
  s.edit_script = "NOR 00000000 00000000 ";
  ASSERT_TRUE(write_file(path, {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(s.edit_script, "");
  EXPECT_EQ(s.data_bytes, 200);
  std::filesystem::remove(path);
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(s.data_bytes, 200);
}

// A 36-byte smpl chunk has no room for a loop, so the file must grow by 24 bytes. The RIFF size
// has to follow, and the LIST chunk moves back unchanged.
TEST_F(AudioEditorTest, ShortSmplChunkIsRebuilt) {
  // Set by hand because nothing was sent: the record now claims the file as its own.
  sf2.samples[0].editor_file = sf2.samples[0].own_file = 1;
  sf2.samples[0].source_path = dir.file("short.wav");
  const std::vector<uint8_t> old = wave(1, 16, pcm16(FRAMES, 1), 36, 0);
  ASSERT_TRUE(write_file(dir.file("short.wav"), old));
  update_smpl_loop_in_file(sf2, form, 0, 2);

  const std::vector<uint8_t> f = read_file(dir.file("short.wav"));
  ASSERT_EQ(f.size(), old.size() + 24);
  EXPECT_EQ(le32_at(f, 4), f.size() - 8);
  const std::vector<Chunk> c = chunks_of(f);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[2].id, "smpl");
  EXPECT_EQ(c[2].size, 60u);
  EXPECT_EQ(le32_at(f, c[2].body + 12), 60u) << "the chunk's own fields are kept";
  EXPECT_EQ(le32_at(f, c[2].body + 28), 1u);
  EXPECT_EQ(le32_at(f, c[2].body + 44), 100u);
  EXPECT_EQ(le32_at(f, c[2].body + 48), 3899u);
  EXPECT_EQ(c[3].id, "LIST");
  // The last 20 bytes are the LIST chunk's size field and its 16-byte body.
  EXPECT_EQ(std::vector<uint8_t>(f.end() - 20, f.end()), std::vector<uint8_t>(old.end() - 20, old.end()))
      << "the chunk behind is untouched";
  EXPECT_EQ(sf2.samples[0].loop_created, 1);
  std::string out;
  ASSERT_TRUE(run_tool("sndfile-info", "'" + dir.file("short.wav") + "'", out));
  EXPECT_NE(out.find("Loop Count   : 1"), std::string::npos) << out;
  EXPECT_NE(out.find("Start :   100  End :  3899"), std::string::npos) << out;

  // Read back, the file gives the loop that was written.
  sf2.samples[0].loop_created = 1;
  // Clears the record's loop, so that 100 and 3900 can only come from the file.
  set_loop(sf2, 0, 0, 0, 0);
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(sf2.samples[0].loop_start, 100);
  EXPECT_EQ(sf2.samples[0].loop_end, 3900);
}

TEST_F(AudioEditorTest, TemporaryFolderIsPrivateAndMadeAgain) {
  const std::string first = vrlp::private_temp_folder();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), '/');
  EXPECT_EQ(vrlp::private_temp_folder(), first);
  std::filesystem::remove_all(first);
  const std::string second = vrlp::private_temp_folder();
  ASSERT_FALSE(second.empty());
  struct stat st;
  // The slash is cut off because with it lstat would follow a symbolic link; without it a link put
  // in the folder's place would show as a link and fail the directory check.
  ASSERT_EQ(::lstat(second.substr(0, second.size() - 1).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AudioEditorTest, LoopUpdateOnAMissingFileShowsTheMessage) {
  sf2.samples[0].source_path = dir.file("gone.wav");
  set_text(form.caption, "Vorlamp");
  update_smpl_loop_in_file(sf2, form, 0, 2);
  ASSERT_EQ(host.message_box.shown.size(), 1u);
  EXPECT_EQ(host.message_box.shown[0].text, "File is already edited by another application");
  EXPECT_EQ(host.message_box.shown[0].caption, "Vorlamp");
}

TEST_F(AudioEditorTest, ChooseFolderAndCommandLineChecks) {
  FakeChooser chooser;
  std::string path = "old";
  chooser.answer = "/home/user/edits";
  choose_folder(form, chooser, path);
  EXPECT_EQ(path, "/home/user/edits/");
  EXPECT_EQ(chooser.title, "Select folder");
  form.FLanguage = 1;
  chooser.answer = "";
  choose_folder(form, chooser, path);
  // An empty answer empties the path, replacing the earlier choice, and gets no slash, which would
  // name the root folder.
  EXPECT_EQ(path, "");
  EXPECT_EQ(chooser.title, "Wybierz katalog");

  // Only a command line this module built is started.
  std::vector<std::string> files;
  form.FEditorCommandLine = std::string(VRLP_FAKE_EDITOR) + "  \"/tmp/a b.wav\" ";
  EXPECT_TRUE(editor_arguments(form, files));
  // The editor's path matches, but what follows is not a list of quoted files, so the start is
  // refused with an error text.
  form.FEditorCommandLine = std::string(VRLP_FAKE_EDITOR) + " ; rm -rf /";
  std::string error;
  EXPECT_FALSE(start_audio_editor(form, &error));
  EXPECT_FALSE(error.empty());
  set_text(form.settings.AudioEditorPath, dir.file("no-such-editor"));
  form.FEditorCommandLine = dir.file("no-such-editor") + " ";
  EXPECT_FALSE(start_audio_editor(form, &error));
}

TEST_F(AudioEditorTest, LoopEndAtTheIntegerMinimumIsWrittenWithoutOverflow) {
  // A loop end of -2^31 left by a reader: its last frame wraps to 0x7fffffff
  // in the file instead of overflowing, in both the in-place and the rebuild path.
  for (uint32_t smpl_size : {60u, 36u}) {
    sf2.samples[0].editor_file = sf2.samples[0].own_file = 1;
    sf2.samples[0].source_path = dir.file("min.wav");
    // Written anew in each round. The 60-byte chunk has room for the loop and the 36-byte one must
    // be rebuilt, so the second round must not start from the first one's result.
    ASSERT_TRUE(write_file(dir.file("min.wav"), wave(1, 16, pcm16(100, 1), smpl_size, 0)));
    set_loop(sf2, 0, 0, INT32_MIN, 1);
    update_smpl_loop_in_file(sf2, form, 0, 2);
    const std::vector<uint8_t> f = read_file(dir.file("min.wav"));
    const std::vector<Chunk> c = chunks_of(f);
    ASSERT_EQ(c.size(), 4u) << smpl_size;
    EXPECT_EQ(c[2].id, "smpl");
    EXPECT_EQ(le32_at(f, c[2].body + 48), 0x7fffffffu) << smpl_size;
  }
}

TEST_F(AudioEditorTest, RereadTakesTheFileRate) {
  send_samples_to_audio_editor(sf2, form, 0, 2);
  SAMPLEDATA& s = sf2.samples[0];
  std::vector<uint8_t> f = wave(1, 16, pcm16(FRAMES, 1), 60, 1, 100, 3899);
  // The bytes 22 56 00 00 are 0x5622 = 22050. The byte rate at 28 still fits 44100 Hz, so the
  // check shows that the rate field itself is read.
  f[24] = 0x22;  // 22050 Hz, as an editor that resampled the sound leaves it
  f[25] = 0x56;
  f[26] = 0;
  f[27] = 0;
  ASSERT_TRUE(write_file(s.source_path, f));
  reread_edited_sample(sf2, form, 0);
  EXPECT_EQ(s.rate, 22050.0f);
}

TEST_F(AudioEditorTest, InterleavedSampleSentInMonoModeBecomesMono) {
  // Sample 0 as one interleaved stereo sample without a partner.
  SAMPLEDATA& s = sf2.samples[0];
  s.channels = 2;
  s.interleaved = 1;
  s.bytes_per_sample = 4;
  const std::vector<uint8_t> left = audio_of(0);
  // The 8000 bytes are now 2000 stereo frames of 4 bytes; one channel of them is 2000 * 2 = 4000
  // bytes, which happens to equal FRAMES.
  ASSERT_EQ(left.size(), size_t(FRAMES));
  send_samples_to_audio_editor(sf2, form, 0, 1);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.interleaved, 0);
  // The mono file carries the left channel, and the record has to drop its stereo layout with it,
  // or the new file would be read as frames of two channels.
  EXPECT_EQ(audio_of(0), left);
}
