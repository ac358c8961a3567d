#include "app/panel/readouts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "model/bank_model.h"
#include "model/loops.h"
#include "model/source_format.h"
#include "model/text_printf.h"

namespace vrlp::panel {

namespace {

template <class... A>
std::string format(const char* f, A... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

std::string fill_at(const std::string& fmt, const char* tag, const std::string& value) {
  const size_t at = fmt.find(tag);
  if (at == std::string::npos) return fmt;
  return fmt.substr(0, at) + value + fmt.substr(at + 2);
}

}  // namespace

std::string note_name(const char (&names)[256][10], int key, int middle_c) {
  const int i = ((key + middle_c - 48) % 256 + 256) % 256;
  return std::string(names[i], strnlen(names[i], 10));
}

std::string fill(const std::string& fmt, int value) { return fill_at(fmt, "%i", std::to_string(value)); }
std::string fill(const std::string& fmt, const std::string& value) { return fill_at(fmt, "%s", value); }

std::optional<std::string> format_caption(int32_t source_format, const SAMPLEDATA& s, int32_t ogg_bitrate) {
  const int bits = s.bits;
  switch (source_format) {
    case SOURCE_GIG:
      if (!(s.giga_compressed & 1)) return format("Wave %i-bit", bits);
      if (bits == 24) {
        if (s.ewav_tail == 0) return std::string("Accelerated 24-bit");
        if (s.ewav_tail == 4) return std::string("Accelerated 20-bit+");
        if (s.ewav_tail == 6) return std::string("Accelerated 18-bit+");
      }
      return std::string("Accelerated 16-bit");
    case SOURCE_WAVE:
    case SOURCE_STS:
    case SOURCE_AKP:
    case SOURCE_HALION:
    case SOURCE_KONTAKT:
    case SOURCE_SFZ:
    case SOURCE_EMULATORX:
    case SOURCE_NEWFORMAT:
      break;
    default:
      return std::nullopt;
  }
  const char* ch = s.channels == 1 ? " mono" : s.channels == 2 ? " stereo" : "";
  switch (s.file_kind) {
    case 0: return format(s.encoding == 3 ? "WAVE IEEE %i bit" : "WAVE %i bit", bits);
    case 1: return format(s.encoding == 3 ? "AIFF IEEE %i bit" : "AIFF %i bit", bits);
    case 2: return format("Ogg Vorbis %i kbps", SF2::round_int(double(ogg_bitrate) * 0.001));
    case 3: return std::string("Raw Akai Sample");
    case 4: return std::string("Voyetra Audio File");
    case 6: return format("FLAC %i-bit%s", bits, ch);
    case 7: return std::string("tripleDAT") + ch;
    case 8: return std::string("Akai MPC type 0");
    case 9: return std::string("Akai MPC type 2");
    case 10: return std::string("Akai MPC type 4");
    default: return std::string("Audio ???");
  }
}

std::string sample_caption(int32_t source_format, const SAMPLEDATA& s, const SAMPLEDATA* partner, int channel,
                           bool polish) {
  std::string t;
  if (source_format == SOURCE_WAVE)
    t = get_text(s.name);
  else if (channel == 2 && partner)
    t = get_text(partner->output_name);
  else if (channel == 1)
    t = get_text(s.output_name);
  else
    t = (polish ? "Sampel: " : "Sample: ") + get_text(s.name);
  if (s.editor_file) t += " EDITED";
  return t;
}

std::string frequency_text(float rate) { return format("%.1f Hz", double(rate)); }

std::string time_text(uint32_t frames, float rate) {
  if (SF2::round_int(rate) <= 0) return "--";
  return format("%.3f sec.", double(frames) / double(rate));
}

int64_t lane_bytes(int bits_left, uint32_t left_frames, int bits_right, uint32_t right_frames) {
  return int64_t(((bits_left + 7) & ~7) / 8) * left_frames + int64_t(((bits_right + 7) & ~7) / 8) * right_frames;
}

std::string size_text(int64_t b, bool polish) {
  const std::string word = polish ? polish_count_noun(b, "bajt", "bajty", "bajtów") : "bytes";
  if (b < 1000) return format("%lld ", (long long)b) + word;
  if (b < 1000000) return format("%lld,%03lld ", (long long)(b / 1000), (long long)(b % 1000)) + word;
  return format("%lld,%03lld,%03lld ", (long long)(b / 1000000), (long long)(b / 1000 % 1000), (long long)(b % 1000)) +
         word;
}

std::string mode_text(int bits, int format_tag, bool interleaved, int channels) {
  std::string t;
  if (bits == BITS_FLOAT32 || (bits == 32 && format_tag == 3))
    t = "32-bit float";
  else if (bits == BITS_FLOAT64)
    t = "64-bit float";
  else
    t = format("%i-bit", bits);
  return t + (interleaved ? " stereo" : channels == 1 ? " mono" : " dual");
}

std::string root_text(const char (&names)[256][10], int key, int middle_c) {
  return note_name(names, key, middle_c) + "  (" + std::to_string(key) + ")";
}

TuneTexts tune_texts(int32_t source_format, float fine_tune, const std::string& tune_label,
                     const std::string& pitch_label) {
  TuneTexts t;
  if (source_format == SOURCE_AKAI_CD) {
    const int n = SF2::round_int(fine_tune) / 100;
    t.tune = format("%s %+.1f", tune_label.c_str(), double(fine_tune) - 100.0 * n);
    t.pitch = format("%s %+.1f", pitch_label.c_str(), double(n));
  } else {
    t.tune = format("%s %+.2f", tune_label.c_str(), double(fine_tune));
  }
  return t;
}

std::string loop_mode_text(int loop_mode) { return loop_mode == 0 ? "--" : format("ON (%i)", loop_mode); }

LoopChanges loop_changes(const std::string& loop_backup, uint32_t sample, int32_t start, int32_t end, int32_t mode) {
  LoopChanges c;
  int32_t s = 0, e = 0, m = 0;
  if (!looprec::lookup(loop_backup, sample, s, e, m)) return c;
  c.start = s != start;
  c.end = e != end;
  c.mode = m != mode;
  return c;
}

std::string preset_size_text(int64_t bytes, const std::string& bytes_slot, const std::string& kb_slot,
                             bool mark_empty) {
  std::string t = bytes > 1023 ? fill_at(kb_slot, "%i", std::to_string(bytes / 1024))
                               : fill_at(bytes_slot, "%i", std::to_string(bytes));
  if (mark_empty && bytes == 0) t += " !";
  return t;
}

int pan_midi_value(int tenths) { return tenths < 0 ? tenths * 64 / 500 + 64 : tenths * 63 / 500 + 64; }

std::string layer_pan_text(int tenths) {
  return format(tenths % 10 ? "%+.1f%% (%i)" : "%+.0f%% (%i)", tenths * 0.1, pan_midi_value(tenths));
}

std::string zone_pan_text(int tenths) {
  return format(tenths % 10 ? "Pan:  %.1f%% (%i)" : "Pan:  %.0f%% (%i)", tenths * 0.1, pan_midi_value(tenths));
}

std::string zone_loop_word(const ZONEDATA& z) {
  std::string w;
  if (z.gen_set[GEN_SAMPLE_MODES]) {
    const int m = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
    if (m == 1) w = "SUS";
    else if (m == 3) w = "RELEASE";
    else if (m > 3) w = "???";
  }
  static const char* const kPlayModes[7] = {"", "", "ONE SHOT", "SUS", "RELEASE", "ONCE", "REVERSED"};
  if (z.play_mode >= 1 && z.play_mode <= 6) w = kPlayModes[z.play_mode];
  return w;
}

std::string keyswitch_text(const ZONEDATA& z, const char (&names)[256][10], int middle_c) {
  const int n = z.dim_count < 0 ? 0 : z.dim_count > 20 ? 20 : z.dim_count;
  int found = -1;
  for (int i = 0; i < n; ++i)
    if (z.dims[i][0] == DIM_KEYSWITCH) found = i;
  if (found < 0) return "OFF";
  const int lo = z.dims[found][1], hi = z.dims[found][2];
  if (lo == hi) return note_name(names, lo, middle_c) + format(" (%i)", lo);
  return note_name(names, lo, middle_c) + ".." + note_name(names, hi, middle_c) + format(" (%i-%i)", lo, hi);
}

std::string zone_volume_text(const ZONEDATA& z) {
  if (!z.gen_set[GEN_ATTENUATION]) return "Vol: 0 dB";
  return format("Vol: %+.1f dB", double(z.gens[GEN_ATTENUATION]) * -0.0385);
}

int readout_right(const ReadoutPlace& at, const ReadoutWidths& w) {
  return std::max(at.value_x, at.label_x + w.label + 4) + w.value;
}

MarkerPlaces marker_places(int panel_width, const ReadoutWidths& start, const ReadoutWidths& end, int mode_right,
                           int loop_x) {
  constexpr int kEdge = 4;  // blank pixels kept at the panel's right edge
  constexpr int kGap = 10;  // between read-outs on the wrapped row
  const MarkerPlaces column{{380, 450, 30}, {380, 450, 45}};
  const int room = panel_width - kEdge;
  if (readout_right(column.start, start) <= room && readout_right(column.end, end) <= room) return column;
  MarkerPlaces row;
  const int x1 = std::max(160, mode_right + kGap);
  row.start = {x1, x1, 60};
  const int start_right = readout_right(row.start, start);
  int x2 = std::max(loop_x, start_right + kGap);
  const int end_width = readout_right({0, 0, 0}, end);
  if (x2 + end_width > room) x2 = std::max(start_right + kGap / 2, room - end_width);
  row.end = {x2, x2, 60};
  return row;
}

namespace {

// Four columns of three rows; a cell's width is -1 where it holds nothing.
struct ColumnGrid {
  int part_x[4];
  int width[4][3];
};

// Column places on a grid: each column at its usual place, or left of it as
// far as the cells right of it and the edge (room) need, and never closer
// than gap to the cell left of it on a row. Empty when the grid does not fit
// even packed to the left; packed_left gets the left-packed places.
std::optional<std::array<int, 4>> fit_columns(const ColumnGrid& g, int room, int gap, std::array<int, 4>& packed_left) {
  // Leftmost places: each column right of the cells left of it.
  std::array<int, 4> left{}, right{};
  for (int c = 0; c < 4; ++c) {
    left[size_t(c)] = c == 0 ? g.part_x[0] : left[size_t(c - 1)];
    for (int r = 0; r < 3; ++r) {
      if (g.width[c][r] < 0) continue;
      for (int p = c - 1; p >= 0; --p)
        if (g.width[p][r] >= 0) {
          left[size_t(c)] = std::max(left[size_t(c)], left[size_t(p)] + g.width[p][r] + gap);
          break;
        }
    }
  }
  packed_left = left;
  // Rightmost places: each column left of the cells right of it and of the edge.
  for (int c = 3; c >= 0; --c) {
    right[size_t(c)] = c == 3 ? room : right[size_t(c + 1)];
    for (int r = 0; r < 3; ++r) {
      if (g.width[c][r] < 0) continue;
      int limit = room;
      for (int d = c + 1; d < 4; ++d)
        if (g.width[d][r] >= 0) {
          limit = right[size_t(d)] - gap;
          break;
        }
      right[size_t(c)] = std::min(right[size_t(c)], limit - g.width[c][r]);
    }
  }
  for (int c = 0; c < 4; ++c)
    if (left[size_t(c)] > right[size_t(c)]) return std::nullopt;
  // The usual places, moved left where the edge needs it, then right where
  // a text left of a column needs it.
  std::array<int, 4> x{};
  for (int c = 0; c < 4; ++c) {
    x[size_t(c)] = std::max(std::min(g.part_x[c], right[size_t(c)]), c == 0 ? left[0] : x[size_t(c - 1)]);
    for (int r = 0; r < 3 && c > 0; ++r) {
      if (g.width[c][r] < 0) continue;
      for (int p = c - 1; p >= 0; --p)
        if (g.width[p][r] >= 0) {
          x[size_t(c)] = std::max(x[size_t(c)], x[size_t(p)] + g.width[p][r] + gap);
          break;
        }
    }
  }
  return x;
}

}  // namespace

ZonePlaces zone_places(int panel_width, const ZoneWidths& w) {
  constexpr int kEdge = 4;    // blank pixels kept at the panel's right edge
  constexpr int kGap = 10;    // between the texts of a row
  constexpr int kMinGap = 5;  // ... where 10 pixels leave too little room
  constexpr int kValue = 70;  // the read-outs' values right of their labels
  const int room = panel_width - kEdge;
  auto pair_width = [](const ReadoutWidths& p, int value_offset) { return readout_right({0, value_offset, 0}, p); };
  ColumnGrid grid{{5, 120, 230, 320}, {}};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) grid.width[c][r] = w.text[c][r] > 0 ? w.text[c][r] : -1;
  grid.width[3][0] = pair_width(w.start, kValue);
  grid.width[3][1] = pair_width(w.end, kValue);
  grid.width[3][2] = pair_width(w.key_switch, kValue);
  auto places = [&](const std::array<int, 4>& x, bool key_switch_moved) {
    ZonePlaces at;
    for (int c = 0; c < 3; ++c) at.column[c] = x[size_t(c)];
    at.start = {x[3], x[3] + kValue, 15};
    at.end = {x[3], x[3] + kValue, 30};
    at.key_switch = key_switch_moved ? ReadoutPlace{x[2], x[2], 45} : ReadoutPlace{x[3], x[3] + kValue, 45};
    return at;
  };
  std::array<int, 4> packed{};
  if (const auto x = fit_columns(grid, room, kGap, packed)) return places(*x, false);
  // The key switch in the third column's free place on row 45, then the
  // texts of a row closer together.
  grid.width[2][2] = pair_width(w.key_switch, 0);
  grid.width[3][2] = -1;
  if (const auto x = fit_columns(grid, room, kGap, packed)) return places(*x, true);
  if (const auto x = fit_columns(grid, room, kMinGap, packed)) return places(*x, true);
  return places(packed, true);
}

std::string percent_text(int32_t per_mille) { return format("%i %%", per_mille / 10); }

}  // namespace vrlp::panel
