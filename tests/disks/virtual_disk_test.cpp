// Image files as virtual discs: every kind told apart by its content and
// read back sector by sector, the Nero chunk walk, the raw-sector test, the
// index text, and positions past 4 GB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "disks/disc_source.h"
#include "tests/support/disc_images.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;
using vrlp::disks::DISC_ERROR;
using vrlp::disks::DISC_OK;
using vrlp::disks::DiscSource;

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool buffer_is(const DiscSource& disc, const std::vector<uint8_t>& want, size_t from, size_t n) {
  return std::equal(want.begin() + std::ptrdiff_t(from), want.begin() + std::ptrdiff_t(from + n), disc.sector_buffer());
}

TEST(VirtualDisk, EveryKindReadsTheSameSectors) {
  const std::vector<uint8_t> disc = numbered_disc(7 * 2048);
  std::vector<uint8_t> bad_raw = raw_image(disc);
  bad_raw[2 * 2352 + 14] = 0x03;  // third header 00 02 03 01: not frame 2
  const std::string text = index_text(disc);
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int32_t mode;
    uint64_t data_start, data_length;
    uint32_t capacity;
  } cases[] = {
      {"disc.iso", disc, vrlp::disks::SECTORS_PLAIN, 0, disc.size(), 7},
      {"disc.nrg", nero_image(disc), vrlp::disks::SECTORS_NERO, 0, disc.size(), 7},
      {"daox.nrg", nero_daox_image(disc, 4096), vrlp::disks::SECTORS_NERO, 4096, disc.size(), 7},
      {"disc.bin", raw_image(disc), vrlp::disks::SECTORS_RAW, 0, 7 * 2352, 7},
      {"disc.txt", bytes_of(text), vrlp::disks::SECTORS_PLAIN, 0, text.size(), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscSource d;
    d.open_image_bytes(c.image, c.name);
    ASSERT_TRUE(d.image_mode());
    EXPECT_EQ(d.image().sector_mode, c.mode);
    EXPECT_EQ(d.image().data_start, c.data_start);
    EXPECT_EQ(d.image().data_length, c.data_length);
    d.read_capacity();
    // An index text spans up to its highest offset's sector.
    EXPECT_EQ(d.capacity(), c.capacity);
    EXPECT_EQ(d.bytes_present(), disc.size());
    for (uint32_t s = 0; s < 7; ++s) {
      ASSERT_EQ(d.read_disc_sectors(s, 2048), DISC_OK) << s;
      EXPECT_TRUE(buffer_is(d, disc, s * 2048, 2048)) << s;
    }
    ASSERT_EQ(d.read_disc_sectors(2, 3 * 2048), DISC_OK);
    EXPECT_TRUE(buffer_is(d, disc, 4096, 3 * 2048));
    // A request shorter than a sector reads just those bytes.
    ASSERT_EQ(d.read_disc_sectors(3, 100), DISC_OK);
    EXPECT_TRUE(buffer_is(d, disc, 3 * 2048, 100));
    EXPECT_EQ(d.sector_buffer()[100], 0);
  }

  DiscSource d;
  d.open_image_bytes(bad_raw, "bad.bin");
  EXPECT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_PLAIN);
  d.open_image_bytes(bytes_of(text), "disc.TXT.iso");  // index text only by its extension
  EXPECT_FALSE(d.image().index_loaded);
  d.open_image_bytes(bytes_of(text), "DISC.TXT");
  EXPECT_TRUE(d.image().index_loaded);
  EXPECT_EQ(d.image().index_count, d.index_entries().size());
}

TEST(VirtualDisk, RawSectorsLieAfterSyncAndHeaderAndEndWithTheFile) {
  const std::vector<uint8_t> disc = numbered_disc(6 * 2048);
  const std::vector<uint8_t> raw = raw_image(disc);
  DiscSource d;
  d.open_image_bytes(raw, "raw.img");
  ASSERT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_RAW);
  // Sector 5 is file bytes 11776..13823.
  ASSERT_EQ(d.read_disc_sectors(5, 2048), DISC_OK);
  EXPECT_TRUE(std::equal(raw.begin() + 11776, raw.begin() + 13824, d.sector_buffer()));
  EXPECT_EQ(d.read_disc_sectors(5, 4096), DISC_ERROR);
  EXPECT_TRUE(buffer_is(d, disc, 5 * 2048, 2048));
  EXPECT_EQ(d.read_disc_sectors(6, 1), DISC_ERROR);
}

