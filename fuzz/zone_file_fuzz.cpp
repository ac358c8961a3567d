// Zone layout files (.zon) from memory: the lenient reader, then the layout
// it made written back and edited.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/vst_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrlp::VSTCONVERTER& vc = vrlp::vst_converter();
  vc.set_defaults();
  vc.read_zones_text(std::string(reinterpret_cast<const char*>(data), size));
  (void)vc.zones_text();
  // What the window does next with a layout read from a file.
  vc.rebuild_layers();
  vc.compact_regions();
  vc.sort_regions();
  vc.set_defaults();
  return 0;
}
