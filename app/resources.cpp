#include "app/resources.h"

#include <QFontMetrics>

#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <cmath>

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
    // The desktop's font may be wider than the one the face was drawn for:
    // the word keeps a margin inside the face.
    while (QFontMetrics(f).horizontalAdvance(word) > r.width() - 10 && f.pointSizeF() > 5)
      f.setPointSizeF(f.pointSizeF() - 0.5);
    p.setFont(f);
    p.setPen(s == 3 ? QColor(128, 128, 128) : QColor(0, 0, 128));
    p.drawText(r.translated(s == 1 ? 1 : 0, s == 1 ? 1 : 0), Qt::AlignCenter, word);
  });
}


// The waveform's control strip: row 0 as drawn, row 1 pressed or dragged.
// Track end (0, 30 wide), track tile (25, 20 wide), thumb left cap (49),
// body tile (57), grip (70), right cap (90), the button block (120, 85 wide)
// and its six buttons at 121, 135, 149, 163, 178 and 192, 15 wide each.
QImage wave_scroll_picture() {
  QImage img = blank(207, 38, QColor(212, 208, 200));
  QPainter p(&img);
  for (int row = 0; row < 2; ++row) {
    const int y = row * 19;
    // The groove of the track.
    p.fillRect(0, y + 4, 49, 11, QColor(236, 236, 232));
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, y + 3, 48, y + 3);
    p.setPen(QColor(255, 255, 255));
    p.drawLine(0, y + 15, 48, y + 15);
    p.setPen(QColor(150, 150, 150));
    p.drawLine(0, y + 3, 0, y + 15);
    p.drawLine(1, y + 4, 1, y + 14);
    // The thumb.
    const QColor face = row ? QColor(118, 138, 196) : QColor(156, 174, 218);
    p.fillRect(49, y + 3, 51, 13, face);
    p.setPen(QColor(40, 50, 90));
    p.drawLine(50, y + 2, 98, y + 2);
    p.drawLine(50, y + 16, 98, y + 16);
    p.drawLine(49, y + 3, 49, y + 15);
    p.drawLine(99, y + 3, 99, y + 15);
    p.setPen(face.lighter(130));
    p.drawLine(51, y + 4, 56, y + 4);
    p.drawLine(91, y + 4, 97, y + 4);
    p.setPen(QColor(40, 50, 90));
    for (int x = 72; x < 81; x += 3) p.drawLine(x, y + 6, x, y + 12);
    // The buttons.
    const int lefts[6] = {121, 135, 149, 163, 178, 192};
    for (int b = 0; b < 6; ++b) {
      const QRect r(lefts[b], y + 1, 15, 17);
      p.fillRect(r, row ? QColor(180, 176, 170) : QColor(222, 218, 210));
      p.setPen(row ? QColor(90, 90, 90) : QColor(255, 255, 255));
      p.drawLine(r.left(), r.top(), r.right(), r.top());
      p.drawLine(r.left(), r.top(), r.left(), r.bottom());
      p.setPen(row ? QColor(255, 255, 255) : QColor(90, 90, 90));
      p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
      p.drawLine(r.right(), r.top(), r.right(), r.bottom());
      const int cx = r.left() + 7 + row, cy = r.top() + 8 + row;
      p.setPen(QColor(0, 0, 0));
      p.setBrush(QColor(0, 0, 0));
      switch (b) {
        case 0: p.drawLine(cx - 3, cy, cx + 3, cy); break;  // zoom out
        case 1:  // zoom in
          p.drawLine(cx - 3, cy, cx + 3, cy);
          p.drawLine(cx, cy - 3, cx, cy + 3);
          break;
        case 2: p.drawPolygon(QPolygon({QPoint(cx - 3, cy - 2), QPoint(cx + 3, cy - 2), QPoint(cx, cy + 2)})); break;
        case 3: p.drawPolygon(QPolygon({QPoint(cx - 3, cy + 2), QPoint(cx + 3, cy + 2), QPoint(cx, cy - 2)})); break;
        case 4:  // level to the peak
          p.drawLine(cx - 3, cy - 4, cx + 3, cy - 4);
          p.drawLine(cx - 3, cy + 4, cx + 3, cy + 4);
          p.drawLine(cx, cy - 3, cx, cy + 3);
          break;
        default:  // reset: the whole sample
          p.setBrush(Qt::NoBrush);
          p.drawRect(cx - 3, cy - 3, 6, 6);
          break;
      }
    }
  }
  return img;
}