TEST(VirtualDisk, NeroTablesAreWalkedWithinTheFile) {
  const std::vector<uint8_t> disc = numbered_disc(4 * 2048);
  DiscSource d;

  // Exactly a tail, with table offset 0: a plain image of 20 bytes.
  std::vector<uint8_t> tail = bytes_of(std::string("END!") + std::string(4, '\0') + "NER5" + std::string(8, '\0'));
  d.open_image_bytes(tail, "tail.nrg");
  EXPECT_TRUE(d.image_mode());
  EXPECT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_PLAIN);
  EXPECT_EQ(d.image().data_length, 20u);

  // A track end beyond the file is cut at the file's length; a start beyond it becomes 0.
  std::vector<uint8_t> long_end = nero_daox_image(disc, 2048, 1u << 30);
  d.open_image_bytes(long_end, "end.nrg");
  EXPECT_EQ(d.image().data_start, 2048u);
  EXPECT_EQ(d.image().data_length, long_end.size() - 2048);
  EXPECT_EQ(d.image().footer_offset, 2048 + disc.size());
  ASSERT_EQ(d.read_disc_sectors(3, 2048), DISC_OK);
  EXPECT_TRUE(buffer_is(d, disc, 3 * 2048, 2048));

  // A chunk whose size runs past the file ends the walk before "DAOX".
  std::vector<uint8_t> runaway = nero_daox_image(disc, 2048);
  const size_t cuex = 2048 + disc.size();
  runaway[cuex + 4] = 0xFF;  // "CUEX" size 0xFF000010
  d.open_image_bytes(runaway, "runaway.nrg");
  EXPECT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_NERO);
  EXPECT_EQ(d.image().data_start, 0u);
  EXPECT_EQ(d.image().data_length, cuex);

  // A table of chunks that never ends (all sizes 0, no "END!") is walked a bounded number of steps.
  std::vector<uint8_t> endless(64 * 1024, 0);
  const std::vector<uint8_t> footer = bytes_of(std::string("END!") + std::string(4, '\0') + "NER5");
  endless.insert(endless.end(), footer.begin(), footer.end());
  for (int s = 56; s >= 0; s -= 8) endless.push_back(uint8_t(uint64_t(8) >> s));
  d.open_image_bytes(endless, "endless.nrg");
  EXPECT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_NERO);
  EXPECT_EQ(d.image().data_length, 8u);
}

// cd-info reads the trailer the image creator writes: one data track from
// 00:02:00 and the lead-out after the padded data.
TEST(VirtualDisk, CdInfoAcceptsTheNeroTrailer) {
  TempDir dir;
  const std::vector<uint8_t> disc = numbered_disc(20 * 2048 + 100);
  const std::vector<uint8_t> nrg = nero_image(disc);
  std::vector<uint8_t> ours(disc);
  ours.resize(21 * 2048, 0);
  const auto trailer = vrlp::disks::nero_trailer(ours.size());
  ours.insert(ours.end(), trailer.begin(), trailer.end());
  EXPECT_EQ(ours, nrg);
  ASSERT_TRUE(write_file(dir.file("disc.nrg"), ours));
  int status = -1;
  const std::string out = run_tool("cd-info --no-header --nrg-file '" + dir.file("disc.nrg") + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("CD-ROM Track List (1 - 1)"), std::string::npos) << out;
  EXPECT_NE(out.find("1: 00:02:00  000000 data"), std::string::npos) << out;
  EXPECT_NE(out.find("000021 leadout"), std::string::npos) << out;

  DiscSource d;
  ASSERT_TRUE(d.open_image_file(dir.file("disc.nrg")));
  EXPECT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_NERO);
  EXPECT_EQ(d.image().data_length, 21u * 2048);
  ASSERT_EQ(d.read_disc_sectors(20, 2048), DISC_OK);
  EXPECT_TRUE(buffer_is(d, ours, 20 * 2048, 2048));
}

