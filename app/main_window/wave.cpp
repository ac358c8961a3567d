// The waveform view inside the sample form: lanes, loop regions, the time
// grid, the waveform from the column cache, handles, markers, names, the
// selection band, and the control strip below it.
#include <algorithm>
#include <cmath>

#include "app/main_window/main_window.h"
#include "app/panel/wave_cache.h"
#include "app/panel/wave_math.h"
#include "model/bank_model.h"
#include "model/edit_script.h"

using namespace vcl;
namespace pm = vrlp::panel;

namespace {

constexpr TColor kBandBack = RGBColor(255, 255, 240);
constexpr TColor kLoopFill = RGBColor(255, 255, 191);
constexpr TColor kLoopBorder = RGBColor(159, 159, 159);
constexpr TColor kAfterData = RGBColor(240, 240, 240);
constexpr TColor kZeroLine = RGBColor(0, 0, 127);
constexpr TColor kDotsOutside = RGBColor(210, 210, 210);
constexpr TColor kDotsInside = RGBColor(127, 127, 161);
constexpr TColor kWave[2] = {RGBColor(0, 20, 127), RGBColor(191, 20, 0)};
constexpr TColor kWaveInLoop[2] = {RGBColor(0, 20, 155), RGBColor(223, 20, 0)};
constexpr TColor kShadow[2] = {RGBColor(31, 63, 31), RGBColor(63, 31, 31)};
constexpr int kShadowOffset = 1;
constexpr TColor kMarker = RGBColor(0, 127, 0);
constexpr TColor kGridLine = RGBColor(192, 192, 192);
constexpr TColor kGridAuto = RGBColor(64, 96, 96);
constexpr TColor kGridFixed = RGBColor(128, 128, 128);
constexpr TColor kStripFrame = RGBColor(91, 91, 91);

// 2-pixel segments every 4 pixels, from top while below bottom.
void dotted_column(TCanvas& dc, int x, int top, int bottom) {
  std::vector<std::pair<QPoint, QPoint>> lines;
  for (int y = top; y < bottom; y += 4) lines.push_back({QPoint(x, y), QPoint(x, y + 2)});
  dc.Lines(lines);
}

// Grid lines and their time labels over the wave band.
void paint_grid_labels(TCanvas& dc, const NOWE& edit, const pm::ViewSpan& v, int width, int top, int bottom,
                       int64_t frames, double rate) {
  const pm::GridMarks g = pm::grid_marks(edit.grid, v, width, frames, rate);
  if (g.marks.empty()) return;
  dc.Pen = TPen{kGridLine};
  dc.Font.Color = g.automatic ? kGridAuto : kGridFixed;
  dc.Brush.Style = TBrushStyle::bsClear;
  for (const pm::GridMark& m : g.marks) {
    dotted_column(dc, int(m.x), top, bottom);
    dc.TextOut(int(std::floor(m.x + 3)), top - 2, m.label);
  }
  dc.Brush.Style = TBrushStyle::bsSolid;
}

struct LaneInfo {
  const SAMPLEDATA* rec = nullptr;
  bool loop = false;
  int X = 0, Y = 0;  // loop start and loop end columns
};

}  // namespace

void TForm1::OutlineRect(TCanvas& dc, int left, int top, int right, int bottom) {
  dc.Polyline({QPoint(left, top), QPoint(right - 1, top), QPoint(right - 1, bottom - 1), QPoint(left, bottom - 1),
               QPoint(left, top)});
}

bool TForm1::PointInRect(int x, int y, int left, int top, int right, int bottom) {
  return left <= x && x <= right && top <= y && y <= bottom;
}

