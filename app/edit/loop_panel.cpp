#include "app/edit/loop_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/text_printf.h"

namespace vrlp::edit {

LoopViewScale scale_step(LoopViewScale s, bool next) {
  if (next) {
    if (s.multiplier < 2) {
      ++s.divisor;
    } else {
      s.multiplier -= s.multiplier > 4 ? 4 : 1;
      if (s.multiplier == 3) s.multiplier = 2;
    }
  } else {
    if (s.divisor > 1) {
      --s.divisor;
    } else {
      s.multiplier += s.multiplier > 3 ? 4 : 1;
      if (s.multiplier == 3) s.multiplier = 4;
    }
  }
  s.divisor = std::clamp(s.divisor, 1, 100);
  s.multiplier = std::clamp(s.multiplier, 1, 200);
  return s;
}

std::string scale_text(const LoopViewScale& s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%i:%i", int(s.divisor), int(s.multiplier));
  return buf;
}

std::string crossfade_text(int32_t xfade, int16_t loop_mode, int32_t loop_start, int32_t loop_end, bool polish) {
  char buf[64];
  if (polish)
    std::snprintf(buf, sizeof buf, "%i %s", int(xfade), vrlp::polish_count_noun(xfade, "próbka", "próbki", "próbek"));
  else
    std::snprintf(buf, sizeof buf, "%i samples", int(xfade));
  std::string t = buf;
  const int64_t len = int64_t(loop_end) - loop_start;
  if (loop_mode != 0 && len > 0) {
    std::snprintf(buf, sizeof buf, ", %i%%", int(SF2::round_int(double(xfade) * 100.0 / double(len))));
    t += buf;
  }
  return t;
}

namespace {

int32_t within_loop(int64_t v, int64_t loop_length) {
  // Never negative, also for a loop whose end lies before its start.
  return int32_t(std::max<int64_t>(0, std::min(v, loop_length)));
}

}  // namespace

std::optional<int32_t> crossfade_after_drag(int32_t xfade, int dx, bool shift, int32_t loop_length) {
  int64_t d = dx / 2;
  if (shift) d *= 100;
  if (d == 0) return std::nullopt;
  return within_loop(int64_t(xfade) + d, loop_length);
}

int32_t crossfade_after_arrow(int32_t xfade, bool next, int32_t loop_start, int32_t loop_end) {
  const int64_t len = int64_t(loop_end) - loop_start;
  const int64_t step = len / 100;
  return within_loop(int64_t(xfade) + (next ? step : -step), len);
}

void set_loop_crossfade(SF2& bank, const BankCursor& cursor, int32_t value) {
  const uint16_t cur = uint16_t(cursor.FCurSample);
  if (cur >= bank.sample_count || cur >= bank.samples.size()) return;
  SAMPLEDATA& s = bank.samples[cur];
  s.xfade_length = value;
  const int p = s.partner_index();
  if (s.partner != 0 && uint32_t(p) < bank.sample_count && size_t(p) < bank.samples.size())
    bank.samples[size_t(p)].xfade_length = value;
}

int16_t Words::at(int64_t i) const {
  if (!bytes || i < 0 || uint64_t(2 * i + 1) >= bytes->size()) return 0;
  const std::vector<uint8_t>& b = *bytes;
  return int16_t(uint16_t(b[size_t(2 * i)] | (b[size_t(2 * i + 1)] << 8)));
}

namespace {

// A signed level in dB: positive values below 0 dB, negative values mirrored above.
double level(double v) {
  if (v > 0) return 20.0 * std::log10(v / 32768.0);
  if (v < 0) return -20.0 * std::log10(-v / 32768.0);
  return -100.0;
}

bool inside(int64_t i, uint32_t frames) { return i >= 0 && i <= int64_t(frames); }

}  // namespace

std::optional<double> loop_quality(double rate, int32_t xf, const QualityLane& up, bool two, const QualityLane& low) {
  const int64_t m = int64_t(std::floor(rate * 0.02));
  double sum = 0;
  int64_t count = 0;
  auto pair = [&](const QualityLane& l, int64_t i) {
    const double p1 = l.q.at(l.start + i);
    double p2 = l.q.at(l.end + i);
    if (xf > 0 && std::llabs(i) <= xf) {
      const double K = double(std::llabs(i)) / double(xf);
      p2 = (1 - K) * p1 + K * p2;
    }
    const double w = double(m + i) / double(m);
    sum += std::fabs(level(p1) * w - level(p2) * w);
    ++count;
  };
  for (int64_t i = -m; i <= -1; ++i) {
    if (!inside(up.start + i, up.frames) || !inside(up.end + i, up.frames)) continue;
    if (two && (!inside(low.start + i, low.frames) || !inside(low.end + i, low.frames))) continue;
    pair(up, i);
    if (two) pair(low, i);
  }
  if (count == 0) return std::nullopt;
  return sum / double(count);
}

std::string quality_text(double q) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Q = %.5f dB", q);
  return buf;
}

