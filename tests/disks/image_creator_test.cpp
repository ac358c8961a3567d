// The image creator with fake drives: discs copied to .iso and .nrg (whole,
// or chosen AKAI partitions), read errors asked about through the host's
// box, the capacity probe, and images written back to removable disks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "disks/disc_source.h"
#include "disks/fake_scsi.h"
#include "disks/image_creator.h"
#include "tests/support/disc_images.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::disks;
using namespace vrlp::test;

// A box that presses the given buttons in turn (then the last one again).
struct ScriptedBox : vrlp::IMessageBox {
  std::vector<int> answers;
  std::vector<std::string> asked;
  int show(const std::string&, const std::string&, int) override { return vrlp::IDOK; }
  int choose(const std::string& text, const std::string&, const std::vector<std::string>& buttons) override {
    asked.push_back(text);
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Retry", "&Cancel", "&Ignore", "Ignore &all"}));
    const size_t k = std::min(asked.size(), answers.size()) - 1;
    return answers.empty() ? 2 : answers[k];
  }
};

// An AKAI partition header: 16-bit size in 8 KB blocks, the signature.
void akai_partition(std::vector<uint8_t>& disc, size_t sector, uint16_t blocks) {
  uint8_t* h = disc.data() + sector * 2048;
  h[0] = uint8_t(blocks);
  h[1] = uint8_t(blocks >> 8);
  const uint8_t sig[12] = {0x05, 0x0D, 0x0A, 0x1A, 0x0F, 0x27, 0x14, 0x34, 0x19, 0x41, 0x1E, 0x4E};
  std::memcpy(h + 4, sig, sizeof sig);
}

struct Creator : ::testing::Test {
  HostFixture host;
  ScriptedBox box;
  TempDir dir;
  FakePassThrough* fake = nullptr;
  std::unique_ptr<SCSI> scsi;
  std::vector<DRIVE_ENTRY> drives;

  // A CD-ROM at host 0 id 1 and a removable disk at host 0 id 5.
  void drives_with(std::vector<uint8_t> cd, std::vector<uint8_t> disk = std::vector<uint8_t>(64 * 2048, 0)) {
    vrlp::host().message_box = &box;
    auto pass = std::make_unique<FakePassThrough>();
    fake = pass.get();
    FakeScsiDevice c;
    c.address = {"/dev/sr0", 0, 0, 1, 0};
    c.product = "CDROM";
    c.medium = std::move(cd);
    FakeScsiDevice z = c;
    z.address = {"/dev/sg5", 0, 0, 5, 0};
    z.device_type = 0;
    z.product = "ZIP 100";
    z.medium = std::move(disk);
    fake->devices = {c, z};
    scsi = std::make_unique<SCSI>(std::move(pass));
    drives = scan_scsi_devices(scsi.get(), 0).drives;
    ASSERT_EQ(drives.size(), 2u);
  }
  FakeScsiDevice& cd() { return fake->devices[0]; }
  FakeScsiDevice& zip() { return fake->devices[1]; }
  std::unique_ptr<ImageCreator> creator(bool copy_mode = false) {
    auto c = std::make_unique<ImageCreator>(scsi.get(), ImageCreator::drives_for(drives, copy_mode));
    c->set_pause([](uint32_t) {});
    c->choose_drive(0);
    return c;
  }
};

// The size mark the data-block map highlights for a disk of each size.
TEST(ImageSizeMarks, TheMarkMatchingTheDisksSize) {
  struct Case {
    uint64_t bytes;
    int mark;
  } cases[] = {{100ull << 20, 0}, {0xC900000 - 1, 0}, {0xC900000, 1}, {0x12CFFFFF, 1}, {0x12D00000, 2},
               {0x258FFFFF, 2}, {0x25900000, 3}, {0x577FFFFF, 3}, {0x57800000, -1}};
  for (const Case& c : cases) EXPECT_EQ(vrlp::disks::size_mark_for(c.bytes), c.mark) << c.bytes;
}