void TForm1::PaintControlStrip(TCanvas& dc) {
  const int W = Panel1->ClientWidth();
  const int top = FLoopViewShown ? pm::kWaveTop + FSplitHeight - 19 : Panel_play->Top() - PaintBox1->Top() - 6;
  TBitmap& pic = Image_WaveScroll->Picture();
  auto blit = [&](int x, int sx, int sy, int w) {
    if (w > 0) dc.CopyRect(Rect(x, top, x + w, top + 19), pic.Canvas(), Rect(sx, sy, sx + w, sy + 19));
  };
  const pm::StripLayout s = pm::strip_layout(W, FScrollPos);
  for (int x = 1; x < s.E; x += 20) blit(x, 25, 0, std::min(20, s.E - x - 1));
  blit(1, 0, 0, 30);
  blit(s.E - 58, 120, 0, 85);
  switch (FStripMode) {
    case STRIP_ZOOM_OUT: blit(s.E - 57, 121, 19, 15); break;
    case STRIP_ZOOM_IN: blit(s.E - 43, 135, 19, 15); break;
    case STRIP_LEVEL_DOWN: blit(s.E - 29, 149, 19, 15); break;
    case STRIP_LEVEL_UP: blit(s.E - 15, 163, 19, 15); break;
    case STRIP_LEVEL_PEAK: blit(s.E, 178, 19, 15); break;
    case STRIP_RESET: blit(s.E + 14, 192, 19, 15); break;
    default: break;
  }
  const int sy = FStripMode == STRIP_THUMB ? 19 : 0;
  for (int x = s.thumb_left; x < s.thumb_left + 40; x += 10) blit(x, 57, sy, std::min(10, s.thumb_left + 40 - x));
  blit(s.cap_left, 49, sy, 10);
  blit(s.cap_left + s.thumb_width - 10, 90, sy, 10);
  blit(s.cap_left + s.thumb_width / 2 - 5, 70, sy, 12);
  FThumbWidth = s.thumb_width;
  FScrollRange = s.scroll_range;
  FScrollPos = s.scroll_pos;
  if (FLoopViewShown && FSplitDrag) {
    dc.Pen = TPen{kStripFrame};
    for (int i = 0; i < 3; ++i) OutlineRect(dc, 1 + i, top + i, s.E - 1 - i, top + 19 - i);
    dc.Pen = TPen{};
  }
}

