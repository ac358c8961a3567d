// The key map's geometry: key edges, the range shown, zone rectangles,
// colours and crossfade triangles.
#include "app/panel/key_map_math.h"

#include <gtest/gtest.h>

using namespace vrlp::panel;

namespace {

TEST(KeyMap, KeyEdgesInTwentyFourthsOfAnOctave) {
  struct Case {
    int key, lo, hi;
    bool black;
  } cases[] = {{0, 0, 3, false},      {1, 2, 4, true},       {4, 7, 10, false},  {6, 12, 14, true},
               {11, 21, 24, false},   {60, 120, 123, false}, {61, 122, 124, true}, {71, 141, 144, false},
               {127, 253, 257, false}, {149, 298, 301, false}};
  for (const Case& c : cases) {
    const KeyGeometry g = key_geometry(c.key);
    EXPECT_EQ(g.lo, c.lo) << c.key;
    EXPECT_EQ(g.hi, c.hi) << c.key;
    EXPECT_EQ(g.pos, 2 * c.key);
    EXPECT_EQ(is_black_key(c.key), c.black) << c.key;
  }
}

TEST(KeyMap, RangeShownIsWidenedToWhiteKeyGroups) {
  struct Case {
    int low, high, k0, k1;
  } cases[] = {
      {60, 64, 60, 72},   // 65 after the exclusive end, a span of 5 grows by 7
      {0, 127, 0, 127},   // all keys
      {70, 60, 0, 127},   // highest below lowest: every key
      {65, 70, 60, 72},   // a span of 7 starts 5 lower
      {128, 0, 0, 12},    // no zones yet: both masked to 0
      {125, 127, 120, 127},
      {40, 80, 40, 81},   // wide ranges only get the exclusive end
  };
  for (const Case& c : cases) {
    const KeyRange r = key_map_range(c.low, c.high);
    EXPECT_EQ(r.k0, c.k0) << c.low << ".." << c.high;
    EXPECT_EQ(r.k1, c.k1) << c.low << ".." << c.high;
  }
}

TEST(KeyMap, ZoneRectanglesOnTheChromaticGrid) {
  // Panel 440 wide, bottom row 300: Tk 288, Bk 289, N 241; keys 60..72 span G = 27.
  const KeyMapLayout map(440, 300, key_map_range(60, 64));
  EXPECT_EQ(map.G, 27);
  EXPECT_EQ(map.key_lower(60), 288);
  EXPECT_EQ(map.key_upper(60), 288 - 241 * 3 / 27);
  EXPECT_EQ(map.key_lower(61), 289 - 241 * 2 / 27);  // black keys hang one row lower

  const KeyMapLayout::Rect full = map.zone_rect(60, 64, 0, 127);
  EXPECT_EQ(full.bottom, 289);
  EXPECT_EQ(full.top, 288 - 241 * 10 / 27);
  EXPECT_EQ(full.left, 39);
  EXPECT_EQ(full.right, 440);
  // Velocity 64..127 starts at the middle of the velocity area.
  EXPECT_EQ(map.zone_rect(60, 64, 64, 127).left, 40 + 200 - 1);
  // A zone reaching key 126 or 127 goes up to the map's top row.
  const KeyMapLayout all(440, 300, key_map_range(0, 127));
  EXPECT_EQ(all.zone_rect(100, 126, 0, 127).top, kMapTop);
  EXPECT_EQ(all.zone_rect(100, 125, 0, 127).top, 288 - 241 * (252 - 0) / all.G);

  EXPECT_EQ(map.velocity_left(0), 39);
  EXPECT_EQ(map.velocity_right(7), 440);
  EXPECT_EQ(map.velocity_left(4), 239);
}

TEST(KeyMap, ZoneColours) {
  // m = (60 + 64 + 1) / 2 = 62: red 190, green 93, blue 2 x velocity low.
  EXPECT_EQ(zone_colour(60, 64, 0), 190u | (93u << 8));
  EXPECT_EQ(zone_colour(0, 127, 100), 192u | (96u << 8) | (200u << 16));
  EXPECT_EQ(fade_colour(190u | (93u << 8) | (20u << 16)), 158u | (61u << 8));
}

TEST(KeyMap, CrossfadeTriangles) {
  const KeyMapLayout map(440, 300, key_map_range(60, 64));
  // No fades at all: nothing to draw.
  EXPECT_TRUE(fade_triangles(map, ZoneFades{}, 60, 64, 0, 127).empty());

  // Key fade-in 60..64: base on key 60's position, apex on key 65's at the
  // centre of the velocity span.
  ZoneFades in;
  in.bytes[0] = 60;
  in.bytes[1] = 64;
  in.bytes[2] = in.bytes[3] = 127;  // fade-out 127..127 counts as 128..128
  auto t = fade_triangles(map, in, 60, 64, 0, 127);
  ASSERT_EQ(t.size(), 1u);
  // The span is the zone's: it ends a pixel inside the zone's right edge
  // (40 + 400 x 128 / 128), not a velocity step past it.
  const int x2 = 40 + 400 * 128 / 128 - 1;
  EXPECT_EQ(x2, map.zone_rect(60, 64, 0, 127).right - 1);
  EXPECT_EQ(t[0].x[0], 40);
  EXPECT_EQ(t[0].x[2], x2);
  EXPECT_EQ(t[0].x[1], (40 + x2) / 2);
  EXPECT_EQ(t[0].y[0], 289 - 0 - 1);
  EXPECT_EQ(t[0].y[2], t[0].y[0]);
  EXPECT_EQ(t[0].y[1], 288 - 241 * 10 / 27 + 1);

  // The swap flag turns the same values into a key fade-out: apex down on key 60.
  ZoneFades swapped = in;
  swapped.key_swap = true;
  t = fade_triangles(map, swapped, 60, 64, 0, 127);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].y[1], map.fade_bottom(60));
  EXPECT_EQ(t[0].y[0], map.fade_top(65));
  EXPECT_EQ(t[0].y[2], map.fade_top(65));

  // A velocity fade-in 0..63 points right, from its low to its high end.
  ZoneFades vel;
  vel.bytes[4] = 0;
  vel.bytes[5] = 63;
  vel.bytes[6] = vel.bytes[7] = 128;
  t = fade_triangles(map, vel, 60, 64, 0, 127);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].x[0], 40);
  EXPECT_EQ(t[0].x[1], 40 + 400 * 64 / 128 - 1);
  EXPECT_EQ(t[0].y[1], (t[0].y[0] + t[0].y[2]) / 2);
  vel.vel_swap = true;  // now it is a fade-out: the point on the left
  t = fade_triangles(map, vel, 60, 64, 0, 127);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_GT(t[0].x[0], t[0].x[1]);
}

}  // namespace
