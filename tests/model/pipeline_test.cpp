// The writer pipeline: stereo halves and pairs, odd lengths, the export word
// size, the loop crossfade and the debug silencing, on a bank file made here.
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "model/dither.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "model/sample_loader.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using namespace vrlp::io;
using namespace vrlp::test;

namespace {

class PipelineTest : public ::testing::Test {
 protected:
  HostFixture host;
  SF2& sf2 = host.bank();
  SAMPLEBUFFERS writer_buffers;  // what a writer is handed
  TempDir dir;
  TForm1State form;
  std::vector<uint8_t> bank;

  // Appends raw data to the bank file and returns its offset.
  int32_t add_data(const std::vector<uint8_t>& bytes) {
    const int32_t at = int32_t(bank.size());
    bank.insert(bank.end(), bytes.begin(), bytes.end());
    return at;
  }
  SAMPLEDATA& add_sample(const std::vector<uint8_t>& bytes, int bits = 16, int channels = 1) {
    const uint32_t i = sf2.sample_count++;
    sf2.ensure_sample(i);
    SAMPLEDATA& s = sf2.samples[i];
    s.reset();
    s.data_offset = add_data(bytes);
    s.data_bytes = int32_t(bytes.size());
    s.bits = int16_t(bits);
    s.channels = int16_t(channels);
    s.interleaved = channels == 2;
    s.stereo_role = SAMPLE_MONO;
    s.rate = 44100;
    return s;
  }
  void finish() {
    form.FBankPath = dir.file("bank.sf2");
    ASSERT_TRUE(write_file(form.FBankPath, bank));
    sf2.source_format = SOURCE_SF2;
  }
  std::vector<int16_t> left16() const { return words16(std::vector<uint8_t>(writer_buffers.left.begin(), writer_buffers.left.begin() + writer_buffers.left_bytes)); }
  std::vector<int16_t> right16() const { return words16(std::vector<uint8_t>(writer_buffers.right.begin(), writer_buffers.right.begin() + writer_buffers.right_bytes)); }
};

std::vector<int16_t> pipeline_ramp(int n, int start, int step) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t(start + i * step));
  return v;
}

}  // namespace

TEST_F(PipelineTest, StereoPairsAndInterleavedRightHalves) {
  const auto a = pipeline_ramp(8, 100, 1), b = pipeline_ramp(8, -100, -1);
  SAMPLEDATA& left = add_sample(pcm16(a), 16, 2);
  left.stereo_role = SAMPLE_LEFT;
  left.interleaved = 0;
  left.partner = 2;
  SAMPLEDATA& right = add_sample(pcm16(b), 16, 2);
  right.stereo_role = SAMPLE_RIGHT;
  right.interleaved = 0;
  right.partner = 1;
  std::vector<int16_t> inter;
  for (int i = 0; i < 8; ++i) { inter.push_back(a[i]); inter.push_back(b[i]); }
  SAMPLEDATA& iright = add_sample(pcm16(inter), 16, 2);
  iright.stereo_role = SAMPLE_RIGHT;
  add_sample(pcm16(a), 16, 1).partner = 40;  // partner outside the table
  sf2.samples[3].stereo_role = SAMPLE_RIGHT;
  finish();

  struct Case {
    uint16_t index;
    int mode;
    std::vector<int16_t> want_left, want_right;
  } cases[] = {
      {0, 2, a, b},   // left half: its own audio left, the partner right
      {1, 2, a, b},   // right half: the partner left, its own audio right
      {1, 1, b, {}},  // mono request: its own audio alone
      {2, 2, b, a},   // interleaved right half: channels swapped
      {2, 1, b, {}},  // mono request: its right channel alone
      {3, 2, a, {}},  // channel count 1 counts as mono
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sample " << c.index << " mode " << c.mode);
    fetch_sample_for_writer(sf2, form, c.index, c.mode, 16, writer_buffers);
    EXPECT_EQ(left16(), c.want_left);
    EXPECT_EQ(right16(), c.want_right);
    EXPECT_EQ(writer_buffers.bits, 16);
  }
}

