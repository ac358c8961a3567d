#include "app/panel/wave_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/bank_model.h"

namespace vrlp::panel {

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

const double kAutoSteps[19] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.025, 0.05, 0.1, 0.2, 0.25,
                               0.5,   1,     1.5,   2,    5,    10,    20,   30,  60};

}  // namespace

ViewSpan view_span(uint32_t m, int width, int32_t zoom_step, float zoom_factor, float scroll_pos, float scroll_range) {
  ViewSpan v;
  double frames = double(m);
  if (zoom_step != 0 && zoom_factor > 0) frames = std::floor(double(width) / double(zoom_factor));
  v.frames = int32_t(std::clamp(frames, 8.0, 2147483647.0));
  // The thumb runs over the frames that can start the view: at the left end
  // the view starts at the first frame, at the right end it ends at the last.
  const double range = scroll_range > 0 ? scroll_range : 50.0;
  const double room = std::max(double(m) - double(v.frames), 0.0);
  const double first = std::floor(room * std::clamp(double(scroll_pos) / range, 0.0, 1.0));
  v.first = int32_t(std::min(first, 2147483647.0));
  return v;
}

int32_t frame_offset(int width, const ViewSpan& v, int64_t frame) {
  const int64_t q = floor_div(int64_t(width - 4) * (frame - v.first), v.frames > 0 ? v.frames : 1);
  return int32_t(std::clamp<int64_t>(q, -2147483647, 2147483647));
}

int WaveGeometry::zero(int lane) const {
  if (!two) return P;
  return lane == 0 ? (O + P) / 2 : (N + P) / 2;
}

int WaveGeometry::height(int lane) const {
  if (!two) return N - O - 10;
  return lane == 0 ? P - O - 10 : N - P - 10;
}

int WaveGeometry::half_upper(int lane) const {
  if (!two) return (O + P) / 2;
  return lane == 0 ? (O + zero(0)) / 2 : (P + zero(1)) / 2;
}

int WaveGeometry::half_lower(int lane) const {
  if (!two) return (P + N) / 2;
  return lane == 0 ? (P + zero(0)) / 2 : (N + zero(1)) / 2;
}

int WaveGeometry::clip_top(int lane) const { return two && lane == 1 ? P + 1 : O - 3; }
int WaveGeometry::clip_bottom(int lane) const { return two && lane == 0 ? P : N + 3; }

WaveGeometry wave_geometry(int width, int play_top, int box_top, bool loop_view_shown, int split_height,
                           bool two_lanes) {
  WaveGeometry g;
  g.W = width;
  g.two = two_lanes;
  if (loop_view_shown) {
    g.Bf = g.T + split_height;
    g.N = g.T + split_height - 3 - 20;
    g.strip_top = g.T + split_height - 19;
  } else {
    g.Bf = play_top - box_top + 14;
    g.N = g.Bf - 4 - 20;
    g.strip_top = play_top - box_top - 6;
  }
  g.O = g.T + 4;
  g.P = (g.O + g.N) / 2;
  return g;
}

int value_row(double value, int height, float level_zoom, int zero_row) {
  const double y = std::floor(double(height) * value * double(level_zoom) + double(zero_row));
  // Far outside the lane the row only has to stay outside it.
  return int(std::clamp(y, -32768.0, 32767.0));
}

GridMarks grid_marks(int32_t setting, const ViewSpan& v, int width, int64_t frame_count, double rate) {
  GridMarks g;
  if (setting == 0 || v.frames <= 0 || !(rate > 0)) return g;
  const double W = width;
  if (setting <= 1) {
    g.automatic = true;
    const double k = (W - 4) / double(v.frames);
    double t = 0;
    for (double s : kAutoSteps)
      if (k * rate * s > 50) {
        t = s;
        break;
      }
    if (t == 0) return g;
    const double step = rate * t;
    // Only the positions near the view are visited; the marks are the same.
    int64_t i = std::max<int64_t>(0, int64_t(std::floor(double(v.first) / step)) - 1);
    for (;; ++i) {
      const double m = double(i) * step;
      if (m >= double(frame_count)) break;
      const double x = (m - v.first) * k + 2;
      if (x >= W - 2) break;
      if (x > 2) g.marks.push_back({x, fixed3(t * m / step)});
    }
    return g;
  }
  const double step = double(setting) * rate * 0.001;
  // Each position is the last one plus the step, its fraction dropped; a step
  // below one frame would never move on, so such a grid is not drawn.
  const int64_t whole = int64_t(std::floor(step));
  if (whole < 1) return g;
  for (int64_t n = std::max<int64_t>(0, v.first / whole - 1);; ++n) {
    const int64_t d = n * whole;
    if (d >= frame_count) break;
    const double x = (W - 4) * double(d - v.first) / double(v.frames) + 2;
    if (x >= W - 2) break;
    if (x > 2) g.marks.push_back({x, fixed3(SF2::round_int(double(setting) * double(d) / step) * 0.001)});
  }
  return g;
}