void TForm1::PaintWaveArea(TCanvas& dc, uint32_t L, uint32_t R) {
  const uint16_t si = uint16_t(FCurSample);
  const SAMPLEDATA& s = Bank().samples[si];
  const bool has_partner = s.has_partner(Bank().sample_count) && size_t(s.partner_index()) < Bank().samples.size();
  const SAMPLEDATA& lower = has_partner ? Bank().samples[size_t(s.partner_index())] : s;
  const int W = Panel1->ClientWidth();
  const bool two = R != 0;
  const pm::WaveGeometry g =
      pm::wave_geometry(W, Panel_play->Top(), PaintBox1->Top(), FLoopViewShown != 0, FSplitHeight, two);
  const int O = g.O, N = g.N, P = g.P;
  const pm::ViewSpan v = pm::view_span(std::max(L, R), W, FZoomStep, FZoomFactor, FScrollPos, FScrollRange);
  auto x_of = [&](int64_t f) { return pm::frame_offset(W, v, f); };

  LaneInfo lane[2];
  lane[0].rec = &s;
  lane[1].rec = &lower;
  for (LaneInfo& l : lane) {
    l.loop = l.rec->loop_mode != 0;
    l.X = x_of(l.rec->loop_start);
    l.Y = x_of(l.rec->loop_end);
  }

  // 1. Background, loop regions, separator, half-level dots and zero lines.
  bool loop_brush = false;
  dc.Pen = TPen{};
  dc.Brush = TBrush{kBandBack};
  dc.Rectangle(0, O - 4, W, N + 4);
  dc.Pen = TPen{kLoopBorder};
  dc.Brush = TBrush{kLoopFill};
  if (two) {
    if (lane[0].loop) {
      dc.Rectangle(lane[0].X + 2, O - 2, lane[0].Y + 3, has_partner ? P + 1 : N + 2);
      loop_brush = true;
    }
    if (lane[1].loop) {
      dc.Rectangle(lane[1].X + 2, P, lane[1].Y + 3, N + 2);
      loop_brush = true;
    }
  } else if (lane[0].loop) {
    dc.Rectangle(lane[0].X + 2, O - 2, lane[0].Y + 3, N + 2);
    loop_brush = true;
  }
  if (two) {
    dc.Pen = TPen{clBlack};
    dc.MoveTo(1, P);
    dc.LineTo(W - 1, P);
  }
  for (int l = 0; l < (two ? 2 : 1); ++l) {
    std::vector<std::pair<QPoint, QPoint>> outside, inside;
    for (int x = 2; x < W - 1; x += 2) {
      const bool in = lane[l].loop && lane[l].X + 2 < x && x < lane[l].Y + 2;
      const bool out = !lane[l].loop || x < lane[l].X + 2 || x > lane[l].Y + 2;
      for (int y : {g.half_upper(l), g.half_lower(l)}) {
        if (in) inside.push_back({QPoint(x, y), QPoint(x + 1, y)});
        if (out) outside.push_back({QPoint(x, y), QPoint(x + 1, y)});
      }
    }
    dc.Pen = TPen{kDotsOutside};
    dc.Lines(outside);
    dc.Pen = TPen{kDotsInside};
    dc.Lines(inside);
  }
  dc.Pen = TPen{kZeroLine};
  for (int l = 0; l < (two ? 2 : 1); ++l) {
    dc.MoveTo(1, g.zero(l));
    dc.LineTo(W - 1, g.zero(l));
  }

  // 2. Grid; the loop spans are kept for the mouse editing.
  dc.Font = MakeFont("Verdana", -9, false, 238);
  paint_grid_labels(dc, nowe, v, W, O, N, L, s.rate);
  dc.Font.Color = clBlack;
  for (int l = 0; l < 2; ++l) {
    FLoopSpanLeft[l] = lane[l].X + 2;
    FLoopSpanRight[l] = lane[l].Y + 3;
  }

  // 3. Column cache.
  pm::refresh_wave_cache(ViewBuffers(), *this, FWaveCacheKey, W, FZoomFactor, v, L, R);

  // 4. The area after the last frame.
  int E1 = L ? x_of(L) : 0, E2 = R ? x_of(R) : 0;
  if (E1 == lane[0].Y) E1 = lane[0].Y + 1;
  if (E2 == lane[1].Y) E2 = lane[1].Y + 1;
  dc.Brush = TBrush{kAfterData};
  if (two) {
    dc.FillRect(Rect(E1 + 2, O - 4, W, P));
    dc.FillRect(Rect(E2 + 2, P + 1, W, N + 2));
  } else {
    dc.FillRect(Rect(E1 + 2, O - 4, W, N + 3));
  }

  // 5. The waveform of each lane from the cache, clipped to the lane.
  const int columns = pm::cached_columns(W);
  const bool sparse = pm::sparse_mode(W, v.frames);
  const TBrush square_brush{loop_brush ? kLoopFill : kBandBack};
  for (int l = 0; l < (two ? 2 : 1); ++l) {
    const float* mn = FWaveMin[l];
    const float* mx = FWaveMax[l];
    const int32_t* hits = FWaveHits[l];
    const int c = g.zero(l), h = g.height(l);
    auto y = [&](float value) { return pm::value_row(value, h, FLevelZoom, c); };
    const int y0 = std::clamp(y(mn[0]), O, N);
    dc.SetClipRect(Rect(0, g.clip_top(l), W, g.clip_bottom(l)));

    // A column's stroke from its end nearer the line's last point: always
    // from the minimum would draw a rising and a falling stretch unlike
    // (a solid band one way, a comb of spikes the other), so a symmetric
    // signal would not draw symmetric.
    auto stroke = [&](std::vector<QPoint>& pts, int i, int d) {
      if (hits[i] == 0) return;
      const int a = y(mn[i]) + d;
      if (hits[i] == 1) {
        pts.push_back(QPoint(i + 2 + d, a));
        return;
      }
      const int b = y(mx[i]) + d, last = pts.back().y();
      const bool max_first = std::abs(last - b) < std::abs(last - a);
      pts.push_back(QPoint(i + 2 + d, max_first ? b : a));
      pts.push_back(QPoint(i + 2 + d, max_first ? a : b));
    };

    auto squares = [&](int dx, int dy, bool shadow) {
      for (int j = 0; j < columns; ++j) {
        if (hits[j] != 1) continue;
        const bool in = lane[l].loop && lane[l].X <= j && j <= lane[l].Y;
        const TColor colour = shadow ? kShadow[l] : in ? kWaveInLoop[l] : kWave[l];
        const int yy = y(mn[j]) + dy;
        dc.Pen = TPen{colour};
        dc.Brush = square_brush;
        dc.Rectangle(j + 1 + dx, yy - 1, j + 4 + dx, yy + 2);
        dc.Rectangle(j + 1 + dx, yy - 1, j + 3 + dx, yy + 1);
      }
    };

    if (settings.Wave3D) {
      const int d = kShadowOffset;
      if (sparse) {
        squares(d, d, true);
      } else {
        std::vector<QPoint> pts{QPoint(2 + d, y0 + d)};
        for (int i = 0; i < std::min(W - 1, columns); ++i) stroke(pts, i, d);
        dc.Pen = TPen{kShadow[l]};
        dc.Polyline(pts);
      }
    }

    // The line changes colour where it enters and leaves the loop span.
    std::vector<QPoint> run{QPoint(2, y0)};
    bool run_in = false;
    auto flush = [&](bool in) {
      dc.Pen = TPen{in ? kWaveInLoop[l] : kWave[l]};
      dc.Polyline(run);
      run = {run.back()};
    };
    for (int i = 0; i < std::min(W, columns); ++i) {
      if (hits[i] == 0) continue;
      const bool in = lane[l].loop && lane[l].X <= i && i <= lane[l].Y;
      if (in != run_in) {
        flush(run_in);
        run_in = in;
      }
      stroke(run, i, 0);
    }
    flush(run_in);
    if (sparse) squares(0, 0, false);
    dc.ClearClip();
  }

  // 6. Handles, markers and names.
  for (int slot : {2, 3, 6, 7}) FHandles[slot].drawn = 0;
  const bool same_loops = lane[0].rec->loop_mode == lane[1].rec->loop_mode &&
                          lane[0].rec->loop_start == lane[1].rec->loop_start &&
                          lane[0].rec->loop_end == lane[1].rec->loop_end;
  if (two && has_partner) {
    if (same_loops && FStereoLink) {
      if (lane[0].loop) PaintLoopHandles(dc, lane[0].X, O, 0, lane[0].Y, N + 2);
    } else {
      if (lane[0].loop) PaintLoopHandles(dc, lane[0].X, O, 0, lane[0].Y, P + 1);
      if (lane[1].loop) PaintLoopHandles(dc, lane[1].X, P + 2, 1, lane[1].Y, N + 2);
    }
  } else if (lane[0].loop) {
    PaintLoopHandles(dc, lane[0].X, O, 0, lane[0].Y, N + 2);
  }

  // An end marker that was never set stands at the lane's last frame.
  auto end_of = [](const SAMPLEDATA& r, uint32_t frames) {
    return r.end_marker == 0 && r.end_marker_at_load == 0 ? int32_t(frames) : r.end_marker;
  };
  if (has_partner) {
    const bool same_markers = s.start_marker == lower.start_marker && L == R && end_of(s, L) == end_of(lower, R);
    if (same_markers && FStereoLink) {
      PaintMarkers(dc, v.first, v.frames, s.start_marker, kMarker, O - 2, N, 0, end_of(s, L));
    } else {
      PaintMarkers(dc, v.first, v.frames, s.start_marker, kMarker, O - 2, P, 0, end_of(s, L));
      PaintMarkers(dc, v.first, v.frames, lower.start_marker, kMarker, P, N, 1, end_of(lower, R));
    }
  } else {
    PaintMarkers(dc, v.first, v.frames, s.start_marker, kMarker, O - 2, N, 0, end_of(s, L));
  }

  dc.Font = MakeFont("Tahoma", -9, true, 238);
  dc.Font.Color = clBlack;
  dc.Brush.Style = TBrushStyle::bsClear;
  const int name_x = int(std::floor(4 - double(W - 4) * v.first / v.frames));
  dc.TextOut(name_x, O + 12, get_text(s.output_name));
  if (has_partner) dc.TextOut(name_x, P + 16, get_text(lower.output_name));
  dc.Brush.Style = TBrushStyle::bsSolid;

  dc.Pen = TPen{clBlack};
  if (two) {
    if (lane[0].loop) OutlineRect(dc, lane[0].X + 2, O - 2, lane[0].Y + 3, has_partner ? P + 1 : N + 2);
    if (lane[1].loop) OutlineRect(dc, lane[1].X + 2, P, lane[1].Y + 3, N + 2);
  } else if (lane[0].loop) {
    OutlineRect(dc, lane[0].X + 2, O - 2, lane[0].Y + 3, N + 2);
  }
  dc.Polyline({QPoint(0, g.T), QPoint(W - 1, g.T), QPoint(W - 1, g.Bf), QPoint(0, g.Bf), QPoint(0, g.T)});
  if (FLoopViewShown) PaintLoopView(&dc);

  // 7. The selection band, inverted.
  if (FWaveSelection.present) {
    const pm::BandColumns b = pm::selection_band(FWaveSelection.start, FWaveSelection.end, v, W);
    if (b.x2 > b.x1) dc.InvertRect(Rect(b.x1, O - 3, b.x2, O - 3 + N - O + 6));
  }
}

