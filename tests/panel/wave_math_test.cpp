// The waveform view's arithmetic against the worked examples of the view,
// grid, zoom and strip rules.
#include "app/panel/wave_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vrlp::panel;

namespace {

TEST(WaveView, FramesInViewAndFirstFrame) {
  // Whole sample: U = M, never below 8, from the first frame wherever the
  // thumb stands (the whole sample is in view).
  EXPECT_EQ(view_span(44100, 1000, 0, 1.0f, 0, 50).frames, 44100);
  EXPECT_EQ(view_span(3, 1000, 0, 1.0f, 0, 50).frames, 8);
  for (float scroll : {-3.0f, 0.0f, 25.0f, 50.0f, 80.0f}) {
    EXPECT_EQ(view_span(1000, 1000, 0, 1.0f, scroll, 50).first, 0) << scroll;
    EXPECT_EQ(view_span(3, 1000, 0, 1.0f, scroll, 50).first, 0) << scroll;
  }
  // Zoomed: U = floor(width / pixels per frame); the thumb runs over the
  // M - U frames that can start the view, so at the right end the view ends
  // on the last frame (44100 - 250 = 43850 first).
  EXPECT_EQ(view_span(44100, 1000, 3, 4.0f, 0, 50).frames, 250);
  EXPECT_EQ(view_span(44100, 1000, 3, 1000.0f, 0, 50).frames, 8);
  const struct {
    float scroll;
    int32_t first;
  } zoomed[] = {{0, 0}, {25, 21925}, {50, 43850}, {60, 43850}, {-1, 0}};
  for (const auto& z : zoomed) EXPECT_EQ(view_span(44100, 1000, 3, 4.0f, z.scroll, 50).first, z.first) << z.scroll;
}

TEST(WaveView, FrameToPixel) {
  const ViewSpan v{100, 200};
  struct Case {
    int64_t frame;
    int32_t x;
  } cases[] = {{100, 0}, {300, 400}, {200, 200}, {101, 2}, {99, -2}, {0, -200}};
  // width 404: 400 pixels for 200 frames, two per frame; frames before the view floor to the left.
  for (const Case& c : cases) EXPECT_EQ(frame_offset(404, v, c.frame), c.x) << c.frame;
  EXPECT_EQ(frame_offset(1004, ViewSpan{0, 3}, 1), 333);
}

TEST(WaveView, LaneRows) {
  // Play panel at 400, paint box at 13, no loop view.
  const WaveGeometry mono = wave_geometry(500, 400, 13, false, 0, false);
  EXPECT_EQ(mono.Bf, 401);
  EXPECT_EQ(mono.O, 81);
  EXPECT_EQ(mono.N, 377);
  EXPECT_EQ(mono.P, 229);
  EXPECT_EQ(mono.zero(0), 229);
  EXPECT_EQ(mono.height(0), 286);
  EXPECT_EQ(mono.half_upper(0), 155);
  EXPECT_EQ(mono.half_lower(0), 303);
  EXPECT_EQ(mono.strip_top, 381);
  EXPECT_EQ(mono.strip_top, mono.N + 4);  // the strip starts where the wave band ends

  const WaveGeometry two = wave_geometry(500, 400, 13, false, 0, true);
  EXPECT_EQ(two.zero(0), 155);
  EXPECT_EQ(two.zero(1), 303);
  EXPECT_EQ(two.height(0), 138);
  EXPECT_EQ(two.height(1), 138);
  EXPECT_EQ(two.half_upper(0), 118);
  EXPECT_EQ(two.half_lower(0), 192);
  EXPECT_EQ(two.half_upper(1), 266);
  EXPECT_EQ(two.half_lower(1), 340);
  EXPECT_EQ(two.clip_bottom(0), 229);
  EXPECT_EQ(two.clip_top(1), 230);

  // With the loop view the split height decides.
  const WaveGeometry split = wave_geometry(500, 400, 13, true, 200, false);
  EXPECT_EQ(split.Bf, 277);
  EXPECT_EQ(split.N, 254);
  EXPECT_EQ(split.strip_top, 258);
}

TEST(WaveView, ValueRowsAndSparseMode) {
  // Positive values point up from the zero line; the level zoom scales them.
  EXPECT_EQ(value_row(0.25, 200, 1.0f, 300), 350);
  EXPECT_EQ(value_row(-0.25, 200, 2.0f, 300), 200);
  EXPECT_EQ(value_row(0.5, 2000, 262144.0f, 0), 32767);
  // A 10-frame sample in a 400-pixel panel: 40 pixels a frame.
  EXPECT_TRUE(sparse_mode(400, 10));
  EXPECT_TRUE(sparse_mode(400, 80));
  EXPECT_FALSE(sparse_mode(400, 81));
}

TEST(WaveGrid, AutomaticStepAt44100WithTenSecondsIn1000Pixels) {
  const ViewSpan v{0, 441000};
  const GridMarks g = grid_marks(1, v, 1000, 441000, 44100);
  ASSERT_TRUE(g.automatic);
  // 0.5 s gives 49.8 pixels, not enough: 1 s steps; frame 0 gets no line.
  ASSERT_EQ(g.marks.size(), 9u);
  EXPECT_EQ(g.marks[0].label, "1.000");
  EXPECT_NEAR(g.marks[0].x, 2 + 44100.0 * 996 / 441000, 1e-9);
  EXPECT_EQ(g.marks[8].label, "9.000");
}

TEST(WaveGrid, AutomaticMarksFarIntoALongSample) {
  // 1000 frames in view from frame 1,000,000: 2 ms steps (88.2 frames).
  const GridMarks g = grid_marks(1, ViewSpan{1000000, 1000}, 1004, 50000000, 44100);
  ASSERT_FALSE(g.marks.empty());
  const double step = 88.2;
  const int64_t first = int64_t(std::floor(1000000 / step)) + 1;
  EXPECT_EQ(g.marks[0].label, "22.676");
  EXPECT_NEAR(g.marks[0].x, (first * step - 1000000) * 1000 / 1000.0 + 2, 1e-6);
  EXPECT_EQ(g.marks.size(), 12u);  // 1000 frames / 88.2
}

TEST(WaveGrid, FixedStepDropsTheFractionEachStep) {
  // 250 ms at 22050 Hz: 5512.5 frames a step, positions 0, 5512, 11024, 16536.
  const GridMarks g = grid_marks(250, ViewSpan{0, 22050}, 1004, 22000, 22050);
  ASSERT_FALSE(g.automatic);
  ASSERT_EQ(g.marks.size(), 3u);
  const char* labels[3] = {"0.250", "0.500", "0.750"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.marks[size_t(i)].label, labels[i]);
    EXPECT_NEAR(g.marks[size_t(i)].x, 1000.0 * 5512 * (i + 1) / 22050 + 2, 1e-9);
  }
}

