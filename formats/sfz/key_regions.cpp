#include "formats/key_regions.h"

#include <memory>

#include "formats/sfz/sfzet.h"

namespace vrlp::formats {

std::vector<KeyRegion> key_regions(const SF2& bank, uint32_t preset) {
  // The SFZ writer's region pass, on a pass of its own: the writer's state
  // is not touched.
  auto pass = std::make_unique<SFZET>();
  pass->collect_regions(bank, int32_t(preset));
  pass->normalize_regions(bank, int32_t(preset));
  std::vector<KeyRegion> out;
  for (int32_t i = 0; i < pass->region_count && size_t(i) < pass->regions.size(); ++i) {
    const SFZET::WriteRegion& g = pass->regions[size_t(i)];
    KeyRegion r;
    r.sample = g.sample_index;
    r.zone = g.zone_index;
    r.root_key = g.root_key;
    r.key_low = g.key_low;
    r.key_high = g.key_high;
    r.vel_low = g.vel_low;
    r.vel_high = g.vel_high;
    r.offset = g.offset;
    r.end = g.end;
    r.loop_start = g.loop_start;
    r.loop_end = g.loop_end;
    r.looped = g.loop_mode == 3 || g.loop_mode == 4;
    out.push_back(r);
  }
  return out;
}

}  // namespace vrlp::formats