void TForm1::PaintLoopHandles(TCanvas& dc, int start_x, int top, int lane, int end_x, int bottom) {
  const int W = Panel1->ClientWidth();
  if (start_x > W + 2) return;
  TBitmap& pic = ImageSplit->Picture();
  const int box = PaintBox1->Top();
  const pm::HandlePlace a = pm::loop_start_handle(start_x, top, W);
  HandleSlot& hs = FHandles[HANDLE_LOOP_START + lane];
  dc.CopyRect(Rect(a.x, a.y, a.x + 40, a.y + 11), pic.Canvas(),
              hs.pressed ? Rect(44, 28, 84, 39) : Rect(0, 27, 40, 38));
  if (!hs.pressed) hs = HandleSlot{1, a.x, a.y - box, a.right, a.y + 13 - box, 0};
  const pm::HandlePlace b = pm::loop_end_handle(end_x, bottom, W);
  HandleSlot& he = FHandles[HANDLE_LOOP_END + lane];
  dc.CopyRect(Rect(b.x, b.y, b.x + 40, b.y + 11), pic.Canvas(),
              he.pressed ? Rect(44, 42, 84, 53) : Rect(0, 41, 40, 52));
  if (!he.pressed) he = HandleSlot{1, b.x, b.y - box, b.right, bottom - box, 0};
}

