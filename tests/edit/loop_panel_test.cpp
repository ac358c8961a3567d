// The loop panel's arithmetic: scale steps, the crossfade box, the loop
// quality figure and the point sequences of one lane of the loop view.
#include <gtest/gtest.h>

#include <cmath>

#include "app/edit/loop_panel.h"
#include "model/bank_model.h"
#include "tests/model/edit_fixture.h"

using namespace vrlp::edit;
using namespace vrlp::test;

namespace {

std::vector<uint8_t> bytes_of(const std::vector<int16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2 + 16, 0);
  for (size_t i = 0; i < v.size(); ++i) {
    b[2 * i] = uint8_t(uint16_t(v[i]));
    b[2 * i + 1] = uint8_t(uint16_t(v[i]) >> 8);
  }
  return b;
}

std::vector<int16_t> panel_sine(int frames, int period, double amplitude = 10000) {
  std::vector<int16_t> v(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) v[size_t(k)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * k / period)));
  return v;
}

TEST(LoopScaleTest, StepsBothWaysAndLimits) {
  LoopViewScale s;
  const char* out[] = {"1:2", "1:4", "1:8", "1:12", "1:16"};
  for (const char* t : out) {
    s = scale_step(s, false);
    EXPECT_EQ(scale_text(s), t);
  }
  const char* in[] = {"1:12", "1:8", "1:4", "1:2", "1:1", "2:1", "3:1"};
  for (const char* t : in) {
    s = scale_step(s, true);
    EXPECT_EQ(scale_text(s), t);
  }
  s = {100, 1};
  EXPECT_EQ(scale_text(scale_step(s, true)), "100:1");
  s = {1, 200};
  EXPECT_EQ(scale_text(scale_step(s, false)), "1:200");
}

TEST(CrossfadeTest, TextDragAndArrows) {
  EXPECT_EQ(crossfade_text(250, 1, 1000, 2000), "250 samples, 25%");
  EXPECT_EQ(crossfade_text(250, 0, 1000, 2000), "250 samples");
  EXPECT_EQ(crossfade_text(0, 1, 1000, 1000), "0 samples");
  // In Polish the noun agrees with the count.
  EXPECT_EQ(crossfade_text(250, 1, 1000, 2000, true), "250 próbek, 25%");
  EXPECT_EQ(crossfade_text(1, 0, 0, 0, true), "1 próbka");
  EXPECT_EQ(crossfade_text(22, 0, 0, 0, true), "22 próbki");
  EXPECT_EQ(crossfade_text(0, 0, 0, 0, true), "0 próbek");

  struct Case {
    int32_t xfade;
    int dx;
    bool shift;
    int32_t loop;
    std::optional<int32_t> expect;
  } drags[] = {
      {100, 10, false, 1000, 105},  {100, 10, true, 1000, 600}, {700, 10, true, 1000, 1000},
      {100, 1, false, 1000, std::nullopt}, {100, -1, true, 1000, std::nullopt}, {3, -20, false, 1000, 0},
  };
  for (const Case& c : drags)
    EXPECT_EQ(crossfade_after_drag(c.xfade, c.dx, c.shift, c.loop), c.expect) << c.xfade << " " << c.dx;

  EXPECT_EQ(crossfade_after_arrow(40, true, 100, 199), 40) << "a 99-frame loop has no step";
  EXPECT_EQ(crossfade_after_arrow(40, false, 100, 199), 40);
  EXPECT_EQ(crossfade_after_arrow(40, true, 0, 1000), 50);
  EXPECT_EQ(crossfade_after_arrow(5, false, 0, 1000), 0);
  EXPECT_EQ(crossfade_after_arrow(995, true, 0, 1000), 1000);
}

TEST(CrossfadeTest, SetsTheSampleAndItsPartner) {
  HostFixture host;
  SF2 bank;
  EditForm form;
  make_bank(bank, 3, 100);
  link_pair(bank, 0, 1);
  form.FCurSample = 1;
  set_loop_crossfade(bank, form, 77);
  EXPECT_EQ(bank.samples[0].xfade_length, 77);
  EXPECT_EQ(bank.samples[1].xfade_length, 77);
  EXPECT_EQ(bank.samples[2].xfade_length, 0);
}

