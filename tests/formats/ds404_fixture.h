// Builds DS-404 patch and multi files byte by byte from the format's layout
// tables (offsets and field types written out here, not taken from the
// program's own encoder), so the reader and the writer are judged against
// an independent description of the bytes.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vrlp::test {

// Little-endian field writers at fixed offsets of a byte image.
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Shifting fixes the order whatever the host's: 0x01020304 is stored as 04 03 02 01. Nothing
  // checks the range, so the image must already reach at + 4.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void putf(std::vector<uint8_t>& b, size_t at, float v) {
  uint32_t u;
  // The bit pattern is copied, not the value converted: 0.5f goes out as 0x3F000000, where a cast
  // would give 0.
  std::memcpy(&u, &v, 4);
  put32(b, at, u);
}
inline void putd(std::vector<uint8_t>& b, size_t at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  put32(b, at, uint32_t(u));
  put32(b, at + 4, uint32_t(u >> 32));
}
inline void puttext(std::vector<uint8_t>& b, size_t at, const std::string& s) {
  // Copies neither a terminator nor padding; a name ends where the zeroed image shows through, so
  // it must be shorter than its field.
  std::memcpy(b.data() + at, s.data(), s.size());
}
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
  // reach the sign bit.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline int32_t geti32(const std::vector<uint8_t>& b, size_t at) { return int32_t(get32(b, at)); }
