// AKAI S1000/S3000 disc images built in memory for the tests: partitions
// with their volume entries and block map, volumes with their directory,
// and the sample and program files as an Akai sampler stores them.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/akai/sts.h"

namespace vrlp::test::akai {

constexpr uint32_t BLOCK = 8192;

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
inline void put_name(std::vector<uint8_t>& b, size_t at, const std::string& name) {
  const auto codes = vrlp::formats::STS::ascii_to_akai(name);
  std::copy(codes.begin(), codes.end(), b.begin() + long(at));
}

// ---- Files

struct SampleSpec {
  bool s3000 = false;
  std::string name = "SAMPLE";
  std::vector<int16_t> words;
  uint8_t bandwidth = 1;  // 0: 22050 Hz nominal
  uint8_t root = 60;
  uint8_t loops = 0;
  uint8_t playback = 0;   // byte 19: 2 or 3 no loop
  uint8_t fine = 0;
  int8_t semitone = 0;
  int32_t start = 0;
  static constexpr int32_t LAST = INT32_MIN;
  int32_t end = LAST;     // LAST: the last word
  uint32_t loop_at = 0;
  uint32_t loop_length = 0;
  uint16_t rate = 44100;
};

inline std::vector<uint8_t> sample_file(const SampleSpec& s) {
  const size_t header = s.s3000 ? 192 : 150;
  std::vector<uint8_t> b(header + 2 * s.words.size(), 0);
  b[0] = 3;
  b[1] = s.bandwidth;
  b[2] = s.root;
  put_name(b, 3, s.name);
  b[15] = 128;
  b[16] = s.loops;
  b[19] = s.playback;
  b[20] = s.fine;
  b[21] = uint8_t(s.semitone);
  put32(b, 26, uint32_t(s.words.size()));
  put32(b, 30, uint32_t(s.start));
  put32(b, 34, uint32_t(s.end != SampleSpec::LAST ? s.end : int32_t(s.words.size()) - 1));
  put32(b, 38, s.loop_at);
  put32(b, 44, s.loop_length);
  put16(b, 138, s.rate);
  for (size_t i = 0; i < s.words.size(); ++i) put16(b, header + 2 * i, uint16_t(s.words[i]));
  return b;
}

struct ZoneSpec {
  std::string sample;
  uint8_t low_velocity = 0, high_velocity = 127;
  uint8_t fine = 0;
  int8_t semitone = 0;
  uint8_t filter = 0;
  int8_t pan = 0;
};

struct KeygroupSpec {
  uint8_t low_key = 0, high_key = 127;
  uint8_t fine = 0;
  int8_t semitone = 0;
  uint8_t cutoff = 99;
  int8_t env2_to_filter = 0;
  uint8_t env1[4] = {0, 0, 99, 0};  // attack, decay, sustain, release
  uint8_t env2[4] = {0, 0, 99, 0};
  int8_t env2_to_pitch = 0;
  std::vector<ZoneSpec> zones;      // up to four
  uint8_t constant_pitch[4] = {};
  uint8_t block_id = 2;
};

struct ProgramSpec {
  bool s3000 = false;
  std::string name = "PROGRAM";
  uint8_t program = 0;
  uint8_t low_key = 24, high_key = 127;
  int8_t pan = 0;
  uint8_t fine = 0;
  int8_t semitone = 0;
  std::vector<KeygroupSpec> keygroups;
};

inline std::vector<uint8_t> program_file(const ProgramSpec& p) {
  const size_t block = p.s3000 ? 192 : 150;
  std::vector<uint8_t> b(block * (p.keygroups.size() + 1), 0);
  b[0] = 1;
  put_name(b, 3, p.name);
  b[15] = p.program;
  b[19] = p.low_key;
  b[20] = p.high_key;
  b[24] = uint8_t(p.pan);
  b[42] = uint8_t(p.keygroups.size());
  b[65] = p.fine;
  b[66] = uint8_t(p.semitone);
  for (size_t k = 0; k < p.keygroups.size(); ++k) {
    const KeygroupSpec& g = p.keygroups[k];
    const size_t o = (k + 1) * block;
    b[o] = g.block_id;
    b[o + 3] = g.low_key;
    b[o + 4] = g.high_key;
    b[o + 5] = g.fine;
    b[o + 6] = uint8_t(g.semitone);
    b[o + 7] = g.cutoff;
    b[o + 11] = uint8_t(g.env2_to_filter);
    for (int i = 0; i < 4; ++i) b[o + 12 + i] = g.env1[i];
    for (int i = 0; i < 4; ++i) b[o + 20 + i] = g.env2[i];
    b[o + 29] = uint8_t(g.env2_to_pitch);
    for (size_t z = 0; z < 4; ++z) {
      const size_t zo = o + 34 + 24 * z;
      if (z < g.zones.size()) {
        const ZoneSpec& s = g.zones[z];
        put_name(b, zo, s.sample);
        b[zo + 12] = s.low_velocity;
        b[zo + 13] = s.high_velocity;
        b[zo + 14] = s.fine;
        b[zo + 15] = uint8_t(s.semitone);
        b[zo + 17] = s.filter;
        b[zo + 18] = uint8_t(s.pan);
      } else {
        put_name(b, zo, "");
      }
      b[o + 132 + z] = g.constant_pitch[z];
    }
  }
  return b;
}

// ---- The disc

constexpr uint8_t TYPE_S1000_SAMPLE = 0x73, TYPE_S3000_SAMPLE = 0xF3, TYPE_S1000_PROGRAM = 0x70,
                  TYPE_S3000_PROGRAM = 0xF0;
constexpr uint16_t END_OF_FILE = 0x8000;
constexpr uint16_t SYSTEM_BLOCK = 0x4000;

class DiscBuilder {
 public:
  struct File {
    std::string name;
    uint8_t type = 0;
    std::vector<uint8_t> data;
    std::vector<uint16_t> blocks;  // where the file lies, in order
    uint8_t marker[4] = {};
  };
  struct Volume {
    std::string name;
    uint8_t kind_byte = 1;  // entry byte 12 as stored
    uint16_t first_block = 0;
    std::vector<File> files;
  };
  struct Partition {
    uint16_t blocks = 256;
    std::vector<Volume> volumes;
    uint16_t next_free = 4;  // blocks 0..3: header and block map
    std::vector<uint8_t> image;
  };