TEST_F(PipelineTest, RegisteredLoadersDeliverAndOddLengthsArePadded) {
  // A format module's loader that hands over an odd byte count.
  const SampleData* registered = find_sample_data(SOURCE_SOLTON);
  const SampleData saved = registered ? *registered : SampleData{};
  SampleData data;
  data.load = [](SampleRequest& r) {
    r.target.left.assign(1001 + SAMPLE_SLACK, 0x11);
    r.target.left_bytes = 1001;
  };
  set_sample_data(SOURCE_SOLTON, data);
  add_sample(pcm16({0}));
  finish();
  sf2.source_format = SOURCE_SOLTON;
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  set_sample_data(SOURCE_SOLTON, saved);
  const SAMPLEBUFFERS& b = writer_buffers;
  ASSERT_EQ(b.left_bytes, 1002u);  // 501 samples: the part sample completed with a zero byte, none added
  EXPECT_EQ(b.left[1000], 0x11);
  EXPECT_EQ(b.left[1001], 0);
}

TEST_F(PipelineTest, ExportWordSizeOverridesTheRequest) {
  std::vector<uint8_t> s24 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  add_sample(s24, 24);
  add_sample(pcm16({1, 2}), 16);
  finish();
  form.FSampleBits = 24;
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  EXPECT_EQ(writer_buffers.bits, 24);
  EXPECT_EQ(writer_buffers.left_bytes, 6u);
  fetch_sample_for_writer(sf2, form, 1, 1, 16, writer_buffers);
  EXPECT_EQ(writer_buffers.bits, 16);
  form.FSampleBits = 0;
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  EXPECT_EQ(writer_buffers.bits, 16);
  EXPECT_EQ(left16(), (std::vector<int16_t>{0x0302, 0x0605}));
}

TEST_F(PipelineTest, LoopCrossfadeSpansTheLoopAndSkipsShortLoops) {
  const auto v = pipeline_ramp(64, 0, 100);
  SAMPLEDATA& s = add_sample(pcm16(v));
  s.loop_mode = 1;
  s.loop_start = 20;
  s.loop_end = 40;
  s.xfade_length = 1000;  // larger than the loop: spans it exactly
  finish();
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  auto out = left16();
  // Frames before the loop start are untouched; at the loop end the blend
  // reaches the material before the loop start.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], v[i]) << i;
  // Into the loop end: e = 20 + i, a = i (a > 0 from i = 1), x = i / 20.
  for (int i = 1; i < 20; ++i) {
    const float x = float(i) / 20.0f;
    EXPECT_EQ(out[20 + i], int16_t((1.0f - x) * float(v[20 + i]) + x * float(v[i]))) << i;
  }
  // After the loop end: e = 40 + i from a = 20 + i.
  EXPECT_EQ(out[40], v[20]);

  sf2.samples[0].loop_end = 25;  // five frames: nothing is crossfaded
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  EXPECT_EQ(left16(), v);
}

TEST_F(PipelineTest, DebugModeSilencesOutsideTheLoop) {
  SAMPLEDATA& s = add_sample(pcm16(pipeline_ramp(16, 1, 1)));
  s.loop_mode = 1;
  s.loop_start = 4;
  s.loop_end = 12;
  s.silence_flags = 3;
  finish();
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  EXPECT_EQ(left16(), pipeline_ramp(16, 1, 1));  // only in debug mode
  form.FDebug = 1;
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  const auto out = left16();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i >= 4 && i < 12 ? i + 1 : 0) << i;
}

TEST_F(PipelineTest, UnreadableSamplesLeaveTheBuffersEmpty) {
  add_sample(pcm16({1, 2, 3}));
  SAMPLEDATA& past = add_sample(pcm16({4}));
  past.data_offset = 1 << 30;  // beyond the file
  SAMPLEDATA& huge = add_sample(pcm16({5, 6}));
  huge.data_bytes = 0x7FFFFFFF;  // more than the file holds: only what is there is read
  finish();
  fetch_sample_for_writer(sf2, form, 1, 1, 16, writer_buffers);
  EXPECT_TRUE(writer_buffers.left.empty());
  fetch_sample_for_writer(sf2, form, 2, 1, 16, writer_buffers);
  EXPECT_EQ(left16(), (std::vector<int16_t>{5, 6}));
  fetch_sample_for_writer(sf2, form, 9, 1, 16, writer_buffers);
  EXPECT_TRUE(writer_buffers.left.empty());
  form.FBankPath = dir.file("missing.sf2");
  fetch_sample_for_writer(sf2, form, 0, 1, 16, writer_buffers);
  EXPECT_TRUE(writer_buffers.left.empty());
}