// Handles of the waveform view: start and end marker flags (28 x 11 at
// (0, 0) and (0, 13), pressed at (32, 1) and (32, 14)), loop start and loop
// end handles (40 x 11 at (0, 27) and (0, 41), pressed at (44, 28) and (44, 42)).
QImage handle_picture() {
  QImage img = blank(84, 53, QColor(212, 208, 200));
  QPainter p(&img);
  auto tab = [&p](int x, int y, int w, QColor fill, bool pointer_right) {
    p.fillRect(x, y, w, 11, fill);
    p.setPen(QColor(0, 0, 0));
    p.drawRect(x, y, w - 1, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    const int cx = x + w / 2;
    if (pointer_right)
      p.drawPolygon(QPolygon({QPoint(cx - 3, y + 2), QPoint(cx - 3, y + 8), QPoint(cx + 3, y + 5)}));
    else
      p.drawPolygon(QPolygon({QPoint(cx + 3, y + 2), QPoint(cx + 3, y + 8), QPoint(cx - 3, y + 5)}));
    p.setBrush(Qt::NoBrush);
  };
  const QColor marker(0, 127, 0), marker_down(60, 190, 60), loop(176, 128, 0), loop_down(230, 180, 40);
  tab(0, 0, 28, marker, true);
  tab(32, 1, 28, marker_down, true);
  tab(0, 13, 28, marker, false);
  tab(32, 14, 28, marker_down, false);
  tab(0, 27, 40, loop, true);
  tab(44, 28, 40, loop_down, true);
  tab(0, 41, 40, loop, false);
  tab(44, 42, 40, loop_down, false);
  return img;
}

// Octave numbers of the key map: sprite R (7 x 10 at (1, 130 - 10R)) shows
// R - 2, black on white, for R = 0 .. 12.
QImage octave_picture() {
  static const char* const kDigits[11] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                          "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                          "111101111101111", "111101111001111", "000000111000000"};
  QImage img = blank(8, 140, QColor(255, 255, 255));
  auto glyph = [&img](int g, int x, int y) {
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (kDigits[g][row * 3 + col] == '1') img.setPixel(x + col, y + row, qRgb(0, 0, 0));
  };
  for (int r = 0; r <= 12; ++r) {
    const int n = r - 2, top = 130 - 10 * r + 2;
    if (n < 0) {
      glyph(10, 1, top);
      glyph(-n, 5, top);
    } else if (n < 10) {
      glyph(n, 3, top);
    } else {
      glyph(n / 10, 1, top);
      glyph(n % 10, 5, top);
    }
  }
  return img;
}

// A 32 x 32 cursor: a letter over a horizontal double arrow, or ('|') a
// vertical bar with a red triangle pointing right.
QCursor drawn_cursor(char what) {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const QPen outline(QColor(255, 255, 255), 3), ink(QColor(0, 0, 0), 1);
  if (what == '|') {
    for (const QPen& pen : {outline, ink}) {
      p.setPen(pen);
      p.drawLine(15, 2, 15, 29);
    }
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(224, 0, 0));
    p.drawPolygon(QPolygon({QPoint(17, 10), QPoint(17, 20), QPoint(25, 15)}));
    return QCursor(QPixmap::fromImage(img), 15, 15);
  }
  for (const QPen& pen : {outline, ink}) {
    p.setPen(pen);
    p.drawLine(4, 22, 27, 22);
    p.drawLine(4, 22, 8, 18);
    p.drawLine(4, 22, 8, 26);
    p.drawLine(27, 22, 23, 18);
    p.drawLine(27, 22, 23, 26);
  }
  QFont f("Tahoma");
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0, 0, 0));
  p.drawText(QRect(0, 2, 32, 16), Qt::AlignCenter, QString(QChar(what)));
  return QCursor(QPixmap::fromImage(img), 15, 22);
}