TEST_F(Creator, WholeDiscToIsoAndNrg) {
  const std::vector<uint8_t> disc = numbered_disc(100 * 2048);
  drives_with(disc);
  auto c = creator();
  std::string message;
  ASSERT_EQ(c->refresh(5, &message), DISC_OK) << message;
  EXPECT_EQ(c->capacity(), 99u);  // READ CAPACITY's last address
  // Every sector, the last one included.
  ASSERT_EQ(c->ranges_to_copy().size(), 1u);
  EXPECT_EQ(c->ranges_to_copy()[0].count, 100u);
  int last_progress = -1;
  ImageCreator::Report report;
  report.progress = [&](int p) { last_progress = p; };
  EXPECT_EQ(c->create(dir.file("disc.iso"), false, "", report), "");
  EXPECT_EQ(last_progress, 1000);
  EXPECT_EQ(read_file(dir.file("disc.iso")), disc);
  EXPECT_EQ(c->create(dir.file("disc.nrg"), false, "", report), "");
  EXPECT_EQ(read_file(dir.file("disc.nrg")), nero_image(disc));

  int status = -1;
  const std::string out = run_tool("cd-info --no-header --nrg-file '" + dir.file("disc.nrg") + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("000100 leadout"), std::string::npos) << out;
  // Both open again as virtual discs with the same sectors.
  for (const char* name : {"disc.iso", "disc.nrg"}) {
    DiscSource d;
    ASSERT_TRUE(d.open_image_file(dir.file(name)));
    d.read_capacity();
    EXPECT_EQ(d.capacity(), 100u) << name;
    ASSERT_EQ(d.read_disc_sectors(99, 2048), DISC_OK) << name;
    EXPECT_TRUE(std::equal(disc.end() - 2048, disc.end(), d.sector_buffer())) << name;
  }

  // A test run reads everything and makes no file; the mounted image is never written over.
  EXPECT_EQ(c->create(dir.file("test.iso"), true, "", report), "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("test.iso")));
  EXPECT_EQ(c->create(dir.file("disc.iso"), false, dir.file("disc.iso"), report), image_creator_text(11, 0));
  EXPECT_EQ(read_file(dir.file("disc.iso")), disc);
}

TEST_F(Creator, ChosenPartitionsAtTheirFullSize) {
  // A: 0x180 blocks of 8 KB (1536 sectors); B: 0x100 blocks, cut by the disc's end at 700 sectors.
  std::vector<uint8_t> disc = numbered_disc((1536 + 700) * 2048);
  akai_partition(disc, 0, 0x180);
  akai_partition(disc, 1536, 0x100);
  drives_with(disc);
  auto c = creator();
  ASSERT_EQ(c->refresh(0, nullptr), DISC_OK);
  std::vector<std::pair<uint32_t, uint32_t>> found;
  for (const auto& p : c->partitions())
    if (p.present) found.push_back({p.start, p.size});
  EXPECT_EQ(found, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1536}, {1536, 1024}}));

  // Both chosen: the whole disc. Only A, only B: each partition's own sectors.
  ASSERT_EQ(c->ranges_to_copy().size(), 1u);
  EXPECT_EQ(c->ranges_to_copy()[0].count, 2236u);
  c->selected()[1] = 0;
  ASSERT_EQ(c->create(dir.file("a.iso"), false, "", {}), "");
  EXPECT_EQ(read_file(dir.file("a.iso")), std::vector<uint8_t>(disc.begin(), disc.begin() + 1536 * 2048));
  c->selected()[1] = 1;
  c->selected()[0] = 0;
  ASSERT_EQ(c->create(dir.file("b.iso"), false, "", {}), "");
  EXPECT_EQ(read_file(dir.file("b.iso")), std::vector<uint8_t>(disc.begin() + 1536 * 2048, disc.end()));
  c->selected()[1] = 0;
  EXPECT_EQ(c->create(dir.file("none.iso"), false, "", {}), image_creator_text(24, 0));
}

