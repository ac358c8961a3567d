// Where the play cursor stands and when a one-shot sample has played out;
// the looping-buffer output's start, silent stop and delayed stop on the
// stepped null device; its error texts.
#include "app/play/play_cursor.h"

#include <gtest/gtest.h>

#include "app/play/dsound.h"
#include "tests/devices/device_support.h"

namespace {

using namespace vrlp::play;
namespace pm = vrlp::panel;

TEST(PlayCursor, FrameHeardComesFromThePositionEntriesOfTheBufferPlaying) {
  PlaybackState st;
  for (size_t b = 0; b < kRingBuffers; ++b)
    for (uint32_t e = 0; e < 40; ++e) st.FPlayPositions[b][e] = uint32_t(b * 1000 + e);
  const struct {
    int mode, buffers;
    uint64_t played;
    uint32_t left, right;
  } cases[] = {
      {1, 6, 25, 2005, 0},     // buffer 2, frame 5
      {2, 6, 25, 2010, 2011},  // two entries per frame
      {1, 6, 65, 5, 0},        // the ring comes round to buffer 0
      {2, 2, 35, 1010, 1011},  // the looping buffer's halves alternate
      {1, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    st.FCursorMode = c.mode;
    const CursorFrames f = cursor_frames(st, c.played, 10, c.buffers);
    EXPECT_EQ(f.left, c.left) << c.played << " " << c.mode;
    EXPECT_EQ(f.right, c.right) << c.played << " " << c.mode;
  }
}

TEST(PlayCursor, ColumnOfAFrameInTheWholeAndTheZoomedView) {
  // 504 pixels wide: (504 - 4) × (q - first) / frames + 2.
  const pm::ViewSpan whole = pm::view_span(1000, 504, 0, 1.0f, 0.0f, 50.0f);
  const pm::ViewSpan zoomed{500, 252};  // frames 500 .. 751
  const struct {
    const pm::ViewSpan* view;
    uint32_t q;
    int32_t cursor, from;
  } cases[] = {
      {&whole, 0, 2, 2},
      {&whole, 1, 2, 3},
      {&whole, 500, 252, 252},
      {&whole, 999, 501, 502},
      {&zoomed, 500, 2, 2},
      {&zoomed, 626, 252, 252},
      {&zoomed, 751, 500, 500},
      // before the view's first frame: far to the right, out of sight
      {&zoomed, 499, 2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursor_x(504, *c.view, c.q), c.cursor) << c.q;
    EXPECT_EQ(play_from_x(504, *c.view, c.q), c.from) << c.q;
  }
}

TEST(PlayCursor, RowsOfTheLines) {
  const CursorRows plain = cursor_rows(300, 13, false, 0);
  EXPECT_EQ(plain.top, 79);
  EXPECT_EQ(plain.bottom, 279);
  EXPECT_EQ(plain.middle, 179);
  const CursorRows split = cursor_rows(300, 13, true, 150);
  EXPECT_EQ(split.bottom, 206);
  EXPECT_EQ(split.middle, 142);
}

TEST(PlayCursor, OneShotEndsOnceItsFramesUpToTheEndHaveGoneOutAfterTheLeadIn) {
  const struct {
    int channels;
    uint32_t end_left, end_right;
    int32_t from_left, from_right;
    uint64_t played;
    bool ended;
  } cases[] = {
      {1, 1000, 0, 200, 0, 1799, false},  {1, 1000, 0, 200, 0, 1800, true},
      {1, 1000, 0, 200, 0, 500, false},  // still in the lead-in
      {2, 1000, 1200, 0, 0, 2000, false}, {2, 1000, 1200, 0, 0, 2200, true},
      {3, 10, 10, 0, 0, 50000, false},  // other channel counts never end here
  };
  for (const auto& c : cases)
    EXPECT_EQ(one_shot_ended(c.channels, c.end_left, c.end_right, c.from_left, c.from_right, c.played, 1000), c.ended)
        << c.channels << " " << c.played;
}

TEST(LoopingOutput, ErrorTextsFromTheTable) {
  EXPECT_EQ(dsound_error_text(0x88780078),
            "Return Code: 0x88780078\r\nNo sound driver is available for use, or the given GUID is not a valid "
            "DirectSound device ID.");
  EXPECT_EQ(dsound_error_text(0x80070057),
            "Return Code: 0x80070057\r\nAn invalid parameter was passed to the returning function.");
  EXPECT_EQ(dsound_error_text(0x80004005), "Return Code: 0x80004005\r\nDirectSound Error.");
  EXPECT_STREQ(kDSoundErrorCaption, "DirectSound Initialization Error");
  DSOUND ds;
  EXPECT_EQ(ds.open(nullptr, 0, 100, 16), kDSoundNotChosen);
  const vrlp::audio::OutputDevice none;
  EXPECT_EQ(ds.open(&none, 0, 100, 16), vrlp::audio::DSERR_NODRIVER);
  EXPECT_FALSE(ds.opened());
}

// A stop silences the buffer at once and stops it a second later; a start
// before then cancels that stop and plays at full level again.
TEST(LoopingOutput, StopIsSilentAtOnceAndDelayedAStartCancelsTheDelayedStop) {
  vrlp::audio::NullClock clock;
  vrlp::test::Recording heard(16);
  const vrlp::audio::OutputDevice device = clock.device(heard.tap());
  DSOUND ds;
  int timer_starts = 0, timer_kills = 0;
  ds.start_stop_timer = [&] { ++timer_starts; };
  ds.kill_stop_timer = [&] { ++timer_kills; };
  ASSERT_EQ(ds.open(&device, 3, 100, 16), vrlp::audio::DS_OK);
  EXPECT_EQ(ds.device_index(), 3);
  ds.set_frequency(22050);
  EXPECT_EQ(ds.rate(), 22050.0f);

  int16_t next = 1;
  std::vector<int> halves;
  auto fill = [&](int half) {
    halves.push_back(half);
    std::vector<int16_t> data(200, next++);
    ds.write_half(half, data.data());
  };
  ds.start(fill);
  EXPECT_EQ((std::vector<int>{0, 1}), halves);
  ASSERT_TRUE(clock.advance(250));  // half 0, half 1, and into half 0 again
  // Each half is refilled once the cursor has left it.
  EXPECT_EQ((std::vector<int>{0, 1, 0, 1}), halves);
  EXPECT_EQ(ds.played_frames() + ds.play_cursor(), 250u);
  EXPECT_EQ(heard.values()[0], 1);
  EXPECT_EQ(heard.values()[100], 2);
  EXPECT_EQ(heard.values()[200], 3);

  ds.stop();
  ds.stop();
  EXPECT_EQ(timer_starts, 1);
  EXPECT_TRUE(ds.stop_pending());
  ASSERT_TRUE(clock.advance(100));  // still running, silent
  EXPECT_EQ(heard.values().back(), 0);
  EXPECT_EQ(halves.size(), 4u);

  ds.start(fill);  // within the second
  EXPECT_EQ(timer_kills, 1);
  EXPECT_FALSE(ds.stop_pending());
  ASSERT_TRUE(clock.advance(10));
  EXPECT_EQ(heard.values().back(), 5);

  ds.stop();
  ds.delayed_stop();
  EXPECT_FALSE(clock.advance(10));  // the buffer has stopped
  EXPECT_EQ(timer_starts, 2);
}

}  // namespace