bool apply_zoom_step(uint32_t left_frames, int client_width, int32_t& step, float& factor) {
  if (left_frames == 0 || step < 0 || client_width <= 0) return false;
  const double f = double(client_width) * std::ldexp(1.0, std::min(step, 1000)) / double(left_frames);
  if (f > kMaxPixelsPerFrame) {
    factor = kMaxPixelsPerFrame;
    step = int32_t(std::floor(std::log(double(kMaxPixelsPerFrame) * left_frames / client_width) / std::log(2.0)));
  } else {
    factor = float(f);
  }
  return true;
}

float step_level_zoom(float level, int32_t direction, bool sample_current) {
  if (sample_current) level = direction > 0 ? level * 1.5f : level * 2.0f / 3.0f;
  return std::clamp(level, 1.0f, kMaxLevelZoom);
}

int32_t display_peak(const SAMPLEBUFFERS& view, uint32_t left_frames, uint32_t right_frames) {
  int32_t peak = 1;
  auto scan = [&](const std::vector<uint8_t>& data, uint32_t words) {
    const size_t n = std::min<size_t>(words, data.size() / 2);
    for (size_t i = 0; i < n; ++i) {
      const int16_t w = int16_t(uint16_t(data[2 * i]) | uint16_t(data[2 * i + 1]) << 8);
      peak = std::max(peak, std::abs(int32_t(w)));
    }
  };
  scan(view.left, left_frames);
  scan(view.right, right_frames);
  return peak;
}

int32_t split_height(float ratio, int height_above_play, int top) {
  double h = double(ratio) * height_above_play;
  h = std::max(h, double(top + 20));
  h = std::min(h, double(height_above_play - top - 40));
  return int32_t(std::floor(h));
}

StripLayout strip_layout(int panel_width, float scroll_pos) {
  StripLayout s;
  s.E = panel_width - 28;
  s.track_end = s.E - 57;
  int x0 = int(std::floor(double(scroll_pos) + 1.0));
  if (s.track_end < x0 + 40) x0 = s.track_end - 40 + 1;
  s.thumb_left = x0;
  s.cap_left = x0 == 1 ? 0 : x0;
  s.thumb_width = x0 == 1 ? 41 : 40;
  s.scroll_range = std::max(50.0f, float(s.track_end - s.thumb_width));
  s.scroll_pos = std::min(scroll_pos, s.scroll_range);
  return s;
}

BandColumns selection_band(int32_t anchor, int32_t end, const ViewSpan& v, int width) {
  const int32_t a = std::min(anchor, end), e = std::max(anchor, end);
  const double frames = v.frames > 0 ? v.frames : 1;
  BandColumns b;
  b.x1 = int(std::clamp(std::floor(double(width - 4) * double(a - v.first) / frames + 3), -1e9, 1e9));
  b.x2 = int(std::clamp(std::floor(double(width - 4) * double(e - v.first) / frames + 3), -1e9, 1e9));
  if (a == 0) b.x1 = 0;
  if (e == v.frames) b.x2 = width;
  b.x1 = std::max(b.x1, 1);
  b.x2 = std::min(b.x2, width - 1);
  return b;
}

HandlePlace loop_start_handle(int start_x, int top, int width) {
  HandlePlace h{start_x + 2, top - 2, start_x + 2 + 40};
  if (h.right >= width) {
    const int d = h.right - width + 1;
    h.x -= d;
    h.right -= d;
  }
  return h;
}

HandlePlace loop_end_handle(int end_x, int bottom, int width) {
  HandlePlace h{end_x - 37, bottom - 11, end_x};
  if (h.right >= width) {
    const int d = h.right - width + 1;
    h.x -= d;
    h.right -= d;
  }
  return h;
}

int marker_column(int width, int32_t first, int32_t frames_in_view, int32_t frame) {
  const double x = std::floor(double(width - 4) * double(int64_t(frame) - first) / double(frames_in_view) + 2);
  return int(std::clamp(x, -1e9, 1e9));
}

}  // namespace vrlp::panel
