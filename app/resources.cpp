#include "app/resources.h"

#include <QPainter>
#include <QPolygon>

namespace vrlp {

namespace {

QImage blank(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// A button face with a symbol drawn by sym, four states side by side when states > 1.
template <class F>
QImage button(int w, int h, int states, F sym) {
  QImage img = blank(w * states, h, QColor(212, 208, 200));
  QPainter p(&img);
  for (int s = 0; s < states; ++s) {
    QRect r(s * w, 0, w, h);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    sym(p, r, s);
  }
  return img;
}

QImage text_button(const char* word) {
  return button(75, 21, 4, [word](QPainter& p, QRect r, int s) {
    QFont f("Tahoma", 8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(s == 3 ? QColor(128, 128, 128) : QColor(0, 0, 128));
    p.drawText(r.translated(s == 1 ? 1 : 0, s == 1 ? 1 : 0), Qt::AlignCenter, word);
  });
}

}  // namespace

QImage resource_bitmap(int id) {
  switch (id) {
    case 201:  // play
      return button(24, 16, 1, [](QPainter& p, QRect r, int) {
        p.setBrush(QColor(0, 128, 0));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(r.x() + 8, 3), QPoint(r.x() + 8, 13), QPoint(r.x() + 17, 8)}));
      });
    case 205:  // stop
      return button(24, 16, 1, [](QPainter& p, QRect r, int) { p.fillRect(r.x() + 8, 4, 8, 8, QColor(128, 0, 0)); });
    case 203:  // loops
    case 252:  // auto-loop
      return button(24, 16, 1, [id](QPainter& p, QRect r, int) {
        p.setPen(QPen(id == 252 ? QColor(0, 0, 160) : QColor(0, 96, 0), 2));
        p.drawEllipse(r.x() + 6, 3, 12, 10);
      });
    case 204:  // undo
      return button(24, 16, 1, [](QPainter& p, QRect r, int) {
        p.setPen(QPen(QColor(96, 0, 0), 2));
        p.drawArc(r.x() + 6, 3, 12, 10, 0, 270 * 16);
      });
    case 210:
      return button(16, 16, 2, [](QPainter& p, QRect r, int s) {
        p.fillRect(r.x() + 4, 5, 8, 6, s ? QColor(0, 0, 160) : QColor(0, 128, 0));
      });
    case 207: return text_button("KONWERTUJ");
    case 208: return text_button("CONVERT");
    case 250: {
      QImage img = blank(240, 120, QColor(128, 135, 255));
      QPainter p(&img);
      QFont f("Tahoma", 28);
      f.setBold(true);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(img.rect(), Qt::AlignCenter, "Vorlamp");
      return img;
    }
    case 251: {
      QImage img = blank(32, 32, QColor(200, 200, 210));
      QPainter p(&img);
      p.setPen(QColor(185, 185, 200));
      p.drawLine(0, 31, 31, 0);
      return img;
    }
    case 301: case 302: case 303: case 304: case 305: case 306: case 307: {
      // Keyboard pieces: white key, black key and their pressed forms.
      const bool black = id == 302 || id == 304 || id == 306;
      const bool pressed = id >= 303;
      QImage img = blank(black ? 9 : 14, black ? 60 : 100,
                         black ? (pressed ? QColor(80, 80, 160) : QColor(0, 0, 0))
                               : (pressed ? QColor(180, 180, 255) : QColor(255, 255, 255)));
      QPainter p(&img);
      p.setPen(QColor(64, 64, 64));
      p.drawRect(img.rect().adjusted(0, 0, -1, -1));
      return img;
    }
    default: return blank(16, 16, QColor(192, 192, 192));
  }
}

QImage resource_bitmap(const std::string& name) {
  if (name == "WAVESCROLL") {
    QImage img = blank(64, 12, QColor(212, 208, 200));
    QPainter p(&img);
    p.setPen(QColor(128, 128, 128));
    for (int x = 0; x < 64; x += 8) p.drawLine(x, 2, x, 9);
    return img;
  }
  if (name == "BMP_IMAGESPLIT") {
    QImage img = blank(64, 8, QColor(255, 0, 255));
    QPainter p(&img);
    for (int i = 0; i < 8; ++i) p.fillRect(i * 8 + 1, 1, 6, 6, i % 2 ? QColor(0, 0, 200) : QColor(200, 0, 0));
    return img;
  }
  return resource_bitmap(0);
}

QCursor resource_cursor(int id) {
  switch (id) {
    case 151: return QCursor(Qt::PointingHandCursor);
    case 152: return QCursor(Qt::SizeHorCursor);
    case 153: return QCursor(Qt::SplitHCursor);
    case 154: return QCursor(Qt::SizeAllCursor);
    case 155: return QCursor(Qt::CrossCursor);
    case 156: return QCursor(Qt::OpenHandCursor);
    case 157: return QCursor(Qt::ClosedHandCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace vrlp
