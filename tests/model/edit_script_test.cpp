// The edit script: replay of "DEL", "NOR", "FIN" and "FOU" on small buffers,
// cuts that move loops and markers, and fetches that never change the file.
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "model/edit_script.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;
using namespace vrlp::test;

namespace {

SAMPLEBUFFERS mono16(const std::vector<int16_t>& v) {
  SAMPLEBUFFERS b;
  b.left = pcm16(v);
  b.left_bytes = uint32_t(b.left.size());
  b.left.resize(b.left.size() + 256);
  b.bits = 16;
  return b;
}
std::vector<int16_t> left_of(const SAMPLEBUFFERS& b) {
  return words16(std::vector<uint8_t>(b.left.begin(), b.left.begin() + b.left_bytes));
}
std::vector<int16_t> iota16(int n, int start = 0) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t(start + i));
  return v;
}

}  // namespace

TEST(EditScript, CommandTextIsTwentyTwoCharacters) {
  EXPECT_EQ(edit_command("DEL", 0, 100), "DEL 00000000 00000064 ");
  EXPECT_EQ(edit_command("FOU", 99999999, 0), "FOU 05f5e0ff 00000000 ");
}

TEST(EditScript, DeleteMovesTheFramesBehindDown) {
  struct Case {
    std::string script;
    size_t frames;
    int first;
  } cases[] = {
      {"", 1000, 0},
      {edit_command("DEL", 0, 100), 900, 100},
      {edit_command("DEL", 500, 99999999), 500, 0},  // trim to the end
      {edit_command("DEL", 200, 100), 1000, 0},      // start not below end: nothing
      {"xxDEL 00000000 0000000a junk", 990, 10},     // commands found at any position
  };
  for (const Case& c : cases) {
    SAMPLEBUFFERS b = mono16(iota16(1000));
    NOWE::apply_script_text(c.script, b);
    const auto out = left_of(b);
    ASSERT_EQ(out.size(), c.frames) << c.script;
    EXPECT_EQ(out[0], c.first) << c.script;
  }
}

TEST(EditScript, NormaliseAndFadesOnEveryDepth) {
  // FIN 0..10 scales frame j by j / 10 and leaves frame 10.
  SAMPLEBUFFERS b = mono16(std::vector<int16_t>(12, 16384));
  NOWE::apply_script_text(edit_command("FIN", 0, 10), b);
  auto out = left_of(b);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(out[j], int16_t(float(j) * 0.5f / 10.0f * 32767.0f)) << j;
  EXPECT_EQ(out[10], 16384);

  b = mono16(std::vector<int16_t>(10, 16384));
  NOWE::apply_script_text(edit_command("FOU", 0, 0), b);
  out = left_of(b);
  EXPECT_EQ(out[0], 16383);  // read as v / 32768, written as x * 32767
  EXPECT_EQ(out[9], int16_t(0.1f * 0.5f * 32767.0f));

  // NOR per channel, silent channels stay silent.
  SAMPLEBUFFERS st = mono16({1000, -2000, 500});
  st.right = pcm16({0, 0, 0});
  st.right_bytes = 6;
  st.right.resize(262);
  NOWE::apply_script_text(edit_command("NOR", 0, 0), st);
  out = left_of(st);
  EXPECT_EQ(out[1], -32767);
  EXPECT_EQ(out[0], 16383);
  EXPECT_EQ(words16(std::vector<uint8_t>(st.right.begin(), st.right.begin() + 6)), (std::vector<int16_t>{0, 0, 0}));

  // Float and 24-bit channels normalise to full scale too.
  SAMPLEBUFFERS f;
  f.bits = BITS_FLOAT32;
  f.left.assign(8 + 256, 0);
  const float fv[2] = {0.25f, -0.125f};
  std::memcpy(f.left.data(), fv, 8);
  f.left_bytes = 8;
  NOWE::apply_script_text(edit_command("NOR", 0, 0), f);
  EXPECT_EQ(get_f32le(&f.left[0]), 1.0f);
  EXPECT_EQ(get_f32le(&f.left[4]), -0.5f);

  SAMPLEBUFFERS t;
  t.bits = 24;
  t.left = {0x00, 0x00, 0x10, 0x00, 0x00, 0xF8};  // 0x100000 and -0x80000
  t.left_bytes = 6;
  t.left.resize(6 + 256);
  NOWE::apply_script_text(edit_command("NOR", 0, 0) + edit_command("DEL", 1, 2), t);
  EXPECT_EQ(t.left_bytes, 3u);
  EXPECT_EQ(get_u24le(&t.left[0]), 8388607u);
}

TEST(EditScript, RecordedCutsMoveLoopsAndMarkersOfBothHalves) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TForm1State form;
  sf2.allocate(2, 1, 0, 0);
  sf2.sample_count = 2;
  for (int i = 0; i < 2; ++i) {
    SAMPLEDATA& s = sf2.samples[i];
    s.loop_mode = 1;
    s.loop_start = 500;
    s.loop_end = 900;
    s.start_marker = 150;
    s.end_marker = 1000;
    s.partner = int16_t(2 - i);
  }
  nowe.reset();
  nowe.add_delete_edit(sf2, form, 0, 100, 200);
  for (int i = 0; i < 2; ++i) {
    const SAMPLEDATA& s = sf2.samples[i];
    EXPECT_EQ(s.edit_script, "DEL 00000064 000000c8 ");
    EXPECT_EQ(s.loop_start, 400);
    EXPECT_EQ(s.loop_end, 800);
    EXPECT_EQ(s.start_marker, 100);  // inside the cut: moves to its start
    EXPECT_EQ(s.end_marker, 900);
  }
  EXPECT_TRUE(nowe.loops_changed && nowe.start_marker_changed && nowe.end_marker_changed);
  nowe.add_delete_edit(sf2, form, 0, 600, 700);
  EXPECT_EQ(sf2.samples[0].loop_start, 400);
  EXPECT_EQ(sf2.samples[0].loop_end, 700);
  nowe.add_delete_edit(sf2, form, 0, 950, 1000);  // behind the loop: unchanged
  EXPECT_EQ(sf2.samples[0].loop_end, 700);
}

TEST(EditScript, FetchAppliesTheScriptAndTheStoredAudioStaysUnchanged) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;
  TForm1State form;
  const auto audio = pcm16(iota16(1000, 1));
  form.FBankPath = dir.file("bank.sf2");
  ASSERT_TRUE(write_file(form.FBankPath, audio));
  sf2.allocate(1, 1, 0, 0);
  sf2.sample_count = 1;
  SAMPLEDATA& s = sf2.samples[0];
  s.data_bytes = int32_t(audio.size());
  s.bits = 16;
  s.channels = 1;
  s.stereo_role = SAMPLE_MONO;
  s.edit_script = edit_command("DEL", 0, 100) + edit_command("FOU", 800, 900);
  SAMPLEBUFFERS writer_buffers;
  for (int round = 0; round < 2; ++round) {
    fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
    const auto out = left_of(writer_buffers);
    ASSERT_EQ(out.size(), 900u);
    EXPECT_EQ(out[0], 101);
    EXPECT_EQ(out[899], 9);  // 1000 faded by 1 / 100
    EXPECT_EQ(out[799], 900);
  }
  EXPECT_EQ(read_file(form.FBankPath), audio);
}