// The auto-loop options' pictures: a few wave cycles spanned by a short
// loop (mode 4), or a long stretch of sound spanned by a long loop (mode 3).
// A sample-folder layout: the program's folder, the folders below it and
// where the sample files go, drawn as an indented tree.
QImage folders_setup_picture(int layout) {
  QImage img = blank(120, 120, QColor(255, 255, 255));
  QPainter p(&img);
  QFont f("Tahoma", 7);
  p.setFont(f);
  auto folder = [&](int x, int y, const char* name) {
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(255, 220, 96));
    p.drawRect(x, y + 2, 14, 9);
    p.drawRect(x, y, 6, 2);
    p.setPen(Qt::black);
    p.drawText(x + 18, y + 10, name);
  };
  auto files = [&](int x, int y) {
    for (int i = 0; i < 3; ++i) {
      p.setPen(QColor(0, 0, 128));
      p.setBrush(QColor(200, 220, 255));
      p.drawRect(x, y + i * 13, 9, 11);
      p.setPen(Qt::black);
      p.drawText(x + 13, y + i * 13 + 10, "x.wav");
    }
  };
  auto branch = [&](int x, int y0, int y1) {
    p.setPen(QColor(160, 160, 160));
    p.drawLine(x, y0, x, y1);
  };
  folder(4, 6, "Program");
  p.setPen(Qt::black);
  const char* first = layout == 2 || layout == 3 ? "Samples" : layout == 6 || layout == 7 ? "Waves" : "Program";
  switch (layout) {
    case 1:
      branch(10, 18, 60);
      files(16, 22);
      break;
    case 2:
    case 6:
      branch(10, 18, 28);
      folder(16, 24, first);
      branch(22, 36, 78);
      files(28, 40);
      break;
    case 5:
      branch(10, 18, 28);
      folder(16, 24, first);
      branch(22, 36, 78);
      files(28, 40);
      break;
    default:  // 3 and 7: the program's own folder below the first
      branch(10, 18, 28);
      folder(16, 24, first);
      branch(22, 36, 46);
      folder(28, 42, "Program");
      branch(34, 54, 96);
      files(40, 58);
      break;
  }
  return img;
}

QImage autoloop_picture(bool short_loop) {
  QImage img = blank(120, 60, QColor(255, 255, 240));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0, 20, 127));
  QPolygonF wave;
  for (int x = 4; x < 116; ++x) {
    const double cycles = short_loop ? 6.0 : 14.0;
    const double decay = short_loop ? 1.0 : 1.0 - 0.4 * (x - 4) / 112.0;
    wave << QPointF(x, 30 - 16 * decay * std::sin((x - 4) * cycles * 2 * M_PI / 112.0));
  }
  p.drawPolyline(wave);
  const int a = short_loop ? 60 : 20, b = short_loop ? 97 : 105;
  p.setPen(QPen(QColor(191, 20, 0), 1, Qt::DashLine));
  p.drawLine(a, 6, a, 54);
  p.drawLine(b, 6, b, 54);
  p.setPen(QColor(191, 20, 0));
  p.drawLine(a, 52, b, 52);
  p.drawLine(a, 52, a + 4, 49);
  p.drawLine(a, 52, a + 4, 55);
  p.drawLine(b, 52, b - 4, 49);
  p.drawLine(b, 52, b - 4, 55);
  return img;
}


