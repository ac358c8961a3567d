// The loop panel's arithmetic: the loop view's scale steps, the crossfade
// box's text and its drag and arrow steps, the loop quality figure "Q" and
// the four point sequences one lane of the loop view draws. No window here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/edit/edit_state.h"
#include "app/form_state.h"

class SF2;

namespace vrlp::edit {

// One step of the loop view's scale: next zooms in (1:1, 2:1 ... 100:1),
// previous zooms out (1:2, 1:4, 1:8, 1:12 ... 1:200).
LoopViewScale scale_step(LoopViewScale s, bool next);
std::string scale_text(const LoopViewScale& s);  // "%i:%i"

// The crossfade box: "%i samples" (in Polish "%i próbek", the noun in the
// form its count asks for), with ", %i%%" of the loop when the sample loops.
std::string crossfade_text(int32_t xfade, int16_t loop_mode, int32_t loop_start, int32_t loop_end,
                           bool polish = false);
// A drag of dx pixels (half a frame each, 50 frames with Shift) from xfade,
// kept within 0 .. the loop length; nullopt while it adds up to no frame.
std::optional<int32_t> crossfade_after_drag(int32_t xfade, int dx, bool shift, int32_t loop_length);
// The arrows: a hundredth of the loop up (next) or down, within 0 .. the loop length.
int32_t crossfade_after_arrow(int32_t xfade, bool next, int32_t loop_start, int32_t loop_end);
// Sets the crossfade of the current sample and its stereo partner.
void set_loop_crossfade(SF2& bank, const BankCursor& cursor, int32_t value);

// 16-bit view words of one channel; words past the data read as 0.
struct Words {
  const std::vector<uint8_t>* bytes = nullptr;
  int16_t at(int64_t i) const;
};

// The loop quality figure: the mean weighted level difference of the 20 ms
// before the loop start and before the loop end, in dB; nullopt when no
// frame could be compared. two_lanes adds the lower lane's pair.
struct QualityLane {
  Words q;
  uint32_t frames = 0;
  int32_t start = 0, end = 0;
};
std::optional<double> loop_quality(double rate, int32_t xfade, const QualityLane& upper, bool two_lanes,
                                   const QualityLane& lower);
std::string quality_text(double q);  // "Q = %.5f dB"

// One lane of the loop view: the audio after the loop end and before the
// loop start (pale), and the loop around its junction (strong), as points.
struct LaneInput {
  Words q;
  int32_t frames = 0;            // n
  int32_t start = 0, end = 0;    // loop start and end
  int16_t loop_mode = 0;
  int32_t xfade = 0;             // the current sample's crossfade
  const FormOptions* curve = nullptr;
  int width = 0;                 // W
  int centre = 0;                // Xc
  int zero = 0;                  // c
  int amplitude = 0;             // A
  LoopViewScale scale;           // a = divisor, b = multiplier
};
struct LanePoint {
  int x = 0, y = 0;
};
struct LaneSequence {
  bool strong = false;
  std::vector<LanePoint> points;
  int mark_x = -1;  // the dotted end-of-data (sequence 0) or start-of-data (sequence 1) line
};
struct LaneDrawing {
  LaneSequence seq[4];  // after the end, before the start (pale); from the start, up to the end (strong)
  bool squares = false;
  int step = 1;         // frames between points
};
LaneDrawing loop_lane(const LaneInput& in);

}  // namespace vrlp::edit
