// E-mu discs read the same from every kind of image: plain sectors, a Nero
// image (the image creator's trailer and a "DAOX" track), raw 2352-byte
// sectors and an index text.
#include <gtest/gtest.h>

#include "formats/emu/emu.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/disc_images.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;

std::vector<uint8_t> two_sample_bank() {
  E4Preset p{"Choir", 0, {}};
  E4Voice v;
  E4Zone low, high;
  low.sample = 1;
  high.sample = 2;
  v.zones = {low, high};
  p.voices = {v};
  E4Sample a, b;
  a.number = 1;
  a.name = "Aah";
  a.left = ramp16(3000, 5);
  b.number = 2;
  b.name = "Ooh";
  b.left = ramp16(1500, -700);
  return e4_toc_bank({p}, {a, b});
}

// What a read gives: the bank's names and every sample's data.
struct Read {
  std::vector<std::string> folders, banks, names;
  std::vector<std::vector<uint8_t>> data;
  bool operator==(const Read&) const = default;
};

Read read_disc(const std::vector<uint8_t>& image, const std::string& name) {
  HostFixture host;
  SF2 model;
  RecordingReporter report;
  FormOptions options;
  vrlp::disks::DiscSource disc;
  disc.open_image_bytes(image, name);
  EMU::of_main_disc().reset();
  Read r;
  EMU::of_main_disc().read_volume(disc);
  for (const auto& node : EMU::of_main_disc().list_banks()) r.folders.push_back(node.text);
  EMU::of_main_disc().current_folder = EMU::of_main_disc().folder_of_node(1);
  EMU::of_main_disc().read_directory(disc);
  r.banks = EMU::of_main_disc().list_directory();
  vrlp::formats::ReadInputs in{model, nullptr, std::string(), 0, options, report};
  in.disc = &disc;
  const vrlp::formats::ReadResult res = EMU::read(in);
  EXPECT_TRUE(res.ok) << name << ": " << res.error;
  for (uint32_t p = 1; p <= model.preset_count; ++p) r.names.push_back(get_text(model.presets[p].name));
  for (uint32_t s = 0; s < model.sample_count; ++s) {
    r.names.push_back(get_text(model.samples[s].name));
    SAMPLEBUFFERS out;
    EXPECT_TRUE(EMU::read_sample_data(disc, model, s, 0, out)) << name << " sample " << s;
    r.data.push_back(std::vector<uint8_t>(out.left.begin(), out.left.begin() + out.left_bytes));
  }
  EMU::of_main_disc().reset();
  return r;
}

TEST(EmuImageKinds, EveryKindOfImageReadsTheSameBank) {
  const std::vector<uint8_t> disc =
      emu_disc({{"Spare", 0x4000, {}}, {"Voices", 0x8000, {{"CHOIR", two_sample_bank()}}}});
  const Read iso = read_disc(disc, "disc.iso");
  ASSERT_EQ(iso.folders, (std::vector<std::string>{"Spare", "Voices"}));
  ASSERT_EQ(iso.banks, (std::vector<std::string>{"CHOIR"}));
  ASSERT_EQ(iso.names, (std::vector<std::string>{"Choir", "Aah", "Ooh"}));
  EXPECT_EQ(iso.data[0].size(), 6000u);
  const std::string text = index_text(disc);
  const struct {
    const char* name;
    std::vector<uint8_t> image;
  } kinds[] = {
      {"disc.nrg", nero_image(disc)},
      {"daox.nrg", nero_daox_image(disc, 150 * 2352)},
      {"disc.bin", raw_image(disc)},
      {"disc.txt", std::vector<uint8_t>(text.begin(), text.end())},
  };
  for (const auto& k : kinds) EXPECT_TRUE(read_disc(k.image, k.name) == iso) << k.name;
}

}  // namespace