LaneDrawing loop_lane(const LaneInput& in) {
  LaneDrawing out;
  const int64_t a = std::max(in.scale.divisor, 1), b = std::max(in.scale.multiplier, 1);
  const int64_t n = in.frames, s = in.start, e = in.end;
  out.step = int(std::max<int64_t>(1, int64_t(in.width) * b / 2000));
  out.squares = a >= 6;
  int64_t xf = 0;
  if (in.loop_mode != 0) xf = std::max<int64_t>(0, std::min<int64_t>(in.xfade, e - s));

  struct Pt {
    int64_t i, j, d;  // index, crossfade companion and distance (j < 0 with d < 0: raw)
    int x;
  };
  std::vector<Pt> pts[4];
  for (int kind = 0; kind < 4; ++kind) {
    const int sign = kind == 0 || kind == 2 ? 1 : -1;
    int64_t prev_x = 0;
    for (int64_t k = 0; k < n; k += out.step) {
      Pt p{};
      switch (kind) {
        case 0: p = {e + k, s + k, k, 0}; break;
        case 1: p = {s - k, 0, -1, 0}; break;
        case 2: p = {s + k, s + k - (e - s), std::llabs(k - (e - s)), 0}; break;
        default: p = {e - k, s - k, k, 0}; break;
      }
      if (p.i < 0 || p.i > n) break;
      if (k > 0 && (prev_x < 1 || prev_x > in.width)) break;
      const int64_t x = in.centre + sign * (k * a / b);
      p.x = int(std::clamp<int64_t>(x, -2147483647, 2147483647));
      prev_x = x;
      pts[kind].push_back(p);
    }
  }

  int peak = 0;
  for (const auto& list : pts)
    for (const Pt& p : list) peak = std::max(peak, std::abs(int(in.q.at(p.i))));
  if (peak == 0) peak = 32768;
  const int64_t P = 2 * int64_t(peak);

  auto value = [&](const Pt& p) -> int64_t {
    const int16_t raw = in.q.at(p.i);
    if (p.d < 0 || xf <= 0 || p.d > xf || p.j < 0 || p.j > n - 1 || p.i < s) return raw;
    const double K = double(xf - p.d) / double(xf);
    const double g = in.curve ? double(fade_curve_value(*in.curve, float(K))) : 1.0;
    return int64_t(std::floor(g * ((1 - K) * double(raw) + K * double(in.q.at(p.j)))));
  };
  for (int kind = 0; kind < 4; ++kind) {
    LaneSequence& seq = out.seq[kind];
    seq.strong = kind >= 2;
    for (const Pt& p : pts[kind]) {
      const int y = int(in.zero + (-value(p) * in.amplitude) / P);
      seq.points.push_back({p.x, y});
      if (p.x == in.centre) continue;
      if (kind == 0 && p.i + out.step > n) seq.mark_x = p.x;
      if (kind == 1 && p.i - out.step < 0) seq.mark_x = p.x;
    }
  }
  return out;
}

}  // namespace vrlp::edit
