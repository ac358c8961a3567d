// E-mu discs: block arithmetic, the volume header, folders and directories,
// and sample data read from the disc in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "formats/emu/emu.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;
using vrlp::disks::DISC_ERROR;
using vrlp::disks::DISC_OK;

// A private disc and a fresh E-mu module, put back afterwards.
struct EmuDisc {
  vrlp::disks::DiscSource disc;
  EmuDisc() { EMU::of_main_disc().reset(); }
  ~EmuDisc() { EMU::of_main_disc().reset(); }
};

TEST(EmuBlocks, ABlockIsAQuarterSectorAndAClusterStartsInTheDataArea) {
  EmuDisc f;
  std::vector<uint8_t> image(4096);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 256);
  f.disc.open_image_bytes(image, "two-sectors.iso");
  // Block 7 is the last quarter of sector 1: one sector is read and moved
  // down by 1536 bytes (two sectors would run past this image).
  ASSERT_EQ(EMU::read_sectors(f.disc, 7, 512, 0), DISC_OK);
  EXPECT_TRUE(std::equal(image.begin() + 3584, image.end(), f.disc.sector_buffer()));
  // An offset of 700 bytes from block 4 is 188 bytes into block 5.
  std::vector<uint8_t> out;
  ASSERT_EQ(EMU::read_bytes(f.disc, 4, 100, 700, out), DISC_OK);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), image.begin() + 2048 + 700));
  // Bytes across a sector edge: block 3 + 500 runs into sector 1.
  ASSERT_EQ(EMU::read_bytes(f.disc, 3, 100, 500, out), DISC_OK);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), image.begin() + 1536 + 500));
  // Nothing asked for is nothing read (a folder table of no blocks asks for that).
  ASSERT_EQ(EMU::read_bytes(f.disc, 2, 0, 0, out), DISC_OK);
  EXPECT_TRUE(out.empty());
  // A request the sector buffer cannot hold is refused.
  EXPECT_EQ(EMU::read_sectors(f.disc, 0, 69000, 1500), DISC_ERROR);

  // Cluster code 5: 2048 blocks a cluster; cluster 3 of a data area at block 100 starts at block 4196.
  Image header;
  header.text(0, "EMU3", 4);
  header.le32(8, 4);
  header.u8(12, 0);
  header.le32(32, 100);
  header.u8(40, 5);
  header.room(4096);
  f.disc.open_image_bytes(header.b, "header.iso");
  EMU::of_main_disc().read_volume(f.disc);
  EXPECT_EQ(EMU::of_main_disc().blocks_per_cluster, 2048u);
  EXPECT_EQ(EMU::of_main_disc().bank_block(3), 4196);
  EXPECT_LT(EMU::of_main_disc().bank_block(0), 0);
  // Codes outside 1..7 give 1024 blocks.
  for (uint8_t code : {0, 8, 255}) {
    header.u8(40, code);
    f.disc.open_image_bytes(header.b, "header.iso");
    EMU::of_main_disc().read_volume(f.disc);
    EXPECT_EQ(EMU::of_main_disc().blocks_per_cluster, 1024u) << int(code);
  }
}

TEST(EmuVolume, FoldersInUseAreShownAndTheirBanksListed) {
  EmuDisc f;
  DiscFolder a{"Strings", 0x8000, {{"VIOLINS", {}}, {"CELLOS", {}}}};
  DiscFolder unused{"Old", 0, {{"HIDDEN", {}}}};
  DiscFolder b{"Pianos", 0x4000,
               {{"GRAND", {}}, {"NOT A BANK", {}, 0, 0x81}, {"", {}}, {"OTHER TYPE", {}, 1, 0x80}, {"UPRIGHT", {}}}};
  f.disc.open_image_bytes(emu_disc({a, unused, b}), "disc.iso");
  EMU::of_main_disc().read_volume(f.disc);
  EXPECT_EQ(EMU::of_main_disc().folder_count, 16);  // one block of the folder table
  const std::vector<EMU::FolderNode> nodes = EMU::of_main_disc().list_banks();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].text, "Strings");
  EXPECT_EQ(nodes[1].text, "Pianos");
  EXPECT_EQ(nodes[1].image, 14);
  EXPECT_EQ(nodes[1].selected_image, 15);
  EXPECT_EQ(EMU::of_main_disc().folders[0].banks, 2);
  EXPECT_EQ(EMU::of_main_disc().folders[1].banks, 0);  // a folder not in use is never read
  EXPECT_EQ(EMU::of_main_disc().folders[2].banks, 2);

  // Node 1 is the second folder in use, folder 2.
  EXPECT_EQ(EMU::of_main_disc().folder_of_node(1), 2);
  EXPECT_EQ(EMU::of_main_disc().folder_of_node(2), -1);
  EMU::of_main_disc().current_folder = EMU::of_main_disc().folder_of_node(1);
  EMU::of_main_disc().read_directory(f.disc);
  EXPECT_EQ(EMU::of_main_disc().list_directory(), (std::vector<std::string>{"GRAND", "UPRIGHT"}));
  EXPECT_EQ(EMU::of_main_disc().directory[1].first_cluster, 8);  // banks take clusters in disc order

  EMU::of_main_disc().current_folder = -1;
  EMU::of_main_disc().read_directory(f.disc);
  EXPECT_TRUE(EMU::of_main_disc().list_directory().empty());
}

