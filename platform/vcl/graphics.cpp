/*
 * Draws lines, shapes, text and picture copies on a QImage with Qt, following GDI-like conventions
 * in which right and bottom edges and line ends are left out. A drawing call opens its own
 * QPainter on target_, so pen, brush, font and clip are kept in the canvas and applied anew each
 * time. Without a usable target the calls draw nothing. TBitmap owns an image and points its
 * canvas at it again whenever the image is replaced, while TImageList keeps equally sized pictures
 * that it draws onto a canvas by index.
 */
#include "platform/vcl/graphics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <cstdlib>

namespace vcl {

// Red sits in the lowest byte, the reverse of Qt's QRgb: 0x0080FF gives red 255, green 128, blue
// 0. Bits above the low 24 are dropped.
QColor to_qcolor(TColor c) { return QColor(int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)); }
TColor from_qcolor(const QColor& c) { return RGBColor(c.red(), c.green(), c.blue()); }
// The length is passed explicitly, so a zero byte inside the text does not cut it short.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
std::string us(const QString& s) { return s.toUtf8().toStdString(); }

QFont TFont::qfont() const {
  // The forms name Windows faces; where they are missing, DejaVu Sans stands in.
  QFont f;
  f.setFamilies({qs(Name), QStringLiteral("DejaVu Sans")});
  // A nonzero Height wins over Size and is taken in pixels with its sign dropped, so -11 and 11
  // give the same font. With Height 0, Size counts in points, and 8 replaces a Size of zero or
  // less.
  if (Height != 0)
    f.setPixelSize(std::abs(Height));
  else
    f.setPointSize(Size > 0 ? Size : 8);
  f.setBold(Bold);
  f.setItalic(Italic);
  f.setUnderline(Underline);
  return f;
}

TFont MakeFont(const std::string& name, int height, bool bold, int charset) {
  TFont f;
  f.Name = name;
  f.Height = height;
  f.Bold = bold;
  f.Charset = charset;
  return f;
}

// Carries the canvas state over to a painter. A caller passes false for the pen or brush it must
// not use, which switches that one off explicitly, so a second call on the same painter can change
// the roles.
void TCanvas::setup(QPainter& p, bool use_pen, bool use_brush) const {
  if (clipped_) p.setClipRegion(clip_);
  switch (Pen.Mode) {
    case TPenMode::pmXor: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case TPenMode::pmNotXor: p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
    default: break;
  }
  if (use_pen && Pen.Style != TPenStyle::psClear) {
    QPen pen(to_qcolor(Pen.Color));
    // Width 0 is Qt's cosmetic pen, which stays one pixel wide under any transform.
    pen.setWidth(Pen.Width > 1 ? Pen.Width : 0);
    p.setPen(pen);
  } else {
    p.setPen(Qt::NoPen);
  }
  if (use_brush && Brush.Style == TBrushStyle::bsSolid)
    p.setBrush(to_qcolor(Brush.Color));
  else
    p.setBrush(Qt::NoBrush);
}

// Draws one piece of a line with a painter already prepared by setup(). Leaving out the end point
// lets joined pieces share a corner without painting it twice, which in an XOR mode would erase
// it.
void TCanvas::segment(QPainter& p, QPoint a, QPoint b) const {
  if (Pen.Style == TPenStyle::psDot) {
    // Dotted lines are set pixel by pixel: every other point of the line,
    // the end point excluded as with solid lines.
    int x0 = a.x(), y0 = a.y();
    const int x = b.x(), y = b.y();
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    // Bresenham stepping, with n counting the points of this piece: from (0,0) to (4,0) it sets x
    // = 0 and 2. The count restarts with each piece, so the start point is always set.
    int err = dx + dy, n = 0;
    while (!(x0 == x && y0 == y)) {
      if ((n++ & 1) == 0) p.drawPoint(x0, y0);
      const int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  } else if (Pen.Style == TPenStyle::psSolid) {
    if (a == b) {
      // nothing: a line to its own start draws no pixel
    } else if (Pen.Width <= 1) {
      // The end point is not drawn.
      const int dx = b.x() - a.x(), dy = b.y() - a.y();
      // Qt draws the last point too, so the line is stopped one step early along its longer axis.
      // From (0,0) to (4,2) there are 4 steps, and last becomes (3,1).
      const int steps = std::max(std::abs(dx), std::abs(dy));
      QPoint last(a.x() + (steps ? (dx * (steps - 1)) / steps : 0),
                  a.y() + (steps ? (dy * (steps - 1)) / steps : 0));
      p.drawLine(a, last);
    } else {
      p.drawLine(a, b);
    }
  }
}

void TCanvas::LineTo(int x, int y) {
  if (target_ && !target_->isNull() && Pen.Style != TPenStyle::psClear) {
    QPainter p(target_);
    setup(p, true, false);
    segment(p, pos_, QPoint(x, y));
  }
  // The position moves even if nothing was drawn, so a following LineTo starts from the right
  // place.
  pos_ = QPoint(x, y);
}

// Starts at the first point, not at pos_, and uses one painter for the whole chain. A single point
// draws nothing but still becomes the current position.
void TCanvas::Polyline(const std::vector<QPoint>& points) {
  if (points.empty()) return;
  if (target_ && !target_->isNull() && Pen.Style != TPenStyle::psClear) {
    QPainter p(target_);
    setup(p, true, false);
    for (size_t i = 1; i < points.size(); ++i) segment(p, points[i - 1], points[i]);
  }
  pos_ = points.back();
}

// Draws separate lines with one painter and, unlike Polyline, leaves pos_ alone.
void TCanvas::Lines(const std::vector<std::pair<QPoint, QPoint>>& lines) {
  if (lines.empty() || !target_ || target_->isNull() || Pen.Style == TPenStyle::psClear) return;
  QPainter p(target_);
  setup(p, true, false);
  for (const auto& [a, b] : lines) segment(p, a, b);
}

// The fill and the outline are separate passes because Qt's outline reaches one pixel beyond the
// rectangle it is given. For l = 0 and r = 10 the fill covers columns 0 to 9, and a one-pixel
// outline of width 9 ends on column 9 as well.
void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (!target_ || target_->isNull() || r <= l || b <= t) return;
  QPainter p(target_);
  setup(p, false, true);
  p.drawRect(QRect(l, t, r - l, b - t));
  if (Pen.Style != TPenStyle::psClear) {
    // This turns the brush off, so the outline pass does not fill the inside again; in an XOR mode
    // that would undo the first fill.
    setup(p, true, false);
    p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
  }
}