// One octave of the on-screen keyboard, 84 x 71: seven white keys of 12
// pixels and five black keys over rows 0 to 42. 301 plain, 303 every key
// pressed, 302 and 306 every key highlighted (two tints), 304 inactive
// (greyed), 305 and 307 kept for the forms.
QImage octave_keys(int id) {
  QColor white(255, 255, 255), black(0, 0, 0);
  switch (id) {
    case 302: white = QColor(255, 236, 160); black = QColor(150, 110, 0); break;
    case 303: white = QColor(160, 170, 255); black = QColor(40, 40, 190); break;
    case 304: white = QColor(222, 222, 222); black = QColor(120, 120, 120); break;
    case 305: white = QColor(255, 200, 200); black = QColor(160, 0, 0); break;
    case 306: white = QColor(190, 240, 190); black = QColor(0, 110, 0); break;
    case 307: white = QColor(230, 230, 255); black = QColor(60, 60, 120); break;
    default: break;
  }
  QImage img = blank(84, 71, white);
  QPainter p(&img);
  p.setPen(QColor(64, 64, 64));
  for (int i = 0; i < 7; ++i) p.drawLine(12 * i, 0, 12 * i, 70);
  p.drawLine(0, 70, 83, 70);
  const int sharps[5][2] = {{7, 16}, {22, 31}, {43, 52}, {56, 65}, {70, 79}};
  for (const auto& k : sharps) {
    p.fillRect(k[0] + 2, 0, k[1] - k[0] - 4, 42, black);
  }
  return img;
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
    case 202:  // the play button while playing: stop
      return button(24, 16, 1, [](QPainter& p, QRect r, int) { p.fillRect(r.x() + 8, 4, 8, 8, QColor(128, 0, 0)); });
    case 205:  // the play panel's export button: an arrow out of the wave and its word, alike in both languages
      return button(55, 20, 1, [](QPainter& p, QRect r, int) {
        p.setPen(QPen(QColor(0, 0, 128), 2));
        p.drawLine(r.x() + 6, 10, r.x() + 14, 10);
        p.setBrush(QColor(0, 0, 128));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(r.x() + 13, 6), QPoint(r.x() + 13, 14), QPoint(r.x() + 18, 10)}));
        QFont f("Tahoma", 7);
        f.setBold(true);
        while (QFontMetrics(f).horizontalAdvance("EXPORT") > r.width() - 24 && f.pointSizeF() > 5)
          f.setPointSizeF(f.pointSizeF() - 0.5);
        p.setFont(f);
        p.setPen(QColor(0, 0, 128));
        p.drawText(r.adjusted(20, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, "EXPORT");
      });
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
      // The empty panel's tile: a soft grey with a faint diagonal weave.
      QImage img = blank(102, 101, QColor(200, 200, 210));
      QPainter p(&img);
      p.setPen(QColor(188, 188, 202));
      for (int d = -101; d < 102; d += 17) p.drawLine(d, 0, d + 101, 101);
      p.setPen(QColor(210, 210, 220));
      for (int d = 0; d < 203; d += 17) p.drawLine(d, 0, d - 101, 101);
      return img;
    }
    case 301: case 302: case 303: case 304: case 305: case 306: case 307: return octave_keys(id);
    default: {
      // A picture this program does not have is drawn as nothing, not as a grey square.
      QImage none(16, 16, QImage::Format_ARGB32);
      none.fill(Qt::transparent);
      return none;
    }
  }
}

QImage resource_bitmap(const std::string& name) {
  if (name == "WAVESCROLL") return wave_scroll_picture();
  if (name == "BMP_IMAGESPLIT") return handle_picture();
  if (name == "OCTAVES") return octave_picture();
  if (name.rfind("FOLDERS_SETUP_", 0) == 0 && name.size() == 15 && name[14] >= '1' && name[14] <= '7' &&
      name[14] != '4')
    return folders_setup_picture(name[14] - '0');
  if (name == "BMP_AUTOLOOP_MODE4") return autoloop_picture(true);
  if (name == "BMP_AUTOLOOP_MODE3") return autoloop_picture(false);
  return resource_bitmap(0);
}

QCursor resource_cursor(int id) {
  switch (id) {
    case 151: return QCursor(Qt::PointingHandCursor);
    case 152:  // key-map audition through MIDI out
    case 153:  // key-map audition through the DirectMusic player
      return QCursor(Qt::PointingHandCursor);
    case 154: return drawn_cursor('S');  // over the loop view's right half: moves the loop start
    case 155: return drawn_cursor('E');  // over its left half: moves the loop end
    case 156: return QCursor(Qt::SizeAllCursor);  // the loop view with the length locked
    case 157: return drawn_cursor('|');  // over the waveform outside its middle band
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace vrlp
