// Identifiers that must differ between runs of the program (the collection
// ids of written DLS and GigaStudio files): 16 random bytes each, where the
// original platform asked the operating system for a UUID. The generator is
// seeded from the system's entropy on first use; tests seed it themselves.
#pragma once
#include <cstdint>

namespace vrlp {

// Fills out with 16 bytes from the program's id generator.
void make_random_id(uint8_t out[16]);
// Restarts the generator from a fixed seed, so that a test gets known ids.
void seed_random_ids(uint64_t seed);

}  // namespace vrlp