void TForm1::PaintMarkers(TCanvas& dc, int32_t first, int32_t frames, int32_t start, TColor pen, int top,
                          int bottom, int lane, int32_t end) {
  FHandles[HANDLE_START_MARKER + lane].drawn = 0;
  if (frames == 0) return;
  const int W = Panel1->ClientWidth();
  const int box = PaintBox1->Top();
  TBitmap& pic = ImageSplit->Picture();
  dc.Pen = TPen{pen};

  const int xe = pm::marker_column(W, first, frames, end);
  HandleSlot& he = FHandles[HANDLE_END_MARKER + lane];
  he.left = xe - 28;
  he.top = top - box - 1;
  he.right = xe + 2;
  he.bottom = top + 10 - box;
  dotted_column(dc, xe, top, bottom);
  dc.CopyRect(Rect(xe - 27, top, xe + 1, top + 11), pic.Canvas(), he.pressed ? Rect(32, 14, 60, 25) : Rect(0, 13, 28, 24));
  he.drawn = 1;

  const int xs = pm::marker_column(W, first, frames, start);
  HandleSlot& hs = FHandles[HANDLE_START_MARKER + lane];
  hs.left = xs - 1;
  hs.top = top - box - 1;
  hs.right = xs + 29;
  hs.bottom = top + 10 - box;
  dotted_column(dc, xs, top, bottom);
  dc.CopyRect(Rect(xs, top, xs + 28, top + 11), pic.Canvas(), hs.pressed ? Rect(32, 1, 60, 12) : Rect(0, 0, 28, 11));
  hs.drawn = 1;
  dc.Pen = TPen{};
}
