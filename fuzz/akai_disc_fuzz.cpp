// Feeds one AKAI S1000/S3000 disc image from memory to the disc reader: the
// partition scan, every listed partition's volumes, the first volumes read
// into a bank (directory, block map, samples, programs, the multi merge),
// every sample's header and audio along the block map, and the raw copy of
// the first program with its samples.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disks/akai_cd.h"
#include "disks/disc_source.h"
#include "formats/akai/sts.h"
#include "fuzz/fuzz_fakes.h"
#include "fuzz/fuzz_temp.h"
#include "model/loops.h"

namespace {

using vrlp::disks::AKAICD;

class NoSamples : public vrlp::formats::SampleSource {
 public:
  bool fetch(uint16_t, int, int, SAMPLEBUFFERS&) override { return false; }
};

// What the reader made must stay inside its own arrays and name what exists.
void check(const SF2& bank) {
  if (bank.sample_count > bank.samples.size() || bank.preset_count >= bank.presets.size() ||
      bank.layer_count > bank.layers.size() || bank.zone_count > bank.zones.size())
    __builtin_trap();
  for (uint32_t z = 0; z < bank.zone_count; ++z)
    if (bank.zones[z].sample >= bank.sample_count) __builtin_trap();
  for (uint32_t p = 1; p <= bank.preset_count; ++p)
    for (int l : reflist::layers(bank.presets[p].layer_list)) {
      if (l < 0 || uint32_t(l) >= bank.layer_count) __builtin_trap();
      for (int z : reflist::zones(bank.layers[size_t(l)].zone_list))
        if (z < 0 || uint32_t(z) >= bank.zone_count) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vrlp::disks::DiscSource disc;
  static AKAICD reader;
  static FormOptions options;
  vrlp::fuzz::QuietReporter report;
  disc.open_image_bytes(std::vector<uint8_t>(data, data + size), "in.iso");
  disc.read_capacity();
  reader.reset();
  SETTINGS settings;
  // The last byte chooses the listing and reading options.
  const uint8_t flags = size ? data[size - 1] : 0;
  settings.AkaiShowEmptyPart = flags & 1;
  settings.AkaiShowHidden = (flags >> 1) & 1;
  settings.AkaiAllVolumes = (flags >> 2) & 1;
  settings.AkaiShowEmptyPrograms = (flags >> 3) & 1;
  settings.AkaiMulti = (flags >> 4) & 1;
  settings.AkaiLinkMono = (flags >> 5) & 1;
  const std::vector<AKAICD::Node> nodes = reader.list_akai_partitions(disc, settings);
  int volumes_read = 0;
  for (size_t n = 0; n < nodes.size() && n < 4; ++n) {
    const std::vector<std::string> volumes = reader.list_volumes(int(n), settings);
    for (size_t v = 0; v < volumes.size() && volumes_read < 3; ++v, ++volumes_read) {
      SF2 bank;
      reader.current_volume = int32_t(v);
      if (reader.read_akai_volume_directory(disc) != vrlp::disks::DISC_OK) continue;
      bank.allocate(20, 8, 2, 2);
      reader.read_akai_volume_samples(bank);
      reader.read_akai_volume_programs(disc, bank, settings);
      reader.read_akai_programs(disc, bank, settings);
      AKAICD::merge_akai_multi_programs(bank, settings);
      check(bank);
      // A loop edit far outside the data for the first sample, now and then.
      const std::string edits = flags & 0x40 ? looprec::format(0, -5, 1 << 30, 1) : std::string();
      for (uint16_t s = 0; s < bank.sample_count && s < 16; ++s) {
        reader.read_akai_cd_sample(disc, bank, s, 5, nullptr, edits);
        SAMPLEBUFFERS buffers;
        reader.read_akai_cd_sample(disc, bank, s, 0, &buffers, edits);
        if (buffers.left_bytes > buffers.left.size()) __builtin_trap();
      }
      if (bank.preset_count >= 1) {
        for (uint32_t s = 0; s < bank.sample_count; ++s) bank.samples[s].export_mark = s < 4;
        NoSamples samples;
        const std::string out = vrlp::fuzz::temp_folder() + "/out.p";
        vrlp::formats::WriteInputs in{bank, options, "akaip", out, 0, 1, -1, false, 0, 0, "", "", false,
                                      samples, report};
        const vrlp::formats::WriteResult w = vrlp::formats::STS::export_p_s(disc, reader, in);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(vrlp::fuzz::temp_folder(), ec))
          std::filesystem::remove(e.path(), ec);
        (void)w;
      }
    }
  }
  return 0;
}
