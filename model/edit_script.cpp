/*
 * Keeps sample edits as text and replays them on sample buffers. Recording a delete appends a
 * command to the sample's script and moves its loop and markers at once, while the sample data
 * stays untouched until the script is applied. Replay takes commands from left to right, so each
 * range counts frames as the earlier deletes left them. Loop changes pass through one replaceable
 * recorder function.
 */
#include "model/edit_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/dither.h"
#include "model/io/endian.h"
#include "model/bank_model.h"

using namespace vrlp::io;

NOWE nowe;

namespace {

void set_loop_directly(SF2& bank, SampleEdits&, uint16_t index, int32_t start, int32_t end, int32_t mode) {
  if (index >= bank.sample_count || index >= bank.samples.size()) return;
  SAMPLEDATA& s = bank.samples[index];
  s.loop_start = start;
  s.loop_end = end;
  s.loop_mode = int16_t(mode);
}
// Never null: set_loop_recorder puts set_loop_directly back when given null, so add_delete_edit
// calls it without a test.
NOWE::LoopRecorder g_loop_recorder = set_loop_directly;

// Parses "%x %x" after the three-letter name at p; false when the numbers are missing.
bool parse_range(const char* p, const char* end, uint32_t& s, uint32_t& e) {
  auto hex = [&](const char*& q, uint32_t& out) {
    while (q < end && *q == ' ') ++q;
    const char* start = q;
    uint64_t v = 0;
    while (q < end) {
      const char c = *q;
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      v = (v << 4) | uint64_t(d);
      if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
      ++q;
    }
    out = uint32_t(v);
    return q > start;
  };
  const char* q = p + 3;
  if (q >= end || *q != ' ') return false;
  return hex(q, s) && hex(q, e);
}

// Working value of one frame, and its write-back, for the level commands.
float frame_value(const uint8_t* d, const std::vector<uint16_t>* low, uint32_t j, int bits) {
  switch (bits) {
    case 16:
      if (low && j < low->size()) {
        // Joins the stored word with its low word into 32 bits. Dropping two bits makes full scale
        // 2^29: 0x4000 with a zero low word gives 0x10000000, or 0.5.
        const int32_t w = int32_t((uint32_t(uint16_t(get_i16le(d + 2 * size_t(j)))) << 16) | (*low)[j]);
        return float(w >> 2) * 1.86264515e-9f;  // 2^-29
      }
      return float(get_i16le(d + 2 * size_t(j))) * (1.0f / 32768.0f);
    case 24: {
      const int32_t w = int32_t(get_u24le(d + 3 * size_t(j)) << 8);
      return float(w >> 2) * 1.86264515e-9f;
    }
    case 32: return float(get_i32le(d + 4 * size_t(j)) >> 2) * 1.86264515e-9f;
    case BITS_FLOAT32: return get_f32le(d + 4 * size_t(j));
    case BITS_FLOAT64: return float(get_f64le(d + 8 * size_t(j)));
    default: return 0.0f;
  }
}

// For lim = 536870911, float(lim) rounds up to 2^29. Returning the integer lim from there on keeps
// the callers' shift by two inside the signed 32-bit range.
int32_t limit_trunc(float v, int32_t lim) {
  if (!(v == v)) return 0;
  if (v >= float(lim)) return lim;
  if (v <= -float(lim)) return -lim;
  return int32_t(v);
}

void store_frame(uint8_t* d, std::vector<uint16_t>* low, uint32_t j, int bits, float x) {
  switch (bits) {
    case 16:
      if (low && j < low->size()) {
        // Inverse of the joined read in frame_value: 0.5 becomes 2^28, then 0x40000000, stored as
        // 0x4000 with low word 0.
        const uint32_t t = uint32_t(limit_trunc(x * 536870912.0f, 536870911)) << 2;
        put_u16le(d + 2 * size_t(j), uint16_t(t >> 16));
        (*low)[j] = uint16_t(t);
      } else {
        put_u16le(d + 2 * size_t(j), uint16_t(int16_t(limit_trunc(x * 32767.0f, 32767))));
      }
      break;
    case 24: {
      const uint32_t t = uint32_t(limit_trunc(x * 8388607.0f, 8388607));
      uint8_t* p = d + 3 * size_t(j);
      p[0] = uint8_t(t); p[1] = uint8_t(t >> 8); p[2] = uint8_t(t >> 16);
      break;
    }
    case 32: put_u32le(d + 4 * size_t(j), uint32_t(limit_trunc(x * 536870912.0f, 536870911)) << 2); break;
    case BITS_FLOAT32: {
      uint32_t u;
      std::memcpy(&u, &x, 4);
      put_u32le(d + 4 * size_t(j), u);
      break;
    }
    case BITS_FLOAT64: {
      const double v = x;
      uint64_t u;
      std::memcpy(&u, &v, 8);
      put_u32le(d + 8 * size_t(j), uint32_t(u));
      put_u32le(d + 8 * size_t(j) + 4, uint32_t(u >> 32));
      break;
    }
    default: break;
  }
}

// Closes the gap by moving the tail down and shortening bytes; the vectors keep their size, so
// bytes alone gives the valid length afterwards. With ten 16-bit frames, s = 2 and e = 5, five
// frames move and 14 bytes remain.
void delete_frames(std::vector<uint8_t>& data, uint32_t& bytes, std::vector<uint16_t>& low, int bits, uint32_t s,
                   uint32_t e) {
  const int w = sample_width(bits);
  if (data.empty() || w == 0) return;
  bytes = uint32_t(std::min<size_t>(bytes, data.size()));
  const uint32_t n = bytes / uint32_t(w);
  const uint32_t s2 = std::min(s, n), e2 = std::min(e, n);
  if (s2 >= e2) return;
  std::memmove(data.data() + size_t(s2) * w, data.data() + size_t(e2) * w, size_t(n - e2) * w);
  // The low words must move with their samples, or joined values would mix two frames. They may be
  // fewer than the frames, so their own count bounds the move.
  if (bits == 16 && !low.empty()) {
    const size_t m = std::min<size_t>(n, low.size());
    if (e2 < m) std::memmove(low.data() + s2, low.data() + e2, (m - e2) * sizeof(uint16_t));
  }
  bytes = (s2 + n - e2) * uint32_t(w);
}

void level_command(char cmd, std::vector<uint8_t>& data, uint32_t bytes, std::vector<uint16_t>& low, int bits,
                   uint32_t s, uint32_t e) {
  const int w = sample_width(bits);
  if (data.empty() || w == 0) return;
  bytes = uint32_t(std::min<size_t>(bytes, data.size()));
  const uint32_t n = bytes / uint32_t(w);
  // A range of 0 0 means the whole sample here; a delete with that range is skipped by
  // apply_script_text.
  if (s == 0 && e == 0) e = n;
  s = std::min(s, n);
  e = std::min(e, n);
  if (s >= e) return;
  std::vector<uint16_t>* lw = bits == 16 && !low.empty() ? &low : nullptr;
  std::vector<float> x(size_t(e - s) + 256, 0.0f);
  for (uint32_t j = s; j < e; ++j) x[j - s] = frame_value(data.data(), lw, j, bits);
  const float len = float(e - s);
  if (cmd == 'N') {
    float peak = 0.0f;
    for (uint32_t j = s; j < e; ++j) peak = std::max(peak, std::fabs(x[j - s]));
    if (!(peak > 0.0f)) return;
    const float g = 1.0f / peak;
    for (uint32_t j = s; j < e; ++j) x[j - s] = std::clamp(x[j - s] * g, -1.0f, 1.0f);
  } else if (cmd == 'I') {
    // Four frames get the factors 0, 0.25, 0.5 and 0.75; the fade-out below gives 1, 0.75, 0.5 and
    // 0.25.
    for (uint32_t j = s; j < e; ++j) x[j - s] = float(j - s) * x[j - s] / len;
  } else {
    for (uint32_t j = s; j < e; ++j) x[j - s] = float(e - j) * x[j - s] / len;
  }
  for (uint32_t j = s; j < e; ++j) store_frame(data.data(), lw, j, bits, x[j - s]);
}

}  // namespace