TEST(LoopQualityTest, ZeroForIdenticalMaterialAndTheWeightedMeanOtherwise) {
  // 44,100 Hz: 882 frames compared; the loop spans four periods of 100 frames.
  const std::vector<uint8_t> data = bytes_of(panel_sine(4000, 100));
  const QualityLane lane{Words{&data}, 4000, 1000, 1400};
  const auto q = loop_quality(44100, 0, lane, false, lane);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(*q, 0.0);
  EXPECT_EQ(quality_text(*q), "Q = 0.00000 dB");
  EXPECT_EQ(*loop_quality(44100, 0, lane, true, lane), 0.0) << "both lanes";

  // 500 Hz: 10 frames compared; 1000 before the start against -1000 before the
  // end: each frame differs by 2 * 20 log10(32768 / 1000) dB, weighted 0 .. 0.9.
  std::vector<int16_t> v(100, 1000);
  for (int k = 50; k < 100; ++k) v[size_t(k)] = -1000;
  const std::vector<uint8_t> d2 = bytes_of(v);
  const QualityLane l2{Words{&d2}, 100, 20, 70};
  const double step = 40.0 * std::log10(32.768);
  EXPECT_NEAR(*loop_quality(500, 0, l2, false, l2), step * 0.45, 1e-4);
  // No frame before the loop start: nothing to compare.
  const QualityLane none{Words{&d2}, 100, 0, 70};
  EXPECT_FALSE(loop_quality(500, 0, none, false, none).has_value());
}

LaneInput lane_input(const std::vector<uint8_t>* data, int32_t frames, int32_t start, int32_t end, int width,
                     LoopViewScale scale) {
  LaneInput in;
  in.q = Words{data};
  in.frames = frames;
  in.start = start;
  in.end = end;
  in.loop_mode = 1;
  in.width = width;
  in.centre = 2 * width / 4;
  in.zero = 100;
  in.amplitude = 80;
  in.scale = scale;
  return in;
}

TEST(LoopLaneTest, StepSquaresAndTheEndOfData) {
  const std::vector<uint8_t> data = bytes_of(panel_sine(2000, 100));
  // 1:1 on 1000 pixels: every frame, no squares; 8:1 squares.
  LaneDrawing d = loop_lane(lane_input(&data, 2000, 500, 900, 1000, {1, 1}));
  EXPECT_EQ(d.step, 1);
  EXPECT_FALSE(d.squares);
  ASSERT_GE(d.seq[2].points.size(), 2u);
  EXPECT_EQ(d.seq[2].points[1].x - d.seq[2].points[0].x, 1);
  EXPECT_TRUE(loop_lane(lane_input(&data, 2000, 500, 900, 1000, {8, 1})).squares);
  EXPECT_EQ(loop_lane(lane_input(&data, 2000, 500, 900, 1000, {1, 4})).step, 2);

  // Frame k of the loop sits k pixels right of the centre; the peak (10000)
  // is drawn at half the amplitude: y = 100 - v * 80 / 20000.
  const LanePoint p = d.seq[2].points[25];
  EXPECT_EQ(p.x, 500 + 25);
  EXPECT_EQ(p.y, 100 - 10000 * 80 / 20000);

  // A loop ending on the last frame: the pale sequence after it stops at the
  // centre; one ending 10 frames earlier marks the end 10 pixels right of it.
  EXPECT_EQ(loop_lane(lane_input(&data, 2000, 500, 2000, 1000, {1, 1})).seq[0].mark_x, -1);
  EXPECT_EQ(loop_lane(lane_input(&data, 2000, 500, 1990, 1000, {1, 1})).seq[0].mark_x, 510);
  // With the loop starting at frame 100, frame 0 is marked 100 pixels left of the centre.
  EXPECT_EQ(loop_lane(lane_input(&data, 2000, 100, 900, 1000, {1, 1})).seq[1].mark_x, 400);
}

TEST(LoopLaneTest, CrossfadeLongerThanTheLoopIsCutToIt) {
  // Ramp data: the strong sequence before the junction blends toward the audio before the loop start.
  std::vector<int16_t> v(1000);
  for (int k = 0; k < 1000; ++k) v[size_t(k)] = int16_t(k * 10);
  const std::vector<uint8_t> data = bytes_of(v);
  LaneInput in = lane_input(&data, 1000, 400, 500, 1000, {1, 1});
  in.xfade = 100;
  const LaneDrawing exact = loop_lane(in);
  in.xfade = 5000;
  const LaneDrawing longer = loop_lane(in);
  for (int s = 0; s < 4; ++s) {
    ASSERT_EQ(exact.seq[s].points.size(), longer.seq[s].points.size());
    for (size_t i = 0; i < exact.seq[s].points.size(); ++i) EXPECT_EQ(exact.seq[s].points[i].y, longer.seq[s].points[i].y);
  }
  // Sequence 3 at k = 50: frame 450 blended with frame 350, K = 0.5, flat curve.
  const int64_t value = (4500 + 3500) / 2;
  const int peak = 9990;  // frame 999, reached by the pale sequence after the end
  EXPECT_EQ(exact.seq[3].points[50].y, int(100 + (-value * 80) / (2 * peak)));
}

}  // namespace
