// The disc source: image files opened as virtual discs, sector reads into
// the sector buffer, and what a source without an image answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "disks/disc_source.h"
#include "tests/support/fakes.h"

namespace {
using vrlp::disks::DISC_ERROR;
using vrlp::disks::DISC_OK;
using vrlp::disks::DiscSource;

// An image whose byte i is (i / 2048 + i) & 0xFF: every sector differs.
std::vector<uint8_t> numbered_image(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i / 2048 + i);
  return v;
}

TEST(DiscSource, ReadsSectorsOfAnImageFileAndClearsTheRestOfTheBuffer) {
  vrlp::test::TempDir dir;
  const std::vector<uint8_t> image = numbered_image(5 * 2048);
  ASSERT_TRUE(vrlp::test::write_file(dir.file("disc.iso"), image));
  DiscSource disc;
  std::string error;
  ASSERT_TRUE(disc.open_image_file(dir.file("disc.iso"), &error)) << error;
  EXPECT_TRUE(disc.image_mode());
  EXPECT_EQ(disc.image().path, dir.file("disc.iso"));
  EXPECT_EQ(disc.test_unit_ready(), DISC_OK);
  disc.read_capacity();
  EXPECT_EQ(disc.capacity(), 5u);

  // A whole buffer of an earlier read is wiped by the next, shorter one.
  std::fill(disc.sector_buffer(), disc.sector_buffer() + vrlp::disks::SECTOR_BUFFER_SIZE, uint8_t(0xEE));
  ASSERT_EQ(disc.read_disc_sectors(2, 4096), DISC_OK);
  EXPECT_TRUE(std::equal(image.begin() + 4096, image.begin() + 8192, disc.sector_buffer()));
  EXPECT_TRUE(std::all_of(disc.sector_buffer() + 4096, disc.sector_buffer() + vrlp::disks::SECTOR_BUFFER_SIZE,
                          [](uint8_t b) { return b == 0; }));
}

TEST(DiscSource, FailedReadsSayDataReadErrorAndLeaveZeros) {
  DiscSource disc;
  // No image and no drive: not ready, nothing reads.
  EXPECT_FALSE(disc.image_mode());
  EXPECT_EQ(disc.test_unit_ready(), DISC_ERROR);
  EXPECT_EQ(disc.read_disc_sectors(0, 2048), DISC_ERROR);
  disc.read_capacity();
  EXPECT_EQ(disc.capacity(), 0u);
  EXPECT_EQ(disc.block_size(), 2048u);

  const std::vector<uint8_t> image = numbered_image(3 * 2048);
  disc.open_image_bytes(image, "mem.iso");
  // Past the end: what came is there, the rest is zero, and the read failed.
  EXPECT_EQ(disc.read_disc_sectors(2, 4096), DISC_ERROR);
  EXPECT_TRUE(std::equal(image.begin() + 4096, image.end(), disc.sector_buffer()));
  EXPECT_EQ(disc.sector_buffer()[2048], 0);
  EXPECT_EQ(disc.read_disc_sectors(7, 2048), DISC_ERROR);
  // More than the buffer holds is refused before anything is read.
  EXPECT_EQ(disc.read_disc_sectors(0, 70001), DISC_ERROR);
  EXPECT_EQ(disc.read_disc_sectors(0, 6144), DISC_OK);
}

TEST(DiscSource, AnImageThatDoesNotOpenKeepsTheOneInUse) {
  vrlp::test::TempDir dir;
  DiscSource disc;
  disc.open_image_bytes(numbered_image(2048), "first.iso");
  std::string error;
  EXPECT_FALSE(disc.open_image_file(dir.file("missing.iso"), &error));
  EXPECT_NE(error.find("Unable to load or find image file (virtual disk) !"), std::string::npos);
  EXPECT_NE(error.find("missing.iso"), std::string::npos);
  EXPECT_FALSE(disc.image().is_open);
  EXPECT_TRUE(disc.image_mode());
  EXPECT_EQ(disc.image().path, "first.iso");
  EXPECT_EQ(disc.read_disc_sectors(0, 2048), DISC_OK);

  // A file too short to be a disc closes the image before it and is not used.
  ASSERT_TRUE(vrlp::test::write_file(dir.file("tiny.iso"), std::vector<uint8_t>(19, 1)));
  EXPECT_FALSE(disc.open_image_file(dir.file("tiny.iso"), &error));
  EXPECT_FALSE(disc.image_mode());
  EXPECT_EQ(disc.read_disc_sectors(0, 16), DISC_ERROR);

  // An empty request goes back to the drive.
  disc.open_image_bytes(numbered_image(2048), "again.iso");
  EXPECT_TRUE(disc.open_image_file(std::string(), &error));
  EXPECT_FALSE(disc.image_mode());

  EXPECT_EQ(vrlp::disks::drive_not_ready_text(0), "DRIVE NOT READY !");
  EXPECT_EQ(vrlp::disks::drive_not_ready_text(1), "NAPĘD NIE GOTOWY !");
}

}  // namespace
