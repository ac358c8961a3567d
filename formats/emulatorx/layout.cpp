// What the Emulator X reader and writer share: the value curves, the
// control-source table, the envelope shapes, UTF-16 names and the sample
// file's header.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "formats/akai/curve.h"
#include "formats/emulatorx/emulatorx.h"
#include "model/file_names.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"

namespace vrlp::formats::EMULATORX {
namespace {

// Seconds to the normalized time an "E5Ev" segment stores.
constexpr float kTime[][2] = {
    {0, 0},          {0.1f, 0.0453159f},   {0.2f, 0.08278868f}, {0.3f, 0.1068628f}, {0.4f, 0.124183f},
    {0.5f, 0.139085f}, {0.6f, 0.1509804f}, {0.7f, 0.1611578f},  {0.8f, 0.1697713f}, {0.9f, 0.1782135f},
    {1, 0.1853595f},   {1.1f, 0.1918954f}, {1.2f, 0.197861f},   {1.3f, 0.2032177f}, {1.4f, 0.2082454f},
    {1.5f, 0.2130719f}, {1.6f, 0.2174292f}, {1.7f, 0.2217865f}, {1.8f, 0.2258362f}, {1.9f, 0.229557f},
    {2, 0.2330925f},   {2.5f, 0.2486384f}, {3, 0.2613446f},     {3.5f, 0.2721727f}, {4, 0.2815757f},
    {4.5f, 0.289902f}, {5, 0.2973004f},    {5.5f, 0.3052929f},  {6, 0.310142f},     {6.5f, 0.3157417f},
    {7, 0.3209967f},   {7.5f, 0.325817f},  {8, 0.3303181f},     {8.5f, 0.3345915f}, {9, 0.3385929f},
    {9.5f, 0.3423809f}, {10, 0.3459831f},  {11, 0.3525695f},    {12, 0.3585827f},   {13, 0.3641117f},
    {14, 0.3692138f},  {15, 0.3739283f},   {16, 0.3783091f},    {17, 0.3823965f},   {18, 0.3862409f},
    {19, 0.3898641f},  {20, 0.3932811f},   {21, 0.3965203f},    {22, 0.3995888f},   {23, 0.4024717f},
    {24, 0.4052395f},  {25, 0.407913f},    {26, 0.4104076f},    {27, 0.4128178f},   {28, 0.4151274f},
    {29, 0.4173214f},  {30, 0.4194784f},   {35, 0.4289122f},    {40, 0.4368356f},   {45, 0.4436166f},
    {50, 0.4494311f},  {55, 0.4545592f},   {60, 0.4590653f},    {70, 0.4666438f},   {80, 0.4726869f},
    {90, 0.4777536f},  {100, 0.4819918f},  {110, 0.4855433f},   {120, 0.4885615f},  {130, 0.4912165f},
    {140, 0.4935633f}, {150, 0.495528f},   {160, 0.4973745f},   {200, 0.5116499f},  {250, 0.5268022f},
    {500, 0.5738612f}, {1000, 0.62092f},   {2000, 0.6679788f},  {5000, 0.7301943f}, {10000, 0.7772531f},
    {20000, 0.8243119f}, {50000, 0.8865315f}, {100000, 0.9335904f}, {150000, 0.9611161f}};

// Hertz to the normalized cutoff an "E5Fl" chunk stores.
constexpr float kCutoff[][2] = {
    {57, 0},           {58, 0.002967653f},  {60, 0.00875247f},  {70, 0.03505609f},   {80, 0.05784132f},
    {90, 0.07793932f}, {100, 0.09591759f},  {110, 0.1121809f},  {120, 0.1270282f},   {130, 0.1406863f},
    {140, 0.1533318f}, {150, 0.1651044f},   {160, 0.176117f},   {170, 0.1864617f},   {180, 0.196215f},
    {190, 0.2054408f}, {200, 0.2141933f},   {300, 0.2833801f},  {400, 0.332469f},    {500, 0.3705453f},
    {600, 0.4016558f}, {700, 0.4279594f},   {800, 0.4507447f},  {900, 0.4708426f},   {1000, 0.4888209f},
    {1200, 0.5199316f}, {1500, 0.5580078f}, {1800, 0.5891184f}, {2000, 0.6070966f},  {2500, 0.6451729f},
    {3000, 0.6762835f}, {3500, 0.7025871f}, {4000, 0.7253723f}, {4500, 0.7454703f},  {5000, 0.7634486f},
    {5500, 0.779712f}, {6000, 0.7945592f},  {6500, 0.8082173f}, {7000, 0.8208628f},  {7500, 0.8326355f},
    {8000, 0.843648f}, {8500, 0.8539928f},  {9000, 0.863746f},  {9500, 0.8729718f},  {10000, 0.8817243f},
    {11000, 0.8979877f}, {12000, 0.9128349f}, {13000, 0.926493f}, {14000, 0.9391385f}, {15000, 0.9509112f},
    {16000, 0.9619237f}, {17000, 0.9722685f}, {18000, 0.9820217f}, {19000, 0.9912475f}, {20000, 1}};

// Pins the row counts, so a row lost or doubled in an edit stops the build. Adding a point means
// changing the count here too.
static_assert(std::size(kTime) == 84 && std::size(kCutoff) == 55);

// Control source of a window, and the control id it stands for.
constexpr int kSources[][2] = {{17, 1},  {18, 131}, {19, 4},  {20, 21}, {21, 22}, {22, 12}, {23, 13},
                               {24, 64}, {25, 65},  {32, 23}, {33, 24}, {34, 25}, {35, 26}, {36, 27},
                               {37, 28}, {38, 66},  {39, 67}, {40, 70}, {41, 71}, {42, 72}, {43, 73},
                               {44, 91}, {45, 93},  {46, 82}, {47, 83}};

// The cord sources the sixteen initial controller values of a preset belong to.
constexpr int kInitialControllerSources[16] = {20, 21, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};

// Appends code point c as UTF-8.
void put_utf8(std::string& out, uint32_t c) {
  // The value's size picks one to four bytes: 0xE9 takes two, 0xC3 and 0xA9. Surrogates are not
  // filtered here, so read_name replaces lone ones before calling.
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The code points of a valid UTF-8 text.
std::vector<uint32_t> code_points(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = uint8_t(utf8[i]);
    // The lead byte alone gives the length, which is why the text must be valid: a stray
    // continuation byte would be taken for the start of a pair.
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    // Each further byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9. The size test
    // stops at the end of a text cut inside a character.
    for (int k = 1; k < n && i + size_t(k) < utf8.size(); ++k) c = (c << 6) | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
    out.push_back(c);
    i += size_t(n);
  }
  return out;
}

}  // namespace

std::string sample_file_name(const std::string& bank, int64_t number) {
  char digits[32];
  // Three digits are a minimum and not a limit: bank "Piano" with number 7 gives "PianoSL007.ebl",
  // and number 1234 keeps its four digits.
  std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(number));
  return bank + "SL" + digits + ".ebl";
}

