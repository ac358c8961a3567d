// The on-screen keyboard's arithmetic: 128 keys drawn from one octave
// picture of 84 x 71 pixels (seven white keys of 12 pixels), the key under
// a point, the velocity of a press by its height on the key, the keys a
// preset covers and the scroll limit.
#pragma once
#include <array>
#include <cstdint>

class SF2;

namespace vrlp::audition {

constexpr int kOctaveWidth = 84;
constexpr int kOctaveHeight = 71;
// Rows 0 to kUpperBottom hold the black keys; below, white keys only.
constexpr int kUpperBottom = 42;
// The keyboard picture's right end: columns 32 to 41 of the octave drawn at 896.
constexpr int kRightEndX = 896;
constexpr int kRightEndFrom = 32, kRightEndTo = 42;
constexpr int kScrollLimit = 901;

struct KeySpan {
  int left = 0, right = 0;  // columns inside the octave, right exclusive; left == right: none
  bool empty() const { return left >= right; }
};
struct KeyParts {
  KeySpan upper, lower;
};

bool is_black(int note);
// Where semitone s (0..11) lies in the octave picture, for drawing and for hit testing.
const KeyParts& drawn_parts(int semitone);
const KeyParts& hit_parts(int semitone);

// The note under (x, y) of a keyboard w pixels wide scrolled by scroll, the
// octave picture hk rows high; -1 between keys or outside.
int key_at(int x, int y, int width, int scroll, int hk = kOctaveHeight);
// 0..127, louder towards the front edge of the key.
int velocity_at(int note, int y, int hk = kOctaveHeight);
// The scroll position the scroll bar may take for a box w pixels wide.
int clamp_keyboard_scroll(int position, int width);

// The keys covered by preset p (1-based): every non-global zone with a
// sample, its key range met with its layer's, for velocity ranges that meet.
void mark_preset_keys(const SF2& bank, int32_t preset, std::array<uint8_t, 128>& keys);

}  // namespace vrlp::audition
