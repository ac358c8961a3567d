// The key and velocity map's arithmetic: the key geometry in 1/24 octave,
// the key range shown, the rows of keys and zones, the velocity columns,
// the zone colours and the crossfade triangles.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace vrlp::panel {

constexpr int kKeyTableKeys = 150;
constexpr int kMapTop = 48;      // first row of the map in its own bitmap
constexpr int kKeyMapTop = 62;   // panel row the map's first row is copied to
constexpr int kKeyColumn = 40;   // KX: keyboard column width
constexpr int kLabelStrip = 10;  // KL: octave-label strip width
constexpr int kBlackKeys = 27;   // KB: right edge of the black keys

struct KeyGeometry {
  int lo = 0, hi = 0, pos = 0;  // lower edge, upper edge, chromatic position (1/24 octave)
};
// Keys 0..149; any other key is computed the same way.
KeyGeometry key_geometry(int key);
bool is_black_key(int key);

// The key range shown from the preset's key span.
struct KeyRange {
  int k0 = 0, k1 = 127;
};
KeyRange key_map_range(int low, int high);

// Rows and columns of a map of panel width Wm whose bottom row is Bm.
class KeyMapLayout {
 public:
  KeyMapLayout(int panel_width, int bottom, const KeyRange& range);
  int Wm, Bm, Tk, Bk, N, G;
  KeyRange range;
  // Screen rows of a key's lower and upper edge (black keys use Bk).
  int key_lower(int key) const;
  int key_upper(int key) const;
  // Zone rectangle for an inclusive key and velocity range.
  struct Rect {
    int left, top, right, bottom;
  };
  Rect zone_rect(int key_low, int key_high, int vel_low, int vel_high) const;
  // Velocity column i (0..7): left and right edge.
  int velocity_left(int i) const;
  int velocity_right(int i) const;
  // x of a velocity value on the velocity axis.
  int velocity_x(int velocity) const { return kKeyColumn + (Wm - kKeyColumn) * velocity / 128; }
  // Rows of a chromatic key position used by the crossfade triangles.
  int fade_bottom(int key) const;
  int fade_top(int key) const;
};

// Colour of a zone with a valid sample, as 0x00BBGGRR.
uint32_t zone_colour(int key_low, int key_high, int vel_low);
// The triangles' colour: each channel lowered by 32, not below 0.
uint32_t fade_colour(uint32_t zone);

// Crossfade values of a zone: key fade-in, key fade-out, velocity fade-in,
// velocity fade-out (low, high each) and the two swap flags.
struct ZoneFades {
  uint8_t bytes[8] = {};
  bool key_swap = false, vel_swap = false;
};
struct Triangle {
  int x[3], y[3];
};
// The filled triangles of one zone (inclusive key and velocity ranges).
std::vector<Triangle> fade_triangles(const KeyMapLayout& map, const ZoneFades& fades, int key_low, int key_high,
                                     int vel_low, int vel_high);

}  // namespace vrlp::panel