// The creator's READ(10) and WRITE(10): the block address is the block
// itself, the count is the chunk (61440 bytes a read, 63488 bytes a write, in
// blocks of the drive), the last chunk shorter, and each buffer exactly the
// transfer; one block per command with the one-sector options.
TEST_F(Creator, RequestsCarryTheChunksBlockCounts) {
  struct Sent {
    uint8_t op;
    uint32_t block, count, length;
    uint8_t flags, sense;
    bool operator==(const Sent&) const = default;
  };
  auto sent = [&](uint8_t op) {
    std::vector<Sent> out;
    for (const ScsiRequest& r : fake->requests)
      if (r.cdb[0] == op) {
        EXPECT_EQ(r.cdb_length, 10);
        // Bytes 1, 6 and 9 stay 0; 2-5 the address and 7-8 the count, high byte first.
        EXPECT_EQ(r.cdb[1] | r.cdb[6] | r.cdb[9], 0);
        out.push_back({op, uint32_t(r.cdb[2]) << 24 | uint32_t(r.cdb[3]) << 16 | uint32_t(r.cdb[4]) << 8 | r.cdb[5],
                       uint32_t(r.cdb[7]) << 8 | r.cdb[8], r.buffer_length, r.flags, r.sense_length});
      }
    return out;
  };
  const struct {
    uint32_t block_size, blocks;
    bool one_block;
    std::vector<Sent> reads, writes;
  } cases[] = {
      {2048, 70, false,
       {{0x28, 0, 30, 61440, 0x48, 18}, {0x28, 30, 30, 61440, 0x48, 18}, {0x28, 60, 10, 20480, 0x48, 18}},
       {{0x2A, 0, 31, 63488, 0x50, 18}, {0x2A, 31, 31, 63488, 0x50, 18}, {0x2A, 62, 8, 16384, 0x50, 18}}},
      {512, 300, false,
       {{0x28, 0, 120, 61440, 0x48, 18}, {0x28, 120, 120, 61440, 0x48, 18}, {0x28, 240, 60, 30720, 0x48, 18}},
       {{0x2A, 0, 124, 63488, 0x50, 18}, {0x2A, 124, 124, 63488, 0x50, 18}, {0x2A, 248, 52, 26624, 0x50, 18}}},
      {2048, 3, true,
       {{0x28, 0, 1, 2048, 0x48, 18}, {0x28, 1, 1, 2048, 0x48, 18}, {0x28, 2, 1, 2048, 0x48, 18}},
       {{0x2A, 0, 1, 2048, 0x50, 18}, {0x2A, 1, 1, 2048, 0x50, 18}, {0x2A, 2, 1, 2048, 0x50, 18}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.block_size) + (k.one_block ? " one block" : ""));
    const std::vector<uint8_t> disc = numbered_disc(size_t(k.blocks) * k.block_size);
    drives_with(disc, std::vector<uint8_t>(size_t(k.blocks) * k.block_size, 0));
    cd().block_size = zip().block_size = k.block_size;
    auto c = creator();
    c->sector_read = k.one_block;
    ASSERT_EQ(c->refresh(0, nullptr), DISC_OK);
    EXPECT_EQ(c->block_size(), k.block_size);
    fake->requests.clear();
    ASSERT_EQ(c->create(dir.file("copy.iso"), false, "", {}), "");
    EXPECT_EQ(sent(0x28), k.reads);
    EXPECT_EQ(read_file(dir.file("copy.iso")), disc);

    auto w = creator(true);
    w->sector_write = k.one_block;
    ASSERT_EQ(w->refresh(0, nullptr), DISC_OK);
    ASSERT_TRUE(write_file(dir.file("source.iso"), disc));
    fake->requests.clear();
    ASSERT_EQ(w->copy_to_drive(dir.file("source.iso"), [](const std::string&) { return true; }, {}), "");
    EXPECT_EQ(sent(0x2A), k.writes);
    EXPECT_EQ(zip().medium, disc);
  }
}

TEST_F(Creator, ReadErrorsAreAskedAboutAndCounted) {
  const std::vector<uint8_t> disc = numbered_disc(95 * 2048);
  drives_with(disc);
  cd().bad_blocks = {31, 94};  // in the second chunk of 30, and in the last, short one
  auto c = creator();
  ASSERT_EQ(c->refresh(0, nullptr), DISC_OK);
  c->caption = "Vorlamp";

  // Retry, then Ignore: the chunk is written as zeros and counted. The
  // failed last chunk (the disc's run-out) is counted without a question.
  box.answers = {1, 3, 3};
  ASSERT_EQ(c->create(dir.file("holes.iso"), false, "", {}), "");
  ASSERT_EQ(box.asked.size(), 2u);
  EXPECT_EQ(box.asked[0], "Problem with reading data !!!\r\n\r\nSectors: 30-59  (60 Kb)");
  EXPECT_EQ(box.asked[1], box.asked[0]);
  EXPECT_EQ(c->failed_blocks, 35u);
  std::vector<uint8_t> want = disc;
  std::fill(want.begin() + 30 * 2048, want.begin() + 60 * 2048, 0);
  std::fill(want.begin() + 90 * 2048, want.end(), 0);
  EXPECT_EQ(read_file(dir.file("holes.iso")), want);

  // Ignore all: asked once, the rest counted without a question.
  box.asked.clear();
  box.answers = {4};
  std::string counter;
  ImageCreator::Report report;
  report.counter = [&](const std::string& t, bool) { counter = t; };
  ASSERT_EQ(c->create(dir.file("all.iso"), false, "", report), "");
  EXPECT_EQ(box.asked.size(), 1u);
  EXPECT_EQ(counter, "UnReadable sectors: 35  (70 Kb)");

  // Cancel stops the job, and the partly written file is gone.
  c->ignore_errors = false;
  box.asked.clear();
  box.answers = {2};
  bool stopped = false;
  ASSERT_EQ(c->create(dir.file("stopped.iso"), false, "", {}, &stopped), "");
  EXPECT_TRUE(stopped);
  EXPECT_EQ(box.asked.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("stopped.iso")));
  size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left += e.path().filename() == "stopped.iso";
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // holes.iso and all.iso
}

