/*
 * Converts DS-404 records between file bytes and structs, and filter cutoffs between normalised
 * values and hertz. A record's decode and encode name the same little-endian offsets, so a field
 * moved in one must move in the other. Sizes are not checked here: the pointer passed in has to
 * cover a whole record. The two cutoff conversions search one falling table in opposite
 * directions.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/ds404/ds404.h"
#include "model/core_service.h"
#include "model/file_names.h"
#include "model/io/endian.h"

using vrlp::io::get_f32le;
using vrlp::io::get_f64le;
using vrlp::io::get_i16le;
using vrlp::io::get_i32le;
using vrlp::io::get_u32le;
using vrlp::io::put_u16le;
using vrlp::io::put_u32le;

namespace {

void put_i32(uint8_t* p, int32_t v) { put_u32le(p, uint32_t(v)); }
constexpr auto put_f32 = vrlp::io::put_f32le;
constexpr auto put_f64 = vrlp::io::put_f64le;

// The cutoff breakpoints (normalised value, hertz), the value falling, and
// a closing point that no value reaches.
struct Point {
  float x, y;
};
constexpr Point CURVE[] = {
    {1.0f, 20800},   {0.99f, 19300},  {0.98f, 17900},  {0.969f, 16650}, {0.961f, 15700}, {0.95f, 14580},
    {0.94f, 13550},  {0.93f, 12570},  {0.919f, 11670}, {0.909f, 10850}, {0.901f, 10205}, {0.89f, 9490},
    {0.88f, 8820},   {0.87f, 8190},   {0.86f, 7604},   {0.849f, 7070},  {0.841f, 6655},  {0.831f, 6197},
    {0.82f, 5750},   {0.81f, 5350},   {0.8f, 4942},    {0.789f, 4594},  {0.781f, 4337},  {0.76f, 3748},
    {0.74f, 3250},   {0.719f, 2800},  {0.7f, 2450},    {0.68f, 2100},   {0.659f, 1840},  {0.64f, 1600},
    {0.62f, 1350},   {0.599f, 1200},  {0.583f, 1050},  {0.55f, 842},    {0.5f, 588},     {0.448f, 400},
    {0.426f, 350},   {0.407f, 300},   {0.382f, 250},   {0.349f, 200},   {0.31f, 150},    {0.254f, 100},
    {0.157f, 50},    {0.0f, 16.315f}, {0.0f, 0.0f},
};
constexpr int SEGMENTS = int(sizeof CURVE / sizeof CURVE[0]) - 1;  // 44
static_assert(SEGMENTS == 44);

}  // namespace

uint64_t DS404::header_size(uint32_t n) { return VRLP_CORE::ds404_header_size(n); }

float DS404::cutoff_to_hertz(float v) {
  if (v >= 1.0f) return 20000.0f;
  if (v <= 0.0f) return 20.0f;
  int found = -1;
  // A segment takes its upper end but not its lower, so a value on a breakpoint matches one
  // segment only. The last segment has no width and is never matched, which keeps the divisor
  // below from being zero. For v = 0.525 the ends are (0.55, 842) and (0.5, 588), and halfway
  // between them lies 715 Hz.
  for (int i = 0; i < SEGMENTS; ++i)
    if (CURVE[i + 1].x < v && v <= CURVE[i].x) found = i;
  // Only a value that is not a number lies on no segment: the filter stays open.
  if (found < 0) return 20000.0f;
  const Point a = CURVE[found], b = CURVE[found + 1];
  return a.y + (b.y - a.y) * (v - a.x) / (b.x - a.x);
}

float DS404::hertz_to_cutoff(float f) {
  if (f >= 20800.0f) return 1.0f;
  if (f <= 16.315f) return 0.0f;
  int found = -1;
  // The same search over the hertz column: 715 Hz falls between 842 and 588 and gives 0.525 again.
  for (int i = 0; i < SEGMENTS; ++i)
    if (CURVE[i + 1].y < f && f <= CURVE[i].y) found = i;
  if (found < 0) return 1.0f;
  const Point a = CURVE[found], b = CURVE[found + 1];
  return a.x + (b.x - a.x) * (f - a.y) / (b.y - a.y);
}

// Zero stands for the shortest envelope times, 0.5 is the neutral middle of the tuning values, and
// a cutoff or sustain of 1 means an open filter or full level, as make_zones reads them.
DS404::ParameterRecord DS404::ParameterRecord::defaults() {
  ParameterRecord r;
  r.values.fill(0.0f);
  for (int off : {int(REC_COARSE), int(REC_FINE), 12, 16, 20, 36, 40, 44, 48, 52}) r.set(off, 0.5f);
  r.set(REC_CUTOFF, 1.0f);
  // make_zones cubes this value: the cube times 199.29, plus 0.7071, makes a Q of about 1, whose
  // logarithm is 0.
  r.set(REC_RESONANCE, 0.11369443f);
  r.set(REC_AMP_SUSTAIN, 1.0f);
  r.set(REC_MOD_SUSTAIN, 1.0f);
  r.set(132, 1.0f);
  r.set(136, 0.12f);
  return r;
}

DS404::ParameterRecord DS404::ParameterRecord::decode(const uint8_t* p) {
  const ParameterRecord d = defaults();
  ParameterRecord r;
  for (size_t i = 0; i < r.values.size(); ++i) {
    const float v = get_f32le(p + 4 * i);
    // Only infinities and NaN are replaced. A finite value outside 0 to 1 passes, so users of the
    // record cannot assume that range.
    r.values[i] = std::isfinite(v) ? v : d.values[i];
  }
  return r;
}

void DS404::ParameterRecord::encode(uint8_t* p) const {
  for (size_t i = 0; i < values.size(); ++i) put_f32(p + 4 * i, values[i]);
}

DS404::LayerEntry DS404::LayerEntry::decode(const uint8_t* p) {
  LayerEntry e;
  e.sample = get_i32le(p);
  e.key_low = get_i32le(p + 4);
  e.key_high = get_i32le(p + 8);
  e.vel_low = get_i32le(p + 12);
  e.vel_high = get_i32le(p + 16);
  return e;
}

void DS404::LayerEntry::encode(uint8_t* p) const {
  put_i32(p, sample);
  put_i32(p + 4, key_low);
  put_i32(p + 8, key_high);
  put_i32(p + 12, vel_low);
  put_i32(p + 16, vel_high);
}

DS404::SampleHeader DS404::SampleHeader::decode(const uint8_t* p) {
  SampleHeader h;
  h.name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), NAME_FIELD));
  if (h.name.size() > NAME_CHARS) h.name.resize(NAME_CHARS);
  h.number = get_i32le(p + 256);
  h.words = get_u32le(p + 260);
  h.stereo = get_i32le(p + 264);
  h.partner = get_i32le(p + 268);
  h.rate = get_f64le(p + 272);
  h.root_key = get_i32le(p + 280);
  h.fine_tune = get_i32le(p + 284);
  h.key_tracking = get_i32le(p + 288);
  h.play_start = get_i32le(p + 292);
  h.play_end = get_i32le(p + 296);
  h.loop_on = get_i32le(p + 300);
  h.loop_type = get_i32le(p + 304);
  h.loop_start = get_i32le(p + 308);
  h.loop_end = get_i32le(p + 312);
  h.level = get_f64le(p + 316);
  h.pan = get_f64le(p + 324);
  h.rate16 = get_i16le(p + 332);
  h.bits = p[334];
  h.channel_count = p[335];
  h.words_again = get_u32le(p + 336);
  h.root_byte = p[340];
  h.loop_start_again = get_i32le(p + 341);
  h.loop_end_again = get_i32le(p + 345);
  h.loop_on_again = get_i32le(p + 349);
  return h;
}

void DS404::SampleHeader::encode(uint8_t* p) const {
  std::memset(p, 0, SAMPLE_HEADER_SIZE);
  // The cleared record leaves zeros after the name, which is held one byte short of its field so
  // that a terminator fits. Only the fitted length is used and the bytes come from name itself, so
  // the fitted text has to be a prefix of it.
  std::memcpy(p, name.data(), vrlp::fit_name(name, NAME_FIELD - 1).size());
  put_i32(p + 256, number);
  put_u32le(p + 260, words);
  put_i32(p + 264, stereo);
  put_i32(p + 268, partner);
  put_f64(p + 272, rate);
  put_i32(p + 280, root_key);
  put_i32(p + 284, fine_tune);
  put_i32(p + 288, key_tracking);
  put_i32(p + 292, play_start);
  put_i32(p + 296, play_end);
  put_i32(p + 300, loop_on);
  put_i32(p + 304, loop_type);
  put_i32(p + 308, loop_start);
  put_i32(p + 312, loop_end);
  put_f64(p + 316, level);
  put_f64(p + 324, pan);
  put_u16le(p + 332, uint16_t(rate16));
  p[334] = bits;
  p[335] = channel_count;
  // The repeated fields are written as they stand, not derived from the first set, so whoever
  // fills the header keeps both in step.
  put_u32le(p + 336, words_again);
  p[340] = root_byte;
  put_i32(p + 341, loop_start_again);
  put_i32(p + 345, loop_end_again);
  put_i32(p + 349, loop_on_again);
}
