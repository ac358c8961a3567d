// The rule every writer holds its loops and play ranges by, at the edges of
// the frames it wrote: inside them and in order, and whether that changed
// anything (held).
#include <gtest/gtest.h>

#include <climits>

#include "formats/held_spans.h"
#include "model/records.h"

namespace vrlp::test {
namespace {

struct HsSpanCase {
  int64_t start, end, frames;
  int32_t held_start, held_end;
  bool held;
  const char* what;
};

TEST(HeldLoop, InsideTheFramesAndInOrder) {
  const HsSpanCase cases[] = {
      {100, 500, 1000, 100, 500, false, "inside"},
      {500, 100, 1000, 100, 500, true, "backwards"},
      {500, 1000, 1000, 500, 1000, false, "ending with the last frame"},
      {500, 1001, 1000, 500, 1000, true, "one frame past the audio"},
      {999, 1000, 1000, 999, 1000, false, "the last frame alone"},
      {1000, 1200, 1000, 1000, 1000, true, "wholly past the audio: nothing left"},
      {1200, 1000, 1000, 1000, 1000, true, "wholly past and backwards"},
      {-1, 500, 1000, 0, 500, true, "a start of 0xffffffff read as a signed field"},
      {0, 0, 1000, 0, 0, false, "no loop"},
      {0, 10, 0, 0, 0, true, "no frames written"},
      {500, 100, -1, 100, 500, true, "frames not known: put in order only"},
      {500, 5000, -1, 500, 5000, false, "frames not known: past them is kept"},
      {0, int64_t(INT32_MAX) + 10, -1, 0, INT32_MAX, true, "beyond what the fields hold"},
  };
  for (const HsSpanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::HeldSpan h = formats::held_loop(c.start, c.end, c.frames);
    EXPECT_EQ(h.start, c.held_start);
    EXPECT_EQ(h.end, c.held_end);
    EXPECT_EQ(h.held, c.held);
  }
}

TEST(HeldRange, PlaysForwardsInsideTheFrames) {
  const HsSpanCase cases[] = {
      {0, -1, 1000, 0, 1000, false, "the whole sample"},
      {999, -1, 1000, 999, 1000, false, "from the last frame"},
      {1000, -1, 1000, 0, 1000, true, "a start equal to the frame count"},
      {1001, -1, 1000, 0, 1000, true, "a start past the audio"},
      {100, 1000, 1000, 100, 1000, false, "ending with the audio"},
      {100, 1500, 1000, 100, 1000, false, "an end past the audio loses nothing"},
      {900, 100, 1000, 100, 900, true, "a start past the end"},
      {-5, 500, 1000, 0, 500, true, "a start before the first frame"},
      {1200, -1, -1, 1200, INT32_MAX, false, "frames not known"},
  };
  for (const HsSpanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::HeldSpan h = formats::held_range(c.start, c.end, c.frames);
    EXPECT_EQ(h.start, c.held_start);
    EXPECT_EQ(h.end, c.held_end);
    EXPECT_EQ(h.held, c.held);
  }
}

// A zone plays its own loop where it holds one, in either order, else its
// sample's; either is held as held_loop holds it.
TEST(HeldLoop, ZoneLoopIsItsOwnElseItsSamples) {
  SAMPLEDATA s{};
  s.loop_start = 100;
  s.loop_end = 5000;
  const struct {
    int32_t start, end;
    int32_t held_start, held_end;
    bool held;
  } cases[] = {{0, 0, 100, 1000, true}, {900, 200, 200, 900, true}, {300, 600, 300, 600, false},
               {2000, 3000, 1000, 1000, true}, {700, 700, 100, 1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
    ZONEDATA z{};
    z.loop_start = c.start;
    z.loop_end = c.end;
    const formats::HeldSpan h = formats::zone_held_loop(z, s, 1000);
    EXPECT_EQ(h.start, c.held_start);
    EXPECT_EQ(h.end, c.held_end);
    EXPECT_EQ(h.held, c.held);
  }
}

// Each sample is told once of each kind: a loop kept inside it, a loop left
// out; loops not held are not told.
TEST(HeldLoop, ToldOnceOfEachKindPerSample) {
  formats::HeldLoopsTold told;
  const formats::HeldSpan kept{100, 500, true}, gone{1000, 1000, true}, fine{100, 500, false};
  EXPECT_FALSE(told.first(3, fine));
  EXPECT_TRUE(told.first(3, kept));
  EXPECT_FALSE(told.first(3, kept));
  EXPECT_TRUE(told.first(3, gone));
  EXPECT_FALSE(told.first(3, gone));
  EXPECT_TRUE(told.first(0, gone));
}

}  // namespace
}  // namespace vrlp::test