std::string edit_command(const char* name, uint32_t start, uint32_t end) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3s %08x %08x ", name, start, end);
  return buf;
}

void NOWE::set_loop_recorder(LoopRecorder recorder) { g_loop_recorder = recorder ? recorder : set_loop_directly; }

void NOWE::add_delete_edit(SF2& bank, SampleEdits& edits, int32_t index, int32_t start, int32_t end) {
  const int64_t c = int64_t(end) - start;
  auto cut = [&](uint32_t i) {
    SAMPLEDATA& r = bank.samples[i];
    r.edit_script += edit_command("DEL", uint32_t(start), uint32_t(end));
    // Positions past the cut move back by its length and those inside it land on start: cutting
    // 100 to 150 turns 200 into 150 and 120 into 100.
    auto moved = [&](int64_t v) { v -= c; return v < start ? int64_t(start) : v; };
    if (r.loop_mode != 0 && start < r.loop_end) {
      int64_t ls = r.loop_start, le = r.loop_end;
      if (start < ls) ls = moved(ls);
      le = moved(le);
      if (le < ls) le = ls;
      // The loop goes through the recorder rather than straight into r, so an installed one
      // receives the change; the mode passed is 1 whatever non-zero mode the loop had.
      g_loop_recorder(bank, edits, uint16_t(i), int32_t(ls), int32_t(le), 1);
      loops_changed = 1;
    }
    if (start < r.start_marker) {
      start_marker_changed = 1;
      r.start_marker = int32_t(moved(r.start_marker));
    }
    if (start < r.end_marker) {
      end_marker_changed = 1;
      r.end_marker = int32_t(moved(r.end_marker));
      if (r.start_marker > r.end_marker) r.end_marker = r.start_marker;
    }
  };
  if (index < 0 || uint32_t(index) >= bank.sample_count || uint32_t(index) >= bank.samples.size()) return;
  cut(uint32_t(index));
  // partner counts from one, with 0 for none. The linked sample gets the same cut, and the test
  // against index keeps a sample that names itself from being cut twice.
  const int32_t p = bank.samples[size_t(index)].partner - 1;
  if (bank.samples[size_t(index)].partner != 0 && p >= 0 && uint32_t(p) < bank.sample_count &&
      uint32_t(p) < bank.samples.size() && p != index)
    cut(uint32_t(p));
}

