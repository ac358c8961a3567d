// Emulator X banks and sample files built byte by byte from the format's
// layout (big-endian chunks, UTF-16 names, the little-endian sample header),
// for the reader's tests and as fuzz seeds.
#pragma once
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "model/io/byte_sink.h"

namespace vrlp::test::emx {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void be32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void be16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void le32(Bytes& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(v >> s));
}
inline void le16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void bef(Bytes& out, float v) { be32(out, std::bit_cast<uint32_t>(v)); }
inline void id(Bytes& out, const char* s) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(s[i]));
}
// A name of ASCII or UTF-16 units: 32 units, little-endian, zero-filled.
inline void name64(Bytes& out, const std::u16string& name) {
  for (size_t i = 0; i < 32; ++i) le16(out, i < name.size() ? uint16_t(name[i]) : 0);
}
inline std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline Bytes chunk(const char* name, const Bytes& body) {
  Bytes out;
  id(out, name);
  be32(out, uint32_t(body.size()));
  append(out, body);
  return out;
}
inline Bytes list(const char* type, const std::vector<Bytes>& children) {
  Bytes body;
  id(body, type);
  for (const Bytes& c : children) append(body, c);
  return chunk("LIST", body);
}
// "ETW " or the first eight bytes of "ECCw": version 1, low, fade-in width, fade-out width, high.
inline Bytes window(int low, int fade_in, int fade_out, int high) {
  Bytes b;
  be32(b, 1);
  for (int v : {low, fade_in, fade_out, high}) b.push_back(uint8_t(v));
  return chunk("ETW ", b);
}

struct Zone {
  uint16_t sample = 1;
  uint8_t root = 60;
  float fine = 0, volume = 0;
  int8_t pan = 0;
  int key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  int key_fade_in = 0, key_fade_out = 0;
  bool windows = true;  // the zone has its "TWL " list
};

struct Control {
  uint8_t source = 0, low = 0, fade_in = 0, fade_out = 0, high = 127;
};
struct Cord {
  uint8_t source = 0, destination = 0;
  float amount = 0;
};

struct Voice {
  int key_low = 0, key_high = 127, key_fade_in = 0, key_fade_out = 0;
  int vel_low = 0, vel_high = 127;
  int8_t coarse = 0, coarse2 = 0;
  float fine = 0;
  uint8_t tracking_off = 0, mode = 0;
  float start_percent = 0;
  uint8_t linked = 0;
  uint16_t link = 0;
  int8_t pan = 0;
  float volume = 0;
  uint8_t filter_type = 127;
  float cutoff = 1, resonance = 0;
  float times[2][6] = {}, levels[2][6] = {};
  float lfo_delay[2] = {}, lfo_rate[2] = {};
  std::vector<Control> controls;
  std::vector<Cord> cords;
  std::vector<Zone> zones;
};

