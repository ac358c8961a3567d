/*
 * Fills each id from two draws of one generator that the whole program shares.
 */
#include "platform/random_id.h"

#include <random>

namespace vrlp {
namespace {

std::mt19937_64& generator() {
  static std::mt19937_64 g = [] {
    std::random_device entropy;
    std::seed_seq seq{entropy(), entropy(), entropy(), entropy()};
    return std::mt19937_64(seq);
  }();
  return g;
}

}  // namespace

void make_random_id(uint8_t out[16]) {
  for (int i = 0; i < 16; i += 8) {
    const uint64_t v = generator()();
    // Low byte first whatever the host's byte order: a draw ending in 0x0102 puts 02 in out[i], 01
    // in out[i + 1].
    for (int b = 0; b < 8; ++b) out[i + b] = uint8_t(v >> (8 * b));
  }
}

void seed_random_ids(uint64_t seed) { generator().seed(seed); }

}  // namespace vrlp
