// Colours, pens, brushes, fonts and a canvas that draws into an image.
// Forms paint into images they own and show them; nothing is drawn outside a
// paint event, so every drawing routine can also be run on an image in a test.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vcl {

// 0x00BBGGRR, the byte order the forms' colour constants use.
using TColor = uint32_t;
constexpr TColor RGBColor(int r, int g, int b) {
  return TColor(r & 255) | (TColor(g & 255) << 8) | (TColor(b & 255) << 16);
}
constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clRed = RGBColor(255, 0, 0);
constexpr TColor clNavy = RGBColor(0, 0, 128);
constexpr TColor clBlue = RGBColor(0, 0, 255);
constexpr TColor clGray = RGBColor(128, 128, 128);
constexpr TColor clSilver = RGBColor(192, 192, 192);
constexpr TColor clLime = RGBColor(0, 255, 0);
constexpr TColor clFuchsia = RGBColor(255, 0, 255);
constexpr TColor clBtnFace = RGBColor(240, 240, 240);
constexpr TColor clHighlight = RGBColor(0, 120, 215);
constexpr TColor clLtGray = RGBColor(192, 192, 192);
constexpr TColor clSkyBlue = RGBColor(166, 202, 240);

QColor to_qcolor(TColor c);
TColor from_qcolor(const QColor& c);
QString qs(const std::string& utf8);
std::string us(const QString& s);

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  QRect q() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
};
inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

enum class TPenStyle { psSolid, psDot, psClear };
enum class TPenMode { pmCopy, pmXor, pmNotXor };
enum class TBrushStyle { bsSolid, bsClear };
enum class TCopyMode { cmSrcCopy, cmSrcAnd, cmMergeCopy };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = TPenStyle::psSolid;
  TPenMode Mode = TPenMode::pmCopy;
  int Width = 1;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TFont {
  std::string Name = "Tahoma";
  int Size = 8;  // points
  // When not 0: the character height in pixels, as the forms give it (-11 is 11 pixels).
  int Height = 0;
  bool Bold = false, Italic = false, Underline = false;
  TColor Color = clBlack;
  int Charset = 0;  // kept for the forms; text is UTF-8 whatever the charset
  QFont qfont() const;
};
// A font made on the spot: face, character height in pixels (negative, as
// the forms give it), weight and character set.
TFont MakeFont(const std::string& name, int height, bool bold = false, int charset = 0);

// Draws into a QImage. Each call opens its own painter, so a canvas may be
// used at any moment, also outside a paint event.
class TCanvas {
 public:
  explicit TCanvas(QImage* target = nullptr) : target_(target) {}
  void SetTarget(QImage* target) { target_ = target; }
  QImage* Image() const { return target_; }

  TPen Pen;
  TBrush Brush;
  TFont Font;

  void MoveTo(int x, int y) { pos_ = QPoint(x, y); }
  void LineTo(int x, int y);
  // MoveTo the first point, then LineTo each further one, in one go.
  void Polyline(const std::vector<QPoint>& points);
  // Separate lines, each drawn as MoveTo(first) LineTo(second).
  void Lines(const std::vector<std::pair<QPoint, QPoint>>& lines);
  void Rectangle(int l, int t, int r, int b);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void RoundRect(int l, int t, int r, int b, int w, int h);
  void Polygon(const std::vector<QPoint>& points);
  void DrawFocusRect(const TRect& r);
  void InvertRect(const TRect& r);
  void TextOut(int x, int y, const std::string& text);
  // Text clipped to clip, drawn at (x, y).
  void TextRect(const TRect& clip, int x, int y, const std::string& text);
  // One line of text centred both ways in r and clipped to it.
  void TextCentered(const TRect& r, const std::string& text);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& src,
                TCopyMode mode = TCopyMode::cmSrcCopy);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);
  void SetClipRect(const TRect& r);
  void SetClipRegion(const QRegion& r);
  void ClearClip();

 private:
  void setup(class QPainter& p, bool use_pen, bool use_brush) const;
  void segment(class QPainter& p, QPoint a, QPoint b) const;
  QImage* target_;
  QPoint pos_;
  bool clipped_ = false;
  QRegion clip_;
};

// A picture with its own canvas.
class TBitmap {
 public:
  TBitmap() : canvas_(&image_) {}
  TBitmap(int w, int h) : canvas_(&image_) { SetSize(w, h); }
  TBitmap(const TBitmap& o) : image_(o.image_), canvas_(&image_) {}
  TBitmap& operator=(const TBitmap& o) {
    image_ = o.image_;
    canvas_.SetTarget(&image_);
    return *this;
  }
  void SetSize(int w, int h);
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  bool Empty() const { return image_.isNull(); }
  void Assign(const QImage& img);
  QImage& image() { return image_; }
  const QImage& image() const { return image_; }
  TCanvas& Canvas() { return canvas_; }
  bool Transparent = false;
  TColor TransparentColor = clFuchsia;
  // The picture with TransparentColor made transparent when Transparent is on.
  QImage masked() const;

 private:
  QImage image_;
  TCanvas canvas_;
};

// Same-sized pictures addressed by index.
class TImageList {
 public:
  int Width = 16, Height = 16;
  int Add(const QImage& img);
  int Count() const { return int(images_.size()); }
  const QImage& At(int i) const { return images_.at(size_t(i)); }
  void Draw(TCanvas& canvas, int x, int y, int index) const;
  void Clear() { images_.clear(); }

 private:
  std::vector<QImage> images_;
};

}  // namespace vcl
