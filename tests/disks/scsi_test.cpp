// The SCSI layer with fake devices: the device scan, the built-in
// provider's addressing and medium-change retry, and the disc source
// reading a drive (block sizes, bad blocks, not-ready drives, time-outs).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "disks/disc_source.h"
#include "disks/fake_scsi.h"
#include "model/source_format.h"
#include "platform/scsi/sg_pass_through.h"
#include "tests/support/disc_images.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::disks;
using vrlp::test::numbered_disc;

FakeScsiDevice device_at(uint32_t host, uint32_t id, uint8_t type, bool removable, std::string product = "FAKE") {
  FakeScsiDevice d;
  d.address = {"/dev/sg" + std::to_string(host * 16 + id), host, 0, id, 0};
  d.device_type = type;
  d.removable = removable;
  d.product = std::move(product);
  return d;
}

// A drive of the given medium behind the built-in provider, chosen as the disc source.
struct Drive {
  FakePassThrough* fake = nullptr;
  std::unique_ptr<SCSI> scsi;
  DiscSource disc;
  std::vector<uint32_t> pauses;
  explicit Drive(std::vector<uint8_t> medium, uint32_t block_size = 2048) {
    auto pass = std::make_unique<FakePassThrough>();
    fake = pass.get();
    FakeScsiDevice d = device_at(1, 3, 5, true, "CDROM");
    d.medium = std::move(medium);
    d.block_size = block_size;
    fake->devices.push_back(std::move(d));
    scsi = std::make_unique<SCSI>(std::move(pass));
    disc.set_provider(scsi.get());
    disc.set_drives(scan_scsi_devices(scsi.get(), 0).drives);
    disc.select_drive(0);
    disc.set_pause([this](uint32_t ms) { pauses.push_back(ms); });
    fake->commands.clear();
  }
  FakeScsiDevice& dev() { return fake->devices[0]; }
};

TEST(ScsiScan, TakesRemovableAndOpticalDevicesInAdapterOrder) {
  auto pass = std::make_unique<FakePassThrough>();
  FakePassThrough* fake = pass.get();
  fake->devices = {
      device_at(2, 0, 5, true, "CD ON HOST 2"),     // CD-ROM
      device_at(0, 1, 0, false, "FIXED DISK"),      // direct access, not removable: left out
      device_at(0, 4, 0, true, "ZIP 100"),          // direct access, removable
      device_at(0, 2, 3, true, "PROCESSOR"),        // type 3: left out
      device_at(1, 0, 7, false, "MO DRIVE"),        // optical memory
      device_at(1, 5, 1, false, "TAPE"),            // sequential
      device_at(33, 0, 8, false, "CHANGER"),        // medium changer on a high host number
      device_at(1, 6, 4, false, "WORM"),            // write-once
  };
  fake->devices[0].vendor = "PIONEER";
  SCSI scsi(std::move(pass));
  const DriveScan scan = scan_scsi_devices(&scsi, 0);
  EXPECT_EQ(scan.support_status, 1u);
  EXPECT_TRUE(scan.message.empty());
  EXPECT_FALSE(scan.menus_disabled);
  std::vector<std::string> names;
  for (const DRIVE_ENTRY& e : scan.drives) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"VRLP    ZIP 100         ", "VRLP    MO DRIVE        ",
                                             "VRLP    TAPE            ", "VRLP    WORM            ",
                                             "PIONEER CD ON HOST 2    ", "VRLP    CHANGER         "}));
  EXPECT_EQ(scan.drives[0].host_adapter, 0);
  EXPECT_EQ(scan.drives[0].target, 4);
  EXPECT_EQ(scan.drives[0].device_type, 0);
  EXPECT_EQ(scan.drives[5].host_adapter, 33);
  // The scan listed the devices once.
  EXPECT_EQ(fake->list_calls, 1);

  // Ten usable devices: the first eight in adapter-major order.
  auto many = std::make_unique<FakePassThrough>();
  for (uint32_t k = 0; k < 10; ++k) many->devices.push_back(device_at(k / 4, k % 4, 5, true, "CD" + std::to_string(k)));
  SCSI scsi2(std::move(many));
  const DriveScan eight = scan_scsi_devices(&scsi2, 0);
  ASSERT_EQ(eight.drives.size(), 8u);
  EXPECT_EQ(eight.drives[7].name.substr(8, 3), "CD7");
}

