// Builders of small HALION programs and banks, field by field, big-endian,
// in both parameter-block layouts (fixed before version 4111, list-shaped
// from 4111 on).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/io/chunks.h"
#include "model/io/endian.h"

namespace vrlp::test {

// Copies the bits through memcpy and shifts the top byte out first, so 1.0 starts with 3F F0. It
// writes in place and never grows the vector: b must already hold at + 8 bytes.
inline void put_f64be(std::vector<uint8_t>& b, size_t at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(u >> (56 - 8 * i));
}
inline void put_f32be(std::vector<uint8_t>& b, size_t at, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  io::put_u32be(&b[at], u);
}

// steps and levels are parallel. Both block builders loop over steps.size() and index levels with
// the same i, so levels needs at least as many entries as steps.
struct HalionEnv {
  std::vector<double> steps, levels;
  uint32_t sustain = 0;
  uint8_t off = 0;
};

// What a zone says; the defaults are those a HALION writer writes.
struct HalionZone {
  double level = 1.0, pan = 0.5, fine = 0.5, level_factor = 1.0;
  double cutoff = 1.0, resonance = 0;
  double loop_start = 0, loop_end = 0;
  uint8_t loop_mode = 0;
  double start = 0, end = 44099;
  uint8_t channel = 0;
  uint8_t key_low = 60, key_high = 60, vel_low = 0, vel_high = 127, root = 60;
  int8_t octave = 5, semitone = 0;
  uint8_t keytrack_off = 0, filter_type = 0;
  uint8_t crossfade[4] = {};
  HalionEnv mod_env, amp_env;
  float cond_low[3] = {0, 0, 0}, cond_high[3] = {1, 1, 1};
  uint8_t controller[3] = {1, 2, 11};
  uint8_t trigger_mode = 1;
  uint8_t cond_kind[3] = {}, cond_value[3] = {};
  // Reaches only the list-shaped block, as do the crossfade, condition, controller and trigger
  // fields; halion_fixed_block ignores them.
  uint32_t l3_count = 16;  // list L3 entries
};

// The fixed layout of versions below 4111 (812 bytes).
inline std::vector<uint8_t> halion_fixed_block(const HalionZone& z) {
  std::vector<uint8_t> b(812, 0);
  put_f64be(b, 0, z.loop_start);
  put_f64be(b, 8, z.loop_end);
  b[47] = z.loop_mode;
  // Points are 16 bytes each, a step and then its level. Eight fit before the sustain byte: the
  // first envelope's points start at 208, eight end at 336, and sustain sits at 339. A ninth point
  // would cover 336 to 351 and have one byte overwritten by sustain.
  auto env = [&](const HalionEnv& e, size_t count, size_t points, size_t sustain) {
    b[count] = uint8_t(e.steps.size());
    for (size_t i = 0; i < e.steps.size(); ++i) {
      put_f64be(b, points + 16 * i, e.steps[i]);
      put_f64be(b, points + 8 + 16 * i, e.levels[i]);
    }
    b[sustain] = uint8_t(e.sustain);
  };
  env(z.mod_env, 199, 208, 339);
  env(z.amp_env, 359, 368, 499);
  put_f64be(b, 584, z.level);
  put_f64be(b, 592, z.pan);
  put_f32be(b, 616, float(z.fine));
  put_f32be(b, 624, float(z.cutoff));
  put_f32be(b, 628, float(z.resonance));
  put_f32be(b, 636, float(z.level_factor));
  put_f64be(b, 648, z.start);
  put_f64be(b, 656, z.end);
  b[667] = z.channel;
  b[687] = z.key_low;
  b[691] = z.key_high;
  b[695] = z.vel_low;
  b[699] = z.vel_high;
  // The cast keeps the two's complement byte, so an octave of -1 is stored as 255.
  b[703] = uint8_t(z.octave);
  b[715] = z.root;
  b[767] = z.keytrack_off;
  b[775] = uint8_t(z.semitone);
  b[799] = z.mod_env.off;
  b[803] = z.amp_env.off;
  b[807] = z.filter_type;
  return b;
}

// The list-shaped layout of version 4111 and later (4112 on: 48 more bytes
// after the eight 12-byte entries).
inline std::vector<uint8_t> halion_list_block(const HalionZone& z, uint32_t version) {
  // The front part grows with the envelopes and list L3, so it is appended in sequence; only the
  // closing 412 bytes have fixed offsets, counted from where the front ends.
  io::ByteWriter w;
  auto f64 = [&](double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    w.u32be(uint32_t(u >> 32));
    w.u32be(uint32_t(u));
  };
  auto f32 = [&](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    w.u32be(u);
  };
  f64(z.level);
  f64(z.pan);
  w.zeros(4);
  f32(1.0f);
  w.u32be(1);
  w.zeros(4);
  w.u32be(0xFFFFFFFF);
  w.u32be(z.root);
  // Going through uint8_t first stops sign extension: -1 becomes 000000FF in the word, not
  // FFFFFFFF.
  w.u32be(uint32_t(uint8_t(z.octave)));
  w.u32be(uint32_t(uint8_t(z.semitone)));
  f32(float(z.fine));
  w.u32be(z.keytrack_off);
  w.u32be(0);
  w.u32be(2);
  w.u32be(32);
  // Writes one envelope with 24 bytes per point, the third double being zero. The two envelopes
  // end differently: the amp one carries level_factor and 28 more bytes, the other carries
  // filter_type within 16 more. Their order below is therefore part of the layout.
  auto env = [&](const HalionEnv& e, bool amp) {
    w.u32be(uint32_t(e.steps.size()));
    for (size_t i = 0; i < e.steps.size(); ++i) {
      f64(e.steps[i]);
      f64(e.levels[i]);
      f64(0);
    }
    w.u32be(e.sustain);
    w.u32be(0);
    w.u16be(uint16_t(e.sustain));
    w.u16be(uint16_t(e.sustain + 1));
    w.u32be(0xFFFFFFFF);
    f32(amp ? float(z.level_factor) : 0.5f);
    w.u32be(e.off);
    if (amp) {
      w.zeros(4);
      f32(0.5f);
      w.zeros(4);
      w.u32be(3);
      w.u32be(1);
      f64(0);
    } else {
      w.u32be(z.filter_type);
      f32(0);
      w.u32be(2);
      w.u32be(32);
    }
  };
  env(z.mod_env, false);
  env(z.amp_env, true);
  w.u32be(z.l3_count);
  // The count above is written as given but at most 64 entries follow. An l3_count of 100 thus
  // declares 100 and supplies 64, giving a block whose count does not match its data.
  for (uint32_t i = 0; i < z.l3_count && i < 64; ++i) f64(0.5);
  // Tail: a word, two tables of twelve 12-byte entries with their counts,
  // four words, eight 12-byte entries.
  w.u32be(0xFFFFFFFF);
  w.u16be(12);
  w.zeros(144);
  w.u16be(12);
  w.zeros(144);
  w.u32be(7);
  w.u32be(10);
  w.u32be(74);
  w.u32be(71);
  w.zeros(96);
  if (version >= 4112) w.zeros(48);
  std::vector<uint8_t> b = w.bytes();
  // B is the length of the variable front. With no envelope points and 16 L3 entries it is 708 for
  // version 4111 and 756 for 4112; each envelope point adds 24.
  const size_t B = b.size();
  b.resize(B + 412, 0);
  put_f32be(b, B, float(z.cutoff));
  put_f32be(b, B + 4, float(z.resonance));
  put_f64be(b, B + 26, z.loop_start);
  put_f64be(b, B + 34, z.loop_end);
  b[B + 73] = z.loop_mode;
  put_f64be(b, B + 218, z.start);
  put_f64be(b, B + 226, z.end);
  b[B + 241] = z.channel;
  b[B + 257] = z.key_low;
  b[B + 261] = z.key_high;
  b[B + 265] = z.vel_low;
  b[B + 269] = z.vel_high;
  for (int i = 0; i < 4; ++i) b[B + 305 + 4 * size_t(i)] = z.crossfade[i];
  // Three 12-byte condition records start here: low, high, then the controller in the last byte.
  // They end at S + 36, before the trigger mode at S + 39 and the kind and value bytes, the last
  // of which is at S + 63.
  const size_t S = B + 318;
  for (size_t j = 0; j < 3; ++j) {
    put_f32be(b, S + 12 * j, z.cond_low[j]);
    put_f32be(b, S + 4 + 12 * j, z.cond_high[j]);
    b[S + 11 + 12 * j] = z.controller[j];
    b[S + 43 + 4 * j] = z.cond_kind[j];
    b[S + 55 + 4 * j] = z.cond_value[j];
  }
  b[S + 39] = z.trigger_mode;
  return b;
}

// A program file: header, then chunks appended by the calls below.
class HalionFile {
 public:
  // Writes a 60-byte header whose size words at 4 and 56 stay zero until bytes() fills them in.
  // type must point to at least four characters.
  explicit HalionFile(const char* type = "FPCh") {
    w_.id("CcnK");
    w_.u32be(0);
    w_.raw(type, 4);
    w_.u32be(1);
    w_.id("VsSr");
    w_.u32be(1);
    w_.u32be(3920);
    w_.zeros(28);
    w_.u32be(0);
  }
  // A 2048-byte part; nested chunks (already built) go inside it.
  HalionFile& part(const std::string& name, uint32_t version = 4111, const std::vector<uint8_t>& nested = {},
                   const std::vector<uint8_t>& channel_values = {}) {
    // The part's start is kept because the fields below are patched at offsets within this chunk,
    // wherever it falls in the file.
    const size_t at = w_.size();
    w_.id("HaPa");
    // The size leaves out the 8 bytes of id and size but includes nested chunks: 100 nested bytes
    // give 2140.
    w_.u32be(uint32_t(2040 + nested.size()));
    w_.u32be(version);
    w_.zeros(2048 - 12);
    // Sixteen bytes, four apart, from 307 to 367. Missing values become 64 for the first and 1 for
    // the others; values past the sixteenth are ignored.
    for (size_t i = 0; i < 16; ++i) w_.bytes()[at + 307 + 4 * i] = i < channel_values.size() ? channel_values[i] : (i ? 1 : 64);
    // Cutting the name at 127 bytes leaves the byte at 495 zero, so even the longest name stays
    // terminated.
    std::memcpy(&w_.bytes()[at + 368], name.data(), std::min<size_t>(name.size(), 127));
    w_.raw(nested.data(), nested.size());
    return *this;
  }
  // The version is only stored, not used to choose a layout, so the caller must pass a block built
  // for it. The extended form puts 70 bytes, a 255 and 69 zeros, before the path.
  HalionFile& sample(const std::string& path, const std::string& name, uint32_t version,
                     const std::vector<uint8_t>& block, bool extended = false) {
    io::ByteWriter c;
    c.id("HaSm");
    c.u32be(0);
    c.u32be(version);
    c.u32be(0);
    if (extended) {
      c.u8(255);
      c.zeros(69);
    }
    c.raw(path.data(), path.size());
    c.u8(0);
    c.raw(name.data(), name.size());
    c.u8(0);
    c.raw(block.data(), block.size());
    // The size is known only once both strings and the block are in. A 5-byte path, a 3-byte name
    // and an 812-byte block make 838 bytes, stored as 830.
    c.patch_u32be(4, uint32_t(c.size() - 8));
    w_.raw(c.bytes().data(), c.size());
    return *this;
  }
  // Appends the bytes as they are, with no header or size added, so the caller supplies complete
  // chunks.
  HalionFile& raw(const std::vector<uint8_t>& bytes) {
    w_.raw(bytes.data(), bytes.size());
    return *this;
  }
  HalionFile& harp(const std::string& path, bool empty = false) {
    w_.id("Harp");
    // The extra byte is either a leading 255 or a trailing zero, so the size is the same in both
    // forms: "abc" gives 4.
    w_.u32be(uint32_t(path.size() + 1));
    if (empty) w_.u8(255);
    w_.raw(path.data(), path.size());
    if (!empty) w_.u8(0);
    return *this;
  }
  // Patches the sizes in a copy, so more chunks can be appended afterwards and bytes() called
  // again. A file without chunks gets 52 and 0.
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> b = w_.bytes();
    io::put_u32be(&b[4], uint32_t(b.size() - 8));
    io::put_u32be(&b[56], uint32_t(b.size() - 60));
    return b;
  }

