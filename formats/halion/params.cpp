/*
 * Turns the raw parameter bytes of one zone into numbers, and an envelope's points into generator
 * values. Decoding reads through a bounded view of the image, takes one of two layouts by version,
 * and ends by checking both envelopes. Conversion to generators is a separate step, taken by the
 * caller after a successful decode for the envelopes that are switched on. No state is kept
 * between calls.
 */
#include "formats/halion/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/program_samples/curve.h"
#include "model/io/endian.h"
#include "model/io/fields.h"

namespace vrlp::formats {
namespace {

// Works on the sign and the top seven exponent bits, which fill the first byte of big-endian
// singles and doubles alike. A stored single 0.0 turns into 0x04000000, about 1.5e-36, and relies
// on the callers' tiny-value test to become 0 again.
uint8_t clamp_first_byte(uint8_t b) {
  if (b > 0xFC) return 0xFC;
  if (b >= 0x80 && b <= 0x83) return 0x84;
  if (b < 0x04) return 0x04;
  if (b >= 0x7D && b <= 0x7F) return 0x7C;
  return b;
}

// Bounded reads of the image: bytes past the end of the file read as 0.
struct Block {
  vrlp::io::ByteSpan bytes;
  uint8_t u8(uint64_t p) const { return vrlp::io::u8(bytes, p); }
  uint32_t u32(uint64_t p) const { return vrlp::io::be_bytes(bytes, p, 4); }
  double f32(uint64_t p) const {
    uint8_t b[4];
    vrlp::io::copy_bytes(bytes, p, b, 4);
    return halion_float_be(b);
  }
  double f64(uint64_t p) const {
    uint8_t b[8];
    vrlp::io::copy_bytes(bytes, p, b, 8);
    return halion_double_be(b);
  }
};

constexpr float kCurve[22][2] = {
    {0.0f, 20},       {0.1149f, 50},    {0.2469f, 100},   {0.3736f, 200},   {0.524f, 500},    {0.6436f, 1000},
    {0.7632f, 2000},  {0.832f, 3000},   {0.8828f, 4000},  {0.8905f, 5000},  {0.8983f, 6000},  {0.9061f, 7000},
    {0.9139f, 8000},  {0.9216f, 9000},  {0.9294f, 10000}, {0.9372f, 11000}, {0.945f, 12000},  {0.9528f, 13000},
    {0.9605f, 14000}, {0.9684f, 15000}, {0.9761f, 16000}, {1.0f, 17000}};

// The point limit holds even for an envelope that is switched off; the sustain index is checked
// just for one in use that has points.
bool check_envelope(const HalionEnvelope& e, bool used, const char* which, std::string& error) {
  if (e.steps.size() > 32) {
    error = std::string("The ") + which + " envelope has " + std::to_string(e.steps.size()) +
            " points; at most 32 are possible.";
    return false;
  }
  if (used && !e.steps.empty() && e.sustain >= e.steps.size()) {
    error = std::string("The sustain point of the ") + which + " envelope (" + std::to_string(e.sustain) +
            ") lies past its " + std::to_string(e.steps.size()) + " points.";
    return false;
  }
  return true;
}

}  // namespace

float halion_float_be(const uint8_t* p) {
  uint8_t b[4] = {clamp_first_byte(p[0]), p[1], p[2], p[3]};
  const float f = vrlp::io::get_f32be(b);
  return f > -1e-7f && f < 1e-7f ? 0.0f : f;
}

float halion_double_be(const uint8_t* p) {
  uint8_t b[8] = {clamp_first_byte(p[0]), p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
  double d = vrlp::io::get_f64be(b);
  if (d > -1e-7 && d < 1e-7) d = 0;
  // The limits keep the double inside the range of a float before it is narrowed.
  return float(std::clamp(d, -1e17, 1e17));
}

float halion_map_curve(float x, bool inverse) { return curve_lookup(kCurve, 22, x, inverse); }

bool decode_halion_params(const uint8_t* image, uint64_t size, uint64_t P, uint32_t version, HalionParams& o,
                          std::string& error) {
  const Block b{vrlp::io::ByteSpan(image, size_t(size))};
  if (version < 4111) {
    o.loop_start = b.f64(P);
    o.loop_end = b.f64(P + 8);
    o.loop_mode = b.u8(P + 47);
    const auto fixed_env = [&](HalionEnvelope& e, uint64_t count, uint64_t points, uint64_t sustain) {
      const int n = b.u8(P + count) & 0x0F;
      for (int i = 0; i < n; ++i) {
        e.steps.push_back(b.f64(P + points + 16 * uint64_t(i)));
        e.levels.push_back(b.f64(P + points + 8 + 16 * uint64_t(i)));
      }
      e.sustain = b.u8(P + sustain);
    };
    fixed_env(o.mod_env, 199, 208, 339);
    fixed_env(o.amp_env, 359, 368, 499);
    o.level = b.f64(P + 584);
    o.pan = b.f64(P + 592);
    o.fine = b.f32(P + 616);
    o.cutoff = b.f32(P + 624);
    o.resonance = b.f32(P + 628);
    o.level_factor = b.f32(P + 636);
    o.start = b.f64(P + 648);
    o.end = b.f64(P + 656);
    o.channel = b.u8(P + 667);
    o.key_low = b.u8(P + 687) & 0x7F;
    o.key_high = b.u8(P + 691) & 0x7F;
    o.vel_low = b.u8(P + 695) & 0x7F;
    o.vel_high = b.u8(P + 699) & 0x7F;
    o.octave = int8_t(b.u8(P + 703));
    o.root = b.u8(P + 715) & 0x7F;
    o.keytrack_off = b.u8(P + 767) == 1;
    o.semitone = int8_t(b.u8(P + 775));
    o.mod_env_off = b.u8(P + 799);
    o.amp_env_off = b.u8(P + 803);
    o.filter_type = b.u8(P + 807);
    o.no_pan_level = b.u8(P + 811) != 0;
  } else {
    o.level = b.f64(P);
    o.pan = b.f64(P + 8);
    o.root = b.u8(P + 39);
    o.octave = int8_t(b.u8(P + 43));
    o.semitone = int8_t(b.u8(P + 47));
    o.fine = b.f32(P + 48);
    o.keytrack_off = b.u8(P + 55) == 1;
    // The lists follow one another; each count says where the next begins.
    const auto list_env = [&](HalionEnvelope& e, uint64_t at) {
      // The mask lets up to 63 points through, so counts of 33 to 63 are refused later by
      // check_envelope. Entries are 24 bytes apart, of which the first 16 are used: with 32 points
      // the list at P + 68 ends at P + 68 + 4 + 768 = P + 840.
      const int n = b.u8(at + 3) & 0x3F;
      for (int i = 0; i < n; ++i) {
        e.steps.push_back(b.f64(at + 4 + 24 * uint64_t(i)));
        e.levels.push_back(b.f64(at + 12 + 24 * uint64_t(i)));
      }
      return at + 4 + 24 * uint64_t(n);
    };
    const uint64_t t1 = list_env(o.mod_env, P + 68);
    o.mod_env.sustain = b.u32(t1);
    o.mod_env_off = b.u8(t1 + 23);
    o.filter_type = b.u8(t1 + 27);
    const uint64_t t2 = list_env(o.amp_env, t1 + 40);
    o.amp_env.sustain = b.u32(t2);
    o.level_factor = b.f32(t2 + 16);
    o.amp_env_off = b.u8(t2 + 23);
    const uint64_t l3 = t2 + 52;
    // The 32-bit count is widened before multiplying, so a huge one cannot wrap and fails the test
    // below.
    const uint64_t tail = l3 + 4 + 8 * uint64_t(b.u32(l3));
    if (tail > size) {
      error = "The parameter lists run past the end of the file.";
      return false;
    }
    const uint64_t n4 = b.u8(tail + 5);
    const uint64_t n5 = b.u8(tail + 6 + 12 * n4 + 1);
    // This comes to 120 + 12 * (n4 + n5) bytes past tail, and 48 more from version 4112; with n4 +
    // n5 = 24 that is tail + 408.
    const uint64_t B = tail + 4 + 2 + 12 * n4 + 2 + 12 * n5 + 112 + (version >= 4112 ? 48 : 0);
    if (B > size) {
      error = "The parameter tables run past the end of the file.";
      return false;
    }
    o.cutoff = b.f32(B);
    o.resonance = b.f32(B + 4);
    o.loop_start = b.f64(B + 26);
    o.loop_end = b.f64(B + 34);
    o.loop_mode = b.u8(B + 73);
    o.start = b.f64(B + 218);
    o.end = b.f64(B + 226);
    o.channel = b.u8(B + 241);
    o.key_low = b.u8(B + 257);
    o.key_high = b.u8(B + 261);
    o.vel_low = b.u8(B + 265);
    o.vel_high = b.u8(B + 269);
    o.crossfade[0] = b.u8(B + 305);
    o.crossfade[1] = b.u8(B + 309);
    o.crossfade[2] = b.u8(B + 313);
    o.crossfade[3] = b.u8(B + 317);
    const uint64_t S = B + 318;
    for (int j = 0; j < 3; ++j) {
      // A position of 0.5 gives 63.5, rounded to 64; negative values end at -1 at the lowest and
      // large ones at 255.
      const auto scaled = [](double x) { return int(std::clamp(std::lround(127.0 * x), -1L, 255L)); };
      o.low[j] = scaled(b.f32(S + 12 * uint64_t(j)));
      o.high[j] = scaled(b.f32(S + 4 + 12 * uint64_t(j)));
      o.controller[j] = b.u8(S + 11 + 12 * uint64_t(j));
      o.cond_kind[j] = b.u8(S + 43 + 4 * uint64_t(j));
      o.cond_value[j] = b.u8(S + 55 + 4 * uint64_t(j));
    }
    o.trigger_mode = b.u8(S + 39);
  }
  return check_envelope(o.mod_env, o.mod_env_off == 0, "modulation", error) &&
         check_envelope(o.amp_env, o.amp_env_off == 0, "amplitude", error);
}

// Steps are summed to seconds, and time generators get 1200 * log2(seconds). Levels 0, 1, 0.5, 0
// with steps 0.01, 0.02, 0.1 and sustain 2 put the points at 0, 0.1, 0.3 and 1.3 s: attack 0.1 s,
// decay 0.2 s, release 1 s, and an amplitude sustain of about 60. An empty envelope or a sustain
// index out of range leaves the zone untouched.
void convert_halion_envelope(const HalionEnvelope& env, bool amplitude, int first, ZONEDATA& z) {
  if (env.steps.empty() || env.sustain >= env.steps.size()) return;
  const auto set = [&](int g, double v) {
    z.gens[g] = float(v);
    z.gen_set[g] = 1;
  };
  std::vector<double> t(env.steps.size()), l = env.levels;
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] + 10.0 * env.steps[i - 1];
  size_t s = env.sustain;
  // Two silent points at the start are a delay; the first is dropped so that the attack is
  // measured from the second, and the sustain index moves with it.
  if (t.size() >= 2 && l[0] <= 0 && l[1] <= 0) {
    const double delay = std::min(t[1] - t[0], 100.0);
    if (delay > 0) set(first, 1200.0 * std::log2(delay));
    t.erase(t.begin());
    l.erase(l.begin());
    if (s > 0) --s;
  }
  const size_t N = t.size();
  double M = 0;
  // M is the highest level before the sustain point, S the first point that reaches it, and U the
  // last point up to the sustain point that is at least as high as S.
  for (size_t m = 0; m < s; ++m) M = m == 0 ? l[0] : std::max(M, l[m]);
  size_t S = 0;
  for (size_t m = 0; m <= s; ++m) {
    if (l[S] < l[m]) S = m;
    if (l[S] >= M) break;
  }
  size_t U = S;
  for (size_t m = S + 1; m <= s; ++m)
    if (l[m] >= l[S]) U = m;
  if (l[s] == 1.0 && U - S > 1 && U == s) U = S + 1;
  const double attack = t[S] - t[0];
  double hold = t[U] - t[S];
  double decay = t[s] - t[U];
  const double sustain = l[s];
  const double release = t[N - 1] - t[s];
  // At full sustain there is nothing to fall to, so the time on the plateau is given as decay
  // instead of hold.
  if (sustain >= 0.999999 && decay <= 1e-6) {
    decay = hold;
    hold = 0;
  }
  if (attack >= 1e-6) set(first + 1, 1200.0 * std::log2(attack));
  if (hold >= 1e-6) set(first + 2, 1200.0 * std::log2(hold));
  if (release >= 1e-6) set(first + 5, 1200.0 * std::log2(release));
  if (decay >= 1e-6 || sustain != 1.0) {
    const double value = amplitude ? (sustain >= 1e-10 ? -200.0 * std::log10(sustain) : 1000.0) : 1000.0 - 1000.0 * sustain;
    set(first + 3, 1200.0 * std::log2(std::max(decay, 1e-6)));
    set(first + 4, value);
  }
  // An envelope that set no decay or sustain above still gets an explicit sustain of 0, the full
  // level.
  if (!z.gen_set[first + 4]) set(first + 4, 0);
}

}  // namespace vrlp::formats
