// Disc images from memory: the input opened as a virtual disc under each
// name that matters (an index text by its extension), its kind told from its
// content (Nero chunk table, raw sectors, index lines), and sectors read.
#include <cstdint>
#include <vector>

#include "disks/disc_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vrlp::disks::DiscSource disc;
  for (const char* name : {"in.nrg", "in.txt"}) {
    disc.open_image_bytes(std::vector<uint8_t>(data, data + size), name);
    if (!disc.image_mode()) continue;
    disc.read_capacity();
    if (disc.image().data_start > disc.image().file_length) __builtin_trap();
    for (uint32_t sector : {0u, 1u, 2u, disc.capacity(), 0x7FFFFFu})
      for (uint32_t n : {100u, 2048u, 70000u}) disc.read_disc_sectors(sector, n);
  }
  return 0;
}
