// Feeds one E-mu disc image from memory to the disc reader: the volume, every
// folder's directory, the first banks found (E4 or Emulator III, as their
// heads say) and the samples' data of each bank read; every bank that reads
// is written out as a SoundFont with its audio taken from the same disc.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disks/disc_source.h"
#include "formats/emu/emu.h"
#include "formats/soundfont/writer.h"
#include "fuzz/fuzz_temp.h"

namespace {

class DiscSamples : public vrlp::formats::SampleSource {
 public:
  DiscSamples(vrlp::disks::DiscSource& disc, const SF2& bank) : disc_(disc), bank_(bank) {}
  bool fetch(uint16_t index, int, int, SAMPLEBUFFERS& out) override {
    out.clear();
    out.bits = 16;
    return EMU::read_sample_data(disc_, bank_, index, 0, out);
  }

 private:
  vrlp::disks::DiscSource& disc_;
  const SF2& bank_;
};

// What the reader made must stay inside its own arrays and name what exists.
void check(const SF2& bank) {
  if (bank.sample_count > bank.samples.size() || bank.preset_count >= bank.presets.size() ||
      bank.layer_count > bank.layers.size() || bank.zone_count > bank.zones.size())
    __builtin_trap();
  for (uint32_t z = 0; z < bank.zone_count; ++z)
    if (bank.zones[z].sample != 0xFFFF && bank.zones[z].sample >= bank.sample_count) __builtin_trap();
  for (uint32_t s = 0; s < bank.sample_count; ++s)
    if (bank.samples[s].partner != 0 && !bank.samples[s].has_partner(bank.sample_count)) __builtin_trap();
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
  static const FormOptions options;
  vrlp::Reporter report;
  disc.open_image_bytes(std::vector<uint8_t>(data, data + size), "in.iso");
  EMU emu;
  emu.zone_slot_limit = 1 << 14;
  emu.read_volume(disc);
  const std::vector<EMU::FolderNode> nodes = emu.list_banks();
  int banks = 0;
  for (size_t n = 0; n < nodes.size() && banks < 4; ++n) {
    emu.current_folder = emu.folder_of_node(int(n));
    emu.read_directory(disc);
    for (int b = 0; b < emu.directory_count && banks < 4; ++b, ++banks) {
      SF2 bank;
      std::string error;
      if (emu.read_bank(disc, bank, b, report, error) != vrlp::disks::DISC_OK || !error.empty()) continue;
      check(bank);
      for (uint32_t p = 1; p <= bank.preset_count; ++p) bank.presets[p].export_mark = 1;
      for (uint32_t l = 0; l < bank.layer_count; ++l) bank.layers[l].export_mark = 1;
      for (uint32_t s = 0; s < bank.sample_count; ++s) bank.samples[s].export_mark = 1;
      DiscSamples samples(disc, bank);
      const std::string out = vrlp::fuzz::temp_folder() + "/out.sf2";
      vrlp::formats::WriteInputs in{bank, options, "sf2Bank", out, 0, 0, -1, false, 0, 0, "", "", false,
                                    samples, report};
      const vrlp::formats::WriteResult w = vrlp::formats::write_soundfont(in);
      if (w.ok) ::unlink(w.path.c_str());
    }
  }
  return 0;
}
