// What the sample panel keeps between paints: zoom and scroll, the handle
// rectangles the mouse editing tests, the column cache's key and the key
// range the key map showed. The main window carries it; tests make their own.
#pragma once
#include <cstdint>

// One handle of the waveform view: where it was drawn (top and bottom
// relative to the paint box), whether the mouse holds it, and the pointer's
// x and the handle's left edge when it was pressed.
struct HandleSlot {
  uint8_t drawn = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint8_t pressed = 0;
  int32_t press_x = 0, left_at_press = 0;
};

// Slots of FHandles: start markers, loop starts, end markers, loop ends,
// each for the upper and the lower lane.
enum : int {
  HANDLE_START_MARKER = 0,
  HANDLE_LOOP_START = 2,
  HANDLE_END_MARKER = 4,
  HANDLE_LOOP_END = 6,
  HANDLE_SLOTS = 8,
};

// The strip action in progress (the mouse editing sets it, the painter shows it).
enum : int32_t {
  STRIP_NONE = 0,
  STRIP_ZOOM_OUT = 1,
  STRIP_ZOOM_IN = 2,
  STRIP_THUMB = 3,
  STRIP_LEVEL_DOWN = 6,
  STRIP_LEVEL_UP = 7,
  STRIP_LEVEL_PEAK = 8,
  STRIP_RESET = 9,
};

// The column cache is valid for one panel width, zoom factor and first frame.
struct WaveCacheKey {
  int32_t width = 0;
  float zoom = 0.0f;
  int32_t first = -1;  // -1: rebuild on the next paint
};

struct SamplePanelState {
  // Zoom and scroll of the waveform view.
  int32_t FZoomStep = 0;
  float FZoomFactor = 1.0f;
  float FScrollPos = 0.0f;
  float FScrollRange = 50.0f;
  int32_t FThumbWidth = 40;
  float FLevelZoom = 1.0f;
  float FSplitRatio = 0.4f;
  int32_t FSplitHeight = 0;
  int32_t FStripMode = STRIP_NONE;
  uint8_t FSplitDrag = 0;

  // Waveform view.
  HandleSlot FHandles[HANDLE_SLOTS];
  uint8_t FLoopViewShown = 0;
  uint8_t FStereoLink = 1;
  WaveCacheKey FWaveCacheKey;
  // Left and right edge of each lane's loop span after the last paint.
  int32_t FLoopSpanLeft[2] = {0, 0};
  int32_t FLoopSpanRight[2] = {0, 0};
  // Play-cursor lines on screen per lane; -1 none (a repaint erases them).
  int32_t FCursorX[2] = {-1, -1};

  // Key map: the key range it showed.
  int32_t FKeyMapK0 = 0, FKeyMapK1 = 127;

  // Snapshot of the panel taken when the progress window opens.
  int32_t FSnapshotWidth = 0, FSnapshotHeight = 0;
};
