// The converter window's pictures, drawn once at run time at the sizes the
// window expects: the keyboard (119 pixels an octave, black keys in the upper
// 56), the knob film strip (49 frames 42 pixels apart), the button pictures
// (off image at y 0, on image at y 16), the meter rows and the grid pictures.
#pragma once
#include <QColor>
#include <QImage>
#include <string>

namespace vrlp::sampler {

// Colours the pictures are drawn in (window tests look for them).
inline const QColor kWhiteKey(246, 246, 240), kBlackKey(24, 24, 28);
inline const QColor kRootWhiteKey(255, 196, 96), kRootBlackKey(176, 72, 16);
inline const QColor kGridBack(40, 48, 58);
inline const QColor kZoneOutline(190, 190, 60);
// The header picture's height: the strip of the four top buttons.
constexpr int kHeaderHeight = 46;

struct ConverterArt {
  QImage tile;       // 1001
  QImage header;     // 1002
  QImage keyboard;   // 1003
  QImage roots;      // 1004: the keyboard with its keys marked
  QImage knobs;      // 1006
  QImage grid;       // 1019
  QImage fill;       // 1020: the inside of zone boxes, by velocity
  QImage lamp;       // 1021
  QImage meter;      // "BMP_METER"
  QImage buttons[11];  // "VST_BMP_44100" ... "VST_BMP_AUTOPLAY", in the window's button order
};

// Made on first use and kept until the program ends.
const ConverterArt& converter_art();

// The zone fill's colour for velocity v.
QColor zone_fill_colour(int v);

}  // namespace vrlp::sampler
