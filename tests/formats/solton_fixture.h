// Solton MS sounds built byte by byte from the file layout, for the reader
// and writer tests: data messages of 12-bit codes and a parameter message
// with region records whose fields are placed here, not by the code under test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"

namespace vrlp::test::snd {

// The two bytes of a 12-bit code.
inline void code_bytes(std::vector<uint8_t>& out, uint16_t code) {
  out.push_back(uint8_t(code & 0x7F));
  out.push_back(uint8_t((code >> 7) & 0x1F));
}
// The code the file stores for a sample value: its top 12 bits complemented.
inline uint16_t code_of(int16_t value) { return uint16_t((~uint16_t(value) >> 4) & 0xFFF); }

// One data message of 64 words at block address block (word address / 64).
inline std::vector<uint8_t> data_message(uint32_t block, const std::vector<int16_t>& values) {
  std::vector<uint8_t> m = {0xF0, 0x00, 0x20, 0x00, 0x00, 0x00, 0x06, uint8_t(block & 0x7F), uint8_t((block >> 7) & 0x7F)};
  for (size_t k = 0; k < 64; ++k) code_bytes(m, code_of(k < values.size() ? values[k] : int16_t(0)));
  m.push_back(0xF7);
  return m;
}

struct Region {
  uint8_t high = 127;
  std::string name = "REG";
  uint32_t start = 0, loop_start = 0, end = 256;  // word addresses (pages), bank bit from loop_start bit 17
  int coarse = -7;      // 53 - root
  int fine = 0;         // 1/128 semitone
  uint8_t base = 0x4E;  // byte 12
  uint8_t pan = 0x76, volume = 100, modulation = 0, velocity = 64;
  std::vector<uint8_t> volume_block = {0, 0, 0x7F, 0x7F, 0x72, 0x7F, 0x01, 0, 0x7F, 27};
  bool filter = true;
};

inline void signed_pair(uint8_t* p, int v) {
  p[0] = uint8_t(v > 0 ? v : v < 0 ? v + 128 : 0);
  p[1] = v < 0 ? 1 : 0;
}

// The parameter message of a sound with these regions.
inline std::vector<uint8_t> parameter_message(const std::string& name, const std::vector<Region>& regions) {
  const size_t n = regions.size();
  std::vector<uint8_t> m(15 + 120 * n + 1, 0);
  const uint8_t head[7] = {0xF0, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00};
  std::copy(head, head + 7, m.begin());
  for (size_t k = 0; k < 8 && k < name.size(); ++k) m[7 + k] = uint8_t(name[k]);
  for (size_t k = 0; k < n; ++k) {
    const Region& g = regions[k];
    const uint32_t offset = uint32_t(8 + 4 * n + 116 * k);
    m[15 + 4 * k] = g.high;
    m[16 + 4 * k] = 0x7F;
    m[17 + 4 * k] = uint8_t(offset & 0x7F);
    m[18 + 4 * k] = uint8_t(offset >> 7);
    uint8_t* r = &m[7 + offset];
    const int s = int(g.base) - 0x4E;
    r[0] = 0x10;
    for (size_t c = 0; c < 7 && c < g.name.size(); ++c) r[1 + c] = uint8_t(g.name[c]);
    r[12] = g.base;
    r[16] = 0x52;
    r[18] = g.filter ? 0x65 : 0;
    r[23 + s] = uint8_t((g.loop_start >> 8) & 0x7F);
    r[24 + s] = uint8_t((g.loop_start >> 15) & 0x07);
    r[27 + s] = uint8_t((g.start >> 8) & 0x7F);
    r[28 + s] = uint8_t(((g.start >> 15) & 0x03) | (((g.end >> 8) & 0x1F) << 2));
    r[29 + s] = uint8_t(((g.end >> 13) & 0x0F) | 0x10);
    signed_pair(r + 31 + s, g.fine);
    signed_pair(r + 33 + s, g.coarse);
    r[38 + s] = g.modulation;
    r[44 + s] = g.volume;
    r[71 + s] = g.velocity;
    r[74 + s] = g.pan;
    for (size_t b = 0; b < g.volume_block.size(); ++b) r[82 + b] = g.volume_block[b];
    if (k == n - 1) r[9] = 1, r[10] = 0x74;
  }
  m.back() = 0xF7;
  return m;
}

inline void append(std::vector<uint8_t>& file, const std::vector<uint8_t>& part) {
  file.insert(file.end(), part.begin(), part.end());
}

}  // namespace vrlp::test::snd
