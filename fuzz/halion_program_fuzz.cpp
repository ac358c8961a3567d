// HALION programs and banks from memory: the first byte picks a program or a
// bank reading of the rest. The sample files the input names are looked for
// under a private empty folder, so only the chunk walk, the parameter blocks
// and the zone building see fuzzed bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/halion/halion.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string folder = vrlp::fuzz::temp_folder();
  const std::string path = folder + ((data[0] & 1) ? "/in.fxb" : "/in.fxp");
  vrlp::io::MemorySource src(data + 1, size - 1);
  HALION halion;
  SF2 bank;
  FormOptions options;
  const vrlp::formats::ReadInputs in{bank, &src, path, 0, options, vrlp::host_reporter()};
  const vrlp::formats::ReadResult r = halion.read(in);
  if (r.ok) {
    // Every reference the reader left must name something that exists.
    for (uint32_t p = 1; p <= bank.preset_count; ++p)
      for (int l : reflist::layers(bank.presets[p].layer_list))
        if (l < 0 || uint32_t(l) >= bank.layer_count) __builtin_trap();
    for (uint32_t l = 0; l < bank.layer_count; ++l)
      for (int z : reflist::zones(bank.layers[l].zone_list))
        if (z < 0 || uint32_t(z) >= bank.zone_count) __builtin_trap();
    for (uint32_t z = 0; z < bank.zone_count; ++z)
      if (bank.zones[z].sample >= bank.sample_count) __builtin_trap();
  }
  return 0;
}
