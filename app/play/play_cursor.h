// Where the play cursor stands: the sample frame heard after a count of
// output frames (from the position entries the fill recorded), its column
// in the waveform view, the rows the lines span, and the end of a one-shot
// sample on the looping buffer.
#pragma once
#include <cstdint>

#include "app/panel/wave_math.h"
#include "app/play/playback.h"

namespace vrlp::play {

struct CursorFrames {
  uint32_t left = 0, right = 0;
};
// The frames heard after `played` output frames when every buffer holds
// `frames` frames and the buffers play in ring order 0, 1, ... (`buffers` of
// them: 6 for the wave player, 2 for the looping buffer's halves).
CursorFrames cursor_frames(const PlaybackState& st, uint64_t played, uint32_t frames, int buffers);

// Column of frame q in a panel `width` wide: (width - 4) × (q - first) / frames
// + 2, with q - first taken unsigned (a frame before the view lies far to
// the right, out of sight); truncated for the play cursor, rounded half away
// from zero for the play-from lines.
int32_t cursor_x(int width, const panel::ViewSpan& view, uint32_t q);
int32_t play_from_x(int width, const panel::ViewSpan& view, uint32_t q);

// Rows of the lines in the sample panel: one line runs from top to bottom;
// two split at middle (the right one starts at middle + 1).
struct CursorRows {
  int top = 0, bottom = 0, middle = 0;
};
CursorRows cursor_rows(int play_top, int box_top, bool loop_view_shown, int split_height);

// Whether a one-shot sample started at `from` has been played out once
// `played` frames (the lead-in's among them) went out: a mono sample by
// its left end, an interleaved stereo sample by both; others never end here.
bool one_shot_ended(int channels, uint32_t end_left, uint32_t end_right, int32_t from_left, int32_t from_right,
                    uint64_t played, uint32_t lead_in);

}  // namespace vrlp::play
