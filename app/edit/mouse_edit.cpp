/*
 * Turns pointer positions in the sample panel and key map into zones, frames, strip actions and
 * notes, and applies loop drags to the bank. The two apply functions start from the loops noted at
 * the press, let drag_loop or drag_loop_view work out the new span, and hand it to
 * record_loop_edit. They share the saved play loops: the loop view drag fills them, the handle
 * drag clears their flags. Nothing is remembered here between calls; the caller holds the drag
 * state.
 */
#include "app/edit/mouse_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/form_state.h"
#include "app/panel/key_map_math.h"
#include "app/panel/panel_state.h"
#include "model/bank_model.h"
#include "model/loops.h"

namespace vrlp::edit {

// Rows come out relative to the paint box, so box_top is taken off the panel's coordinates;
// split_height stays as it is because it counts from T.
MouseGeometry mouse_geometry(int width, int box_top, bool play_visible, int play_top, int client_height,
                             bool loop_view_shown, int split_height) {
  MouseGeometry g;
  g.W = width;
  g.H = (play_visible ? play_top : client_height) - box_top;
  g.T = vrlp::panel::kWaveTop - box_top;
  g.loop_view = loop_view_shown;
  g.split = split_height;
  g.B = loop_view_shown ? g.T + split_height - 21 : g.H - 21;
  return g;
}

// With width 104 and a view of 500 frames from 1000, pixel 50 gives 50 * 500 / 100 + 1000 = 1250.
// The span is at least 1, so a very narrow panel cannot divide by zero.
int64_t frame_at(int p, const ViewSpan& v, int width) {
  const int span = width - 4 > 0 ? width - 4 : 1;
  return int64_t(std::trunc(double(p) * double(v.frames) / double(span) + double(v.first)));
}

int32_t frame_distance(int dx, const ViewSpan& v, int width) {
  const int span = width - 4 > 0 ? width - 4 : 1;
  return SF2::round_int(double(dx) * double(v.frames) / double(span));
}

// For a band from 0 to 160 the quarter lines are 40 and 120, so one lane gives 40..120 and two
// lanes give 20..140.
Band middle_band(int top, int bottom, bool two_lanes) {
  const int mid = (top + bottom) / 2;
  const int q1 = (mid + top) / 2, q3 = (bottom + mid) / 2;
  if (!two_lanes) return {q1, q3};
  return {(q1 + top) / 2, (bottom + q3) / 2};
}

Hover hover_at(const MouseGeometry& g, int x, int y, bool two_lanes, bool lock_length) {
  Hover h;
  auto wave = [&](int bottom) {
    h.zone = ZONE_WAVE;
    h.pointer = middle_band(g.T, bottom, two_lanes).contains(y) ? Pointer::IBeam : Pointer::Bar;
  };
  if (!g.loop_view) {
    if (g.T < y && y < g.H - 21) {
      wave(g.H - 21);
    } else if (g.H - 21 <= y && y < g.H) {
      h.zone = ZONE_STRIP;
    }
    return h;
  }
  const int split = g.T + g.split;
  if (g.T < y && y < split - 21) {
    wave(split - 21);
  } else if (split + 1 < y && y < g.H) {
    if (lock_length) {
      h.zone = ZONE_LOOP_VIEW_LOCKED;
      h.pointer = Pointer::FourWay;
    } else {
      h.zone = ZONE_LOOP_VIEW;
      h.pointer = x <= g.W / 2 ? Pointer::LoopEnd : Pointer::LoopStart;
    }
  } else if (split - 21 < y && y < split + 2) {
    h.zone = ZONE_STRIP;
  }
  return h;
}

// The tests run from the right edge inwards, so their order matters: each needs only a left bound.
// At width 300, x = 250 fails 257 and passes 243, which is STRIP_LEVEL_DOWN. The thumb comes last,
// so a button wins where they overlap.
int32_t strip_action(int x, int width, float scroll_pos, int thumb_width) {
  if (x >= width - 14) return STRIP_RESET;
  if (x >= width - 28) return STRIP_LEVEL_PEAK;
  if (x >= width - 43) return STRIP_LEVEL_UP;
  if (x >= width - 57) return STRIP_LEVEL_DOWN;
  if (x >= width - 70) return STRIP_ZOOM_IN;
  if (x >= width - 85) return STRIP_ZOOM_OUT;
  const int left = int(std::floor(scroll_pos + 1.0f));
  if (left < x && x < left + thumb_width) return STRIP_THUMB;
  return -1;
}

LoopSpan drag_loop(LoopSpan p, int32_t ds, int32_t de, int32_t frames) {
  const int64_t len = int64_t(p.end) - p.start;
  int64_t start = int64_t(p.start) + ds, end = int64_t(p.end) + de;
  // Equal shifts mean the whole loop moves, so a hit on either end shifts both points: 100-300
  // dragged by -150 becomes 0-200. Otherwise only the moved point gives way: the same loop with ds
  // = 250 stops at 299-300.
  if (ds == de) {
    if (ds < 0 && start < 0) {
      start = 0;
      end = len;
    }
    if (ds > 0 && end > frames) {
      end = frames;
      start = frames - len;
    }
  } else {
    if (ds < 0) {
      start = std::max<int64_t>(start, 0);
      if (end <= start) end = start + 1;
    }
    if (ds > 0 && start >= end) start = end - 1;
    if (de < 0 && end <= start) end = start + 1;
    if (de > 0) {
      end = std::min<int64_t>(end, frames);
      if (end <= start) end = start + 1;
    }
  }
  return {int32_t(start), int32_t(end)};
}

LoopSpan drag_loop_view(LoopSpan p, int32_t d, bool lock_length, int side, int32_t frames) {
  const int64_t len = int64_t(p.end) - p.start;
  int64_t start = p.start, end = p.end;
  // An empty or reversed loop has no length to keep, so even when locked it is handled by side
  // below.
  if (len > 0 && lock_length) {
    end = int64_t(p.end) - d;
    start = int64_t(p.start) - d;
    if (start < 0) {
      start = 0;
      end = std::min<int64_t>(len, frames);
    } else if (end > frames) {
      end = frames;
      start = std::max<int64_t>(frames - len, 0);
    }
  } else if (side == VIEW_SIDE_END) {
    end = int64_t(p.end) - d;
    if (end <= start) end = start + 1;
    end = std::min<int64_t>(end, frames);
  } else {
    start = int64_t(p.start) - d;
    // With end at 0 the last step would put start at -1.
    if (end == 0) end = 1;
    start = std::max<int64_t>(start, 0);
    if (start >= end) start = end - 1;
  }
  return {int32_t(start), int32_t(end)};
}

// Division truncates toward zero, so with divisor 4 a drag of 3 pixels moves nothing and one of -7
// moves -1 frame.
int32_t loop_view_frames(int dx, const LoopViewScale& scale) {
  if (scale.divisor > 1) return dx / scale.divisor;
  if (scale.multiplier > 1) return dx * scale.multiplier;
  return dx;
}

namespace {

// The 64-bit index lets a partner of -1 arrive as a negative number and be refused.
bool valid_sample(const SF2& bank, int64_t i) {
  return i >= 0 && uint64_t(i) < bank.sample_count && uint64_t(i) < bank.samples.size();
}

}  // namespace

void apply_loop_drag(SF2& bank, TForm1State& form, uint16_t sample, int partner, int16_t mode, int32_t d,
                     bool stereo_link, const int32_t at_press[4], uint32_t left, uint32_t right,
                     play::SavedLoop saved[2]) {
  if (!valid_sample(bank, sample)) return;
  // Which points move: [channel][0 start, 1 end].
  bool moved[2][2] = {};
  moved[0][0] = mode == DRAG_START || mode == DRAG_LOOP;
  moved[0][1] = mode == DRAG_LOOP || mode == DRAG_END;
  moved[1][0] = mode == DRAG_PARTNER_START || mode == DRAG_PARTNER_LOOP;
  moved[1][1] = mode == DRAG_PARTNER_LOOP || mode == DRAG_PARTNER_END;
  // The link shares which points move, not where they land: each channel shifts its own loop from
  // the press and stops at its own length.
  if (stereo_link)
    for (int k = 0; k < 2; ++k) moved[0][k] = moved[1][k] = moved[0][k] || moved[1][k];
  const bool has_partner = valid_sample(bank, partner);
  for (int c = 0; c < 2; ++c) {
    if (!moved[c][0] && !moved[c][1]) continue;
    if (c == 1 && !has_partner) continue;
    const LoopSpan was{at_press[2 * c], at_press[2 * c + 1]};
    const LoopSpan now = drag_loop(was, moved[c][0] ? d : 0, moved[c][1] ? d : 0, int32_t(c == 0 ? left : right));
    const uint16_t index = c == 0 ? sample : uint16_t(partner);
    // A loop set here is no longer the one a file from the external editor brought.
    bank.samples[index].loop_created = 0;
    record_loop_edit(bank, form, index, now.start, now.end, 1);
  }
  // With the flags down, the next loop view drag saves the loops afresh.
  saved[0].flag = saved[1].flag = 0;
}

void apply_loop_view_drag(SF2& bank, TForm1State& form, uint16_t sample, int partner, int16_t& drag, int16_t side,
                          int32_t d, bool lock_length, bool stereo_link, const int32_t at_press[4], uint32_t left,
                          uint32_t right, play::SavedLoop saved[2]) {
  if (!valid_sample(bank, sample)) return;
  const bool has_partner = valid_sample(bank, partner);
  // These three steps go in order, and a later one overrides an earlier: a right channel of no
  // frames forces the sample alone even when linked. The result goes back to the caller through
  // drag.
  if (has_partner && stereo_link) drag = VIEW_DRAG_BOTH;
  const SAMPLEDATA& s = bank.samples[sample];
  if (drag == VIEW_DRAG_PARTNER && s.channels == 2 && !has_partner) drag = VIEW_DRAG_SAMPLE;
  if (right == 0) drag = VIEW_DRAG_SAMPLE;
  for (int c = 0; c < 2; ++c) {
    if (c == 0 && drag != VIEW_DRAG_SAMPLE && drag != VIEW_DRAG_BOTH) continue;
    if (c == 1 && (!has_partner || (drag != VIEW_DRAG_PARTNER && drag != VIEW_DRAG_BOTH))) continue;
    const uint16_t index = c == 0 ? sample : uint16_t(partner);
    const LoopSpan was{at_press[2 * c], at_press[2 * c + 1]};
    const LoopSpan now = drag_loop_view(was, d, lock_length, side, int32_t(c == 0 ? left : right));
    SAMPLEDATA& rec = bank.samples[index];
    // Must come before record_loop_edit, while the record still holds the old loop; the flag keeps
    // later calls of the same drag from overwriting it.
    if (!saved[c].flag) {
      saved[c].flag = 1;
      saved[c].start = uint32_t(rec.loop_start);
      saved[c].end = uint32_t(rec.loop_end);
    }
    rec.loop_created = 0;
    record_loop_edit(bank, form, index, now.start, now.end, 1);
  }
}

bool drag_thumb(int32_t& last_x, float& ref, int x, bool shift, float& scroll_pos, float scroll_max) {
  float d = float(x - last_x);
  if (d == 0.0f) return false;
  if (shift) d *= 0.01f;
  const float p = ref + d;
  // std::clamp needs its low bound no higher than its high one, so a negative scroll_max counts as
  // 0.
  const float clamped = std::clamp(p, 0.0f, std::max(scroll_max, 0.0f));
  bool changed = false;
  if (clamped != scroll_pos) {
    scroll_pos = clamped;
    changed = true;
  }
  // The reference keeps the overshoot: with a maximum of 100, going from 90 by +30 leaves it at
  // 120, and the thumb stays at 100 until the pointer has come back 20.
  last_x = x;
  ref = p;
  return changed;
}

KeyHit key_map_hit(int x, int y, int width, int kx, int kt, int kb, int k0, int k1) {
  using vrlp::panel::key_geometry;
  const int span = key_geometry(k1).hi - key_geometry(k0).lo;
  // Adding 12 keeps the result in 0..11 for a negative k0 too, since % keeps the sign.
  const int pc = ((k0 % 12) + 12) % 12;
  const bool raised = pc == 2 || pc == 4 || pc == 7 || pc == 9 || pc == 11;
  const int a = raised && span != 0 ? (kb - kt) / span : 0;
  const int rows = 2 * (kb - kt) + 2;
  KeyHit h;
  h.note = k0 + (rows != 0 ? (kb - a - y) * span / rows : 0);
  // Division truncates toward zero, so rows just below the base line would still give k0; this
  // moves them to the key beneath.
  if (y > kb - a) --h.note;
  // Over 256 columns, column 100 gives 12928 / 256 = 50; the last column gives 128, which the
  // clamp brings to 127.
  h.velocity = width != kx ? ((x - kx) * 128 + 128) / (width - kx) : 0;
  h.note = std::clamp(h.note, 0, 127);
  h.velocity = std::clamp(h.velocity, 0, 127);
  return h;
}

// After velocity 100 on the same note, 103 does not sound again but 104 or 96 does.
bool glide_resends(int last_note, int last_velocity, int note, int velocity) {
  return note != last_note || std::abs(velocity - last_velocity) >= 4;
}

}  // namespace vrlp::edit