void TCanvas::FillRect(const TRect& r) {
  if (!target_ || target_->isNull() || r.Width() <= 0 || r.Height() <= 0) return;
  QPainter p(target_);
  if (clipped_) p.setClipRegion(clip_);
  if (Brush.Style == TBrushStyle::bsSolid) p.fillRect(r.q(), to_qcolor(Brush.Color));
}

// The frame takes the brush's colour, not the pen's, and is one pixel wide. Pen mode and brush
// style play no part.
void TCanvas::FrameRect(const TRect& r) {
  if (!target_ || target_->isNull() || r.Width() <= 0 || r.Height() <= 0) return;
  QPainter p(target_);
  if (clipped_) p.setClipRegion(clip_);
  p.setPen(QPen(to_qcolor(Brush.Color), 0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
}

void TCanvas::RoundRect(int l, int t, int r, int b, int w, int h) {
  if (!target_ || target_->isNull() || r <= l || b <= t) return;
  QPainter p(target_);
  setup(p, true, true);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), w / 2.0, h / 2.0);
}

void TCanvas::Polygon(const std::vector<QPoint>& points) {
  if (!target_ || target_->isNull() || points.empty()) return;
  QPainter p(target_);
  setup(p, true, true);
  p.drawPolygon(QPolygon(QList<QPoint>(points.begin(), points.end())));
}

// LineTo draws the four sides, each leaving out its end, which is the start of the next, so a
// corner is not flipped twice. The pen is restored afterwards, but the current position stays at
// the top left corner.
void TCanvas::DrawFocusRect(const TRect& r) {
  if (!target_ || target_->isNull()) return;
  // A dotted frame drawn with XOR, so drawing it twice removes it.
  TPen saved = Pen;
  Pen.Style = TPenStyle::psDot;
  Pen.Mode = TPenMode::pmXor;
  Pen.Color = clWhite;
  MoveTo(r.Left, r.Top);
  LineTo(r.Right - 1, r.Top);
  LineTo(r.Right - 1, r.Bottom - 1);
  LineTo(r.Left, r.Bottom - 1);
  LineTo(r.Left, r.Top);
  Pen = saved;
}

void TCanvas::InvertRect(const TRect& r) {
  if (!target_ || target_->isNull() || r.Width() <= 0 || r.Height() <= 0) return;
  QPainter p(target_);
  if (clipped_) p.setClipRegion(clip_);
  // XOR with white flips each colour bit, so a second call with the same rectangle brings the
  // picture back.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.fillRect(r.q(), Qt::white);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (!target_ || target_->isNull()) return;
  QPainter p(target_);
  if (clipped_) p.setClipRegion(clip_);
  p.setFont(Font.qfont());
  QFontMetrics fm(p.font());
  const QString t = qs(text);
  QRect box(x, y, fm.horizontalAdvance(t), fm.height());
  if (Brush.Style == TBrushStyle::bsSolid) p.fillRect(box, to_qcolor(Brush.Color));
  p.setPen(to_qcolor(Font.Color));
  // Qt places text by its baseline, while y is the top of the text, hence the added ascent.
  p.drawText(QPoint(x, y + fm.ascent()), t);
}

void TCanvas::TextRect(const TRect& clip, int x, int y, const std::string& text) {
  if (!target_ || target_->isNull()) return;
  QPainter p(target_);
  p.setClipRect(clip.q());
  p.setFont(Font.qfont());
  QFontMetrics fm(p.font());
  // A solid brush fills the whole clip rectangle here, where TextOut fills just the box of the
  // text.
  if (Brush.Style == TBrushStyle::bsSolid) p.fillRect(clip.q(), to_qcolor(Brush.Color));
  p.setPen(to_qcolor(Font.Color));
  p.drawText(QPoint(x, y + fm.ascent()), qs(text));
}

