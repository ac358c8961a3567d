// The program's pictures and cursors, drawn at run time and looked up by the
// resource numbers the forms use.
#pragma once
#include <QCursor>
#include <QImage>
#include <string>

namespace vrlp {

// Bitmap by number (201 play, 203 loops, 204 undo, 205 stop, 207/208 the
// Convert button in Polish/English, 210, 250 about picture, 251 empty-panel
// tile, 252 auto-loop, 301..307 keyboard pieces) or by name ("WAVESCROLL",
// "BMP_IMAGESPLIT", "OCTAVES", "BMP_AUTOLOOP_MODE4", "BMP_AUTOLOOP_MODE3"). An unknown number gives a small grey square.
QImage resource_bitmap(int id);
QImage resource_bitmap(const std::string& name);
// Cursors 151..157: 151 the hand, 152..157 the program's own cursors 1 to 6.
QCursor resource_cursor(int id);

}  // namespace vrlp
