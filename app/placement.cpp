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
  // Frames and all, the form's as it will be drawn also before its first showing.
  const QRect over = owner->frameGeometry();
  const QMargins frame = form->FrameMargins();
  int left, top;
  center_over(Bounds{over.x(), over.y(), over.width(), over.height()},
              form->width() + frame.left() + frame.right(), form->height() + frame.top() + frame.bottom(),
              area.left(), area.top(), area.right() + 1, area.bottom() + 1, left, top);
  form->MoveFrameTo(left, top);
}