inline Bytes voice_chunk(const Voice& v) {
  Bytes body;
  {
    Bytes b;
    be32(b, 1);
    b.insert(b.end(), {1, 0, 1});
    bef(b, 2.0f);
    bef(b, 2.0f);
    b.push_back(0);
    append(body, chunk("Vhdr", b));
  }
  append(body, list("TWL ", {window(v.key_low, v.key_fade_in, v.key_fade_out, v.key_high),
                             window(v.vel_low, 0, 0, v.vel_high), window(0, 0, 0, 127)}));
  {
    std::vector<Bytes> controls;
    for (size_t i = 0; i < 5; ++i) {
      const Control c = i < v.controls.size() ? v.controls[i] : Control{};
      Bytes b;
      be32(b, 1);
      b.insert(b.end(), {c.low, c.fade_in, c.fade_out, c.high, 0, c.source});
      controls.push_back(chunk("ECCw", b));
    }
    append(body, list("CCWL", controls));
  }
  {
    Bytes b;
    be32(b, 2);
    b.push_back(v.linked);
    b.insert(b.end(), 3, 0);
    be16(b, v.link);
    bef(b, v.start_percent);
    b.push_back(uint8_t(v.coarse));
    b.push_back(uint8_t(v.coarse2));
    bef(b, v.fine);
    b.insert(b.end(), 4, 0);
    b.push_back(v.tracking_off);
    b.push_back(v.mode);
    b.resize(40, 0);
    append(body, chunk("E5Oc", b));
  }
  {
    Bytes b;
    be32(b, 1);
    bef(b, v.volume);
    b.push_back(uint8_t(v.pan));
    b.resize(12, 0);
    append(body, chunk("E5Am", b));
  }
  {
    Bytes b;
    be32(b, 1);
    b.push_back(v.filter_type);
    bef(b, v.cutoff);
    bef(b, v.resonance);
    b.resize(62, 0);
    append(body, chunk("E5Fl", b));
  }
  {
    std::vector<Bytes> envelopes;
    for (int e = 0; e < 3; ++e) {
      Bytes b;
      be32(b, 2);
      b.insert(b.end(), 4, 0);
      b.push_back(1);
      for (int j = 0; j < 6; ++j) {
        b.push_back(0);
        bef(b, e < 2 ? v.times[e][j] : 0.0f);
        bef(b, e < 2 ? v.levels[e][j] : 0.0f);
      }
      b.push_back(0);
      envelopes.push_back(chunk("E5Ev", b));
    }
    append(body, list("EvL ", envelopes));
  }
  {
    std::vector<Bytes> lfos;
    for (int k = 0; k < 2; ++k) {
      Bytes b;
      be32(b, 2);
      bef(b, v.lfo_delay[k]);
      bef(b, v.lfo_rate[k]);
      b.insert(b.end(), {0, 1});
      b.resize(22, 0);
      lfos.push_back(chunk("E5LF", b));
    }
    append(body, list("LFOL", lfos));
  }
  {
    std::vector<Bytes> cords;
    for (const Cord& c : v.cords) {
      Bytes b;
      be32(b, 1);
      b.push_back(c.source);
      b.push_back(c.destination);
      bef(b, c.amount);
      cords.push_back(chunk("E5Cd", b));
    }
    append(body, list("CrdL", cords));
  }
  {
    std::vector<Bytes> zones;
    for (const Zone& z : v.zones) {
      Bytes b;
      be32(b, 1);
      be16(b, z.sample);
      bef(b, z.fine);
      b.push_back(z.root);
      bef(b, z.volume);
      b.push_back(uint8_t(z.pan));
      zones.push_back(chunk("Zhdr", b));
      if (z.windows)
        zones.push_back(list("TWL ", {window(z.key_low, z.key_fade_in, z.key_fade_out, z.key_high),
                                      window(z.vel_low, 0, 0, z.vel_high)}));
    }
    append(body, list("E5ZL", zones));
  }
  return chunk("E5V1", body);
}

struct Preset {
  std::string name;
  uint16_t number = 0;  // bank * 128 + program
  int8_t transpose = 0;
  float volume = 0;
  std::vector<uint8_t> controllers = std::vector<uint8_t>(16, 255);
  std::vector<Voice> voices;
};

inline Preset preset(const std::string& name, uint16_t number = 0) {
  Preset p;
  p.name = name;
  p.number = number;
  return p;
}

inline Bytes preset_chunk(const Preset& p) {
  Bytes body;
  be16(body, p.number);
  {
    Bytes b;
    be32(b, 1);
    name64(b, u16(p.name));
    b.resize(132, 0);
    be32(b, uint32_t(p.voices.size()));
    b.push_back(0);
    b.push_back(uint8_t(p.transpose));
    bef(b, p.volume);
    append(body, chunk("Phdr", b));
  }
  {
    Bytes b;
    be32(b, 1);
    b.insert(b.end(), p.controllers.begin(), p.controllers.end());
    append(body, chunk("E5IC", b));
  }
  std::vector<Bytes> voices;
  for (const Voice& v : p.voices) voices.push_back(voice_chunk(v));
  append(body, list("E5VL", voices));
  return chunk("E5P1", body);
}