  std::vector<Partition> partitions;
  uint8_t marker[4] = {0, 0, 0, 0};  // the directory marker of every volume's entries

  int add_partition(uint16_t blocks = 256) {
    partitions.push_back({});
    partitions.back().blocks = blocks;
    return int(partitions.size() - 1);
  }
  int add_volume(int p, const std::string& name, uint8_t kind_byte) {
    partitions[size_t(p)].volumes.push_back({name, kind_byte, 0, {}});
    return int(partitions[size_t(p)].volumes.size() - 1);
  }
  // A file stored in consecutive blocks, or in the blocks given.
  File& add_file(int p, int v, const std::string& name, uint8_t type, std::vector<uint8_t> data,
                 std::vector<uint16_t> blocks = {}) {
    Volume& vol = partitions[size_t(p)].volumes[size_t(v)];
    vol.files.push_back({name, type, std::move(data), std::move(blocks), {}});
    std::copy(marker, marker + 4, vol.files.back().marker);
    return vol.files.back();
  }

  // The image; minimum_blocks keeps each partition at least that long in the
  // image (the partition header may say it is longer).
  std::vector<uint8_t> build() {
    std::vector<uint8_t> disc;
    for (Partition& p : partitions) {
      std::vector<uint16_t> map(p.blocks, 0);
      for (uint16_t b = 0; b < 4; ++b) map[b] = SYSTEM_BLOCK;
      p.next_free = 4;
      std::vector<uint8_t> img(size_t(p.blocks) * BLOCK, 0);
      // Directories first, then the files.
      for (Volume& v : p.volumes) {
        v.first_block = take(p, map, 4);
        for (uint16_t k = 0; k < 4; ++k) map[size_t(v.first_block + k)] = k < 3 ? uint16_t(v.first_block + k + 1) : END_OF_FILE;
      }
      for (Volume& v : p.volumes) {
        std::vector<uint8_t> dir(4 * BLOCK, 0);
        for (size_t f = 0; f < v.files.size(); ++f) {
          File& file = v.files[f];
          const size_t n = std::max<size_t>(1, (file.data.size() + BLOCK - 1) / BLOCK);
          if (file.blocks.empty()) {
            const uint16_t first = take(p, map, n);
            for (size_t k = 0; k < n; ++k) file.blocks.push_back(uint16_t(first + k));
          }
          if (file.blocks.size() < n) throw std::logic_error("too few blocks for " + file.name);
          for (size_t k = 0; k < file.blocks.size(); ++k) {
            const uint16_t b = file.blocks[k];
            map[b] = k + 1 < file.blocks.size() ? file.blocks[k + 1] : END_OF_FILE;
            const size_t from = k * BLOCK;
            if (from < file.data.size())
              std::memcpy(img.data() + size_t(b) * BLOCK, file.data.data() + from,
                          std::min<size_t>(BLOCK, file.data.size() - from));
          }
          const size_t e = f * 24;
          put_name(dir, e, file.name);
          std::copy(file.marker, file.marker + 4, dir.begin() + long(e + 12));
          dir[e + 16] = file.type;
          put16(dir, e + 17, uint32_t(file.data.size()) & 0xFFFF);
          dir[e + 19] = uint8_t(file.data.size() >> 16);
          put16(dir, e + 20, file.blocks[0]);
        }
        std::memcpy(img.data() + size_t(v.first_block) * BLOCK, dir.data(), dir.size());
      }
      // The header and the map.
      put16(img, 0, p.blocks);
      const uint8_t signature[12] = {0x05, 0x0D, 0x0A, 0x1A, 0x0F, 0x27, 0x14, 0x34, 0x19, 0x41, 0x1E, 0x4E};
      std::memcpy(img.data() + 4, signature, 12);
      for (size_t v = 0; v < p.volumes.size(); ++v) {
        const size_t e = 202 + 16 * v;
        put_name(img, e, p.volumes[v].name);
        img[e + 12] = p.volumes[v].kind_byte;
        put16(img, e + 14, p.volumes[v].first_block);
      }
      for (size_t b = 0; b < map.size() && 1802 + 2 * b + 2 <= 4 * BLOCK; ++b) put16(img, 1802 + 2 * b, map[b]);
      p.image = img;
      disc.insert(disc.end(), img.begin(), img.end());
    }
    return disc;
  }

