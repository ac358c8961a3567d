// Kontakt instruments from memory: the container (plain XML or a header and
// a zlib stream), the XML scanner of both dialects and the bank building.
// Sample files are looked for under a private empty folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/kontakt/kontakt.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vrlp::fuzz::temp_folder() + "/in.nki";
  vrlp::io::MemorySource src(data, size);
  KONTAKT kontakt;
  SF2 bank;
  FormOptions options;
  const vrlp::formats::ReadInputs in{bank, &src, path, 0, options, vrlp::host_reporter()};
  const vrlp::formats::ReadResult r = kontakt.read(in);
  if (r.ok) {
    for (uint32_t p = 1; p <= bank.preset_count; ++p)
      for (int l : reflist::layers(bank.presets[p].layer_list))
        if (l < 0 || uint32_t(l) >= bank.layer_count) __builtin_trap();
    for (uint32_t z = 0; z < bank.zone_count; ++z)
      if (bank.zones[z].sample >= bank.sample_count) __builtin_trap();
  }
  return 0;
}
