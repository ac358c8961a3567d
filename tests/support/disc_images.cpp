/*
 * Assembles disc images in memory by appending to or filling byte vectors. The Nero builders put
 * the stored data first and the chunk table after it, so the table's offset is the vector's size
 * at that moment and goes into the footer at the very end. raw_image instead sizes its buffer up
 * front and fills fixed slots.
 */
#include "tests/support/disc_images.h"

#include <cstdio>
#include <cstring>

namespace vrlp::test {

namespace {

void be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void be64(std::vector<uint8_t>& v, uint64_t x) {
  be32(v, uint32_t(x >> 32));
  be32(v, uint32_t(x));
}
void id(std::vector<uint8_t>& v, const char* four) { v.insert(v.end(), four, four + 4); }
// Holds for 0 to 99: 59 becomes 5 * 16 + 9, which is 0x59.
uint8_t bcd(unsigned x) { return uint8_t((x / 10) * 16 + x % 10); }

}  // namespace

std::vector<uint8_t> nero_image(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v = data;
  // Rounds up: 1 byte becomes 2048, 2049 become 4096, and empty data stays empty.
  v.resize((v.size() + 2047) / 2048 * 2048, 0);
  // Taken before the trailer is appended, as it is both the track's length and the offset the
  // footer points to.
  const uint64_t padded = v.size();
  id(v, "ETN2");
  be32(v, 32);
  be64(v, 0);
  be64(v, padded);
  v.insert(v.end(), 16, 0);
  id(v, "SINF");
  be32(v, 4);
  be32(v, 1);
  id(v, "MTYP");
  be32(v, 4);
  be32(v, 1);
  id(v, "END!");
  be32(v, 0);
  id(v, "NER5");
  be64(v, padded);
  return v;
}

std::vector<uint8_t> nero_daox_image(const std::vector<uint8_t>& data, uint32_t pregap, uint64_t track_end) {
  std::vector<uint8_t> v(pregap, 0xA5);
  v.insert(v.end(), data.begin(), data.end());
  const uint64_t table = v.size();
  id(v, "CUEX");
  be32(v, 16);
  v.insert(v.end(), 16, 0x11);
  // DAOX: size, 14-byte catalogue number, TOC type, first and last track,
  // then per track: 12-byte ISRC, sector size, mode, 3 bytes, index 0,
  // index 1 and end offsets (64-bit each).
  std::vector<uint8_t> daox;
  // 22 header bytes, this size field included, plus 42 for the one track: 12 + 2 + 1 + 3 + 3 * 8.
  be32(daox, 22 + 42);
  daox.insert(daox.end(), 14, 0);
  daox.push_back(0);
  daox.push_back(0);
  daox.push_back(1);
  daox.push_back(1);
  daox.insert(daox.end(), 12, 0);
  daox.push_back(0x08);
  daox.push_back(0x00);
  daox.push_back(0x00);
  daox.insert(daox.end(), 3, 0);
  be64(daox, 0);
  be64(daox, pregap);
  be64(daox, track_end ? track_end : pregap + data.size());
  id(v, "DAOX");
  be32(v, uint32_t(daox.size()));
  v.insert(v.end(), daox.begin(), daox.end());
  id(v, "END!");
  be32(v, 0);
  id(v, "NER5");
  be64(v, table);
  return v;
}

std::vector<uint8_t> raw_image(const std::vector<uint8_t>& data) {
  static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  const size_t sectors = (data.size() + 2047) / 2048;
  std::vector<uint8_t> v(sectors * 2352, 0);
  for (size_t n = 0; n < sectors; ++n) {
    uint8_t* s = v.data() + n * 2352;
    std::memcpy(s, sync, 12);
    // Addresses start two seconds in, at 75 sectors a second: sector 4350 becomes 4500, which is
    // 01:00:00.
    const unsigned lba = unsigned(n) + 150;
    s[12] = bcd(lba / (60 * 75));
    s[13] = bcd((lba / 75) % 60);
    s[14] = bcd(lba % 75);
    s[15] = 1;
    const size_t from = n * 2048;
    // The last sector may be short: of 2049 bytes, the second sector copies 1 and keeps the zeros
    // after it.
    std::memcpy(s + 16, data.data() + from, std::min<size_t>(2048, data.size() - from));
  }
  return v;
}

std::string index_text(const std::vector<uint8_t>& data) {
  std::string out;
  char word[24];
  for (size_t at = 0; at < data.size(); at += 32) {
    uint8_t line[32] = {};
    std::memcpy(line, data.data() + at, std::min<size_t>(32, data.size() - at));
    bool any = false;
    for (uint8_t b : line) any = any || b;
    if (!any) continue;
    std::snprintf(word, sizeof word, "%08zx", at);
    out += word;
    for (int k = 0; k < 16; ++k) {
      std::snprintf(word, sizeof word, " %02x%02x", line[2 * k], line[2 * k + 1]);
      out += word;
    }
    out += "\r\n";
  }
  return out;
}

std::vector<uint8_t> numbered_disc(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  // 2048 is a multiple of 256, so the division alone shifts each sector by one: sectors 0, 1 and 2
  // start with 0, 1 and 2.
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i / 2048 + i);
  return v;
}

}  // namespace vrlp::test
