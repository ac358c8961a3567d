// The waveform view's arithmetic: which frames are in view and where they
// lie, the lanes' rows, the time grid, zoom and level, the control strip's
// thumb and the places of handles, markers and the selection band. Pure
// functions of numbers, so every rule can be checked without a window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"

namespace vrlp::panel {

constexpr int kWaveTop = 77;  // top of the waveform area in the panel
constexpr float kMaxLevelZoom = 262144.0f;
constexpr float kMaxPixelsPerFrame = 128.0f;

// First frame in view and frames in view, shared by both lanes.
struct ViewSpan {
  int32_t first = 0;
  int32_t frames = 8;
};
// m: frame count of the longer lane; width: the panel's client width. The
// view lies inside the sample at every zoom and scroll position.
ViewSpan view_span(uint32_t m, int width, int32_t zoom_step, float zoom_factor, float scroll_pos, float scroll_range);
// Pixel offset of a frame: floor((width - 4) * (frame - first) / frames).
int32_t frame_offset(int width, const ViewSpan& v, int64_t frame);

// Rows of the waveform area (panel coordinates).
struct WaveGeometry {
  int W = 0;
  int T = kWaveTop;
  int Bf = 0;          // bottom of the area's frame
  int O = 0, N = 0;    // top and bottom of the wave band
  int P = 0;           // mono: zero line; two lanes: the separator
  bool two = false;
  int strip_top = 0;   // top of the control strip
  // Zero line, drawing height and the two half-level rows of lane 0 or 1.
  int zero(int lane) const;
  int height(int lane) const;
  int half_upper(int lane) const;
  int half_lower(int lane) const;
  // Clip rows of a lane's waveform: [clip_top, clip_bottom).
  int clip_top(int lane) const;
  int clip_bottom(int lane) const;
};
// play_top and box_top: tops of the play panel and the paint box in the panel.
WaveGeometry wave_geometry(int width, int play_top, int box_top, bool loop_view_shown, int split_height,
                           bool two_lanes);

// Row of a cached column value (-0.5 .. 0.5, positive points up) in a lane.
int value_row(double value, int height, float level_zoom, int zero_row);
// A lane draws single frames as squares when each frame gets more than 4 pixels.
inline bool sparse_mode(int width, int32_t frames_in_view) { return frames_in_view > 0 && width / frames_in_view > 4; }

// Time grid: the lines to draw (2 < x < width - 2) with their labels.
struct GridMark {
  double x = 0;
  std::string label;
};
struct GridMarks {
  bool automatic = false;
  std::vector<GridMark> marks;
};
// setting: 0 off, 1 (or below) automatic, else the step in milliseconds.
GridMarks grid_marks(int32_t setting, const ViewSpan& v, int width, int64_t frame_count, double rate);

// Zoom step to pixels per frame; false (nothing changed) without left-lane
// audio or with a negative step. A step asking for more than 128 pixels per
// frame is lowered to the largest that does not.
bool apply_zoom_step(uint32_t left_frames, int client_width, int32_t& step, float& factor);
// One level-zoom step up (direction > 0) or down; only a current sample changes it.
float step_level_zoom(float level, int32_t direction, bool sample_current);
// Largest magnitude of the display words of both lanes (-32768 counts as 32768), at least 1.
int32_t display_peak(const SAMPLEBUFFERS& view, uint32_t left_frames, uint32_t right_frames);
inline float level_for_peak(int32_t peak) { return 32767.0f / float(peak < 1 ? 1 : peak); }
// Height of the waveform part above the loop view for a split ratio.
int32_t split_height(float ratio, int height_above_play, int top = kWaveTop);

// The control strip's thumb and scroll range for a panel width.
struct StripLayout {
  int E = 0;            // panel width - 28: anchor of the button block
  int track_end = 0;    // Te
  int thumb_left = 0;   // x0: where the body tiles start
  int cap_left = 0;     // where the caps and the grip are measured from
  int thumb_width = 40; // 40, or 41 at the far left
  float scroll_range = 50.0f;
  float scroll_pos = 0.0f;  // clamped to the range
};
StripLayout strip_layout(int panel_width, float scroll_pos);

// The inverted selection band: columns [x1, x2); empty when x2 <= x1.
struct BandColumns {
  int x1 = 0, x2 = 0;
};
BandColumns selection_band(int32_t anchor, int32_t end, const ViewSpan& v, int width);

// A handle picture's place: left, top and right edge.
struct HandlePlace {
  int x = 0, y = 0, right = 0;
};
HandlePlace loop_start_handle(int start_x, int top, int width);
HandlePlace loop_end_handle(int end_x, int bottom, int width);
// Column of a marker frame: floor((width - 4) * (frame - first) / frames + 2).
int marker_column(int width, int32_t first, int32_t frames_in_view, int32_t frame);

}  // namespace vrlp::panel