TEST(EmuVolume, TablesLongerThanTheRecordsAreCutToThem) {
  EmuDisc f;
  std::vector<uint8_t> image = emu_disc({{"Only", 0x8000, {{"BANK", {}}}}});
  // A folder table of 255 blocks names 4080 folders; 128 records are kept and
  // 4096 bytes of the table read.
  image[12] = 255;
  f.disc.open_image_bytes(image, "disc.iso");
  EMU::of_main_disc().read_volume(f.disc);
  EXPECT_EQ(EMU::of_main_disc().folder_count, EMU::MAX_FOLDERS);
  ASSERT_EQ(EMU::of_main_disc().list_banks().size(), 1u);
  EXPECT_EQ(EMU::of_main_disc().folders[0].banks, 1);

  // A header that cannot be read leaves no folder.
  f.disc.close_image_file();
  EMU::of_main_disc().read_volume(f.disc);
  EXPECT_EQ(EMU::of_main_disc().folder_count, 0);
  EXPECT_TRUE(EMU::of_main_disc().list_banks().empty());
}

TEST(EmuSampleData, LongSamplesAreReadInPiecesOfThirtySectors) {
  EmuDisc f;
  std::vector<uint8_t> image(64 * 2048);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 131) >> 3);
  f.disc.open_image_bytes(image, "disc.iso");
  SF2 bank;
  bank.allocate(4, 2, 0, 0);
  bank.sample_count = 3;
  // 100000 bytes from byte 4000: sectors 1 to 50, one piece of 30 and one of 20.
  bank.samples[0].data_offset = 4000;
  bank.samples[0].data_bytes = 100000;
  // Ends on the last byte of the disc.
  bank.samples[1].data_offset = int32_t(image.size() - 4096);
  bank.samples[1].data_bytes = 4096;
  // Runs past the end of the disc.
  bank.samples[2].data_offset = int32_t(image.size() - 100);
  bank.samples[2].data_bytes = 200;

  SAMPLEBUFFERS out;
  ASSERT_TRUE(EMU::read_sample_data(f.disc, bank, 0, 0, out));
  ASSERT_EQ(out.left_bytes, 100000u);
  EXPECT_TRUE(std::equal(image.begin() + 4000, image.begin() + 104000, out.left.begin()));
  ASSERT_TRUE(EMU::read_sample_data(f.disc, bank, 1, 1, out));
  EXPECT_EQ(out.right_bytes, 4096u);
  EXPECT_TRUE(std::equal(image.end() - 4096, image.end(), out.right.begin()));
  EXPECT_EQ(out.left_bytes, 100000u);  // the other channel stays

  // No silence in place of what cannot be read: the channel is emptied.
  EXPECT_FALSE(EMU::read_sample_data(f.disc, bank, 2, 0, out));
  EXPECT_TRUE(out.left.empty());
  EXPECT_EQ(out.left_bytes, 0u);
  f.disc.close_image_file();
  EXPECT_FALSE(EMU::read_sample_data(f.disc, bank, 0, 1, out));
  EXPECT_TRUE(out.right.empty());
  // Samples beyond the count read nothing.
  EXPECT_FALSE(EMU::read_sample_data(f.disc, bank, 3, 0, out));
}

// The fuzz target's seeds are discs whose first bank reads.
TEST(EmuDisc, FuzzSeedsRead) {
  EmuDisc f;
  HostFixture host;
  SF2 model;  // each seed is read into it in turn
  RecordingReporter report;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/emu_disc")) {
    f.disc.open_image_bytes(read_file(e.path().string()), "seed.iso");
    EMU::of_main_disc().read_volume(f.disc);
    EMU::of_main_disc().current_folder = EMU::of_main_disc().folder_of_node(0);
    EMU::of_main_disc().read_directory(f.disc);
    std::string error;
    EXPECT_EQ(EMU::of_main_disc().read_bank(f.disc, model, 0, report, error), DISC_OK) << e.path();
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_GE(model.preset_count, 1u) << e.path();
    EXPECT_GE(model.zone_count, 2u) << e.path();
    ++files;
  }
  EXPECT_GE(files, 4);
}

}  // namespace
