/*
 * Holds the fixed knowledge of the formats: the chunk header's byte layout, the table of 800
 * program parameters, the blank bank built from that table, and the curves between program values
 * and physical units. A parameter is known only by its index, and its name, kind and default are
 * worked out by arithmetic on the section starts. The same index places its descriptor at the head
 * of the bank and its value in every program, so the section starts, the branches that test them
 * and the file layout have to change together.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/wusik/wusik.h"
#include "model/io/endian.h"
#include "model/text_printf.h"

using vrlp::io::get_i32le;
using vrlp::io::put_u32le;


namespace {

// The cast keeps the bit pattern, so -1 is stored as four FF bytes.
void put_i32(uint8_t* p, int32_t v) { put_u32le(p, uint32_t(v)); }

// The 58 parameters of an oscillator or wave slot, in block order.
const char* const BLOCK_NAMES[58] = {
    "Fine",   "Tune",   "FixedP", "Pan",    "Volume", "FX 1",   "FX 2",   "PitchB", "NVoice", "Glide",
    "GlideA", "EnvAtk", "EnvDcy", "EnvStn", "EnvRel", "EnvVeS", "EnvKyV", "EnvKyS", "VelZnL", "VelZnH",
    "KeyZnL", "KeyZnH", "F Mode", "F Smth", "F Pole", "F1On",   "F1Type", "F1Res",  "F1Freq", "F1Limt",
    "F2On",   "F2Type", "F2Res",  "F2Freq", "F2Limt", "F3On",   "F3Type", "F3Res",  "F3Freq", "F3Limt",
    "F4On",   "F4Type", "F4Res",  "F4Freq", "F4Limt", "EQSmth", "EQ1On",  "EQ1Frq", "EQ1Bst", "EQ2On",
    "EQ2Frq", "EQ2Bst", "EQ3On",  "EQ3Frq", "EQ3Bst", "EQ4On",  "EQ4Frq", "EQ4Bst"};
// Entries 58 to 61 of a wave block; entry 62 stays blank. The spelling is what goes into the
// descriptors, so correcting it would change the bytes written.
const char* const WAVE_NAMES[4] = {"Speed", "Lenght", "Loop", "Sync"};
// Indexed by source number: blocks 0 to 3 are the oscillators, and the wave slots follow at 4 + w.
// The switches and the mixer use the same order.
const char* const SOURCES[6] = {"O1", "O2", "O3", "O4", "W1", "W2"};
const char* const MIX_NAMES[7] = {"Fine", "Tune", "OnOf", "Pan", "Volm", "FX 1", "FX 2"};
// Patterns filled with an envelope number from 1 to 8; one digit makes each name exactly 8
// characters.
const char* const MOD_ENVELOPE[7] = {"ModEnv%dA", "ModEnv%dD", "ModEnv%dS", "ModEnv%dR",
                                     "ModEnv%dV", "ModEv%dKV", "ModEv%dKS"};
// Five tables of 36 entries each, one after another, filling 538 to 717.
const char* const MOD_TABLES[5] = {"ModMin", "ModMax", "ModAmt", "ModSrc", "ModDst"};
const char* const GLOBALS[7] = {"VolType", "ToolTips", "MainOnOf", "Quality", "FXsOnOff", "PC Keys", "Mix Out"};

// Where the parameter tables of the bank begin.
enum : int {
  // Each section ends where the next begins, which the range tests below depend on: the waves take
  // 2 * 63 entries from 252, so the master section starts at 378.
  WAVES = 252, MASTER = 378, MIX = 424, MOD_ENVELOPES = 466, MOD_LFOS = 522, MOD_MIN = 538, MOD_MAX = 574,
  MOD_AMOUNT = 610, MOD_SOURCE = 646, MOD_DESTINATION = 682, GLOBAL = 718, SEQUENCES = 725, EFFECTS = 749,
  PADS = 783, RESERVED = 786, BANK_VERSION = 799,
};

std::string padded(std::string s) {
  // Cuts as well as pads, so the result is always 8 bytes, the number blank_bank copies.
  s.resize(8, ' ');
  return s;
}

// Default of entry o of an oscillator or wave block (wave is 0 for oscillators, 1 or 2).
float block_default(int o, int wave) {
  // These entries have the same default in oscillators and wave slots, so they are settled before
  // the two are told apart.
  switch (o) {
    case WUSIK::E_FINE: case WUSIK::E_TUNE: case WUSIK::E_PAN: return 0.5f;
    case WUSIK::E_VOLUME: case 7: case 8: case WUSIK::E_ENV_SUSTAIN: return 1.0f;
    case WUSIK::E_ENV_RELEASE: return 0.1f;
    case WUSIK::E_ENV_VELOCITY: case 16: case 17: return 0.5f;
    case WUSIK::E_VEL_HIGH: case WUSIK::E_KEY_HIGH: return 1.0f;
    default: break;
  }
  // Must come before the tests below: entries 58 to 61 have a meaning only in wave blocks.
  if (wave == 0) return 0.0f;
  if (o == 58) return wave == 1 ? 0.5f : 0.4f;
  if (o == 60) return 10.0f;
  if (o == 61) return 1.0f;
  return 0.0f;
}

// The level table: fader value against decibels.
constexpr double LEVELS[11][2] = {{0, -96},         {0.0078, -80.04}, {0.0157, -67.96}, {0.126, -35.48},
                                  {0.252, -23.78},  {0.378, -16.62},  {0.5039, -11.74}, {0.6299, -8.07},
                                  {0.7559, -4.81},  {0.8818, -2.16},  {1, 0}};
// Envelope times in seconds against value x 127.
constexpr double ENVELOPE[11][2] = {{0, 0},        {0.00914, 16}, {0.0889, 32},  {0.2338, 40},
                                    {0.4637, 48},  {0.822, 56},   {1.2903, 64},  {3.294, 80},
                                    {6.766, 96},   {12.391, 112}, {20.225, 127}};
// Filter cutoff in hertz against value x 127.
constexpr double CUTOFF[19][2] = {{60, 0},     {100, 5},    {165, 10},   {258, 15},    {361, 20},
                                  {501, 25},   {704, 30},   {939, 35},   {1200, 40},   {1502, 45},
                                  {1834, 50},  {2600, 60},  {3456, 70},  {4445, 80},   {5654, 90},
                                  {7055, 100}, {8481, 110}, {10113, 120}, {11051, 127}};

// Linear in the table's second column over the first; the last segment holding x wins.
double last_segment(const double (*table)[2], int n, double x, double (*map)(double)) {
  // Stays the result when no segment holds x, so callers deal with values beyond the table's ends
  // first.
  double r = table[0][1];
  for (int k = 0; k + 1 < n; ++k) {
    const double a = map(table[k][0]), b = map(table[k + 1][0]);
    // The map is applied to the table's inputs only; x has to arrive already mapped. Requiring b >
    // a passes over empty segments and so avoids a division by zero.
    if (x >= a && x <= b && b > a) r = table[k][1] + (x - a) / (b - a) * (table[k + 1][1] - table[k][1]);
  }
  return r;
}
double same(double v) { return v; }
double power_of_two(double v) { return std::exp2(v); }

}  // namespace

// ---- Sample sets

bool WUSIK::CHUNK_HEADER::decode(const uint8_t* p) {
  // Reads all 44 bytes and fills the fields even when the id is wrong, so the result must be
  // checked before they are used.
  length = get_i32le(p + 4);
  vel_low = get_i32le(p + 8);
  vel_high = get_i32le(p + 12);
  key_low = get_i32le(p + 16);
  key_high = get_i32le(p + 20);
  loop_start = get_i32le(p + 24);
  loop_end = get_i32le(p + 28);
  root = get_i32le(p + 32);
  rate = get_i32le(p + 36);
  channels = get_i32le(p + 40);
  return std::memcmp(p, "chnk", 4) == 0;
}

// The mirror of decode, field for field; p needs room for CHUNK_HEADER_SIZE bytes.
void WUSIK::CHUNK_HEADER::encode(uint8_t* p) const {
  std::memcpy(p, "chnk", 4);
  put_i32(p + 4, length);
  put_i32(p + 8, vel_low);
  put_i32(p + 12, vel_high);
  put_i32(p + 16, key_low);
  put_i32(p + 20, key_high);
  put_i32(p + 24, loop_start);
  put_i32(p + 28, loop_end);
  put_i32(p + 32, root);
  put_i32(p + 36, rate);
  put_i32(p + 40, channels);
}

// The opening words double as the signature: the identify functions of the two formats look for
// "DASH" and "WusikSND" at offset 0, so a new wording must keep them.
std::string WUSIK::notice(bool dash) {
  return dash ? "DASH Signature Sound File Format - This is not an open format file and it should not be opened or "
                "converted by any other program. At http://www.dashsignature.com 2003"
              : "WusikSND (www.wusik.com) - This is not an open format file and it should not be opened or converted "
                "by any other program. Visit at: http://www.wusik.com, 2004";
}

int32_t WUSIK::round_rate(double rate) {
  // NaN has to be caught first, since clamping would let it through to the rounding.
  if (!std::isfinite(rate)) return 0;
  rate = std::clamp(rate, -999999999.0, 999999999.0);
  if (std::fabs(rate) < 0.0001) return 0;
  return SF2::round_int(rate);
}

// ---- The parameter table

std::string WUSIK::parameter_name(int k) {
  using vrlp::text_printf;
  // The tests below run in ascending order, and each relies on the earlier ones having taken all
  // smaller indexes. An index outside the table gives eight blanks.
  if (k < 0 || k >= int(PARAMETERS)) return padded("");
  if (k < WAVES) {
    // Index 67 is block 1, entry 4: "O2Volume". The last five entries of an oscillator block have
    // no name.
    const int o = k % BLOCK;
    return padded(o < 58 ? SOURCES[k / BLOCK] + std::string(BLOCK_NAMES[o]) : "");
  }
  if (k < MASTER) {
    // Index 373 is 121 past the start of the waves, so slot 1, entry 58: "W2Speed".
    const int w = (k - WAVES) / BLOCK, o = (k - WAVES) % BLOCK;
    if (o < 58) return padded(SOURCES[4 + w] + std::string(BLOCK_NAMES[o]));
    return padded(o < 62 ? SOURCES[4 + w] + std::string(WAVE_NAMES[o - 58]) : "");
  }
  if (k < SWITCHES) {
    const char* names[4] = {"M Pan", "M Volume", "M FX 1", "M FX 2"};
    return padded(names[k - MASTER]);
  }
  if (k < 388) return padded(SOURCES[k - SWITCHES] + std::string("On_Off"));
  // The 36 entries from 388 to 423 reuse block names 22 to 57, the filter and equalizer ones, from
  // "M F Mode" to "M EQ4Bst".
  if (k < MIX) return padded("M " + std::string(BLOCK_NAMES[22 + k - 388]));
  if (k < MOD_ENVELOPES)
    return padded("M " + std::string(SOURCES[(k - MIX) / MIX_STEP]) + MIX_NAMES[(k - MIX) % MIX_STEP]);
  // Index 475 is 9 past the start: 9 % 7 = 2 picks the sustain pattern and 9 / 7 + 1 = 2 the
  // envelope, giving "ModEnv2S".
  if (k < MOD_LFOS) return padded(text_printf(MOD_ENVELOPE[(k - MOD_ENVELOPES) % 7], (k - MOD_ENVELOPES) / 7 + 1));
  if (k < MOD_MIN)
    return padded(text_printf((k - MOD_LFOS) % 2 ? "ModLFO%dS" : "ModLFO%dW", (k - MOD_LFOS) / 2 + 1));
  // Index 653 is 115 past ModMin01: table 3, entry 7, so "ModSrc08".
  if (k < GLOBAL) return padded(text_printf("%s%02d", MOD_TABLES[(k - MOD_MIN) / 36], (k - MOD_MIN) % 36 + 1));
  if (k < SEQUENCES) return padded(GLOBALS[k - GLOBAL]);
  if (k < EFFECTS) {
    // Twelve entries a wave slot, in three groups of four: index 742 gives j = 5 in the second
    // slot, "W2SqEdB2".
    const int j = (k - SEQUENCES) % 12;
    return padded(text_printf("W%dSqEd%c%d", (k - SEQUENCES) / 12 + 1, "ABC"[j / 4], j % 4 + 1));
  }
  if (k < PADS) {
    // Two effects of 17 entries: a switch, a preset and 15 parameters. Index 770 is entry 4 of the
    // second, "FX2Par03".
    const int fx = (k - EFFECTS) / 17 + 1, j = (k - EFFECTS) % 17;
    if (j == 0) return padded(text_printf("FX%d", fx));
    if (j == 1) return padded(text_printf("FX%d Prst", fx));
    return padded(text_printf("FX%dPar%02d", fx, j - 1));
  }
  if (k < RESERVED) {
    const char* names[3] = {"X Pad", "Y Pad", "XY Mixer"};
    return padded(names[k - PADS]);
  }
  // The numbering starts at 04, so 786 to 798 are "Resrv 04" to "Resrv 16".
  if (k < BANK_VERSION) return padded(text_printf("Resrv %02d", k - RESERVED + 4));
  return padded("Bank Ver");
}

int32_t WUSIK::parameter_kind(int k) {
  // Unlike the name and the default, the kind has no range check: an index past the table gives
  // 257, a negative one 1.
  const bool wave_length_or_loop = k >= WAVES && k < MASTER && ((k - WAVES) % BLOCK == 59 || (k - WAVES) % BLOCK == 60);
  if (wave_length_or_loop || (k >= MOD_SOURCE && k < GLOBAL) || (k >= SEQUENCES && k < PADS) || k >= RESERVED)
    return 257;
  if (k >= GLOBAL && k < SEQUENCES && k != GLOBAL + 2) return 65792;
  return 1;
}

float WUSIK::parameter_default(int k) {
  if (k < 0 || k >= int(PARAMETERS)) return 0.0f;
  if (k < WAVES) return block_default(k % BLOCK, 0);
  if (k < MASTER) return block_default((k - WAVES) % BLOCK, (k - WAVES) / BLOCK + 1);
  if (k < SWITCHES) return k == MASTER ? 0.5f : 1.0f;
  // Of the six sources only the first oscillator starts switched on.
  if (k < 388) return k == SWITCHES ? 1.0f : 0.0f;
  if (k >= MOD_ENVELOPES && k < MOD_LFOS) {
    const int j = (k - MOD_ENVELOPES) % 7;
    return j == 2 ? 1.0f : j >= 4 ? 0.5f : 0.0f;
  }
  if (k >= MOD_MAX && k < MOD_AMOUNT) return 1.0f;
  if (k >= MOD_AMOUNT && k < MOD_SOURCE) return 0.5f;
  // All globals default to 1 except MainOnOf and Mix Out.
  if (k >= GLOBAL && k < SEQUENCES) return k == GLOBAL + 2 || k == GLOBAL + 6 ? 0.0f : 1.0f;
  if (k == PADS || k == PADS + 1) return 0.5f;
  if (k == PADS + 2) return 1.0f;
  return 0.0f;
}

const std::vector<uint8_t>& WUSIK::blank_bank() {
  // Built once, on the first call, and shared by all callers afterwards; whoever wants to change a
  // bank works on a copy.
  static const std::vector<uint8_t> bank = [] {
    // The zero fill matters: it ends the names copied in below without a terminator and covers
    // descriptor bytes that are never set.
    std::vector<uint8_t> b(BANK_SIZE, 0);
    float values[PARAMETERS];
    for (int k = 0; k < int(PARAMETERS); ++k) {
      uint8_t* d = b.data() + size_t(k) * DESCRIPTOR_SIZE;
      put_i32(d, parameter_kind(k));
      vrlp::io::put_f32le(d + 4, parameter_default(k));
      put_i32(d + 12, 127);
      std::memcpy(d + 24, parameter_name(k).data(), 8);
      // The descriptor already has the table default; the changes below touch only this array, and
      // so only the programs.
      values[k] = parameter_default(k);
    }
    // A blank program differs from the defaults in its mixer and effect settings.
    for (int k = MIX; k < MOD_ENVELOPES; ++k) {
      const int j = (k - MIX) % MIX_STEP;
      // The mixer section has no defaults of its own and would be 0: fine, tune and pan go to the
      // middle, volume to full.
      if (j == 0 || j == 1 || j == 3) values[k] = 0.5f;
      if (j == 4) values[k] = 1.0f;
    }
    values[GLOBAL + 2] = 1.0f;  // MainOnOf
    values[GLOBAL + 3] = 0.0f;  // Quality
    // Offsets count from the effect's switch, so EFFECTS + 2 is "FX1Par01" and EFFECTS + 11 is
    // "FX1Par10".
    values[EFFECTS + 2] = 0.31f;
    values[EFFECTS + 3] = 0.545f;
    values[EFFECTS + 4] = 0.815f;
    values[EFFECTS + 8] = 0.5f;
    values[EFFECTS + 11] = 1.0f;
    values[PADS + 2] = 0.0f;  // XY Mixer
    for (uint32_t p = 0; p < PROGRAMS; ++p) {
      uint8_t* prog = b.data() + PROGRAMS_AT + size_t(p) * PROGRAM_SIZE;
      std::memcpy(prog, "Init", 4);
      // The 800 floats fill bytes 24 to 3223 of the program, right up to the sound names at 3224.
      for (uint32_t k = 0; k < PARAMETERS; ++k) vrlp::io::put_f32le(prog + VALUES_AT + 4 * k, values[k]);
      for (uint32_t s = 0; s < SOUNDS; ++s) {
        const char* name = s == 0 ? "Pure Sine" : "Silence";
        std::memcpy(prog + SOUND_NAMES_AT + SOUND_FIELD * s, name, std::strlen(name));
        std::memcpy(prog + SOUND_FOLDERS_AT + SOUND_FIELD * s, "Waveforms", 9);
      }
    }
    return b;
  }();
  return bank;
}

// ---- Value maps

double WUSIK::interpolate_pairs(double x, bool reversed, const double (*table)[2], int n) {
  // Reversing swaps the columns, so one table serves both directions.
  const int in = reversed ? 1 : 0, out = 1 - in;
  const double first = table[0][in], last = table[n - 1][in];
  // The input column may rise or fall; outside it the nearer end's output is returned.
  const bool rising = first <= last;
  if (rising ? x <= first : x >= first) return table[0][out];
  if (rising ? x >= last : x <= last) return table[n - 1][out];
  for (int k = 0; k + 1 < n; ++k) {
    const double a = table[k][in], b = table[k + 1][in];
    if (x < std::min(a, b) || x > std::max(a, b)) continue;
    // Two rows with equal input would divide by zero; the first one's output is taken.
    if (a == b) return table[k][out];
    return table[k][out] + (x - a) / (b - a) * (table[k + 1][out] - table[k][out]);
  }
  return table[n - 1][out];
}

// Fader 0.315 lies halfway between 0.252 and 0.378, so it gives -20.2 dB; 0 gives the table's
// floor of -96 dB.
double WUSIK::fader_to_db(double v) { return interpolate_pairs(v, false, LEVELS, 11); }
double WUSIK::db_to_fader(double db) { return interpolate_pairs(db, true, LEVELS, 11); }

double WUSIK::seconds_to_env_value(double t) {
  // Written as a negated test so that NaN gives 0 too.
  if (!(t >= 0.0015) || t < ENVELOPE[0][0]) return 0.0;
  if (t > ENVELOPE[10][0]) return 1.0;
  // Interpolates over 2^t, not t, so t is mapped just as the table's times are. One second falls
  // between the rows for 56 and 64 and gives about 58.74 / 127 = 0.4625.
  return std::clamp(last_segment(ENVELOPE, 11, std::exp2(t), power_of_two) / 127.0, 0.0, 1.0);
}

// Interpolates directly in seconds, so between table rows it does not exactly undo
// seconds_to_env_value: 0.4625 comes back as about 0.98 s. Full value gives 20 s, not the last
// row's 20.225.
double WUSIK::env_value_to_seconds(double v) {
  if (!(v > 0.0)) return 0.0;
  if (v >= 1.0) return 20.0;
  double flipped[11][2];
  // last_segment takes its input from the first column, so the columns are exchanged in a local
  // copy.
  for (int k = 0; k < 11; ++k) flipped[k][0] = ENVELOPE[k][1], flipped[k][1] = ENVELOPE[k][0];
  return last_segment(flipped, 11, v * 127.0, same);
}

double WUSIK::cutoff_to_value(double hz) {
  if (!(hz >= 60.0)) return 0.0;
  if (hz > 11051.0) return 1.0;
  // 2,217 Hz is halfway between 1,834 (50) and 2,600 (60): 55 / 127, about 0.433.
  return std::clamp(last_segment(CUTOFF, 19, hz, same) / 127.0, 0.0, 1.0);
}

double WUSIK::value_to_cutoff(double v) {
  if (!(v > 0.0)) return 60.0;
  if (v >= 1.0) return 11051.0;
  double flipped[19][2];
  for (int k = 0; k < 19; ++k) flipped[k][0] = CUTOFF[k][1], flipped[k][1] = CUTOFF[k][0];
  // A value of 0.5 is 63.5 on the table's scale, 35% of the way from 2,600 to 3,456 Hz: about
  // 2,900 Hz.
  return last_segment(flipped, 19, v * 127.0, same);
}

// ---- Module state

std::string wusik_data_directory(const FormOptions& options) {
  std::string d = options.FWusikDataDir;
  // An empty setting stays empty; adding a slash would turn it into the root folder.
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}