float time_curve(float value, bool inverse) {
  // Both directions use the same rows: {1, 0.1853595} takes one second to 0.1853595 forward and
  // back to one second inverse.
  return AKP::convert_curve(kTime, value, inverse ? CurveDirection::Inverse : CurveDirection::Forward);
}

float cutoff_curve(float value, bool inverse) {
  return AKP::convert_curve(kCutoff, value, inverse ? CurveDirection::Inverse : CurveDirection::Forward);
}

// No source or control id occurs twice in the table, so this and source_of_control undo each other
// for the listed pairs. Neither column contains 0, which leaves 0 free to mean not found.
int control_of_source(int source) {
  for (const auto& s : kSources)
    if (s[0] == source) return s[1];
  return 0;
}

int source_of_control(int control) {
  for (const auto& s : kSources)
    if (s[1] == control) return s[0];
  return 0;
}

// The place in the table is the controller's index: source 20 gives 0 and source 32 gives 2. Since
// 0 is a real index, a source without one gives -1.
int initial_controller_of_source(int source) {
  for (int i = 0; i < 16; ++i)
    if (kInitialControllerSources[i] == source) return i;
  return -1;
}

// Segments 0 to 3 become attack, hold and decay, and segments 4 and 5 the release. Times are first
// scaled by the level change, then the four levels are compared to decide which stage each time
// belongs to. With levels 50, 100, 100, 40 and two seconds stored for each segment, the times
// become 1, 1, 2 and 1.2 seconds: attack 2, hold 2, decay 1.2, sustain 40.
EnvelopeShape convert_envelope(const Envelope& e) {
  double T[6];
  for (int i = 0; i < 6; ++i) T[i] = time_curve(e.time[i], true);
  double L[6];
  for (int i = 0; i < 6; ++i) L[i] = e.level[i];
  // Each stage lasts as long as its share of a full-scale move.
  if (std::fabs(L[0]) > 0) T[0] *= std::fabs(L[0]) / 100.0;
  // A segment whose level does not change keeps its full time, since it is a plateau and not a
  // move. Segment 4 is not scaled at all.
  for (int i : {1, 2, 3, 5})
    if (L[i] - L[i - 1] != 0) T[i] *= std::fabs(L[i] - L[i - 1]) / 100.0;
  // A first stage that stays at silence before the envelope rises is a
  // delay (the writer puts one there).
  const double delay = L[0] == 0 && L[1] > 0 ? T[0] : 0.0;
  // The delay was taken from T[0] above, so the silent time must leave T[0] here or it would count
  // again in the attack. If the second level is 0 too, its silent time is dropped as well.
  if (L[0] == 0) {
    T[0] = 0;
    if (L[1] == 0) T[1] = 0;
  }
  // Once segment 4 has reached silence, segment 5 adds nothing to the release. When segment 4 ends
  // at full level its time is dropped, and the release is segment 5 alone.
  if (L[4] == 0) T[5] = 0;
  if (L[4] == 100) T[4] = 0;

  EnvelopeShape out;
  out.delay = delay;
  out.release = T[4] + T[5];
  // The level where the fourth segment ends is the sustain, whichever branch below assigns the
  // times.
  out.sustain = L[3];
  const double a = L[0], b = L[1], c = L[2], d = L[3];
  const double T1 = T[0], T2 = T[1], T3 = T[2], T4 = T[3];
  auto set = [&](double attack, double hold, double decay) {
    out.attack = attack;
    out.hold = hold;
    out.decay = decay;
  };
  // Used where the level is still climbing in the fourth segment and no earlier peak is kept: the
  // whole run then counts as attack.
  const double all = T1 + T2 + T3 + T4;
  // The branches compare neighbouring levels. As a rule, time up to the peak goes to the attack,
  // time level at the peak to the hold, and time falling from it to the decay.
  if (a < b) {
    if (b < c) {
      if (c < d) set(all, 0, 0);
      else if (c == d) set(T1 + T2 + T3, T4, 0);
      else set(T1 + T2 + T3, 0, T4);
    } else if (b == c) {
      if (c < d) set(all, 0, 0);
      else set(T1 + T2, T3, T4);
    } else {
      // The level dips after the second segment. If it then climbs above b the dip is ignored and
      // all is attack; if it returns exactly to b, as in 50, 100, 80, 100, the dip counts as hold.
      if (c < d) {
        if (b < d) set(all, 0, 0);
        else if (b == d) set(T1 + T2, T3, T4);
        else set(T1 + T2, 0, T3);
      } else if (c == d) {
        set(T1 + T2, 0, T3);
      } else {
        set(T1 + T2, 0, T3 + T4);
      }
    }
  } else if (a == b) {
    // The second segment is flat here. It belongs to the attack when the level rises later, and to
    // the hold when a is already the peak: 100, 100, 100, 60 gives attack T1, hold T2 + T3 and
    // decay T4.
    if (b < c) {
      if (c < d) set(all, 0, 0);
      else if (c == d) set(T1 + T2 + T3, T4, 0);
      else set(T1 + T2 + T3, 0, T4);
    } else if (b == c) {
      if (c < d) set(all, 0, 0);
      else set(T1, T2 + T3, T4);
    } else {
      if (c < d) {
        if (b < d) set(all, 0, 0);
        else if (b == d) set(T1, T2 + T3, T4);
        else set(T1, T2, T3 + T4);
      } else if (c == d) {
        set(T1, T2, T3);
      } else {
        set(T1, T2, T3 + T4);
      }
    }
  } else {
    // The first segment already falls away from a, so in most of these cases the attack is T1
    // alone.
    if (b < c) {
      if (c < d) set(T1, 0, 0);
      else if (c == d) set(T1, 0, T2);
      else set(T1 + T2 + T3, 0, T4);
    } else if (b == c) {
      if (c < d) {
        // The first peak decides: with levels 40, 20, 20, 100 it is low enough to be part of one
        // long attack, while with 80, 20, 20, 100 it ends the attack and the flat part becomes the
        // hold.
        if (a <= 50) set(all, 0, 0);
        else set(T1, T2 + T3, T4);
      } else if (c == d) {
        set(T1, 0, T2);
      } else {
        set(T1, 0, T2 + T3 + T4);
      }
    } else {
      if (c < d) {
        // A late rise that stays below the first peak is folded into the decay: 100, 60, 20, 50
        // decays over T2 + T3 + T4 to a sustain of 50.
        if (d < a) set(T1, 0, T2 + T3 + T4);
        else set(T1, T2 + T3, T4);
      } else if (c == d) {
        set(T1, 0, T2 + T3);
      } else {
        set(T1, 0, T2 + T3 + T4);
      }
    }
  }
  // An envelope left empty (it never leaves silence) holds full; one that
  // rises and falls to silence at once keeps its sustain of 0.
  if (out.decay == 0 && out.sustain == 0 && std::max({L[0], L[1], L[2]}) <= 0) out.sustain = 100;
  return out;
}

