#include "app/play/play_cursor.h"

#include <algorithm>
#include <cmath>

#include "model/bank_model.h"

namespace vrlp::play {

namespace {

double column(int width, const panel::ViewSpan& view, uint32_t q) {
  const uint32_t offset = q - uint32_t(view.first);
  return double(int64_t(width) - 4) * double(offset) / double(std::max(view.frames, 1));
}

int32_t clamp_column(double x) { return int32_t(std::clamp(x, -2147483647.0, 2147483647.0)); }

}  // namespace

CursorFrames cursor_frames(const PlaybackState& st, uint64_t played, uint32_t frames, int buffers) {
  CursorFrames f;
  if (frames == 0 || buffers <= 0) return f;
  const size_t b = size_t((played / frames) % uint64_t(buffers));
  const size_t k = size_t(played % frames);
  const std::vector<uint32_t>& entries = st.FPlayPositions[b];
  if (st.FCursorMode == 2) {
    if (2 * k + 1 >= entries.size()) return f;
    f.left = load_entry(entries[2 * k]);
    f.right = load_entry(entries[2 * k + 1]);
  } else {
    if (k >= entries.size()) return f;
    f.left = load_entry(entries[k]);
  }
  return f;
}

int32_t cursor_x(int width, const panel::ViewSpan& view, uint32_t q) {
  return clamp_column(std::trunc(column(width, view, q)) + 2);
}

int32_t play_from_x(int width, const panel::ViewSpan& view, uint32_t q) {
  return clamp_column(double(SF2::round_int(column(width, view, q))) + 2);
}

CursorRows cursor_rows(int play_top, int box_top, bool loop_view_shown, int split_height) {
  CursorRows r;
  r.top = panel::kWaveTop + 2;
  r.bottom = loop_view_shown ? panel::kWaveTop + split_height - 21 : play_top - box_top - 8;
  r.middle = (r.top + r.bottom) / 2;
  return r;
}

bool one_shot_ended(int channels, uint32_t end_left, uint32_t end_right, int32_t from_left, int32_t from_right,
                    uint64_t played, uint32_t lead_in) {
  if (channels != 1 && channels != 2) return false;
  if (played < lead_in) return false;
  const int64_t heard = int64_t(played - lead_in);
  if (int64_t(end_left) > int64_t(from_left) + heard) return false;
  return channels == 1 || int64_t(end_right) <= int64_t(from_right) + heard;
}

}  // namespace vrlp::play
