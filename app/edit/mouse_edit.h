// The arithmetic of editing in the sample panel with the mouse: rows and
// zones of the panel, pixels to frames, the control strip's buttons, the
// rules that keep a dragged loop inside its channel, the loop view's drag,
// the thumb drag and the key map's note under the pointer. The loop drags
// also record what they change in the bank's loop records. No window here,
// so every rule can be checked on numbers.
#pragma once
#include <cstdint>

#include "app/edit/edit_state.h"
#include "app/panel/wave_math.h"
#include "app/play/playback.h"
#include "app/form_state.h"

class SF2;

namespace vrlp::edit {

using vrlp::panel::ViewSpan;

// Rows of the sample panel in paint-box coordinates.
struct MouseGeometry {
  int W = 0;      // client width of the sample panel
  int H = 0;      // bottom of the waveform area (top of the play panel)
  int T = 0;      // top of the waveform area
  int B = 0;      // bottom of the waveform band, top of the control strip
  bool loop_view = false;
  int split = 0;  // FSplitHeight
};
// box_top: the paint box's top in the panel; play_visible/play_top: the
// play panel; client_height: the panel's client height.
MouseGeometry mouse_geometry(int width, int box_top, bool play_visible, int play_top, int client_height,
                             bool loop_view_shown, int split_height);

// The frame under pixel p (truncated toward zero), not yet clamped.
int64_t frame_at(int p, const ViewSpan& v, int width);
// A pixel distance as a frame distance, halves away from zero.
int32_t frame_distance(int dx, const ViewSpan& v, int width);

// The middle band of the waveform band [top, bottom] (boundaries included):
// between the quarter lines for one lane, the eighth lines for two.
struct Band {
  int lo = 0, hi = 0;
  bool contains(int y) const { return lo <= y && y <= hi; }
};
Band middle_band(int top, int bottom, bool two_lanes);

// Pointer shapes of the panel.
enum class Pointer { Default, IBeam, Bar, FourWay, LoopEnd, LoopStart, MidiHand, DxHand };

struct Hover {
  int32_t zone = ZONE_NONE;
  Pointer pointer = Pointer::Default;
};
// Zone and pointer over the sample form (a sample current with audio, no
// handle under the pointer).
Hover hover_at(const MouseGeometry& g, int x, int y, bool two_lanes, bool lock_length);

// What a press on the control strip does: a STRIP_* mode, or -1 to grab the
// split line. thumb_width as last drawn.
int32_t strip_action(int x, int width, float scroll_pos, int thumb_width);

// A loop of one channel.
struct LoopSpan {
  int32_t start = 0;
  int32_t end = 0;
};
// A loop moved by a handle drag: start by ds, end by de (0 when not moved),
// kept inside [0, frames], never empty or reversed; a whole loop keeps its length.
LoopSpan drag_loop(LoopSpan at_press, int32_t ds, int32_t de, int32_t frames);
// A loop moved by the loop view: side VIEW_SIDE_END moves the end,
// VIEW_SIDE_START the start, both with lock_length; d frames to the left.
LoopSpan drag_loop_view(LoopSpan at_press, int32_t d, bool lock_length, int side, int32_t frames);
// Frames moved by dx pixels of the loop view at its scale.
int32_t loop_view_frames(int dx, const LoopViewScale& scale);

// The handle drag's effect on the bank: moves the loops of `sample` and its
// `partner` (-1 none) as drag mode `mode` asks, by d frames from at_press
// (sample start, end, partner start, end), with the stereo link copying each
// moved point to the other channel; left/right: the channels' frame counts.
// Each moved loop is recorded (loop records); the saved play loops are cleared.
void apply_loop_drag(SF2& bank, TForm1State& form, uint16_t sample, int partner, int16_t mode, int32_t d,
                     bool stereo_link, const int32_t at_press[4], uint32_t left, uint32_t right,
                     play::SavedLoop saved[2]);
// The loop view's effect on the bank; drag may widen to both channels or
// narrow to the sample. The first change of a channel saves its loop as it
// was for the player.
void apply_loop_view_drag(SF2& bank, TForm1State& form, uint16_t sample, int partner, int16_t& drag, int16_t side,
                          int32_t d, bool lock_length, bool stereo_link, const int32_t at_press[4], uint32_t left,
                          uint32_t right, play::SavedLoop saved[2]);

// Thumb drag: moves the scroll position by the pointer's travel (a hundredth
// with Shift) from an unclamped reference. True when the position changed.
bool drag_thumb(int32_t& last_x, float& ref, int x, bool shift, float& scroll_pos, float scroll_max);

// Note and velocity under the pointer of the key map: keys k0..k1, map
// columns from kx to width, rows kt (top) to kb (bottom).
struct KeyHit {
  int note = 0;
  int velocity = 0;
};
KeyHit key_map_hit(int x, int y, int width, int kx, int kt, int kb, int k0, int k1);
// A gliding key-map note sounds again on another note or a velocity change of 4 or more.
bool glide_resends(int last_note, int last_velocity, int note, int velocity);

}  // namespace vrlp::edit
