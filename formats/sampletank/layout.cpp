/*
 * Turns the fixed-offset little-endian records of header and instrument files into structs and
 * back, and holds the number work around them: the cutoff map, the delta decoder for compressed
 * samples and the run's ids. A decode and its encode share the same offsets, so a change to one
 * needs the same change in the other. None of them gets a length or checks a signature: the caller
 * must pass a pointer to a whole record. The anonymous helpers carry the rules shared by the
 * records, for text, floats and signed words.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/sampletank/sampletank.h"
#include "model/io/endian.h"
#include "platform/random_id.h"

using vrlp::io::get_f32le;
using vrlp::io::get_i16le;
using vrlp::io::get_i32le;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;
using vrlp::io::put_u16le;
using vrlp::io::put_u32le;
using vrlp::io::float_bits;

namespace {

void put_i32(uint8_t* p, int32_t v) { put_u32le(p, uint32_t(v)); }
// A stored float that is no finite number reads as the field's neutral value.
float finite_or(float v, float neutral) { return std::isfinite(v) ? v : neutral; }

// Ends at the first zero or after n bytes, so a field filled to its last byte needs no terminator.
std::string text_at(const uint8_t* p, size_t n) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, n));
}
// Cuts longer text at n bytes and writes neither terminator nor padding: the record must have been
// zeroed before.
void put_text(uint8_t* p, const std::string& s, size_t n) {
  std::memcpy(p, s.data(), std::min(s.size(), n));
}

// The cutoff map: stored values and the hertz they stand for.
constexpr double STORED[15] = {50, 100, 250, 500, 1000, 2500, 5000, 7500, 10000, 15000, 20000, 25000, 30000, 40000, 50000};
// Entry i belongs to STORED[i], as 972 to 1000. Both tables must keep rising, since segment()
// searches either one, depending on the direction of the conversion.
constexpr double HERTZ[15] = {48, 96, 244, 486, 972, 2410, 4691, 6740, 8502, 11305, 13278, 14696, 15744, 17181, 17287};

// The segment whose upper point the value first lies below; the last one
// beyond the table.
int segment(const double (&points)[15], double x) {
  // A value equal to a point belongs to the segment starting there: in STORED, 100 gives 1. Values
  // below the first point give 0.
  for (int i = 1; i < 15; ++i)
    if (x < points[i]) return i - 1;
  // Segment 13 joins points 13 and 14, so a caller's s + 1 stays inside the table; NaN ends here
  // too.
  return 13;
}

// Stored 175 lies in segment 1, from 100 to 250, and gives 96 + 75 / 150 * 148 = 170 Hz. Outside
// the table the line of the first or last segment is continued.
double map_through(const double (&from)[15], const double (&to)[15], double x) {
  const int s = segment(from, x);
  const double y = SAMPLETANK::interpolate(from[s], to[s], from[s + 1], to[s + 1], x);
  // The first segment's line reaches 0 at stored 0 and is negative below it; the floor keeps the
  // result positive.
  return s == 0 && y < 0.001 ? 0.001 : y;
}

// Indexed by the upper five bits of a coded byte; FINE, indexed by the whole byte, is added to it.
constexpr int16_t COARSE[32] = {-25000, -20000, -15000, -12000, -9000, -7000, -5000, -4000, -3000, -2000, -1600,
                                -1000,  -700,   -400,   -200,   -100,  100,   200,   400,   700,   900,   1500,
                                1900,   3100,   3900,   5100,   6000,  8000,  10000, 13000, 18000, 20000};
constexpr int16_t FINE[256] = {
    -899, -98,  679,  1432, 2163, 2871, 3558, 4224, -130, 496,  1103, 1692, 2263, 2817, 3354, 3874,
    -621, -132, 343,  803,  1249, 1682, 2102, 2509, -97,  286,  656,  1016, 1365, 1703, 2031, 2349,
    -343, -44,  246,  527,  800,  1064, 1320, 1569, -190, 44,   270,  490,  703,  910,  1110, 1304,
    -508, -325, -148, 24,   190,  352,  508,  660,  -193, -50,  89,   223,  353,  479,  601,  720,
    -165, -53,  55,   160,  262,  360,  456,  548,  -362, -274, -190, -108, -28,  49,   123,  196,
    -134, -66,  0,    64,   127,  187,  245,  302,  -243, -190, -138, -88,  -40,  7,    53,   97,
    -160, -118, -78,  -39,  -1,   36,   72,   107,  -160, -127, -96,  -65,  -36,  -7,   21,   48,
    -126, -100, -76,  -52,  -29,  -6,   16,   37,   -43,  -23,  -3,   15,   33,   51,   68,   84,
    -100, -84,  -68,  -51,  -33,  -15,  3,    23,   -57,  -37,  -16,  6,    29,   52,   76,   100,
    -74,  -48,  -21,  7,    36,   65,   96,   127,  -140, -107, -72,  -36,  1,    39,   78,   118,
    -40,  3,    47,   93,   140,  188,  238,  290,  -257, -202, -145, -87,  -27,  36,   100,  166,
    -166, -96,  -23,  51,   128,  208,  290,  374,  -738, -648, -556, -460, -362, -260, -155, -47,
    -735, -620, -501, -379, -253, -123, 11,   150,  -907, -760, -608, -452, -290, -124, 48,   225,
    -492, -304, -110, 90,   297,  510,  730,  956,  -810, -569, -320, -64,  200,  473,  754,  1044,
    -657, -349, -31,  297,  635,  984,  1344, 1714, -903, -509, -102, 318,  751,  1197, 1657, 2132,
    -2379, -1874, -1354, -817, -263, 308, 897, 1504, 130, 776,  1442, 2129, 2837, 3568, 4321, 5098,
};

}  // namespace

// ---- Header file

SAMPLETANK::Header SAMPLETANK::Header::decode(const uint8_t* p) {
  Header h;
  std::memcpy(h.id, p + 10, 8);
  h.copyright = text_at(p + 18, 64);
  h.value86 = int8_t(p[86]);
  for (int i = 0; i < CONTROLLERS; ++i) h.controllers[i] = finite_or(get_f32le(p + 94 + 4 * i), 0.0f);
  // Unlike the controllers above, the table's values are taken as stored, without the check for
  // finite numbers.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) h.controller_table[r][c] = get_f32le(p + 110 + 32 * r + 4 * c);
  h.comment1 = text_at(p + 1262, 32);
  h.comment2 = text_at(p + 1310, 64);
  for (int i = 0; i < CONTROLLERS; ++i) {
    h.controller_names[i] = text_at(p + 1518 + 64 * i, 64);
    h.controller_short_names[i] = text_at(p + 1774 + 32 * i, 32);
  }
  for (int i = 0; i < 32; ++i) h.names[i] = text_at(p + 1902 + 32 * i, 32);
  return h;
}

SAMPLETANK::Header SAMPLETANK::Header::written(const uint8_t id[8]) {
  Header h;
  std::memcpy(h.id, id, 8);
  const float values[CONTROLLERS] = {-1.0f, 127.0f, 64.0f, 64.0f};
  std::copy(values, values + CONTROLLERS, h.controllers);
  for (int c = 3; c < 7; ++c) h.controller_table[0][c] = 64.0f;
  const char* names[CONTROLLERS] = {"", "Velocity to Filter Sensitivity", "Velocity to Volume Sensitivity",
                                    "Coarse Tune -2..+2"};
  const char* short_names[CONTROLLERS] = {"", "VelFilter", "Touch", "Pitch"};
  for (int i = 0; i < CONTROLLERS; ++i) {
    h.controller_names[i] = names[i];
    h.controller_short_names[i] = short_names[i];
  }
  return h;
}

void SAMPLETANK::Header::encode(uint8_t* p) const {
  // Clears the bytes that have no field here as well as the rest of each text field, which
  // put_text leaves alone.
  std::memset(p, 0, HEADER_SIZE);
  std::memcpy(p, "STH", 3);
  // decode() does not keep these bytes, so each header gets the same ones; byte 3 stays 0 from the
  // clearing.
  p[4] = 0x34, p[5] = 0x12, p[6] = 0x01;
  std::memcpy(p + 10, id, 8);
  put_text(p + 18, copyright, 64);
  p[86] = uint8_t(value86);
  for (int i = 0; i < CONTROLLERS; ++i) vrlp::io::put_f32le(p + 94 + 4 * i, controllers[i]);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) vrlp::io::put_f32le(p + 110 + 32 * r + 4 * c, controller_table[r][c]);
  put_text(p + 1262, comment1, 32);
  put_text(p + 1310, comment2, 64);
  for (int i = 0; i < CONTROLLERS; ++i) {
    put_text(p + 1518 + 64 * i, controller_names[i], 64);
    put_text(p + 1774 + 32 * i, controller_short_names[i], 32);
  }
  for (int i = 0; i < 32; ++i) put_text(p + 1902 + 32 * i, names[i], 32);
}

// ---- Instrument file

SAMPLETANK::InstrumentHead SAMPLETANK::InstrumentHead::decode(const uint8_t* p) {
  InstrumentHead h;
  h.version = get_u16le(p + 4);
  // The name is copied as a whole field, not cut at its first zero, so bytes after the text
  // survive a decode and encode.
  std::memcpy(h.name, p + 8, NAME_FIELD);
  h.samples = get_u32le(p + 136);
  h.articulations = get_u32le(p + 140);
  h.groups = get_u32le(p + 144);
  h.wave_size = get_u32le(p + 148);
  h.body_size = get_u32le(p + 152);
  std::memcpy(h.key_map, p + 156, 128);
  return h;
}

void SAMPLETANK::InstrumentHead::encode(uint8_t* p) const {
  std::memset(p, 0, INSTRUMENT_HEAD);
  std::memcpy(p, "I1TS", 4);
  put_u16le(p + 4, version);
  std::memcpy(p + 8, name, NAME_FIELD);
  put_u32le(p + 136, samples);
  put_u32le(p + 140, articulations);
  put_u32le(p + 144, groups);
  put_u32le(p + 148, wave_size);
  put_u32le(p + 152, body_size);
  std::memcpy(p + 156, key_map, 128);
}

// The record is addressed in 32-bit words. The arrays start at words 2, 11, 19, 43 and 51, which
// leaves room for eight splits: a ninth top would fall on word 10, the elements.
SAMPLETANK::GroupRecord SAMPLETANK::GroupRecord::decode(const uint8_t* p) {
  GroupRecord g;
  auto word = [p](int w) { return p + 4 * w; };
  g.exclusive = get_i32le(word(0));
  g.word1 = get_i32le(word(1));
  for (int j = 0; j < SPLITS; ++j) {
    g.top[j] = get_i32le(word(2 + j));
    g.sample_a[j] = get_i32le(word(11 + j));
    g.sample_b[j] = get_i32le(word(19 + j));
    g.volume_a[j] = finite_or(get_f32le(word(43 + j)), 0.0f);
    g.volume_b[j] = finite_or(get_f32le(word(51 + j)), 0.0f);
  }
  g.elements = get_i32le(word(10));
  // A pan that is not finite becomes 0.5, where the volumes become 0.
  g.pan = finite_or(get_f32le(word(61)), 0.5f);
  g.root = get_i32le(word(62));
  g.articulation = get_i32le(word(63));
  return g;
}

void SAMPLETANK::GroupRecord::encode(uint8_t* p) const {
  // Words without a field, such as 59 and 60, are written as 0, whatever a decoded record held
  // there.
  std::memset(p, 0, GROUP_SIZE);
  auto word = [p](int w) { return p + 4 * w; };
  put_i32(word(0), exclusive);
  put_i32(word(1), word1);
  for (int j = 0; j < SPLITS; ++j) {
    put_i32(word(2 + j), top[j]);
    put_i32(word(11 + j), sample_a[j]);
    put_i32(word(19 + j), sample_b[j]);
    vrlp::io::put_f32le(word(43 + j), volume_a[j]);
    vrlp::io::put_f32le(word(51 + j), volume_b[j]);
  }
  put_i32(word(10), elements);
  vrlp::io::put_f32le(word(61), pan);
  put_i32(word(62), root);
  put_i32(word(63), articulation);
}

float SAMPLETANK::Articulation::f(uint32_t w) const {
  float v;
  // Copies the bits instead of converting the number: the word 0x3F800000 reads as 1.0, not as
  // 1065353216. The index is not checked.
  std::memcpy(&v, &words[w], 4);
  return v;
}

void SAMPLETANK::Articulation::set_f(uint32_t w, float v) { words[w] = float_bits(v); }

// The count in word 31, limited to the entries that fit in words, so a loop up to it stays inside.
// words must hold at least ARTICULATION_WORDS, or the unsigned subtraction wraps.
uint32_t SAMPLETANK::Articulation::modulations() const {
  const int32_t n = i(31);
  // Tested while signed: -1 made unsigned would pass for 4294967295 entries.
  if (n <= 0) return 0;
  const uint32_t room = (uint32_t(words.size()) - ARTICULATION_WORDS) / MODULATION_WORDS;
  return std::min(uint32_t(n), room);
}

void SAMPLETANK::Articulation::append(int32_t source, int32_t destination, float amount, int32_t extra1,
                                      float extra2) {
  const uint32_t n = modulations();
  // The array never grows here: once the entries given to empty() are used up, a further one is
  // dropped without notice.
  if (ARTICULATION_WORDS + MODULATION_WORDS * (n + 1) > words.size()) return;
  const uint32_t at = 32 + MODULATION_WORDS * n;
  set_i(at, source);
  set_i(at + 1, destination);
  set_f(at + 2, amount);
  set_i(at + 3, extra1);
  set_f(at + 4, extra2);
  set_i(at + 5, 0);
  // Both words receive the new count, though modulations() reads only word 31.
  set_i(30, int32_t(n + 1));
  set_i(31, int32_t(n + 1));
}

// The zeroed words make the count 0, so append() starts at the first entry; max_entries fixes how
// many it can take.
SAMPLETANK::Articulation SAMPLETANK::Articulation::empty(uint32_t max_entries) {
  Articulation a;
  a.words.assign(ARTICULATION_WORDS + MODULATION_WORDS * max_entries, 0);
  return a;
}

SAMPLETANK::SampleEntry SAMPLETANK::SampleEntry::decode(const uint8_t* p) {
  SampleEntry e;
  e.compressed = get_i32le(p);
  e.channels = get_i32le(p + 4);
  e.rate = get_u32le(p + 8);
  e.bytes = get_u32le(p + 12);
  e.end_frame = get_i32le(p + 16);
  e.loop_start = get_i32le(p + 20);
  std::memcpy(e.id, p + 24, 8);
  return e;
}

// The fields cover all 32 bytes, so nothing has to be cleared first.
void SAMPLETANK::SampleEntry::encode(uint8_t* p) const {
  put_i32(p, compressed);
  put_i32(p + 4, channels);
  put_u32le(p + 8, rate);
  put_u32le(p + 12, bytes);
  put_i32(p + 16, end_frame);
  put_i32(p + 20, loop_start);
  std::memcpy(p + 24, id, 8);
}

// ---- Numbers

double SAMPLETANK::interpolate(double x0, double y0, double x1, double y1, double x) {
  // x0 and x1 must differ. x is not held between them: beyond either end the line goes on, which
  // map_through() relies on outside its tables.
  return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

double SAMPLETANK::cutoff_to_hz(double stored) {
  // This pair stands apart from the map, whose last segment would give 17181 + 2 * 106 = 17393 Hz
  // for 60000. hz_to_cutoff() has the same pair, so it converts back exactly.
  if (stored == 60000.0) return 20000.0;
  return map_through(STORED, HERTZ, stored);
}

double SAMPLETANK::hz_to_cutoff(double hz) {
  if (hz == 20000.0) return 60000.0;
  return map_through(HERTZ, STORED, hz);
}

// The pointers carry no length: 32 values here, 256 in fine_deltas().
const int16_t* SAMPLETANK::coarse_deltas() { return COARSE; }
const int16_t* SAMPLETANK::fine_deltas() { return FINE; }

// After a head holding each channel's starting value comes one byte per sample, channels
// interleaved; each byte is a step added to its channel's running value. count is in samples over
// both channels, not in frames.
std::vector<int16_t> SAMPLETANK::decode_compressed(const uint8_t* coded, size_t coded_size, uint32_t count,
                                                   int channels, int32_t end_frame) {
  // A stream cut short decodes to what is there, never to what its entry promised.
  std::vector<int16_t> out(std::min<size_t>(count, coded_size), 0);
  // Without a whole head there are no starting values, so the result is silence. Likewise, samples
  // of out that the bytes after the head do not reach stay 0.
  if (coded_size < size_t(COMPRESSED_HEAD)) return out;
  const int ch = channels == 2 ? 2 : 1;
  // Unsigned, so that sums wrap at 16 bits: 30000 plus a step of 25098 gives 55098, which comes
  // out as -10438.
  uint16_t running[2] = {uint16_t(get_i16le(coded + 256)), uint16_t(get_i16le(coded + 258))};
  const size_t bytes = std::min<size_t>(coded_size - COMPRESSED_HEAD, out.size());
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t b = coded[COMPRESSED_HEAD + i];
    const int c = int(i % size_t(ch));
    // Byte 0 steps by -25000 - 899 = -25899, byte 128 by 100 - 100 = 0.
    running[c] = uint16_t(running[c] + uint16_t(COARSE[b >> 3] + FINE[b]));
    const int64_t frame = int64_t(i / size_t(ch));
    // Frames from end_frame on are silent; an end_frame of 0 or less silences everything.
    out[i] = frame >= end_frame ? 0 : int16_t(running[c]);
  }
  return out;
}

// ---- The run's state

void SAMPLETANK::RunState::next_id(uint8_t out[8]) {
  // Only the first call draws a random id; later ones count up from it.
  if (!id_drawn_) {
    vrlp::make_random_id(id_.data());
    id_drawn_ = true;
  }
  std::memcpy(out, id_.data(), 8);
  // Counts after the copy, so the first caller gets the drawn id itself. Only the first four bytes
  // change, wrapping to 0 after 0xFFFFFFFF; the last four are common to the run.
  put_u32le(id_.data(), get_u32le(id_.data()) + 1);
}