TEST(WaveGrid, NoGridWhenOffOrWhenAStepIsUnderOneFrame) {
  const ViewSpan v{0, 1000};
  EXPECT_TRUE(grid_marks(0, v, 1000, 1000, 44100).marks.empty());
  // 50 ms at 10 Hz is half a frame: such a grid would never advance.
  EXPECT_TRUE(grid_marks(50, v, 1000, 1000, 10).marks.empty());
  EXPECT_TRUE(grid_marks(1, v, 1000, 1000, 0).marks.empty());
  EXPECT_TRUE(grid_marks(1, v, 1000, 1000, -44100).marks.empty());
}

TEST(WaveZoom, ZoomStepToPixelsPerFrame) {
  int32_t step = 1;
  float factor = 1.0f;
  ASSERT_TRUE(apply_zoom_step(44100, 1000, step, factor));
  EXPECT_NEAR(factor, 1000.0 * 2 / 44100, 1e-6);
  EXPECT_NEAR(view_span(44100, 1000, step, factor, 0, 50).frames, 22050, 1);
  // Step 13 would ask for 185.8 pixels a frame.
  step = 13;
  ASSERT_TRUE(apply_zoom_step(44100, 1000, step, factor));
  EXPECT_EQ(factor, 128.0f);
  EXPECT_EQ(step, 12);
  // Without audio, or with a negative step, nothing changes.
  step = 2;
  factor = 3.0f;
  EXPECT_FALSE(apply_zoom_step(0, 1000, step, factor));
  step = -1;
  EXPECT_FALSE(apply_zoom_step(44100, 1000, step, factor));
  EXPECT_EQ(factor, 3.0f);
}

