// Where windows go: a rectangle on the screen, a dialog centred over the
// window that opens it and kept inside the work area.
#pragma once
#include <cstdint>

class QWidget;
namespace vcl {
class TForm;
}

struct Bounds {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// Where a dialog of size w x h goes: centred over the owner, kept inside
// the work area, never at a negative position.
void center_over(const Bounds& owner, int w, int h, int area_left, int area_top, int area_right,
                 int area_bottom, int& left, int& top);

// Places a window centred over another (kept on the screen), or on the screen without one.
void CenterFormOver(const QWidget* owner, vcl::TForm* form);