TEST(VirtualDisk, IndexTextLines) {
  const std::string text =
      "00001000 0102 ..04 zz 0506\r\n"          // the words 0102, 0004, none, 0506
      "0000100 1\r\n"                           // ten characters: skipped
      "00000020 12345 0708\r\n"                 // a five-character word ends the words
      "zz001000 0102 0304\r\n"                  // no offset: skipped
      "00000040 zz yy xx\r\n"                   // one number only: skipped
      "00000060  0a0b  0c0d\r\n"                // blanks twice: empty tokens do not count
      "00002000 ffff ffff ffff ffff ffff ffff ffff ffff ffff ffff ffff ffff ffff ffff ffff ffff 1111\r\n";
  vrlp::disks::IndexText parsed;
  ASSERT_TRUE(vrlp::disks::parse_index_text(reinterpret_cast<const uint8_t*>(text.data()), text.size(), parsed));
  EXPECT_EQ(parsed.lines, 7u);
  ASSERT_EQ(parsed.entries.size(), 4u);
  const auto& e = parsed.entries[0];
  EXPECT_EQ(e.offset, 0x1000u);
  const uint8_t first[8] = {0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x05, 0x06};
  EXPECT_EQ(std::memcmp(e.data.data(), first, 8), 0);
  EXPECT_TRUE(std::all_of(e.data.begin() + 8, e.data.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(parsed.entries[1].offset, 0x20u);
  EXPECT_TRUE(std::all_of(parsed.entries[1].data.begin(), parsed.entries[1].data.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(parsed.entries[2].offset, 0x60u);
  EXPECT_EQ(parsed.entries[2].data[0], 0x0a);
  EXPECT_EQ(parsed.entries[2].data[3], 0x0d);
  EXPECT_EQ(parsed.entries[3].data[31], 0xff);  // the 18th token is past the sixteen words
  EXPECT_EQ(parsed.capacity, 4u);

  // Read back: the entry at 0x1000 is at the start of sector 2, and 2048 bytes into a read from sector 1.
  DiscSource d;
  d.open_image_bytes(bytes_of(text), "index.txt");
  ASSERT_TRUE(d.image().index_loaded);
  ASSERT_EQ(d.read_disc_sectors(2, 2048), DISC_OK);
  EXPECT_EQ(std::memcmp(d.sector_buffer(), first, 8), 0);
  ASSERT_EQ(d.read_disc_sectors(1, 4096), DISC_OK);
  EXPECT_EQ(std::memcmp(d.sector_buffer() + 2048, first, 8), 0);
  // Sectors without entries read as zeros; an entry that ends past the request is cut at its end.
  ASSERT_EQ(d.read_disc_sectors(1000, 2048), DISC_OK);
  EXPECT_EQ(d.sector_buffer()[0], 0);
  ASSERT_EQ(d.read_disc_sectors(0, 0x1004), DISC_OK);
  EXPECT_EQ(std::memcmp(d.sector_buffer() + 0x1000, first, 4), 0);
  EXPECT_EQ(d.sector_buffer()[0x1004], 0);

  // No CR LF, or more than 512000 lines: a plain image.
  for (const std::string& plain : {std::string("00001000 0102 0304\n00002000 0506 0708\n"),
                                   std::string(512001 * 2, '\n')}) {
    std::string t = plain;
    if (t[0] == '\n')
      for (size_t i = 0; i < t.size(); i += 2) t[i] = '\r';
    d.open_image_bytes(bytes_of(t), "plain.txt");
    EXPECT_FALSE(d.image().index_loaded);
    EXPECT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_PLAIN);
  }
}

// Positions past 4 GB: a sparse plain image and a Nero image whose table lies beyond 4 GB.
TEST(VirtualDisk, PositionsPastFourGigabytes) {
  TempDir dir;
  const uint64_t far = (uint64_t(5) << 30) + 2048 * 3;  // sector 2621443
  const std::vector<uint8_t> mark = numbered_disc(2048);
  auto sparse = [&](const std::string& path, const std::vector<uint8_t>& tail_bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), off_t(far)), ssize_t(mark.size()));
    if (!tail_bytes.empty()) {
      ASSERT_EQ(::pwrite(fd, tail_bytes.data(), tail_bytes.size(), off_t(far + 2048)), ssize_t(tail_bytes.size()));
    }
    ::close(fd);
  };
  sparse(dir.file("big.iso"), {});
  DiscSource d;
  ASSERT_TRUE(d.open_image_file(dir.file("big.iso")));
  d.read_capacity();
  EXPECT_EQ(d.capacity(), uint32_t(far / 2048 + 1));
  ASSERT_EQ(d.read_disc_sectors(uint32_t(far / 2048), 2048), DISC_OK);
  EXPECT_TRUE(buffer_is(d, mark, 0, 2048));

  const auto trailer = vrlp::disks::nero_trailer(far + 2048);
  sparse(dir.file("big.nrg"), std::vector<uint8_t>(trailer.begin(), trailer.end()));
  ASSERT_TRUE(d.open_image_file(dir.file("big.nrg")));
  EXPECT_EQ(d.image().sector_mode, vrlp::disks::SECTORS_NERO);
  EXPECT_EQ(d.image().footer_offset, far + 2048);
  EXPECT_EQ(d.image().data_length, far + 2048);
  ASSERT_EQ(d.read_disc_sectors(uint32_t(far / 2048), 2048), DISC_OK);
  EXPECT_TRUE(buffer_is(d, mark, 0, 2048));
}

}  // namespace