TEST(WaveZoom, LevelStepsAreClamped) {
  float level = 1.0f;
  const float expected[3] = {1.5f, 2.25f, 3.375f};
  for (float e : expected) {
    level = step_level_zoom(level, 1, true);
    EXPECT_FLOAT_EQ(level, e);
  }
  for (int i = 0; i < 60; ++i) level = step_level_zoom(level, 1, true);
  EXPECT_EQ(level, 262144.0f);
  EXPECT_EQ(step_level_zoom(1.0f, -1, true), 1.0f);
  // Without a current sample the level only stays in range.
  EXPECT_EQ(step_level_zoom(2.0f, 1, false), 2.0f);
  EXPECT_EQ(step_level_zoom(0.5f, 1, false), 1.0f);
}

TEST(WaveZoom, LevelToThePeakOfBothLanes) {
  auto words = [](std::initializer_list<int16_t> w) {
    std::vector<uint8_t> b;
    for (int16_t v : w) {
      b.push_back(uint8_t(uint16_t(v) & 0xFF));
      b.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return b;
  };
  SAMPLEBUFFERS vb;
  vb.left = words({100, -16384, 200});
  vb.right = words({5, 6});
  EXPECT_EQ(display_peak(vb, 3, 2), 16384);
  EXPECT_NEAR(level_for_peak(16384), 1.99994, 1e-5);
  vb.right = words({-32768});
  EXPECT_EQ(display_peak(vb, 3, 1), 32768);
  EXPECT_LT(level_for_peak(32768), 1.0f);
  // Counts beyond the buffers read nothing more; silence counts as 1.
  EXPECT_EQ(display_peak(SAMPLEBUFFERS{}, 100, 100), 1);
}

TEST(WaveZoom, SplitHeightBounds) {
  EXPECT_EQ(split_height(0.4f, 500), 200);
  EXPECT_EQ(split_height(0.01f, 500), 97);   // at least T + 20
  EXPECT_EQ(split_height(0.99f, 500), 383);  // at most Hs - T - 40
  EXPECT_EQ(split_height(0.5f, 150), 33);    // the upper bound wins when they cross
}

TEST(WaveStrip, ThumbAndScrollRange) {
  // Thumb at the far left: caps from x = 0, 41 wide.
  StripLayout s = strip_layout(800, 0.0f);
  EXPECT_EQ(s.E, 772);
  EXPECT_EQ(s.thumb_left, 1);
  EXPECT_EQ(s.cap_left, 0);
  EXPECT_EQ(s.thumb_width, 41);
  EXPECT_EQ(s.scroll_range, float(772 - 57 - 41));
  // Further right it is 40 wide; a position past the range is pulled back.
  s = strip_layout(800, 100.4f);
  EXPECT_EQ(s.thumb_left, 101);
  EXPECT_EQ(s.thumb_width, 40);
  s = strip_layout(800, 5000.0f);
  EXPECT_EQ(s.thumb_left, 715 - 39);
  EXPECT_EQ(s.scroll_pos, s.scroll_range);
  // A narrow panel keeps a range of 50.
  EXPECT_EQ(strip_layout(100, 0.0f).scroll_range, 50.0f);
}

TEST(WaveMarks, SelectionBandHandlesAndMarkers) {
  const ViewSpan v{0, 1000};
  // Frame 0 to the frames in view covers the band from 1 to W - 1.
  BandColumns b = selection_band(0, 1000, v, 504);
  EXPECT_EQ(b.x1, 1);
  EXPECT_EQ(b.x2, 503);
  b = selection_band(750, 250, v, 504);
  EXPECT_EQ(b.x1, 128);
  EXPECT_EQ(b.x2, 378);

  // A loop end handle near the right edge ends at W - 1.
  EXPECT_EQ(loop_end_handle(600, 300, 504).right, 503);
  EXPECT_EQ(loop_end_handle(600, 300, 504).x, 503 - 37);
  EXPECT_EQ(loop_end_handle(200, 300, 504).x, 163);
  EXPECT_EQ(loop_end_handle(200, 300, 504).y, 289);
  EXPECT_EQ(loop_start_handle(100, 81, 504).x, 102);
  EXPECT_EQ(loop_start_handle(100, 81, 504).y, 79);
  EXPECT_EQ(loop_start_handle(480, 81, 504).right, 503);

  EXPECT_EQ(marker_column(504, 0, 1000, 500), 252);
  EXPECT_EQ(marker_column(504, 100, 1000, 0), -48);
}

}  // namespace
