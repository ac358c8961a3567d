// Builds E-mu disc images byte by byte from the layout tables of the disc,
// the E4 banks and the Emulator III banks (offsets and byte orders written
// out here, not taken from the reader), so the reader is judged against an
// independent description of the bytes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vrlp::test {

// A growable byte image with little- and big-endian field writers.
struct Image {
  std::vector<uint8_t> b;
  void room(size_t n) {
    if (b.size() < n) b.resize(n, 0);
  }
  void u8(size_t at, uint8_t v) {
    room(at + 1);
    b[at] = v;
  }
  void le16(size_t at, uint16_t v) {
    room(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  }
  void le32(size_t at, uint32_t v) {
    room(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
  void be16(size_t at, uint16_t v) {
    room(at + 2);
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
  }
  void be32(size_t at, uint32_t v) {
    room(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
  }
  // Text padded with pad to n bytes.
  void text(size_t at, const std::string& s, size_t n, char pad = ' ') {
    room(at + n);
    for (size_t i = 0; i < n; ++i) b[at + i] = uint8_t(i < s.size() ? s[i] : pad);
  }
  void bytes(size_t at, const std::vector<uint8_t>& v) {
    room(at + v.size());
    // An empty vector may hold no buffer at all, and memcpy takes no null pointer.
    if (!v.empty()) std::memcpy(b.data() + at, v.data(), v.size());
  }
};

// 16-bit little-endian words counting up from first: every byte tells where it came from.
inline std::vector<uint8_t> ramp16(size_t frames, int first) {
  std::vector<uint8_t> v(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const uint16_t w = uint16_t(first + int(i));
    v[2 * i] = uint8_t(w);
    v[2 * i + 1] = uint8_t(w >> 8);
  }
  return v;
}

// ---- E4 banks

struct E4Zone {
  int key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  uint16_t sample = 0;  // the number of an "E3S1" chunk
  int8_t fine = 0;      // 50/32 cent steps
  int root = 60;
  int8_t pan = 0;
};
struct E4Voice {
  int group = 0;
  int key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  int8_t coarse = 0, coarse2 = 0, fine = 0;
  bool no_tracking = false;
  uint8_t attack[2] = {0, 0}, hold = 0, decay = 0, sustain = 127, release[2] = {0, 0};
  std::vector<E4Zone> zones;
};
struct E4Preset {
  std::string name;
  uint16_t number = 0;
  std::vector<E4Voice> voices;
};
struct E4Sample {
  std::string name;       // 16 bytes, blank padded
  bool raw_name = false;  // name holds all 16 bytes as they are
  uint16_t number = 0;
  uint16_t rate = 44100;
  uint8_t flags = 0;      // bit 0 loop; 0x60 stereo; 0x40 right only
  std::vector<uint8_t> left, right;
  uint32_t loop_start = 0, loop_end = 0;  // byte positions within the channel
};

// The "E4P1" chunk of a preset (8-byte head, then the body).
inline std::vector<uint8_t> e4_preset_chunk(const E4Preset& p) {
  Image c;
  c.text(0, "E4P1", 4);
  c.be16(8, p.number);
  c.text(10, p.name, 16);
  c.u8(29, uint8_t(p.voices.size()));
  size_t at = 92;
  for (const E4Voice& v : p.voices) {
    const size_t length = 284 + 22 * v.zones.size();
    c.be16(at, uint16_t(length));
    c.u8(at + 2, uint8_t(v.zones.size()));
    c.u8(at + 3, uint8_t(v.group));
    c.u8(at + 12, uint8_t(v.key_low));
    c.u8(at + 15, uint8_t(v.key_high));
    c.u8(at + 16, uint8_t(v.vel_low));
    c.u8(at + 19, uint8_t(v.vel_high));
    c.u8(at + 32, uint8_t(v.coarse));
    c.u8(at + 33, uint8_t(v.coarse2));
    c.u8(at + 34, uint8_t(v.fine));
    c.u8(at + 36, v.no_tracking ? 1 : 0);
    c.u8(at + 108, v.attack[0]);
    c.u8(at + 109, v.attack[1]);
    c.u8(at + 112, v.hold);
    c.u8(at + 114, v.decay);
    c.u8(at + 115, v.sustain);
    c.u8(at + 116, v.release[0]);
    c.u8(at + 117, v.release[1]);
    for (size_t z = 0; z < v.zones.size(); ++z) {
      const E4Zone& e = v.zones[z];
      const size_t q = at + 284 + 22 * z;
      c.u8(q, uint8_t(e.key_low));
      c.u8(q + 3, uint8_t(e.key_high));
      c.u8(q + 4, uint8_t(e.vel_low));
      c.u8(q + 7, uint8_t(e.vel_high));
      c.be16(q + 8, e.sample);
      c.u8(q + 11, uint8_t(e.fine));
      c.u8(q + 12, uint8_t(e.root));
      c.u8(q + 14, uint8_t(e.pan));
    }
    at += length;
  }
  c.room(at);
  c.be32(4, uint32_t(c.b.size() - 8));
  return c.b;
}

// The "E3S1" chunk of a sample: a 94-byte head, then the left and right data.
// Positions count from the chunk's byte 10.
inline std::vector<uint8_t> e4_sample_chunk(const E4Sample& s) {
  Image c;
  c.text(0, "E3S1", 4);
  c.be16(8, s.number);
  if (s.raw_name) c.text(10, s.name, 16, '\0');
  else c.text(10, s.name, 16);
  const uint32_t left = 84, right = left + uint32_t(s.left.size());
  c.le32(30, left);
  c.le32(34, right);
  c.le32(38, left + uint32_t(s.left.size()));
  c.le32(42, right + uint32_t(s.right.size()));
  c.le32(46, left + s.loop_start);
  c.le32(50, right + s.loop_start);
  c.le32(54, left + s.loop_end);
  c.le32(58, right + s.loop_end);
  c.le16(62, s.rate);
  c.u8(68, s.flags);
  c.bytes(94, s.left);
  c.bytes(94 + s.left.size(), s.right);
  c.room(94);
  c.be32(4, uint32_t(c.b.size() - 8));
  return c.b;
}

// An E4 bank with a table of contents: every preset, then every sample.
inline std::vector<uint8_t> e4_toc_bank(const std::vector<E4Preset>& presets, const std::vector<E4Sample>& samples) {
  Image bank;
  bank.text(0, "FORM", 4);
  bank.text(8, "E4B0", 4);
  bank.text(12, "TOC1", 4);
  const size_t entries = presets.size() + samples.size();
  bank.be32(16, uint32_t(32 * entries));
  size_t at = 20 + 32 * entries, e = 0;
  auto add = [&](const char* id, const std::vector<uint8_t>& chunk, uint16_t number, const std::string& name) {
    const size_t entry = 20 + 32 * e++;
    bank.text(entry, id, 4);
    bank.be32(entry + 4, uint32_t(chunk.size() - 8));
    bank.be32(entry + 8, uint32_t(at));
    bank.be16(entry + 12, number);
    bank.text(entry + 14, name, 16);
    bank.bytes(at, chunk);
    at += chunk.size();
  };
  for (const E4Preset& p : presets) add("E4P1", e4_preset_chunk(p), p.number, p.name);
  for (const E4Sample& s : samples) add("E3S1", e4_sample_chunk(s), s.number, s.name);
  bank.be32(4, uint32_t(bank.b.size() - 8));
  return bank.b;
}

// An E4 bank holding one preset, its samples' chunks after it.
inline std::vector<uint8_t> e4_single_bank(const E4Preset& preset, const std::vector<E4Sample>& samples) {
  Image bank;
  bank.text(0, "FORM", 4);
  bank.text(8, "E4B0", 4);
  bank.bytes(12, e4_preset_chunk(preset));
  for (const E4Sample& s : samples) bank.bytes(bank.b.size(), e4_sample_chunk(s));
  bank.be32(4, uint32_t(bank.b.size() - 8));
  return bank.b;
}

// ---- Emulator III banks

struct E3Voice {
  int root = 60;          // stored as root - 21
  int sample = 0;         // slot number (stored + 1, low 8 bits)
  uint8_t bank_byte = 0;  // byte 2
  uint8_t attack = 0, decay = 0, sustain = 127, release = 0, cutoff = 255;
  int8_t fine = 0;
  uint8_t pan = 64;
  uint8_t high_bits = 0;  // byte 45
  bool fixed_pitch = false;
};
struct E3Preset {
  std::string name;
  std::vector<uint8_t> key_map = std::vector<uint8_t>(88, 255);  // entry per key 21..108
  std::vector<std::pair<uint8_t, uint8_t>> entries;               // primary, secondary voice
  std::vector<E3Voice> voices;
};
struct E3Sample {
  int slot = 0;
  std::string name;
  uint32_t rate = 44100;
  uint8_t flags = 0;
  std::vector<uint8_t> left, right;
  uint32_t loop_start = 0, loop_end = 0;
};

inline std::vector<uint8_t> e3_preset_data(const E3Preset& p) {
  Image d;
  d.text(0, p.name, 16);
  d.u8(53, uint8_t(p.entries.size()));
  for (size_t k = 0; k < 88; ++k) d.u8(54 + k, p.key_map[k]);
  for (size_t e = 0; e < p.entries.size(); ++e) {
    d.u8(142 + 4 * e + 2, p.entries[e].first);
    d.u8(142 + 4 * e + 3, p.entries[e].second);
  }
  const size_t voices = 142 + 4 * p.entries.size();
  for (size_t v = 0; v < p.voices.size(); ++v) {
    const E3Voice& x = p.voices[v];
    const size_t at = voices + 48 * v;
    d.u8(at, uint8_t(x.root - 21));
    d.u8(at + 1, uint8_t(x.sample + 1));
    d.u8(at + 2, x.bank_byte);
    d.u8(at + 4, x.attack);
    d.u8(at + 6, x.decay);
    d.u8(at + 7, x.sustain);
    d.u8(at + 8, x.release);
    d.u8(at + 12, x.cutoff);
    d.u8(at + 41, uint8_t(x.fine));
    d.u8(at + 44, x.pan);
    d.u8(at + 45, x.high_bits);
    d.u8(at + 47, x.fixed_pitch ? 4 : 0);
  }
  d.room(voices + 48 * p.voices.size());
  return d.b;
}

// A 128-byte sample header followed by the data; positions count from header byte 4.
inline std::vector<uint8_t> e3_sample_header(const E3Sample& s) {
  Image h;
  h.text(4, s.name, 16);
  const uint32_t left = 124, right = left + uint32_t(s.left.size());
  h.le32(24, left);
  h.le32(28, right);
  h.le32(32, left + uint32_t(s.left.size()));
  h.le32(36, right + uint32_t(s.right.size()));
  h.le32(40, left + s.loop_start);
  h.le32(44, right + s.loop_start);
  h.le32(48, left + s.loop_end);
  h.le32(52, right + s.loop_end);
  h.le32(56, s.rate);
  h.u8(62, s.flags);
  h.bytes(128, s.left);
  h.bytes(128 + s.left.size(), s.right);
  h.room(128);
  return h.b;
}

// An Emulator III ("EMULATOR THREE") or E3X (any other name) memory image.
// Presets are stored one after the other; sample headers from the sample
// base on, each at the pointer the table gives.
inline std::vector<uint8_t> e3_bank(const std::string& volume_name, const std::vector<E3Preset>& presets,
                                    const std::vector<E3Sample>& samples) {
  const bool e3 = volume_name == "EMULATOR THREE";
  Image bank;
  bank.text(0, volume_name, 16);
  const size_t preset_table = e3 ? 108 : 6090, sample_table = e3 ? 516 : 7122;
  const size_t preset_data = e3 ? 1866 : 11122;
  const uint32_t first_entry = e3 ? 0x20000 : 0;  // an E3 address; an E3X offset
  // Presets first, then the sample memory.
  size_t at = preset_data;
  uint32_t entry = first_entry;
  for (size_t j = 0; j <= presets.size(); ++j) {
    bank.le32(preset_table + 4 * j, entry);
    if (j == presets.size()) break;
    const std::vector<uint8_t> d = e3_preset_data(presets[j]);
    bank.bytes(at, d);
    at += d.size();
    entry += uint32_t(d.size());
  }
  // The entries after the last preset stay equal, so no further slot exists.
  const size_t slot_count = e3 ? 100 : 256;
  for (size_t j = presets.size() + 1; j <= slot_count; ++j) bank.le32(preset_table + 4 * j, entry);
  const uint32_t base = uint32_t((at + 0xFFF) & ~size_t(0xFFF)) + 0x1000;
  bank.le32(48, base);
  uint32_t offset = 0;
  for (const E3Sample& s : samples) {
    bank.le32(sample_table + 4 * size_t(s.slot), 0x400000 + offset);
    const std::vector<uint8_t> h = e3_sample_header(s);
    bank.bytes(base + 72 + offset, h);
    offset += uint32_t(h.size() + 15) & ~15u;
  }
  bank.room(0x3000);
  return bank.b;
}

// ---- The disc

struct DiscBank {
  std::string name;
  std::vector<uint8_t> bytes;
  uint16_t value = 1;   // not 0 for a bank
  uint8_t type = 0x81;
};
struct DiscFolder {
  std::string name;
  uint16_t type = 0x8000;
  std::vector<DiscBank> banks;
};

// A disc: volume header in block 0, the folder table from block 4, one
// directory block per folder from block 8 on, the data area from block 64,
// clusters of 128 blocks (code 1) unless cluster_code says otherwise.
// Each bank takes as many clusters as it needs, and a bank's head is always
// readable in full.
inline std::vector<uint8_t> emu_disc(const std::vector<DiscFolder>& folders, uint8_t cluster_code = 1) {
  static const uint32_t sizes[] = {128, 256, 512, 1024, 2048, 4096, 8192};
  const uint32_t per_cluster = cluster_code >= 1 && cluster_code <= 7 ? sizes[cluster_code - 1] : 1024;
  const uint32_t folder_block = 4, data_block = 64;
  Image d;
  d.text(0, "EMU3", 4);
  d.le32(8, folder_block);
  d.u8(12, uint8_t((folders.size() + 15) / 16));
  d.le32(32, data_block);
  d.u8(40, cluster_code);
  uint32_t cluster = 1;
  for (size_t i = 0; i < folders.size(); ++i) {
    const size_t f = folder_block * 512 + 32 * i;
    d.text(f, folders[i].name, 16);
    d.le16(f + 16, folders[i].type);
    const uint16_t dir = uint16_t(8 + i);
    d.le16(f + 18, dir);
    for (int k = 1; k < 7; ++k) d.le16(f + 18 + 2 * k, 0xFFFF);
    for (size_t e = 0; e < folders[i].banks.size(); ++e) {
      const DiscBank& bank = folders[i].banks[e];
      const size_t at = dir * 512 + 32 * e;
      d.text(at, bank.name, 16, bank.name.empty() ? '\0' : ' ');
      d.le16(at + 18, uint16_t(cluster));
      d.le16(at + 20, bank.value);
      d.u8(at + 26, bank.type);
      const size_t pos = (size_t(cluster - 1) * per_cluster + data_block) * 512;
      d.bytes(pos, bank.bytes);
      d.room(pos + std::max<size_t>(bank.bytes.size(), 0x3000));  // a bank's head is read whole
      cluster += uint32_t((std::max<size_t>(bank.bytes.size(), 1) + per_cluster * 512 - 1) / (per_cluster * 512));
    }
  }
  d.room(((d.b.size() + 2047) / 2048) * 2048);
  return d.b;
}

}  // namespace vrlp::test
