#include "app/sampler/converter_art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include "plugins/converter_layout.h"

namespace vrlp::sampler {

namespace {

namespace cv = vrlp::conv;

QFont bold_font(int pixels) {
  QFont f("Tahoma");
  f.setPixelSize(pixels);
  f.setBold(true);
  return f;
}

QImage make_tile() {
  QImage img(64, 64, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 64, 64);
  g.setColorAt(0, QColor(58, 62, 70));
  g.setColorAt(1, QColor(50, 54, 62));
  p.fillRect(img.rect(), g);
  return img;
}

QImage make_header() {
  QImage img(cv::kClientWidth, kHeaderHeight, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, kHeaderHeight);
  g.setColorAt(0, QColor(92, 98, 110));
  g.setColorAt(1, QColor(54, 58, 66));
  p.fillRect(img.rect(), g);
  // The captions are drawn with the window, in its language.
  for (int b = 0; b < 4; ++b) {
    QRect r(cv::kTopButtonX[b], 6, 79, 33);
    p.fillRect(r, QColor(72, 78, 90));
    p.setPen(QColor(150, 156, 170));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
  return img;
}

QImage make_keyboard(bool marked) {
  QImage img(cv::kKeyboardWidth, cv::kKeyboardHeight, QImage::Format_RGB32);
  img.fill(QColor(80, 80, 80));
  QPainter p(&img);
  const QColor white = marked ? kRootWhiteKey : kWhiteKey;
  const QColor black = marked ? kRootBlackKey : kBlackKey;
  for (int o = 0; o * cv::kOctave < img.width(); ++o)
    for (int w = 0; w < 7; ++w) {
      QRect r(o * cv::kOctave + w * 17, 0, 16, cv::kKeyboardHeight - 1);
      p.fillRect(r, white);
    }
  for (int k = 0; k < 128; ++k)
    if (cv::is_black_key(k)) p.fillRect(cv::key_x(k), 0, 10, cv::kBlackKeyHeight, black);
  // The C keys are named when the window is drawn, as the main window names them.
  return img;
}

QImage make_knobs() {
  QImage img(42 * 49 + 6, 50, QImage::Format_RGB32);
  img.fill(QColor(54, 58, 66));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int f = 0; f < 49; ++f) {
    const QRectF r(42 * f + 6, 6, 38, 38);
    QRadialGradient g(r.center() - QPointF(6, 6), 24);
    g.setColorAt(0, QColor(150, 156, 170));
    g.setColorAt(1, QColor(40, 44, 52));
    p.setPen(QPen(QColor(20, 20, 24), 1));
    p.setBrush(g);
    p.drawEllipse(r.adjusted(2, 2, -2, -2));
    const double angle = qDegreesToRadians(225.0 - 270.0 * f / 48.0);
    const QPointF c = r.center();
    p.setPen(QPen(QColor(255, 170, 40), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(std::cos(angle) * 5, -std::sin(angle) * 5),
               c + QPointF(std::cos(angle) * 15, -std::sin(angle) * 15));
  }
  return img;
}

QImage make_grid() {
  QImage img(cv::kKeyboardWidth + 2, 14 + 256 + 14, QImage::Format_RGB32);
  img.fill(kGridBack);
  QPainter p(&img);
  p.setPen(QColor(52, 62, 74));
  for (int v = 0; v < 128; v += 16) p.drawLine(0, 14 + 2 * v, img.width(), 14 + 2 * v);
  for (int k = 0; k < 128; ++k) {
    p.setPen(k % 12 == 0 ? QColor(70, 82, 96) : QColor(48, 57, 68));
    p.drawLine(cv::key_x(k) - 1, 0, cv::key_x(k) - 1, img.height());
  }
  return img;
}

QImage make_fill() {
  QImage img(cv::kKeyboardWidth, 272, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    const int v = std::clamp((269 - y) / 2, 0, 127);  // the rows of velocity v: 268 - 2v, 269 - 2v
    const QColor c = zone_fill_colour(v);
    for (int x = 0; x < img.width(); ++x) img.setPixelColor(x, y, c);
  }
  return img;
}

QImage make_lamp() {
  QImage img(18, 7, QImage::Format_RGB32);
  img.fill(QColor(40, 255, 60));
  QPainter p(&img);
  p.setPen(QColor(10, 120, 20));
  p.drawRect(0, 0, 17, 6);
  return img;
}

QImage make_meter() {
  QImage img(817, 60, QImage::Format_RGB32);
  QPainter p(&img);
  p.fillRect(0, 0, 817, 30, QColor(24, 40, 24));
  QLinearGradient g(0, 0, 817, 0);
  g.setColorAt(0, QColor(40, 200, 40));
  g.setColorAt(0.85, QColor(230, 220, 40));
  g.setColorAt(1, QColor(250, 40, 30));
  p.fillRect(0, 30, 817, 30, g);
  p.setPen(QColor(0, 0, 0));
  for (int y : {14, 29, 44, 59}) p.drawLine(0, y, 817, y);
  return img;
}

QImage make_button(const char* text) {
  QImage img(60, 31, QImage::Format_RGB32);
  img.fill(QColor(30, 30, 30));
  QPainter p(&img);
  p.setFont(bold_font(9));
  for (int on = 0; on < 2; ++on) {
    const QRect r(0, on * 16, 60, 15);
    p.fillRect(r, on ? QColor(40, 170, 60) : QColor(70, 74, 84));
    p.setPen(QColor(20, 20, 20));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(on ? QColor(255, 255, 255) : QColor(180, 180, 180));
    p.drawText(r, Qt::AlignCenter, text);
  }
  return img;
}

}  // namespace

QColor zone_fill_colour(int v) { return QColor(60 + v, 90 + v / 2, 150 + v / 2); }

const ConverterArt& converter_art() {
  static const ConverterArt art = [] {
    ConverterArt a;
    a.tile = make_tile();
    a.header = make_header();
    a.keyboard = make_keyboard(false);
    a.roots = make_keyboard(true);
    a.knobs = make_knobs();
    a.grid = make_grid();
    a.fill = make_fill();
    a.lamp = make_lamp();
    a.meter = make_meter();
    static const char* kTexts[11] = {"44.1 kHz", "88.2 kHz", "48 kHz", "96 kHz", "192 kHz", "16 bit",
                                     "24 bit",   "32 bit",   "Audio",  "MIDI In", "Autoplay"};
    for (int i = 0; i < 11; ++i) a.buttons[i] = make_button(kTexts[i]);
    return a;
  }();
  return art;
}

}  // namespace vrlp::sampler
