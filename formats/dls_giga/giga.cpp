/*
 * Draws, stamps and counts 16-byte ids. The stamp spreads eight 16-bit words over disjoint bit
 * masks computed at compile time. start_ids has to run before make_dls_id, which derives
 * collection_id from instrument_id; next_id then counts a stamped id up in place.
 */
#include "formats/dls_giga/giga.h"

#include <array>
#include <cstring>

#include "platform/random_id.h"

namespace {

using Mask = std::array<uint8_t, 16>;

// Bit j of a 128-bit value as the stamp numbers it.
constexpr void set_bit(Mask& m, int j) { m[15 - j / 8] = uint8_t(m[15 - j / 8] | (1u << (j % 8))); }
constexpr bool bit(const uint8_t* m, int j) { return (m[15 - j / 8] >> (j % 8)) & 1; }

// Word k owns the 16 bits that an odd multiplier (a permutation of 0..127)
// sends into its sixteenth of the range: disjoint masks that cover the id.
constexpr std::array<Mask, 8> make_masks() {
  std::array<Mask, 8> masks{};
  // Bit 0 gives 11, so word 0 owns it; bit 1 gives 48, so word 3 does.
  for (int j = 0; j < 128; ++j) set_bit(masks[((37 * j + 11) & 127) >> 4], j);
  return masks;
}
constexpr std::array<Mask, 8> kMasks = make_masks();

constexpr uint16_t make_check_word() {
  uint16_t w = 0x5A5A;
  for (int i = 0; i < 8; ++i) w = uint16_t(w ^ ((kMasks[0][2 * i] << 8) | kMasks[0][2 * i + 1]));
  return w;
}

constexpr uint16_t kMark = 0x564C;  // "VL"
constexpr uint8_t kSeedIndex[12] = {3, 9, 14, 0, 6, 11, 5, 12, 1, 15, 8, 2};
constexpr uint8_t kByte0Clear = 0x3F;

// The word's lowest bit goes to the mask's lowest position; bits are only ORed in, so id must
// start zeroed.
void scatter(uint8_t id[16], uint16_t word, const Mask& mask) {
  for (int j = 0; j < 128; ++j) {
    if (!bit(mask.data(), j)) continue;
    if (word & 1) id[15 - j / 8] = uint8_t(id[15 - j / 8] | (1u << (j % 8)));
    word = uint16_t(word >> 1);
  }
}

}  // namespace

namespace giga_stamp {
const uint8_t* mask(int k) { return kMasks[size_t(k)].data(); }
uint16_t check_word() { return make_check_word(); }
uint16_t mark_word() { return kMark; }
const uint8_t* seed_indices() { return kSeedIndex; }
uint8_t byte0_clear_mask() { return kByte0Clear; }
}  // namespace giga_stamp

void GIGA::start_ids() {
  vrlp::make_random_id(collection_id);
  vrlp::make_random_id(instrument_id);
}

void GIGA::make_dls_id() {
  uint8_t id[16] = {};
  scatter(id, make_check_word(), kMasks[0]);
  scatter(id, kMark, kMasks[1]);
  for (int i = 0; i < 6; ++i) {
    // For i = 0 this is byte 3 as the high half and byte 5 as the low.
    const uint16_t word =
        uint16_t(instrument_id[kSeedIndex[i] & 15] * 256 + instrument_id[kSeedIndex[i + 6] & 15]);
    scatter(id, word, kMasks[size_t(2 + i)]);
  }
  // Must follow the scatters, whose bits 120 to 125 it drops; next_id can then step 63 times
  // before a carry reaches bit 126.
  id[0] = uint8_t(id[0] & ~kByte0Clear);
  std::memcpy(collection_id, id, 16);
}

void GIGA::next_id(uint8_t id[16], uint8_t out[16]) {
  uint32_t first = uint32_t(id[0]) | (uint32_t(id[1]) << 8) | (uint32_t(id[2]) << 16) | (uint32_t(id[3]) << 24);
  ++first;
  // 0xFFFFFFFF wraps to 0 without carrying into byte 4.
  for (int b = 0; b < 4; ++b) id[b] = uint8_t(first >> (8 * b));
  std::memcpy(out, id, 16);
}

void GIGA::reset() { *this = GIGA{}; }
