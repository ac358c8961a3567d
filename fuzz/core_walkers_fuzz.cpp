// Every chunk walker of the core object on one image: the first bytes choose
// the declared sizes and positions the callers would pass, the rest is the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/core_service.h"
#include "model/io/byte_source.h"

namespace {
uint64_t take64(const uint8_t*& data, size_t& size) {
  uint64_t v = 0;
  const size_t n = size < 8 ? size : 8;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t a = take64(data, size);
  const uint64_t b = take64(data, size);
  // An exact copy, so reads past the image are caught.
  std::vector<uint8_t> image(data, data + size);
  const uint8_t* p = image.empty() ? nullptr : image.data();
  const uint64_t n = image.size();
  // Sizes a little past the image as well, as a lying header would give.
  const uint64_t small = a & 0xFF;

  {
    vrlp::io::MemorySource src(p, n);
    bool odd = false;
    uint64_t sdta = 0;
    VRLP_CORE::find_sample_data(odd, sdta, src);
    uint64_t position = a % (n + 16);
    char form[9];
    VRLP_CORE::read_file_form(src, position, form);
    uint8_t start[32];
    VRLP_CORE::read_file_start(src, start, sizeof start);
  }
  VRLP_CORE::count_wave_chunks(a % (n + 1), b, n, p);
  VRLP_CORE::count_wave_chunks(0, n, n, p);
  char id[5], id_type[9];
  VRLP_CORE::read_chunk_ids(id, id_type, p, n, a);
  VRLP_CORE::read_chunk_ids(id, id_type, p, n, small);

  int32_t kind = 255;
  uint64_t data_offset = 0;
  VRLP_CORE::scan_sts_blocks(n, kind, p, data_offset);
  VRLP_CORE::count_keygroups(n, p);
  int32_t programs = 0;
  VRLP_CORE::scan_halion_chunks(n, p, false, programs);
  VRLP_CORE::scan_halion_chunks(n, p, true, programs);
  int32_t pc = 0, gc = 0, zc = 0;
  VRLP_CORE::count_kontakt_tags(n, reinterpret_cast<const char*>(p), pc, gc, zc);
  char form_type[5] = {};
  int32_t presets = 0, lists = 0;
  VRLP_CORE::scan_exb_toc(n, p, form_type, presets, lists);

  uint16_t value = 0, values[7];
  VRLP_CORE::read_emu_directory_entry(p, n, int32_t(a), value, values);
  VRLP_CORE::read_emu_directory_entry(p, n, int32_t(small), value, values);
  if (n >= 12) {
    uint8_t name[12];
    std::memcpy(name, p, 12);
    VRLP_CORE::decode_akai_name(name);
  }
  return 0;
}