void NOWE::apply_script_text(const std::string& script, SAMPLEBUFFERS& b) {
  const char* text = script.data();
  const char* end = text + script.size();
  // Tries every offset, so unknown text is passed over. The names cannot match inside the numbers,
  // as each contains a letter that is no hex digit.
  for (size_t k = 0; k + 3 <= script.size(); ++k) {
    const char* p = text + k;
    char cmd = 0;
    if (std::strncmp(p, "DEL", 3) == 0) cmd = 'D';
    else if (std::strncmp(p, "NOR", 3) == 0) cmd = 'N';
    else if (std::strncmp(p, "FIN", 3) == 0) cmd = 'I';
    else if (std::strncmp(p, "FOU", 3) == 0) cmd = 'O';
    if (!cmd) continue;
    uint32_t s = 0, e = 0;
    if (!parse_range(p, end, s, e)) continue;
    if (cmd == 'D') {
      if (s >= e) continue;
      delete_frames(b.left, b.left_bytes, b.left_low, b.bits, s, e);
      delete_frames(b.right, b.right_bytes, b.right_low, b.bits, s, e);
    } else {
      level_command(cmd, b.left, b.left_bytes, b.left_low, b.bits, s, e);
      level_command(cmd, b.right, b.right_bytes, b.right_low, b.bits, s, e);
    }
  }
}

// b must hold the sample as it was before its edits, since the whole script runs each time and a
// second run would cut again. Loop and markers are left alone, as add_delete_edit has already
// moved them.
void NOWE::apply_edit_script(const SF2& bank, int32_t index, SAMPLEBUFFERS& b) {
  if (index < 0 || uint32_t(index) >= bank.sample_count || uint32_t(index) >= bank.samples.size()) return;
  const std::string& script = bank.samples[size_t(index)].edit_script;
  if (!script.empty()) apply_script_text(script, b);
}
