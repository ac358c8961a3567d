// The parameter block of a HaSm chunk (fixed layout before version 4111,
// list-shaped from 4111 on) and what a zone makes of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"

namespace vrlp::formats {

struct HalionEnvelope {
  std::vector<double> steps;   // time step after each point, tens of seconds
  std::vector<double> levels;  // 0..1
  uint32_t sustain = 0;        // index of the sustain point
};

struct HalionParams {
  double loop_start = 0, loop_end = 0;
  int loop_mode = 0;
  HalionEnvelope mod_env, amp_env;
  double level = 0, pan = 0.5;
  double fine = 0.5, cutoff = 1.0, resonance = 0, level_factor = 1.0;
  double start = 0, end = 0;
  int channel = 0;
  int key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  int octave = 5, semitone = 0, root = 60;
  bool keytrack_off = false;
  int mod_env_off = 0, amp_env_off = 0, filter_type = 0;
  bool no_pan_level = false;
  uint8_t crossfade[4] = {};
  int controller[3] = {1, 2, 11};
  int low[3] = {0, 0, 0}, high[3] = {127, 127, 127};  // scaled to 0..127
  int trigger_mode = 1;
  int cond_kind[3] = {}, cond_value[3] = {};
};

// Reads the block at pos of the image (size bytes of file) for version code
// version. Reads past the end of the file give zeros, as for a truncated
// chunk; lists whose counts run past the end of the file, envelopes of more
// than 32 points and a sustain point past an envelope's points give false
// with error naming what is broken.
bool decode_halion_params(const uint8_t* image, uint64_t size, uint64_t pos, uint32_t version, HalionParams& out,
                          std::string& error);

// One envelope into generators first .. first + 5 (delay, attack, hold,
// decay, sustain, release); amplitude chooses the sustain rule.
void convert_halion_envelope(const HalionEnvelope& env, bool amplitude, int first, ZONEDATA& zone);

}  // namespace vrlp::formats

namespace vrlp::formats {
// Big-endian single and double with the format's clamp of the first byte
// (no NaN, infinity or denormal gets through) and tiny values read as 0; the
// double is limited to -1e17..1e17 and returned as a single.
float halion_float_be(const uint8_t* p);
float halion_double_be(const uint8_t* p);
// The cutoff curve: normalised value to Hz, or with inverse Hz to the value.
float halion_map_curve(float x, bool inverse);
}  // namespace vrlp::formats
