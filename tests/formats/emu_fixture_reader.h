// Reads banks of a disc image the test built with the E-mu reader, through a
// disc source of the test's own, into a bank of the test's own (the E-mu
// module is restored afterwards).
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "formats/emu/emu.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

struct EmuReader {
  SF2& bank;  // the test's, which the reads fill
  disks::DiscSource disc;
  HostFixture host;
  RecordingReporter report;
  FormOptions options;
  // cut_tail: bytes cut off the image's end (a disc read short).
  EmuReader(SF2& into, const std::vector<DiscFolder>& folders, size_t cut_tail = 0) : bank(into) {
    EMU::of_main_disc().reset();
    std::vector<uint8_t> image = emu_disc(folders);
    image.resize(image.size() - std::min(cut_tail, image.size()));
    disc.open_image_bytes(std::move(image), "disc.iso");
    EMU::of_main_disc().read_volume(disc);
    EMU::of_main_disc().current_folder = EMU::of_main_disc().folder_of_node(0);
    EMU::of_main_disc().read_directory(disc);
  }
  ~EmuReader() { EMU::of_main_disc().reset(); }
  formats::ReadResult read(int n) {
    formats::ReadInputs in{bank, nullptr, std::string(), n, options, report};
    in.disc = &disc;
    return EMU::read(in);
  }
};

// Zone i of a layer's list.
inline const ZONEDATA& zone_of(const SF2& bank, uint32_t layer, int i) {
  return bank.zones[size_t(reflist::zone_at(bank.layers[layer].zone_list, i))];
}
inline float gen(const ZONEDATA& z, int slot) { return z.gen_set[slot] ? z.gens[slot] : -99999.0f; }
inline std::string name_of(const SAMPLEDATA& s) { return get_text(s.name); }

}  // namespace vrlp::test