std::string read_name(const io::ByteSource& src, uint64_t pos) {
  uint16_t units[31];
  size_t n = 0;
  for (; n < 31; ++n) {
    // A unit that cannot be read ends the name just as a zero does, so n counts only units that
    // were really filled.
    if (!src.u16le(pos + 2 * n, units[n]) || units[n] == 0) break;
  }
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = units[i];
    // A high half needs its low half among the units read. A pair split by the 31-unit limit
    // therefore falls to the next branch and becomes '#'.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // Steps over the low half, which would otherwise be read again as a lone half and add a '#'.
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      out += '#';  // half of a pair: no character
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

void put_name(io::ByteSink& out, const std::string& name) {
  std::vector<uint16_t> units;
  // name_to_utf8 comes first because code_points relies on valid UTF-8.
  for (uint32_t c : code_points(name_to_utf8(name))) {
    if (c >= 0x10000) {
      // A pair that would not fit whole is left out.
      if (units.size() + 2 > NAME_UNITS) break;
      // The reverse of the sum in read_name: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D
      // and lower ten bits 0xDE00.
      c -= 0x10000;
      units.push_back(uint16_t(0xD800 + (c >> 10)));
      units.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
    } else {
      if (units.size() + 1 > NAME_UNITS) break;
      units.push_back(uint16_t(c));
    }
  }
  // Writes 64 bytes whatever the name's length, which keeps the fields after it in place. A name
  // of 32 units fills the field without a closing zero, and read_name returns its first 31.
  for (size_t i = 0; i < NAME_UNITS; ++i) out.u16le(i < units.size() ? units[i] : 0);
}

// All checks that can reject the file come before the first write to left, so a refused file
// leaves both records alone. The left channel is filled first, and a stereo file then builds the
// right one from a copy of it.
bool read_sample_file(const io::ByteSource& file, SAMPLEDATA& left, SAMPLEDATA& right, bool& stereo,
                      std::string& problem, ReadLosses* losses) {
  stereo = false;
  using io::fourcc;
  if (io::read_fourcc(file, 0) != fourcc("FORM") || io::read_fourcc(file, 8) != fourcc("E5B0")) {
    problem = "not an Emulator X sample file";
    return false;
  }
  uint32_t toc = 0;
  if (!file.u32be(16, toc)) {
    problem = "its header is incomplete";
    return false;
  }
  // A longer table of contents moves the header fields back by as much.
  const int64_t d = int64_t(toc) - int64_t(TOC_ENTRY);
  // A table of 156 bytes gives d = 78, so the fields start at 258 instead of 180.
  const int64_t fields = 180 + d;
  // The 44 bytes cover the last field read below, the byte at f + 43, so those reads need no tests
  // of their own.
  if (fields < 20 || !file.contains(uint64_t(fields), 44)) {
    problem = "its header is incomplete";
    return false;
  }
  const uint64_t f = uint64_t(fields);
  uint32_t pos[8];
  // Even entries belong to the left channel and odd ones to the right, in the order start, end,
  // loop start, loop end.
  for (int i = 0; i < 8; ++i) file.u32le(f + 4 * uint64_t(i), pos[i]);
  uint32_t rate = 0;
  uint8_t loop = 0, channels = 0, b = 0;
  file.u32le(f + 32, rate);
  file.u8(f + 38, loop);
  file.u8(f + 42, channels);
  file.u8(f + 43, b);

  const std::string name = read_name(file, 34);
  char text[sizeof left.name];
  set_text(text, name);
  // Trimming works on a buffer of the record's own name size, so both name fields get the same
  // text, cut to fit and without trailing blanks.
  SF2::trim_right(text);
  set_text(left.name, text);
  set_text(left.output_name, text);
  // A rate of 0 would stop every writer; the default stays.
  if (rate != 0) left.rate = float(rate);
  left.loop_mode = loop;
  // b is the size of one sample word in bytes and also scales the lengths and loops below. Sizes
  // without a case, 2 among them, keep the format the caller set.
  switch (b) {
    case 4:
      left.bits = 32, left.encoding = 3, left.bytes_per_sample = 4;
      break;
    case 3:
      left.bits = 24, left.encoding = 1, left.bytes_per_sample = 3;
      break;
    case 8:
      left.bits = 64, left.encoding = 3, left.bytes_per_sample = 8;
      break;
    default:
      break;
  }

  // One channel: data at offset, its positions relative to its start; the
  // length is bounded by the bytes the file holds, and the loop by the
  // length: one outside it, or running backwards, is read inside it and in
  // order, and said (in losses, when given).
  ReadLosses unsaid;
  auto channel = [&](SAMPLEDATA& s, uint64_t offset, uint32_t start, uint32_t end, uint32_t loop_start,
                     uint32_t loop_end) {
    // data_offset is a signed 32-bit field. Data that starts past its range or past the end of the
    // file is recorded as empty at offset 0.
    const bool inside = offset <= file.size() && offset <= 0x7FFFFFFF;
    const int64_t available = inside ? std::min<int64_t>(int64_t(file.size() - offset), 0x7FFFFFFF) : 0;
    // end is the position of the last word, so its own b bytes are added: start 100, end 298 and b
    // = 2 give 200 bytes, or 100 frames.
    const int64_t length = std::clamp<int64_t>(int64_t(end) - int64_t(start) + b, 0, available);
    // A negative distance becomes -1 explicitly, because -1 / 2 would round to 0 and pass for the
    // first frame. With b = 0 the bytes are returned undivided, which avoids dividing by zero.
    const auto frames = [&](int64_t bytes) { return bytes < 0 ? -1 : b > 0 ? bytes / b : bytes; };
    // The loop's end is the position of its last word.
    const int64_t first = frames(int64_t(loop_start) - int64_t(start));
    const int64_t last = int64_t(loop_end) - int64_t(start);
    const ReadLosses::Loop l = (losses ? *losses : unsaid)
                                   .read_loop(get_text(s.name), first, last < 0 ? -1 : frames(last), frames(length),
                                              loop != 0, last >= 0);
    s.data_offset = inside ? int32_t(offset) : 0;
    s.data_bytes = int32_t(length);
    s.loop_start = l.start;
    s.loop_end = l.end;
    // Only ever switches looping off; a loop that is kept retains the mode read from the header.
    if (!l.loops) s.loop_mode = 0;
  };
  channel(left, SAMPLE_HEADER, pos[0], pos[2], pos[4], pos[6]);
  if (channels == 3) {
    stereo = true;
    // Copied after the left channel is complete, so name, rate and word format carry over; the
    // call below then replaces the data position, length and loop.
    right = left;
    // The right channel's data position comes from its own start field: with d = 0 and a start of
    // 1000 it lies at byte 1108.
    const int64_t offset = int64_t(pos[1]) + 108 + d;
    channel(right, offset < 0 ? file.size() : uint64_t(offset), pos[1], pos[3], pos[5], pos[7]);
    left.stereo_role = SAMPLE_LEFT;
    right.stereo_role = SAMPLE_RIGHT;
    left.channels = right.channels = 2;
  }
  return true;
}

}  // namespace vrlp::formats::EMULATORX
