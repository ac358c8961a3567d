// What the mouse editing of the sample panel keeps between events: the
// zone under the pointer, the drag in progress and where it began, the
// selection being dragged, the loop view's scale, the crossfade box's drag
// and the key-map note that sounds. The main window carries it; tests make
// their own.
#pragma once
#include <cstdint>

// Hover zones of the sample panel.
enum : int32_t {
  ZONE_NONE = 0,
  ZONE_WAVE = 1,
  ZONE_LOOP_VIEW_LOCKED = 20,
  ZONE_LOOP_VIEW = 21,
  ZONE_STRIP = 30,
};

// Loop-handle drags: the sample's start, whole loop or end, then the partner's.
enum : int16_t {
  DRAG_NONE = 0,
  DRAG_START = 2,
  DRAG_LOOP = 3,
  DRAG_END = 4,
  DRAG_PARTNER_START = 6,
  DRAG_PARTNER_LOOP = 7,
  DRAG_PARTNER_END = 8,
};

// Loop-view drags: which channels move, and which half of the view was grabbed.
enum : int16_t { VIEW_DRAG_NONE = 0, VIEW_DRAG_SAMPLE = 1, VIEW_DRAG_PARTNER = 2, VIEW_DRAG_BOTH = 3 };
enum : int16_t { VIEW_SIDE_END = 1, VIEW_SIDE_START = 2 };

// Pixels per frame of the loop view: divisor / multiplier; only one of the
// two is above 1 at a time.
struct LoopViewScale {
  int32_t divisor = 1;
  int32_t multiplier = 1;
};

struct KeyNoteState {
  int16_t note = 0;
  int16_t velocity = 0;
  uint8_t sounding = 0;
};

struct EditState {
  int32_t FHoverZone = ZONE_NONE;
  int16_t FDragMode = DRAG_NONE;
  int32_t FDragStartX = 0;
  // Loop start and end of the sample, then of the partner, when a loop drag began.
  int32_t FLoopAtPress[4] = {};
  int16_t FLoopViewDrag = VIEW_DRAG_NONE;
  int16_t FLoopViewSide = 0;

  // Thumb drag of the control strip: the last pointer x and the unclamped position.
  int32_t FThumbLastX = 0;
  float FThumbRefPos = 0.0f;

  // Split-line drag: the press row, the split height then, the last one set.
  int32_t FSplitPressY = 0;
  int32_t FSplitAtPress = 0;
  int32_t FSplitLast = 0;

  // Selection drag (the selection itself is FWaveSelection).
  int32_t FSelecting = 0;
  int32_t FSelPressX = 0;
  uint8_t FSelMoved = 0;
  int32_t FSelFrames = 0;  // left frame count when the selection last changed

  KeyNoteState FKeyNote;

  // The play panel's "Lock Length" button, the loop view's scale and the
  // play panel's height while the loop view is shown.
  uint8_t FLockLength = 0;
  LoopViewScale FLoopViewScale;
  int32_t FLoopPanelHeight = 78;

  // Crossfade box drag.
  uint8_t FXFadePressed = 0;
  int32_t FXFadeLastX = 0, FXFadeLastY = 0;

  // Shift state of the last mouse event.
  int32_t FLastShift = 0;
};
