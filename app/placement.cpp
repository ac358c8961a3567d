#include "app/placement.h"

#include "platform/vcl/vcl.h"

void center_over(const Bounds& owner, int w, int h, int area_left, int area_top, int area_right,
                 int area_bottom, int& left, int& top) {
  (void)area_left;
  (void)area_top;
  left = owner.left + (owner.width - w) / 2;
  top = owner.top + (owner.height - h) / 2;
  if (left + w > area_right) left = area_right - w;
  if (top + h > area_bottom) top = area_bottom - h;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
}

void CenterFormOver(const QWidget* owner, vcl::TForm* form) {
  if (!form) return;
  if (!owner) return form->CenterOnScreen();
  const QRect area = vcl::Screen()->WorkArea();
  int left, top;
  center_over(Bounds{owner->x(), owner->y(), owner->width(), owner->height()}, form->Width(), form->Height(),
              area.left(), area.top(), area.right() + 1, area.bottom() + 1, left, top);
  form->move(left, top);
}
