// Zone layout files (.zon): the sampler's layout with the recording settings
// that go with it, as CR LF text. Written in one fixed form, read leniently:
// every key is recognised wherever it stands in the text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "plugins/vst_converter.h"

namespace vrlp {

namespace {

// Names read from a file are cut to this many characters.
constexpr size_t kZoneNameMax = 255;
// Sample rates a file may set; others leave the rate as it is.
constexpr int32_t kLowestRate = 8000, kHighestRate = 384000;

void add_int(std::string& out, const char* key, long value) {
  out += key;
  out += std::to_string(value);
  out += "\r\n";
}

// "%f": six decimals, whatever the user's locale.
std::string fixed6(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (res.ec != std::errc()) return "0.000000";
  return std::string(buf, res.ptr);
}

// "%03i"
std::string three_digits(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", int(v));
  return buf;
}

void add_name(std::string& out, const char* key, const std::string& name) {
  out += key;
  // A line end inside a name would end its line.
  for (char c : name)
    if (c != '\r' && c != '\n') out += c;
  out += "\r\n";
}

// Reads the text from a position to its end.
struct Cursor {
  const char* p;
  const char* end;
};

void skip_blanks(Cursor& c) {
  while (c.p < c.end && (*c.p == ' ' || *c.p == '\t')) ++c.p;
}

// A "%i" setting value: false (value untouched) when no number stands there.
bool read_setting_int(Cursor c, long& value) {
  skip_blanks(c);
  if (c.p < c.end && *c.p == '+') ++c.p;
  long v = 0;
  auto res = std::from_chars(c.p, c.end, v);
  if (res.ec != std::errc()) return false;
  value = v;
  return true;
}

// A finite float from the text at c; false when there is none.
bool read_float(Cursor c, float& value) {
  if (c.p < c.end && *c.p == '+') ++c.p;
  double v = 0;
  auto res = std::from_chars(c.p, c.end, v);
  if (res.ec != std::errc() || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
  value = float(v);
  return true;
}

bool read_setting_float(Cursor c, float& value) {
  skip_blanks(c);
  return read_float(c, value);
}

// The next number of a #KEY= or #VEL= line: skips to a digit or sign (stopping
// at a line end when stop_at_line_end), returns the integer AND 127 and the
// float, and leaves the cursor after the token.
bool next_number(Cursor& c, bool stop_at_line_end, int32_t& as_int, float& as_float) {
  while (c.p < c.end && !(std::isdigit(static_cast<unsigned char>(*c.p)) || *c.p == '+' || *c.p == '-')) {
    if (stop_at_line_end && (*c.p == '\r' || *c.p == '\n')) return false;
    ++c.p;
  }
  if (c.p >= c.end) return false;
  const char* start = c.p;
  const char* q = c.p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  // The value modulo 2^32 keeps its low seven bits exact, whatever its length.
  uint32_t v = 0;
  while (q < c.end && std::isdigit(static_cast<unsigned char>(*q))) v = v * 10u + uint32_t(*q++ - '0');
  if (negative) v = 0u - v;
  as_int = int32_t(v & 127u);
  as_float = 0.0f;
  read_float(Cursor{start, c.end}, as_float);
  while (q < c.end && static_cast<unsigned char>(*q) > ' ') ++q;
  c.p = q;
  return true;
}

VSTCONVERTER::VELDATA cleared_layer() {
  VSTCONVERTER::VELDATA l;
  l.vel_low = l.vel_high = l.play_velocity = 0;
  l.selected = 0;
  l.release_time = l.hold_time = 0.0f;
  return l;
}

bool starts_with(const char* p, const char* end, const char* key, size_t len) {
  return size_t(end - p) >= len && std::memcmp(p, key, len) == 0;
}

}  // namespace

std::string VSTCONVERTER::zones_text() const {
  std::string out;
  add_int(out, "#VST_samplerate=", std::lround(VST_samplerate.load()));
  add_int(out, "#Bitrate=", Bitrate);
  // Before the first run the names are the ones the "Sampling..." dialog offers.
  add_name(out, "#ProgramName=", program_name.empty() ? std::string("Program") : program_name);
  add_name(out, "#SampleName=", sample_name.empty() ? std::string("Sample") : sample_name);
  add_int(out, "#NormalizeMode=", NormalizeMode);
  add_int(out, "#RecoverVelocity=", RecoverVelocity);
  add_int(out, "#AutoTrim=", AutoTrim.load());
  out += "#TrimTime=" + fixed6(std::round(double(TrimTime.load()) * 1000.0) / 1000.0) + "\r\n";
  add_int(out, "#BankSelectMSB=", std::lround(bank_msb));
  add_int(out, "#BankSelectLSB=", std::lround(bank_lsb));
  add_int(out, "#ProgramChange=", std::lround(program_number) + 1);
  add_int(out, "#MonoExport=", MonoExport);
  add_int(out, "#MonoExportRight=", MonoExportRight);
  out += "#Pause=" + fixed6(fPause) + "\r\n";
  out += "#Gain=" + fixed6(HardwareGainLevel.load()) + "\r\n";
  add_int(out, "#ManualStart=", UseManualStart);
  add_int(out, "#ManualStop=", UseManualStop);
  out += "\r\n\r\n";
  for (int32_t i = 0; i < region_count; ++i) {
    const REGIONDATA& r = regions[size_t(i)];
    if (!r.used) continue;
    out += "#KEY=" + three_digits(r.key_low) + " " + three_digits(r.key_high) + " " + three_digits(r.root_key) + "\r\n";
    for (int32_t j = 0; j < std::clamp<int32_t>(r.layer_count, 0, 128); ++j) {
      const VELDATA& l = r.layers[size_t(j)];
      out += "\t\t\t#VEL=" + three_digits(l.vel_low) + " " + three_digits(l.vel_high) + " " +
             three_digits(l.play_velocity) + " " + fixed6(l.hold_time) + " " + fixed6(l.release_time) + " " +
             std::to_string(int(l.selected)) + "\r\n";
    }
  }
  out += "\r\n";
  return out;
}

void VSTCONVERTER::read_zones_text(const std::string& text, const std::function<void(double)>& change_samplerate) {
  std::fill(std::begin(key_map), std::end(key_map), int16_t(-1));
  region_count = 0;
  REGIONDATA* current = nullptr;

  const char* const begin = text.data();
  const char* const end = begin + text.size();
  auto name_at = [end](const char* p) {
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    return std::string(p, std::min<size_t>(size_t(q - p), kZoneNameMax));
  };

  for (const char* p = begin; p < end; ++p) {
    if (*p != '#') continue;
    auto key = [&](const char* k, Cursor& value) {
      const size_t len = std::strlen(k);
      if (!starts_with(p, end, k, len)) return false;
      value = Cursor{p + len, end};
      return true;
    };
    Cursor c{p, end};
    long i = 0;
    float f = 0.0f;
    if (key("#VST_samplerate=", c)) {
      if (read_setting_int(c, i) && i >= kLowestRate && i <= kHighestRate) {
        VST_samplerate.store(float(i));
        if (change_samplerate) change_samplerate(double(i));
      }
    } else if (key("#Bitrate=", c)) {
      if (read_setting_int(c, i)) Bitrate = int32_t(i);
    } else if (key("#ProgramName=", c)) {
      program_name = name_at(c.p);
    } else if (key("#SampleName=", c)) {
      sample_name = name_at(c.p);
    } else if (key("#NormalizeMode=", c)) {
      if (read_setting_int(c, i)) NormalizeMode = int32_t(i);
    } else if (key("#RecoverVelocity=", c)) {
      if (read_setting_int(c, i)) RecoverVelocity = int32_t(i);
    } else if (key("#AutoTrim=", c)) {
      if (read_setting_int(c, i)) AutoTrim.store(int32_t(i));
    } else if (key("#TrimTime=", c)) {
      if (read_setting_float(c, f)) TrimTime.store(f);
    } else if (key("#BankSelectMSB=", c)) {
      if (read_setting_int(c, i)) bank_msb = float(i & 127);
    } else if (key("#BankSelectLSB=", c)) {
      if (read_setting_int(c, i)) bank_lsb = float(i & 127);
    } else if (key("#ProgramChange=", c)) {
      // One-based in the file; 0 would name no MIDI program and gives program 0.
      if (read_setting_int(c, i)) program_number = float(std::max<long>((i & 255) - 1, 0));
    } else if (key("#MonoExportRight=", c)) {
      if (read_setting_int(c, i)) MonoExportRight = int32_t(i);
    } else if (key("#MonoExport=", c)) {
      if (read_setting_int(c, i)) MonoExport = int32_t(i);
    } else if (key("#Pause=", c)) {
      if (read_setting_float(c, f)) fPause = f;
    } else if (key("#Gain=", c)) {
      if (read_setting_float(c, f)) HardwareGainLevel.store(f);
    } else if (key("#ManualStart=", c)) {
      if (read_setting_int(c, i)) UseManualStart = i != 0;
    } else if (key("#ManualStop=", c)) {
      if (read_setting_int(c, i)) UseManualStop = i != 0;
    } else if (key("#KEY=", c)) {
      if (region_count >= 128) {
        // A surplus region is ignored, and so are its layers.
        current = nullptr;
        continue;
      }
      REGIONDATA& r = regions[size_t(region_count++)];
      r = REGIONDATA{};
      std::fill(r.layers.begin(), r.layers.end(), cleared_layer());
      r.used = 1;
      current = &r;
      int32_t values[3] = {};
      for (int32_t& v : values)
        if (!next_number(c, false, v, f)) break;
      r.key_low = int16_t(values[0]);
      r.key_high = int16_t(values[1]);
      r.root_key = int16_t(values[2]);
      for (int32_t k = r.key_low; k <= r.key_high; ++k) key_map[k] = r.root_key;
    } else if (key("#VEL=", c)) {
      if (!current || current->layer_count >= 128) continue;
      VELDATA& l = current->layers[size_t(current->layer_count++)];
      int32_t n = 0;
      for (int32_t field = 0; field < 6; ++field) {
        if (!next_number(c, true, n, f)) break;
        switch (field) {
          case 0: l.vel_low = int16_t(n); break;
          case 1: l.vel_high = int16_t(n); break;
          case 2: l.play_velocity = int16_t(n); break;
          case 3: l.hold_time = f; break;
          case 4: l.release_time = f; break;
          default: l.selected = n != 0; break;
        }
      }
    }
  }
  if (view) view->redraw();
}

bool VSTCONVERTER::load_zones(const std::string& path, const std::function<void(double)>& change_samplerate) {
  std::string text;
  bool ok = false;
  // Only a regular file: a path can name a FIFO or a device.
  if (std::unique_ptr<io::FileSource> file = io::FileSource::open(path)) {
    std::vector<uint8_t> bytes;
    ok = file->read_clamped(0, file->size(), bytes) == file->size();
    if (ok) text.assign(bytes.begin(), bytes.end());
  }
  read_zones_text(text, change_samplerate);
  return ok;
}

bool VSTCONVERTER::save_zones(const std::string& path) const {
  const std::string text = zones_text();
  // The name was chosen (and a replacement confirmed) in the save dialog.
  return io::write_file_atomically(path, std::vector<uint8_t>(text.begin(), text.end()), nullptr,
                                   io::Existing::Replace);
}

}  // namespace vrlp