// A bank file: the presets and one sample list per number (the number in its
// sample file's name), with the table of contents pointing at them.
inline Bytes bank_file(const std::vector<Preset>& presets, const std::vector<int32_t>& lists) {
  std::vector<Bytes> chunks;
  for (const Preset& p : presets) chunks.push_back(preset_chunk(p));
  for (size_t i = 0; i < lists.size(); ++i) {
    Bytes b;
    be16(b, uint16_t(i + 1));
    be32(b, uint32_t(lists[i]));
    chunks.push_back(chunk("E5SL", b));
  }
  const uint32_t entries = uint32_t(chunks.size());
  Bytes out;
  id(out, "FORM");
  be32(out, 0);
  id(out, "E5B0");
  id(out, "TOC2");
  be32(out, 78 * entries);
  uint32_t offset = 20 + 78 * entries;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const bool preset = i < presets.size();
    id(out, preset ? "E5P1" : "E5SL");
    be32(out, uint32_t(chunks[i].size() - 10));
    be32(out, offset);
    be16(out, uint16_t(preset ? i : i - presets.size() + 1));
    name64(out, u16(preset ? presets[i].name : "list"));
    offset += uint32_t(chunks[i].size());
  }
  for (const Bytes& c : chunks) append(out, c);
  const uint32_t length = uint32_t(out.size() - 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t(length >> (24 - 8 * k));
  return out;
}

// A sample file: b bytes per sample, left and right data (right empty for
// mono), a loop in frames or none; shift lengthens the table of contents,
// moving the header fields back by as much.
struct SampleFile {
  std::string name = "Sample";
  uint32_t rate = 44100;
  uint8_t b = 2;
  Bytes left, right;
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;  // frames, end exclusive
  uint32_t shift = 0;
};
inline Bytes sample_file(const SampleFile& s) {
  const uint32_t t = uint32_t(s.left.size()), u = uint32_t(s.right.size()), b = s.b, d = s.shift;
  Bytes out;
  id(out, "FORM");
  be32(out, 0);
  id(out, "E5B0");
  id(out, "TOC2");
  be32(out, 78 + d);
  id(out, "E5S1");
  be32(out, t + u + 184);
  be32(out, 98);
  be16(out, 0);
  name64(out, u16(s.name));
  out.resize(98 + d, 0);
  id(out, "E5S1");
  be32(out, t + u + 186);
  be32(out, 0);
  le16(out, 1);
  name64(out, u16(s.name));
  le16(out, 0);
  le16(out, 11521);
  const uint32_t ls = s.loop ? 184 + b * s.loop_start : 184, le = s.loop ? 184 + b * s.loop_end - b : 184;
  const uint32_t rls = s.loop ? 184 + t + b * s.loop_start : 184 + t, rle = s.loop ? 184 + t + b * s.loop_end - b : 184 + t;
  for (uint32_t x : {184u, 184 + t, 184 + t - b, 184 + t + u - b, ls, rls, le, rle}) le32(out, x);
  le32(out, s.rate);
  le16(out, 0);
  out.push_back(s.loop ? 1 : 0);
  out.push_back(0);
  out.push_back(t > 0 ? 1 : 0);
  out.push_back(u > 0 ? 1 : 0);
  out.push_back(uint8_t((t > 0 ? 1 : 0) | (u > 0 ? 2 : 0)));
  out.push_back(s.b);
  out.resize(292, 0);
  append(out, s.left);
  append(out, s.right);
  const uint32_t length = uint32_t(out.size() - 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t(length >> (24 - 8 * k));
  return out;
}

// n 16-bit frames counting up from first.
inline Bytes ramp16(uint32_t n, int first = 0) {
  Bytes out;
  for (uint32_t i = 0; i < n; ++i) le16(out, uint16_t(first + int(i)));
  return out;
}

}  // namespace vrlp::test::emx