  // Marks blocks as taken (for fragmented files laid out by hand).
  void reserve(int p, uint16_t first, uint16_t count) {
    reserved_.push_back({p, first, count});
  }

 private:
  struct Reserved {
    int p;
    uint16_t first, count;
  };
  std::vector<Reserved> reserved_;

  bool is_reserved(const Partition& p, uint16_t b) const {
    const int index = int(&p - partitions.data());
    for (const Reserved& r : reserved_)
      if (r.p == index && b >= r.first && b < r.first + r.count) return true;
    return false;
  }
  uint16_t take(Partition& p, std::vector<uint16_t>& map, size_t n) {
    for (;;) {
      bool free = size_t(p.next_free) + n <= map.size();
      for (size_t k = 0; free && k < n; ++k) free = map[p.next_free + k] == 0 && !is_reserved(p, uint16_t(p.next_free + k));
      if (free) {
        const uint16_t first = p.next_free;
        for (size_t k = 0; k < n; ++k) map[first + k] = END_OF_FILE;
        p.next_free = uint16_t(p.next_free + n);
        return first;
      }
      if (size_t(p.next_free) + n > map.size()) throw std::logic_error("partition full");
      ++p.next_free;
    }
  }
};

// A disc that says it is an AKAI disc (the signature of sector 0) but whose
// partition header is not valid (it gives the partition no blocks).
inline std::vector<uint8_t> signed_blank_disc(size_t sectors = 16) {
  std::vector<uint8_t> disc(sectors * 2048, 0);
  const uint8_t signature[12] = {0x05, 0x0D, 0x0A, 0x1A, 0x0F, 0x27, 0x14, 0x34, 0x19, 0x41, 0x1E, 0x4E};
  std::memcpy(disc.data() + 4, signature, 12);
  return disc;
}

// A ramp of n words from first, step apart; the last word is 0 (a sample
// without a loop ends in silence).
inline std::vector<int16_t> ramp(size_t n, int first, int step) {
  std::vector<int16_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = int16_t(first + int(i) * step);
  if (!w.empty()) w.back() = 0;
  return w;
}

}  // namespace vrlp::test::akai
