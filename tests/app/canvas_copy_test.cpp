// Copying a rectangle between pictures: straight from another picture, from
// a picture to itself, with a clip, with the AND mode and partly outside the
// source, the copied pixels are the source's and nothing else changes.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/vcl/graphics.h"

namespace {

using vcl::RGBColor;
using vcl::TColor;

// A picture whose pixel (x, y) has the colour (16x, 16y, 200).
void fill_grid(vcl::TBitmap& b, int w, int h) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Canvas().SetPixel(x, y, RGBColor(16 * x, 16 * y, 200));
}

TEST(CanvasCopy, RectanglesLandWhereTheyAreSentAndNothingElseChanges) {
  vcl::TBitmap source, target;
  fill_grid(source, 8, 8);
  const TColor ground = RGBColor(1, 2, 3);
  auto blank = [&] {
    target.SetSize(10, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) target.Canvas().SetPixel(x, y, ground);
  };
  // Source (2, 3) .. (5, 5) to target (6, 1).
  blank();
  target.Canvas().CopyRect(vcl::Rect(6, 1, 9, 3), source.Canvas(), vcl::Rect(2, 3, 5, 5));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 6 && x < 9 && y >= 1 && y < 3;
      EXPECT_EQ(target.Canvas().Pixel(x, y), inside ? RGBColor(16 * (x - 4), 16 * (y + 2), 200) : ground)
          << x << "," << y;
    }
  // With a clip only the clipped part arrives.
  blank();
  target.Canvas().SetClipRect(vcl::Rect(0, 0, 7, 10));
  target.Canvas().CopyRect(vcl::Rect(5, 5, 8, 7), source.Canvas(), vcl::Rect(0, 0, 3, 2));
  target.Canvas().ClearClip();
  EXPECT_EQ(target.Canvas().Pixel(5, 5), RGBColor(0, 0, 200));
  EXPECT_EQ(target.Canvas().Pixel(6, 6), RGBColor(16, 16, 200));
  EXPECT_EQ(target.Canvas().Pixel(7, 5), ground);
  // AND mode: the source's bits and the picture's.
  blank();
  target.Canvas().CopyRect(vcl::Rect(0, 0, 2, 2), source.Canvas(), vcl::Rect(3, 1, 5, 3), vcl::TCopyMode::cmSrcAnd);
  EXPECT_EQ(target.Canvas().Pixel(1, 1), RGBColor((16 * 4) & 1, (16 * 2) & 2, 200 & 3));
  EXPECT_EQ(target.Canvas().Pixel(2, 2), ground);
  // Within one picture: the rectangle moves over itself.
  fill_grid(target, 8, 8);
  target.Canvas().CopyRect(vcl::Rect(1, 0, 8, 1), target.Canvas(), vcl::Rect(0, 0, 7, 1));
  for (int x = 1; x < 8; ++x) EXPECT_EQ(target.Canvas().Pixel(x, 0), RGBColor(16 * (x - 1), 0, 200)) << x;
  // A rectangle reaching past the source: what lies inside it arrives.
  blank();
  target.Canvas().CopyRect(vcl::Rect(0, 0, 4, 4), source.Canvas(), vcl::Rect(6, 6, 10, 10));
  EXPECT_EQ(target.Canvas().Pixel(0, 0), RGBColor(96, 96, 200));
  EXPECT_EQ(target.Canvas().Pixel(1, 1), RGBColor(112, 112, 200));
  EXPECT_EQ(target.Canvas().Pixel(5, 5), ground);
}

}  // namespace