TEST(ScsiScan, NoDevicesAndNoProvider) {
  SCSI scsi(std::make_unique<FakePassThrough>());
  EXPECT_EQ(scsi.get_support_info(), 0xE800u);
  const DriveScan scan = scan_scsi_devices(&scsi, 0);
  EXPECT_TRUE(scan.drives.empty());
  EXPECT_EQ(scan.support_status, 0xE8u);
  EXPECT_EQ(scan.message, "ASPI initialized successfully but no host adapters (cdroms) was detected in your system.");
  EXPECT_EQ(scan.menu_suffix, "  (no hosts, status=232)");
  EXPECT_TRUE(scan.menus_disabled);
  EXPECT_EQ(scan_scsi_devices(&scsi, 1).menu_suffix, "  (żadnych hostów, status=232)");

  const DriveScan none = scan_scsi_devices(nullptr, 0);
  EXPECT_TRUE(none.menus_disabled);
  EXPECT_TRUE(none.drives.empty());
  EXPECT_TRUE(none.message.empty());
}

// A disc menu's "no hosts" suffix follows a language switch; other captions stay.
TEST(ScsiScan, TheNoHostsSuffixTakesTheNewLanguage) {
  const struct {
    const char *caption, *polish, *english;
  } cases[] = {
      {"&AKAI S1000/S3000  (no hosts, status=232)", "&AKAI S1000/S3000  (żadnych hostów, status=232)",
       "&AKAI S1000/S3000  (no hosts, status=232)"},
      {"&E-MU 3/4, ESI, EMULATOR  (żadnych hostów, status=4)", "&E-MU 3/4, ESI, EMULATOR  (żadnych hostów, status=4)",
       "&E-MU 3/4, ESI, EMULATOR  (no hosts, status=4)"},
      {"&AKAI S1000/S3000", "&AKAI S1000/S3000", "&AKAI S1000/S3000"},
      {"Drive (no hosts, status=x)", "Drive (no hosts, status=x)", "Drive (no hosts, status=x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relabel_no_hosts_suffix(c.caption, 1), c.polish) << c.caption;
    EXPECT_EQ(relabel_no_hosts_suffix(c.caption, 0), c.english) << c.caption;
  }
}

TEST(ScsiProvider, AddressesByHostAndIdAndRetriesAMediumChangeOnce) {
  auto pass = std::make_unique<FakePassThrough>();
  FakePassThrough* fake = pass.get();
  fake->devices.push_back(device_at(0, 2, 5, true));
  fake->devices[0].medium = numbered_disc(4 * 2048);
  SCSI scsi(std::move(pass));
  CompletionEvent event;

  ScsiRequest r;
  r.command = REQUEST_EXECUTE;
  r.flags = REQUEST_NOTIFY;
  r.cdb_length = 6;
  r.host_adapter = 0;
  r.target = 3;  // nothing there
  EXPECT_EQ(submit_request(scsi, r, event, 1000), REQUEST_FAILED);
  EXPECT_EQ(fake->executed, 0);
  EXPECT_EQ(fake->open_calls, 0);
  EXPECT_EQ(scsi.send_command(nullptr), REQUEST_FAILED);
  ScsiRequest other = r;
  other.command = 1;  // only command execution is known
  other.target = 2;
  EXPECT_EQ(scsi.send_command(&other), REQUEST_FAILED);
  EXPECT_EQ(fake->executed, 0);

  // One unit attention: the devices are listed again and the command runs once more.
  r.target = 2;
  fake->devices[0].unit_attentions = 1;
  const int lists = fake->list_calls;
  EXPECT_EQ(submit_request(scsi, r, event, 1000), REQUEST_DONE);
  EXPECT_EQ(fake->executed, 2);
  EXPECT_EQ(fake->list_calls, lists + 1);
  // Two in a row: the retry fails too, and there is no third try.
  fake->devices[0].unit_attentions = 2;
  EXPECT_EQ(submit_request(scsi, r, event, 1000), REQUEST_FAILED);
  EXPECT_EQ(fake->executed, 4);
  EXPECT_EQ(scsi.last_status(), REQUEST_FAILED);
  // A device that cannot be opened fails without a device call.
  fake->devices[0].opens = false;
  scsi.get_support_info();
  EXPECT_EQ(submit_request(scsi, r, event, 1000), REQUEST_FAILED);
  EXPECT_EQ(fake->executed, 4);
}

TEST(DriveSource, ReadsWholeBlocksOfEitherSize) {
  const std::vector<uint8_t> medium = numbered_disc(64 * 2048);
  for (uint32_t bs : {2048u, 512u}) {
    SCOPED_TRACE(bs);
    Drive d(medium, bs);
    EXPECT_FALSE(d.disc.image_mode());
    ASSERT_EQ(d.disc.wait_for_drive(false), DISC_OK);
    d.disc.read_capacity();
    EXPECT_EQ(d.disc.block_size(), bs);
    EXPECT_EQ(d.disc.capacity(), medium.size() / bs - 1);  // the last block's address
    d.fake->commands.clear();
    ASSERT_EQ(d.disc.read_disc_sectors(10, 2048), DISC_OK);
    EXPECT_TRUE(std::equal(medium.begin() + 10 * 2048, medium.begin() + 11 * 2048, d.disc.sector_buffer()));
    // READ(10) of block 10 * 2048 / bs, 2048 / bs blocks.
    const std::vector<uint8_t> want = {0x28, 0, 0, 0, 0, uint8_t(10 * 2048 / bs), 0, 0, uint8_t(2048 / bs), 0};
    EXPECT_EQ(d.fake->commands.back(), want);
    EXPECT_EQ(d.disc.last_request().sense_length, 18);
    // 100 bytes read a whole block, which all lands in the buffer.
    ASSERT_EQ(d.disc.read_disc_sectors(3, 100), DISC_OK);
    EXPECT_EQ(d.fake->commands.back()[8], 1);
    EXPECT_TRUE(std::equal(medium.begin() + 3 * 2048, medium.begin() + 3 * 2048 + bs, d.disc.sector_buffer()));
    EXPECT_EQ(d.disc.sector_buffer()[bs], 0);
    // 61440 bytes, the most the E-mu reader asks for.
    ASSERT_EQ(d.disc.read_disc_sectors(1, 61440), DISC_OK);
    EXPECT_TRUE(std::equal(medium.begin() + 2048, medium.begin() + 2048 + 61440, d.disc.sector_buffer()));
  }

  // 4096-byte blocks: an odd sector starts half-way into a block.
  Drive big(medium, 4096);
  big.disc.read_capacity();
  ASSERT_EQ(big.disc.read_disc_sectors(5, 2048), DISC_OK);
  EXPECT_TRUE(std::equal(medium.begin() + 5 * 2048, medium.begin() + 6 * 2048, big.disc.sector_buffer()));
  EXPECT_EQ(big.disc.sector_buffer()[2048], 0);
}

// The requests the disc source builds, field by field, against the command
// definitions: READ(10) asks for the blocks holding the bytes (a byte count
// below a block is raised to one block) at block sector * 2048 / block size,
// and its buffer is exactly that transfer.
TEST(DriveSource, RequestsCarryTheBlockCountsAndSizesOfTheirCommands) {
  struct Want {
    std::vector<uint8_t> cdb;
    uint8_t flags, sense;
    uint32_t length;
  };
  auto check = [](const ScsiRequest& r, const Want& w) {
    EXPECT_EQ(std::vector<uint8_t>(r.cdb, r.cdb + r.cdb_length), w.cdb);
    EXPECT_EQ(r.flags, w.flags);
    EXPECT_EQ(r.sense_length, w.sense);
    EXPECT_EQ(r.buffer_length, w.length);
    EXPECT_EQ(r.command, REQUEST_EXECUTE);
    EXPECT_EQ(r.host_adapter, 1);
    EXPECT_EQ(r.target, 3);
  };
  // The scan's INQUIRY: 255 bytes of data asked for.
  {
    Drive d(numbered_disc(8 * 2048));
    // The constructor's scan ran before the record was cleared: scan again.
    scan_scsi_devices(d.scsi.get(), 0);
    ASSERT_FALSE(d.fake->requests.empty());
    check(d.fake->requests.back(), {{0x12, 0, 0, 0, 0xFF, 0}, 0x48, 32, 255});
  }
  const struct {
    uint32_t block_size, sector, bytes;
    std::vector<uint8_t> cdb;
    uint32_t length;
  } reads[] = {
      {2048, 10, 2048, {0x28, 0, 0, 0, 0, 10, 0, 0, 1, 0}, 2048},
      {512, 10, 2048, {0x28, 0, 0, 0, 0, 40, 0, 0, 4, 0}, 2048},
      {2048, 3, 100, {0x28, 0, 0, 0, 0, 3, 0, 0, 1, 0}, 2048},
      {512, 3, 100, {0x28, 0, 0, 0, 0, 12, 0, 0, 1, 0}, 512},
      {2048, 0x012345, 32768, {0x28, 0, 0, 0x01, 0x23, 0x45, 0, 0, 16, 0}, 32768},
      {512, 0x012345, 8192, {0x28, 0, 0, 0x04, 0x8D, 0x14, 0, 0, 16, 0}, 8192},
      {512, 7, 61440, {0x28, 0, 0, 0, 0, 28, 0, 0, 120, 0}, 61440},
      {2048, 0x00FFFFFF, 61440, {0x28, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 30, 0}, 61440},
      // Bytes that end inside a block take that whole block too.
      {512, 6, 2000, {0x28, 0, 0, 0, 0, 24, 0, 0, 4, 0}, 2048},
      // A sector in the middle of a 4096-byte block: the blocks holding it.
      {4096, 5, 2048, {0x28, 0, 0, 0, 0, 2, 0, 0, 1, 0}, 4096},
      {4096, 5, 4096, {0x28, 0, 0, 0, 0, 2, 0, 0, 2, 0}, 8192},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(std::to_string(c.block_size) + " " + std::to_string(c.sector) + " " + std::to_string(c.bytes));
    Drive d(numbered_disc(64 * 2048), c.block_size);
    d.disc.read_capacity();
    ASSERT_EQ(d.disc.block_size(), c.block_size);
    check(d.fake->requests.back(), {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x48, 32, 8});
    d.disc.read_disc_sectors(c.sector, c.bytes);
    check(d.fake->requests.back(), {c.cdb, 0x48, 18, c.length});
  }
  Drive d(numbered_disc(8 * 2048));
  d.disc.test_unit_ready();
  check(d.fake->requests.back(), {{0, 0, 0, 0, 0, 0}, 0x40, 16, 0});
}

TEST(DriveSource, FailuresOfTheDrive) {
  const std::vector<uint8_t> medium = numbered_disc(16 * 2048);
  Drive d(medium);
  // Bad blocks fail the read that touches them.
  d.dev().bad_blocks = {6};
  EXPECT_EQ(d.disc.read_disc_sectors(4, 2048), DISC_OK);
  EXPECT_EQ(d.disc.read_disc_sectors(5, 4096), DISC_ERROR);
  // Past the end of the medium.
  EXPECT_EQ(d.disc.read_disc_sectors(16, 2048), DISC_ERROR);

  // READ CAPACITY fails: capacity 0, 2048-byte blocks, and reads still work.
  d.dev().capacity_fails = true;
  d.disc.read_capacity();
  EXPECT_EQ(d.disc.capacity(), 0u);
  EXPECT_EQ(d.disc.block_size(), 2048u);
  EXPECT_EQ(d.disc.read_disc_sectors(2, 2048), DISC_OK);

  // A block larger than the sector buffer is refused with a message, and nothing overruns.
  d.dev().capacity_fails = false;
  d.dev().reported_block_size = 0x20000;
  std::string error;
  d.disc.read_capacity(&error);
  EXPECT_NE(error.find("131072"), std::string::npos) << error;
  EXPECT_EQ(d.disc.capacity(), 0u);
  EXPECT_EQ(d.disc.block_size(), 2048u);

  // Not ready twice, then ready: asked three times with two pauses; at start-up asked once.
  d.dev().not_ready_answers = 2;
  EXPECT_EQ(d.disc.wait_for_drive(false), DISC_OK);
  EXPECT_EQ(d.pauses, (std::vector<uint32_t>{500, 500}));
  d.dev().not_ready_answers = 1;
  EXPECT_EQ(d.disc.wait_for_drive(true), DISC_ERROR);
  d.dev().not_ready_answers = 9;
  EXPECT_EQ(d.disc.wait_for_drive(false), DISC_ERROR);
  EXPECT_EQ(d.pauses.size(), 5u);
  // A medium change on TEST UNIT READY is retried by the provider.
  d.dev().not_ready_answers = 0;
  d.dev().unit_attentions = 1;
  EXPECT_EQ(d.disc.test_unit_ready(), DISC_OK);

  // No drive chosen, or no provider: not ready, nothing read.
  d.disc.select_drive(3);
  EXPECT_EQ(d.disc.test_unit_ready(), DISC_ERROR);
  EXPECT_EQ(d.disc.read_disc_sectors(0, 2048), DISC_ERROR);
}

// A provider whose requests stay pending: the wait ends and the read gives status 0.
struct PendingProvider : ScsiProvider {
  uint32_t get_support_info() override { return 0x0108; }
  uint32_t send_command(ScsiRequest* r) override {
    r->status = REQUEST_PENDING;
    if (r->event) r->event->set();  // the wait returns at once; the status stays pending
    return REQUEST_PENDING;
  }
};

TEST(DriveSource, ARequestThatStaysPendingReadsAsStatusZero) {
  PendingProvider p;
  DiscSource disc;
  disc.set_provider(&p);
  disc.set_drives({DRIVE_ENTRY{0, 0, 5, "PENDING"}});
  EXPECT_EQ(disc.read_disc_sectors(0, 2048), 0);
  EXPECT_EQ(disc.test_unit_ready(), 0);
}

TEST(DriveSource, DetectsTheKindOfDisc) {
  std::vector<uint8_t> emu = numbered_disc(4 * 2048), akai = emu, both, neither = emu;
  std::memcpy(emu.data(), "EMU3", 4);
  std::memcpy(akai.data() + 4, AKAI_DISC_SIGNATURE, 12);
  both = akai;
  std::memcpy(both.data(), "EMU3", 4);
  const struct {
    std::vector<uint8_t> medium;
    int32_t kind;
  } cases[] = {{emu, SOURCE_EMU_CD}, {akai, SOURCE_AKAI_CD}, {both, SOURCE_AKAI_CD}, {neither, SOURCE_AUTODETECT_CD}};
  for (const auto& c : cases) {
    Drive d(c.medium);
    int status = 0;
    EXPECT_EQ(detect_cd_format(d.disc, false, &status), c.kind);
    EXPECT_EQ(status, DISC_OK);
    DiscSource image;
    image.open_image_bytes(c.medium, "disc.iso");
    EXPECT_EQ(detect_cd_format(image, false), c.kind);
  }
  Drive empty(emu);
  empty.dev().not_ready_answers = 10;
  int status = 0;
  EXPECT_EQ(detect_cd_format(empty.disc, false, &status), SOURCE_AUTODETECT_CD);
  EXPECT_EQ(status, DISC_ERROR);
}

// The system layer lists only device nodes that answer as SCSI devices, and
// opens them read-only.
TEST(SgPassThrough, ListsOnlyScsiDevices) {
  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("sg0"), {1, 2, 3}));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("sr1"), {1, 2, 3}));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("sgx"), {1}));
  auto sg = vrlp::platform::make_sg_pass_through(dir.path());
  EXPECT_TRUE(sg->list_devices().empty());
  const int fd = sg->open_device(dir.file("sg0"));
  ASSERT_GE(fd, 0);
  ScsiRequest r;
  r.cdb_length = 6;
  EXPECT_FALSE(sg->execute(fd, r, 1).called);
  sg->close_device(fd);
  EXPECT_LT(sg->open_device(dir.file("missing")), 0);
}

}  // namespace