TEST_F(Creator, CapacityProbeAndRefusedBlocks) {
  drives_with(numbered_disc(1000 * 2048));
  cd().capacity_fails = true;
  auto c = creator();
  ASSERT_EQ(c->refresh(0, nullptr), DISC_OK);
  EXPECT_EQ(c->capacity(), 999u);
  ASSERT_EQ(c->create(dir.file("probed.iso"), false, "", {}), "");
  EXPECT_EQ(read_file(dir.file("probed.iso")).size(), 1000u * 2048);

  cd().capacity_fails = false;
  cd().reported_block_size = 0x10000;  // larger than a 61440-byte transfer
  std::string message;
  EXPECT_EQ(c->refresh(0, &message), DISC_ERROR);
  EXPECT_NE(message.find("65536"), std::string::npos);

  // Nothing readable at all: no image is made.
  cd().reported_block_size = 0;
  cd().capacity_fails = true;
  cd().bad_blocks = {0, 0x100000};
  ASSERT_EQ(c->refresh(0, nullptr), DISC_OK);
  EXPECT_EQ(c->create(dir.file("empty.iso"), false, "", {}), image_creator_text(21, 0));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.iso")));

  cd().not_ready_answers = 10;
  EXPECT_EQ(c->refresh(5, &message), DISC_ERROR);
  EXPECT_EQ(message, "DRIVE NOT READY !\r\n\r\nPlease insert CD or DISK into drive.");
}

TEST_F(Creator, ImagesGoOnlyToConfirmedRemovableDisks) {
  drives_with(numbered_disc(10 * 2048));
  EXPECT_EQ(fake->writable_opens, 0);  // the scan opened nothing for writing
  const std::vector<uint8_t> data = numbered_disc(20 * 2048 + 512);
  ASSERT_TRUE(write_file(dir.file("source.nrg"), nero_daox_image(data, 4096)));
  auto c = creator(true);
  ASSERT_EQ(c->refresh(0, nullptr), DISC_OK);  // the ZIP disk: CD-ROMs are no destination
  ASSERT_TRUE(c->read_image_area(dir.file("source.nrg")));
  EXPECT_EQ(c->image_start(), 4096u);
  EXPECT_EQ(c->image_length(), data.size());

  std::string asked;
  auto refuse = [&](const std::string& t) { asked = t; return false; };
  EXPECT_EQ(c->copy_to_drive(dir.file("source.nrg"), refuse, {}), "");
  EXPECT_EQ(asked, "Everything on the disk in \"VRLP    ZIP 100         \" (0 MB) will be overwritten. Go on?");
  EXPECT_EQ(fake->writable_opens, 0);
  EXPECT_TRUE(std::all_of(zip().medium.begin(), zip().medium.end(), [](uint8_t b) { return b == 0; }));

  auto accept = [](const std::string&) { return true; };
  zip().mounted = true;
  EXPECT_EQ(c->copy_to_drive(dir.file("source.nrg"), accept, {}), "The disk in this drive is mounted: nothing was written.");
  zip().mounted = false;
  zip().removable = false;
  EXPECT_EQ(c->copy_to_drive(dir.file("source.nrg"), accept, {}), "The drive does not report a removable disk: nothing was written.");
  zip().removable = true;
  zip().bad_blocks = {3};
  c->sector_write = true;
  std::string counter;
  ImageCreator::Report report;
  report.counter = [&](const std::string& t, bool) { counter = t; };
  EXPECT_EQ(c->copy_to_drive(dir.file("source.nrg"), accept, report), "");
  EXPECT_EQ(counter, "UnWritten Sectors: 1  (2 Kb)");
  // Whole blocks of the image's data area, from its start.
  std::vector<uint8_t> want(data.begin(), data.begin() + 20 * 2048);
  want.resize(zip().medium.size(), 0);
  std::fill(want.begin() + 3 * 2048, want.begin() + 4 * 2048, 0);
  EXPECT_EQ(zip().medium, want);
  EXPECT_TRUE(fake->writable.empty());  // written, then closed again

  EXPECT_EQ(ImageCreator::drives_for({drives[0]}, true).size(), 0u);
  EXPECT_EQ(image_creator_text(14, 0), "ZIP or MO drives not found!");
}

}  // namespace