void TCanvas::TextCentered(const TRect& r, const std::string& text) {
  if (!target_ || target_->isNull() || r.Width() <= 0 || r.Height() <= 0) return;
  QPainter p(target_);
  // Text is kept inside r as well as inside the canvas's own clip, so a caption that is too long
  // is cut at the edges.
  if (clipped_) p.setClipRegion(clip_.intersected(QRegion(r.q())));
  else p.setClipRect(r.q());
  p.setFont(Font.qfont());
  if (Brush.Style == TBrushStyle::bsSolid) p.fillRect(r.q(), to_qcolor(Brush.Color));
  p.setPen(to_qcolor(Font.Color));
  p.drawText(r.q(), Qt::AlignCenter | Qt::TextSingleLine, qs(text));
}

int TCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(Font.qfont()).horizontalAdvance(qs(text));
}

int TCanvas::TextHeight(const std::string&) const { return QFontMetrics(Font.qfont()).height(); }

// Copies src of the source picture to dest, stretching it if the sizes differ. With cmSrcAnd,
// white source pixels leave the target as it is and black ones turn it black, as a mask needs.
void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& src, TCopyMode mode) {
  if (!target_ || target_->isNull() || !source.target_ || source.target_->isNull()) return;
  // An unscaled rectangle wholly inside another picture is drawn straight
  // from it, without a copy of it first.
  if (mode != TCopyMode::cmMergeCopy && source.target_ != target_ && dest.q().size() == src.q().size() &&
      source.target_->rect().contains(src.q())) {
    QPainter p(target_);
    if (clipped_) p.setClipRegion(clip_);
    if (mode == TCopyMode::cmSrcAnd) p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawImage(dest.q().topLeft(), *source.target_, src.q());
    return;
  }
  // The separate copy lets a canvas copy within its own picture without reading pixels it has
  // already overwritten, and gives cmMergeCopy something to tint without touching the source.
  QImage piece = source.target_->copy(src.q());
  QPainter p(target_);
  if (clipped_) p.setClipRegion(clip_);
  switch (mode) {
    case TCopyMode::cmSrcAnd: p.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case TCopyMode::cmMergeCopy: {
      // Source AND the brush colour: tints the copied picture.
      QPainter tp(&piece);
      tp.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
      tp.fillRect(piece.rect(), to_qcolor(Brush.Color));
      break;
    }
    default: break;
  }
  p.drawImage(dest.q(), piece);
}

TColor TCanvas::Pixel(int x, int y) const {
  // Reading outside the picture gives black, and so does a canvas without a target.
  if (!target_ || !target_->valid(x, y)) return clBlack;
  return from_qcolor(QColor(target_->pixel(x, y)));
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  if (target_ && target_->valid(x, y)) target_->setPixel(x, y, to_qcolor(c).rgb());
}

// clipped_ is kept apart from clip_ so that an empty region still counts as a clip, one that lets
// nothing through, and is not mistaken for no clip.
void TCanvas::SetClipRect(const TRect& r) {
  clipped_ = true;
  clip_ = QRegion(r.q());
}
void TCanvas::SetClipRegion(const QRegion& r) {
  clipped_ = true;
  clip_ = r;
}
void TCanvas::ClearClip() {
  clipped_ = false;
  clip_ = QRegion();
}

// Keeps the old picture at the top left: growing adds white, shrinking cuts off the right and
// bottom. Negative sizes count as 0.
void TBitmap::SetSize(int w, int h) {
  QImage n(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
  n.fill(Qt::white);
  if (!image_.isNull()) {
    QPainter p(&n);
    p.drawImage(0, 0, image_);
  }
  image_ = n;
  canvas_.SetTarget(&image_);
}

void TBitmap::Assign(const QImage& img) {
  image_ = img.convertToFormat(QImage::Format_RGB32);
  canvas_.SetTarget(&image_);
}

// Returns a copy in which pixels of TransparentColor are fully transparent; image_ itself stays
// unchanged.
QImage TBitmap::masked() const {
  if (!Transparent || image_.isNull()) return image_;
  QImage out = image_.convertToFormat(QImage::Format_ARGB32);
  // The alpha byte is masked off here and in the comparison, so only red, green and blue decide a
  // match.
  const QRgb key = to_qcolor(TransparentColor).rgb() & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  return out;
}

int TImageList::Add(const QImage& img) {
  // The picture is stretched to the list's Width and Height without keeping its proportions; those
  // set at the time of the call apply.
  images_.push_back(img.scaled(Width, Height));
  return int(images_.size()) - 1;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const {
  // An index out of range, such as -1, draws nothing.
  if (index < 0 || index >= Count() || !canvas.Image()) return;
  QPainter p(canvas.Image());
  p.drawImage(x, y, images_[size_t(index)]);
}

}  // namespace vcl