 private:
  io::ByteWriter w_;
};

// A bank file: header with the "Hali" mark, programs from 33792 bytes after it.
inline std::vector<uint8_t> halion_bank(const std::vector<uint8_t>& chunks, uint16_t version = 0x1017) {
  // Chunks start at offset 33852. Unlike HalionFile::bytes(), this leaves the size words at 4 and
  // 56 zero.
  std::vector<uint8_t> b(60 + 33792, 0);
  std::memcpy(&b[0], "CcnK", 4);
  std::memcpy(&b[8], "FBCh", 4);
  std::memcpy(&b[60], "Hali", 4);
  io::put_u16be(&b[70], version);
  b.resize(60 + 33792, 0);
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// A HaSm chunk on its own, for nesting inside a part.
inline std::vector<uint8_t> halion_sample_chunk(const std::string& path, const std::string& name, uint32_t version,
                                                const std::vector<uint8_t>& block) {
  io::ByteWriter c;
  c.id("HaSm");
  c.u32be(0);
  c.u32be(version);
  c.u32be(0);
  c.raw(path.data(), path.size());
  c.u8(0);
  c.raw(name.data(), name.size());
  c.u8(0);
  c.raw(block.data(), block.size());
  c.patch_u32be(4, uint32_t(c.size() - 8));
  return c.bytes();
}

// A 2048-byte part chunk on its own, with nested chunks.
inline std::vector<uint8_t> halion_part_chunk(const std::string& name, uint32_t version,
                                              const std::vector<uint8_t>& nested = {}) {
  // The sixteen bytes from 307 on stay zero here, whereas HalionFile::part() fills them with 64
  // and 1 by default.
  std::vector<uint8_t> b(2048, 0);
  std::memcpy(&b[0], "HaPa", 4);
  io::put_u32be(&b[4], uint32_t(2040 + nested.size()));
  io::put_u32be(&b[8], version);
  std::memcpy(&b[368], name.data(), std::min<size_t>(name.size(), 127));
  b.insert(b.end(), nested.begin(), nested.end());
  return b;
}

}  // namespace vrlp::test