inline float getf(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t u = get32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline double getd(const std::vector<uint8_t>& b, size_t at) {
  const uint64_t u = uint64_t(get32(b, at)) | uint64_t(get32(b, at + 4)) << 32;
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// The 140-byte parameter record with the writer's defaults of the layout table.
struct Ds404Record {
  std::array<float, 35> v{};
  Ds404Record() {
    const float defaults[35] = {0,   0.5, 0.5, 0.5, 0.5, 0.5, 0, 1.0, 0.11369443f, 0.5, 0.5, 0.5,
                                0.5, 0.5, 0,   0,   1.0, 0,   0, 0,   0,           0,   1.0, 0,
                                0,   0,   0,   0,   0,   0,   0, 0,   0,           1.0, 0.12f};
    for (int i = 0; i < 35; ++i) v[i] = defaults[i];
  }
  Ds404Record& at(int byte_offset, float value) {
    // The offset counts bytes from the record's start and must be a multiple of 4 from 0 to 136:
    // 132 sets v[33].
    v[byte_offset / 4] = value;
    return *this;
  }
  void put(std::vector<uint8_t>& b, size_t at) const {
    for (int i = 0; i < 35; ++i) putf(b, at + 4 * i, v[i]);
  }
};

struct Ds404Sample {
  std::string name;
  int32_t number = 0;
  std::vector<int16_t> frames;
  // partner holds the other half's number, not its position in the list.
  int32_t stereo = 0, partner = 0;
  double rate = 44100;
  int32_t root = 60, fine = 0, key_tracking = 1;
  int32_t play_start = 0, play_end = -1;  // -1: the length
  int32_t loop_on = 0, loop_type = 0, loop_start = 0, loop_end = 0;
  double level = 1.0, pan = 0.5;
  // A value set here changes only the header's count, so a test can declare more or fewer words
  // than follow.
  int64_t words = -1;  // -1: the frame count

  // The 353-byte header followed by the data.
  void put(std::vector<uint8_t>& out) const {
    std::vector<uint8_t> h(353, 0);
    puttext(h, 0, name);
    const uint32_t w = words >= 0 ? uint32_t(words) : uint32_t(frames.size());
    put32(h, 256, uint32_t(number));
    put32(h, 260, w);
    put32(h, 264, uint32_t(stereo));
    put32(h, 268, uint32_t(partner));
    putd(h, 272, rate);
    put32(h, 280, uint32_t(root));
    put32(h, 284, uint32_t(fine));
    put32(h, 288, uint32_t(key_tracking));
    put32(h, 292, uint32_t(play_start));
    // The default follows the real frames even when words declares another count.
    put32(h, 296, uint32_t(play_end >= 0 ? play_end : int32_t(frames.size())));
    put32(h, 300, uint32_t(loop_on));
    put32(h, 304, uint32_t(loop_type));
    put32(h, 308, uint32_t(loop_start));
    put32(h, 312, uint32_t(loop_end));
    putd(h, 316, level);
    putd(h, 324, pan);
    // Nothing pads the blocks: the data starts 353 bytes after its header, and the next header
    // follows the last frame directly.
    out.insert(out.end(), h.begin(), h.end());
    for (int16_t f : frames) {
      out.push_back(uint8_t(f));
      out.push_back(uint8_t(uint16_t(f) >> 8));
    }
  }
};

struct Ds404Entry {
  // sample is matched against Ds404Sample::number; a value no sample carries is written as it
  // stands.
  int32_t sample, key_low, key_high, vel_low, vel_high;
  void put(std::vector<uint8_t>& out) const {
    std::vector<uint8_t> e(20);
    put32(e, 0, uint32_t(sample));
    put32(e, 4, uint32_t(key_low));
    put32(e, 8, uint32_t(key_high));
    put32(e, 12, uint32_t(vel_low));
    put32(e, 16, uint32_t(vel_high));
    out.insert(out.end(), e.begin(), e.end());
  }
};

struct Ds404Patch {
  std::string name = "Patch";
  // Sets the header size, 276 + 4n: 35 puts the sample block at 416, 100 puts it at 676.
  uint32_t n = 35;
  Ds404Record record;
  std::vector<Ds404Entry> entries;
  std::vector<Ds404Sample> samples;
  // 64 bits keep -1 apart from a declared 0xFFFFFFFF.
  int64_t declared_layers = -1, declared_samples = -1;  // -1: the real counts

  std::vector<uint8_t> build() const {
    const size_t header = 276 + 4 * size_t(n);
    // The record and second mark end at 416 whatever n is, so a smaller n still needs that much
    // room here; the resize below then cuts the image to the declared size.
    std::vector<uint8_t> b(std::max<size_t>(header, 416), 0);
    puttext(b, 0, "Ms10100M");
    put32(b, 8, n);
    puttext(b, 12, name);
    record.put(b, 268);
    puttext(b, 408, "Ms10100M");
    b.resize(header + 16);
    puttext(b, header, "Ms10100R");
    put32(b, header + 8, uint32_t(declared_layers >= 0 ? declared_layers : int64_t(entries.size())));
    put32(b, header + 12, uint32_t(declared_samples >= 0 ? declared_samples : int64_t(samples.size())));
    for (const Ds404Entry& e : entries) e.put(b);
    for (const Ds404Sample& s : samples) s.put(b);
    b.insert(b.end(), {'M', 's', '1', '0', '1', '0', '0', 'R'});
    return b;
  }
};

struct Ds404Multi {
  // A part picks its slot in fifteenths: 3/15 is slot 3. That slot's record then gives the patch
  // number, in fifteenths too, to look up in table.
  float part_values[16] = {};
  std::string slot_names[16];
  Ds404Record slot_records[16];
  struct Patch {
    int32_t number;
    int32_t layers;
  };
  std::vector<Patch> table;
  // One list serves all patches, in table order: with layers 1 and 2, the second patch owns
  // entries 1 and 2. The layers should add up to the list's size.
  std::vector<Ds404Entry> entries;
  std::vector<Ds404Sample> samples;

  std::vector<uint8_t> build() const {
    std::vector<uint8_t> b(19780, 0);
    puttext(b, 0, "Ms10100B");
    // The blocks adjoin: 16 names of 256 bytes from 13420 end at 17516, where the records start,
    // and 16 records of 140 end at 19756, at the second mark.
    for (int i = 0; i < 16; ++i) {
      putf(b, 4140 + 4 * i, part_values[i]);
      puttext(b, 13420 + 256 * i, slot_names[i]);
      slot_records[i].put(b, 17516 + 140 * i);
    }
    puttext(b, 19756, "Ms10100B");
    puttext(b, 19764, "Ms10100A");
    put32(b, 19772, uint32_t(table.size()));
    put32(b, 19776, uint32_t(samples.size()));
    for (const Patch& p : table) {
      std::vector<uint8_t> e(8);
      put32(e, 0, uint32_t(p.number));
      put32(e, 4, uint32_t(p.layers));
      b.insert(b.end(), e.begin(), e.end());
    }
    for (const Ds404Entry& e : entries) e.put(b);
    for (const Ds404Sample& s : samples) s.put(b);
    // A multi closes with eight zero bytes where a patch repeats its mark.
    b.insert(b.end(), 8, 0);
    return b;
  }
};

// Test audio: a saw of n frames rising by step.
inline std::vector<int16_t> ds404_wave(int n, int step) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  // With a step of 0 or more the values stay within -10000 to 9999, and different steps make
  // halves distinguishable: frame 1 is -9989 for step 11, -9987 for 13.
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t((i * step) % 20000 - 10000);
  return v;
}

// A patch of a stereo pair (panned left, the left half at half level) and a
// looped mono flute without key tracking that starts playing at frame 5; no
// entries yet.
inline Ds404Patch ds404_pair_and_flute() {
  Ds404Patch p;
  p.name = "Choir Patch";
  Ds404Sample left, right, flute;
  left.name = "Choir L";
  left.number = 0;
  left.frames = ds404_wave(40, 11);
  left.stereo = 1;
  left.partner = 1;
  left.pan = 0.25;
  left.level = 0.5;
  left.root = 57;
  // Copied once the left half is filled in, so the right shares its root, rate and stereo flag;
  // what differs must be set after this.
  right = left;
  right.name = "Choir R";
  right.number = 1;
  right.partner = 0;
  right.frames = ds404_wave(40, 13);
  right.pan = 0.5;
  right.level = 1.0;
  flute.name = "Flute";
  flute.number = 2;
  flute.frames = ds404_wave(64, 5);
  flute.loop_on = 1;
  flute.loop_type = 4;
  flute.loop_start = 10;
  flute.loop_end = 49;  // the last frame of the loop
  flute.key_tracking = 0;
  flute.play_start = 5;
  // Tests address these by position, so the order matters: 0 left, 1 right, 2 flute, the same as
  // their numbers.
  p.samples = {left, right, flute};
  return p;
}

}  // namespace vrlp::test
