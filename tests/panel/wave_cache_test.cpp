// The waveform column cache: filled from the view buffers, rebuilt only when
// its key changes, and never written past its 4096 columns.
#include "app/form_state.h"
#include "app/panel/wave_cache.h"

#include <gtest/gtest.h>

#include "model/bank_model.h"
#include "tests/support/fakes.h"

using namespace vrlp::panel;

namespace {

std::vector<uint8_t> words(const std::vector<int16_t>& w) {
  std::vector<uint8_t> b;
  for (int16_t v : w) {
    b.push_back(uint8_t(uint16_t(v) & 0xFF));
    b.push_back(uint8_t(uint16_t(v) >> 8));
  }
  b.resize(b.size() + 256);  // the spare room the loader leaves behind the data
  return b;
}

struct WaveCache : ::testing::Test {
  vrlp::test::HostFixture host;
  SAMPLEBUFFERS view;  // the current sample's audio the cache reads
  TForm1State form;
  WaveCacheKey key;
};

TEST_F(WaveCache, ColumnsHoldTheExtremesOfTheirFrames) {
  // 8 frames in a 104-pixel panel: 12.5 pixels a frame.
  const std::vector<int16_t> left = {0, 16384, -16384, 32767, -32768, 8192, 0, -8192};
  view.left = words(left);
  view.left_bytes = 16;
  const ViewSpan v = view_span(8, 104, 0, 1.0f, 0, 50);
  ASSERT_TRUE(refresh_wave_cache(view, form, key, 104, 1.0f, v, 8, 0));
  // Frame i lies at column round-half-even(12.5 i); its value is -word / 65536.
  const int columns[8] = {0, 12, 25, 38, 50, 62, 75, 88};
  for (int i = 0; i < 8; ++i) {
    const int c = columns[i];
    EXPECT_EQ(form.FWaveHits[0][c], 1) << i;
    EXPECT_FLOAT_EQ(form.FWaveMin[0][c], -left[size_t(i)] / 65536.0f) << i;
    EXPECT_FLOAT_EQ(form.FWaveMax[0][c], -left[size_t(i)] / 65536.0f) << i;
  }
  EXPECT_EQ(form.FWaveHits[0][1], 0);
  EXPECT_EQ(form.FWaveMin[0][1], 100000.0f);
  // Frame 8 would lie at column 100: there is none, so nothing is drawn there.
  EXPECT_EQ(form.FWaveHits[0][100], 0);
  // No right-lane audio: lane 1 is cleared only.
  EXPECT_EQ(form.FWaveHits[1][0], 0);
}

TEST_F(WaveCache, ManyFramesShareAColumn) {
  std::vector<int16_t> left(1000);
  for (size_t i = 0; i < left.size(); ++i) left[i] = int16_t((i % 10) * 100 - 400);
  view.left = words(left);
  view.left_bytes = 2000;
  const ViewSpan v = view_span(1000, 104, 0, 1.0f, 0, 50);
  refresh_wave_cache(view, form, key, 104, 1.0f, v, 1000, 0);
  // Column 50 takes frames 495..505 (49.5 and 50.5 are ties, both rounded to
  // the even 50): words -400 .. 500.
  EXPECT_EQ(form.FWaveHits[0][50], 11);
  EXPECT_EQ(form.FWaveHits[0][51], 9);
  EXPECT_FLOAT_EQ(form.FWaveMin[0][50], -500 / 65536.0f);
  EXPECT_FLOAT_EQ(form.FWaveMax[0][50], 400 / 65536.0f);
}

TEST_F(WaveCache, RebuiltOnlyWhenWidthZoomOrFirstFrameChange) {
  view.left = words(std::vector<int16_t>(100, 1000));
  view.left_bytes = 200;
  const ViewSpan v = view_span(100, 300, 0, 1.0f, 0, 50);
  EXPECT_TRUE(refresh_wave_cache(view, form, key, 300, 1.0f, v, 100, 0));
  EXPECT_FALSE(refresh_wave_cache(view, form, key, 300, 1.0f, v, 100, 0));
  EXPECT_TRUE(refresh_wave_cache(view, form, key, 301, 1.0f, v, 100, 0));
  EXPECT_TRUE(refresh_wave_cache(view, form, key, 301, 2.0f, v, 100, 0));
  EXPECT_TRUE(refresh_wave_cache(view, form, key, 301, 2.0f, ViewSpan{10, 100}, 100, 0));
  // A new sample made current: the next paint reads the audio again.
  invalidate_wave_cache(key);
  EXPECT_TRUE(refresh_wave_cache(view, form, key, 301, 2.0f, ViewSpan{10, 100}, 100, 0));
}

TEST_F(WaveCache, WidePanelsStayInsideTheColumnArrays) {
  // The cache's arrays are followed by other fields of the window state; a
  // panel wider than the cache must leave them alone.
  form.FReloadingView = 0x5A;
  form.FShowResampled = 0xA5;
  std::vector<int16_t> audio(20000, 3000);
  view.left = words(audio);
  view.right = words(audio);
  view.left_bytes = view.right_bytes = 40000;
  for (int width : {4086, 4096, 4097, 6000, 20000}) {
    const ViewSpan v = view_span(20000, width, 0, 1.0f, 0, 50);
    refresh_wave_cache(view, form, key, width, 1.0f, v, 20000, 20000);
    EXPECT_EQ(form.FReloadingView, 0x5A) << width;
    EXPECT_EQ(form.FShowResampled, 0xA5) << width;
    EXPECT_GT(form.FWaveHits[1][0], 0) << width;
    // The right lane is filled, not wiped by the left lane's clearing.
    EXPECT_FLOAT_EQ(form.FWaveMin[1][100], -3000 / 65536.0f) << width;
  }
  EXPECT_EQ(cached_columns(6000), kCacheColumns);
  EXPECT_EQ(cached_columns(800), 800);
}

}  // namespace
