// The AKAI S1000/S3000 disc reader on disc images the tests build: the
// partition scan, the volume list, the directory, the samples' headers and
// audio (along the block map), and the programs' keygroups as zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>

#include "disks/akai_cd.h"
#include "disks/fake_scsi.h"
#include "disks/scsi.h"
#include "model/loops.h"
#include "tests/disks/akai_fixture.h"

namespace {
using namespace vrlp::test::akai;
using vrlp::disks::AKAICD;
using vrlp::disks::DISC_OK;
using vrlp::disks::DiscSource;

// A disc image, its reader and a bank read from one of its volumes.
struct Reading {
  DiscSource disc;
  AKAICD reader;
  SF2 bank;
  SETTINGS options;
  std::vector<AKAICD::Node> nodes;

  explicit Reading(std::vector<uint8_t> image, SETTINGS o = SETTINGS{}) : options(o) {
    disc.open_image_bytes(std::move(image), "akai.iso");
    disc.read_capacity();
    nodes = reader.list_akai_partitions(disc, options);
  }
  // Reads volume v of partition node p as the bank loader does.
  bool open(int p, int v) {
    reader.list_volumes(p, options);
    reader.current_volume = v;
    if (reader.read_akai_volume_directory(disc) != DISC_OK) return false;
    reader.read_akai_volume_samples(bank);
    reader.read_akai_volume_programs(disc, bank, options);
    reader.read_akai_programs(disc, bank, options);
    AKAICD::merge_akai_multi_programs(bank, options);
    return true;
  }
  std::vector<int16_t> audio(uint16_t s, const std::string& edits = std::string()) {
    SAMPLEBUFFERS b;
    reader.read_akai_cd_sample(disc, bank, s, 0, &b, edits);
    std::vector<int16_t> w(b.left_bytes / 2);
    if (!w.empty()) std::memcpy(w.data(), b.left.data(), w.size() * 2);
    return w;
  }
};

SETTINGS with(uint8_t SETTINGS::*flag, uint8_t SETTINGS::*flag2 = nullptr) {
  SETTINGS s;
  s.*flag = 1;
  if (flag2) s.*flag2 = 1;
  return s;
}

// A volume of one partition of 64 blocks for the chain walks: a sample of
// 20,000 words in blocks 8-12 and a program of one keygroup playing it in
// block 13.
struct WalkVolume {
  DiscBuilder d;
  SampleSpec smp;
  std::vector<uint8_t> image;
  WalkVolume() {
    const int p = d.add_partition(64);
    const int v = d.add_volume(p, "V", 1);
    smp.name = "SMP";
    smp.words = ramp(20000, -2000, 3);
    d.add_file(p, v, "SMP", TYPE_S1000_SAMPLE, sample_file(smp));
    ProgramSpec prog;
    prog.name = "ONE";
    KeygroupSpec k;
    k.zones = {{"SMP"}};
    prog.keygroups = {k};
    d.add_file(p, v, "ONE", TYPE_S1000_PROGRAM, program_file(prog));
    image = d.build();
  }
  void set_next(uint16_t block, uint16_t next) { put16(image, 1802 + 2 * size_t(block), next); }
  void set_first(uint16_t block) { put16(image, 4 * size_t(BLOCK) + 20, block); }
};

// ---- Partitions and volumes

TEST(AkaiCdPartitions, ScanNamesTheCountedPartitionsAndSkipsEmptyOnes) {
  DiscBuilder d;
  d.add_partition();  // no volume in use: empty
  const int full = d.add_partition();
  d.add_volume(full, "STRINGS", 1);
  const std::vector<uint8_t> image = d.build();

  Reading plain(image);
  ASSERT_EQ(plain.nodes.size(), 1u);
  EXPECT_EQ(plain.nodes[0].text, "Partition A   (2MB)") << "the full partition takes the first letter";
  EXPECT_EQ(plain.reader.partitions[0].start, 1024u);
  EXPECT_EQ(plain.reader.partitions[0].sectors, 1024u);

  Reading shown(image, with(&SETTINGS::AkaiShowEmptyPart));
  ASSERT_EQ(shown.nodes.size(), 2u);
  EXPECT_EQ(shown.nodes[1].text, "Partition B   (2MB)");

  Reading all(image, with(&SETTINGS::AkaiShowEmptyPart, &SETTINGS::AkaiAllVolumes));
  ASSERT_EQ(all.nodes.size(), 1u);
  EXPECT_EQ(all.nodes[0].text, "All partitions (4 MB)");
  EXPECT_EQ(all.nodes[0].image, 10);

  DiscSource disc;
  disc.open_image_bytes(image, "akai.iso");
  AKAICD polish;
  polish.language = 1;
  EXPECT_EQ(polish.list_akai_partitions(disc, SETTINGS{}).at(0).text, "Partycja A   (2MB)");
}

TEST(AkaiCdPartitions, DiscWithoutPartitionHeaderIsUnknown) {
  std::vector<uint8_t> image(64 * 2048, 0);
  image[4] = 0x05;  // a signature cut short
  Reading r(image);
  EXPECT_TRUE(r.nodes.empty());
  EXPECT_TRUE(r.reader.unknown_format);
  EXPECT_EQ(r.reader.partition_count, 0);

  // A partition of no blocks holds nothing, whatever the signature says.
  DiscBuilder d;
  d.add_volume(d.add_partition(), "X", 1);
  std::vector<uint8_t> small = d.build();
  small[1] = 0;
  EXPECT_TRUE(Reading(small).nodes.empty());
}

// A partition header giving fewer blocks than its files use (13, byte 1 of
// its size 0) is read as far as it goes: the sample in blocks 8-12 is read,
// the program in block 13 is named as lying outside it.
TEST(AkaiCdPartitions, AHeaderGivingFewerBlocksThanItsFilesUseIsReadAsFarAsItGoes) {
  WalkVolume w;
  put16(w.image, 0, 13);
  Reading r(w.image);
  ASSERT_EQ(r.nodes.size(), 1u);
  EXPECT_EQ(r.nodes[0].text, "Partition A   (0MB)");
  ASSERT_TRUE(r.open(0, 0));
  ASSERT_EQ(r.bank.sample_count, 1u);
  EXPECT_EQ(r.audio(0).size(), 20000u);
  ASSERT_EQ(r.bank.preset_count, 1u) << "a program that cannot be read is taken";
  EXPECT_EQ(r.bank.zone_count, 0u);
  ASSERT_EQ(r.reader.program_losses.size(), 1u);
  const AKAICD::ProgramLoss& loss = r.reader.program_losses[0];
  EXPECT_EQ(loss.name, "ONE");
  EXPECT_TRUE(loss.at_first_block);
  EXPECT_EQ(loss.first_block, 13u);
  EXPECT_EQ(loss.stop, vrlp::disks::ChainStop::LeavesPartition);
}

TEST(AkaiCdVolumes, ListsVolumesInUseByTheirKindsLowBits) {
  DiscBuilder d;
  const int p = d.add_partition();
  d.add_volume(p, "ONE", 1);
  d.add_volume(p, "THREE", 3);
  d.add_volume(p, "HIDDEN", 0);
  d.add_volume(p, "HIGH BITS", 0x21);  // kind 1 under other bits
  d.add_volume(p, "HIGH ONLY", 0x10);  // kind 0
  std::vector<uint8_t> image = d.build();
  // An entry whose first block is 0 is not in use.
  const size_t e = 202 + 16 * 5;
  image[e] = 10;
  image[e + 12] = 1;

  Reading plain(image);
  EXPECT_EQ(plain.reader.list_volumes(0, plain.options),
            (std::vector<std::string>{"ONE", "THREE", "HIGH BITS"}));
  EXPECT_EQ(plain.reader.volume_kind(2), 1);
  Reading hidden(image, with(&SETTINGS::AkaiShowHidden));
  EXPECT_EQ(hidden.reader.list_volumes(0, hidden.options),
            (std::vector<std::string>{"ONE", "THREE", "HIDDEN", "HIGH BITS", "HIGH ONLY"}));
  EXPECT_EQ(hidden.reader.volumes[4].entry, 4);
  EXPECT_EQ(hidden.reader.volumes[4].kind, 0);
}

// ---- Directory

TEST(AkaiCdDirectory, EndsAtTheFirstEntryWithAnotherMarker) {
  DiscBuilder d;
  d.marker[0] = 0x11;
  d.marker[3] = 0x44;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  for (int i = 0; i < 7; ++i) {
    SampleSpec s;
    s.name = "S" + std::to_string(i);
    s.words = ramp(10, 0, 1);
    DiscBuilder::File& f = d.add_file(p, v, s.name, TYPE_S1000_SAMPLE, sample_file(s));
    if (i == 5) f.marker[3] = 0x45;
  }
  Reading r(d.build());
  ASSERT_TRUE(r.open(0, 0));
  EXPECT_EQ(r.reader.directory_entries(), 5u);
  ASSERT_EQ(r.bank.sample_count, 5u);
  EXPECT_STREQ(r.bank.samples[4].name, "S4");
  EXPECT_EQ(std::string(r.bank.samples[4].output_name), "S4          ");
  const auto raw = vrlp::formats::STS::ascii_to_akai("S4");
  EXPECT_EQ(0, std::memcmp(r.bank.samples[4].output_name + AKAICD::RAW_NAME_AT, raw.data(), 12));
  EXPECT_EQ(r.bank.samples[4].data_bytes, 20) << "file length less the 150-byte header";
  EXPECT_EQ(r.bank.samples[4].data_offset, int32_t(d.partitions[0].volumes[0].files[4].blocks[0]) * 4);
}

TEST(AkaiCdDirectory, HiddenVolumeTakesItsKindFromTheFirstFile) {
  // Entry byte 12 0x10: kind 0 in the low bits, so the directory decides (S3000).
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "HIDDEN", 0x10);
  SampleSpec s;
  s.s3000 = true;
  s.name = "PAD";
  s.words = ramp(3000, 500, -1);
  d.add_file(p, v, "PAD", TYPE_S3000_SAMPLE, sample_file(s));
  Reading r(d.build(), with(&SETTINGS::AkaiShowHidden));
  ASSERT_TRUE(r.open(0, 0));
  EXPECT_EQ(r.reader.volumes[0].kind, AKAICD::KIND_S3000_FOUND);
  EXPECT_EQ(r.bank.samples[0].data_bytes, 6000) << "the file less its 192-byte header";
  EXPECT_EQ(r.audio(0), s.words) << "the 192-byte header of an S3000 volume is skipped";
}

TEST(AkaiCdDirectory, UnreadableDirectoryLeavesTheBankAlone) {
  DiscBuilder d;
  const int p = d.add_partition();
  d.add_volume(p, "V", 1);
  std::vector<uint8_t> image = d.build();
  image.resize(4 * 8192 + 2048);  // the directory lies past the image's end
  Reading r(image);
  r.bank.sample_count = 7;
  EXPECT_FALSE(r.open(0, 0));
  EXPECT_EQ(r.reader.directory_size, 0u);
  EXPECT_EQ(r.bank.sample_count, 7u);
}

// ---- Sample headers

TEST(AkaiCdSamples, HeaderGivesLengthLoopRootAndTuning) {
  struct Case {
    const char* what;
    bool s3000;
    uint32_t at, length;
    uint8_t playback;
    int32_t loop_start, loop_end;  // frames, after bounding
    int16_t loop_mode;
    bool moved = false, reversed = false, empty = false;  // what the sample is named for
  };
  // The loop marker is the loop's end, its length reaches back from there;
  // a marker on no 64- or 16-word step is kept as it is. The loop is read
  // as every reader reads one: inside the sample (100 frames) and in order,
  // one of no length left out, and the sample named for each.
  const Case cases[] = {
      {"S1000, loop end past the data", false, 120, 50, 0, 70, 100, 1, true},
      {"S1000, marker off a 64-word step", false, 90, 30, 0, 60, 90, 1},
      {"S3000, marker off a 16-word step", true, 90, 30, 0, 60, 90, 1},
      {"loop start before the data", true, 90, 200, 0, 0, 90, 1, true},
      {"playback type 2: no loop", false, 90, 30, 2, 60, 90, 0},
      {"a length that wraps: backwards", false, 50, 0xFFFFFFECu, 0, 50, 70, 1, false, true},
      {"wholly past the sample: the whole sample", false, 300, 50, 0, 0, 100, 1, true},
      {"a length of 0xFFFFFFFF: no loop", false, 50, 0xFFFFFFFFu, 0, 50, 50, 0, false, false, true},
      {"a length of 0: no loop", false, 50, 0, 0, 50, 50, 0, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiscBuilder d;
    const int p = d.add_partition();
    const int v = d.add_volume(p, "V", c.s3000 ? 3 : 1);
    SampleSpec s;
    s.s3000 = c.s3000;
    s.name = "TONE";
    s.words = ramp(100, 0, 10);
    s.loops = 1;
    s.playback = c.playback;
    s.loop_at = c.at;
    s.loop_length = c.length;
    s.root = 0x80 | 48;
    s.fine = 0xF6;  // -10 cents: the fine byte is signed
    s.semitone = -2;
    s.rate = 32000;  // with a bandwidth byte of 1 (44100 Hz nominal)
    d.add_file(p, v, "TONE", c.s3000 ? TYPE_S3000_SAMPLE : TYPE_S1000_SAMPLE, sample_file(s));
    Reading r(d.build());
    ASSERT_TRUE(r.open(0, 0));
    EXPECT_EQ(r.bank.samples[0].data_bytes, 200) << "listed before the header is read: the file less its header";
    r.reader.read_akai_cd_sample(r.disc, r.bank, 0, 5, nullptr, std::string());
    const SAMPLEDATA& h = r.bank.samples[0];
    EXPECT_EQ(h.disc_header_read, 1);
    EXPECT_EQ(h.data_bytes, 200);
    EXPECT_EQ(h.loop_start, c.loop_start);
    EXPECT_EQ(h.loop_end, c.loop_end);
    EXPECT_EQ(h.loop_mode, c.loop_mode);
    if (c.moved || c.reversed || c.empty) {
      ASSERT_EQ(r.reader.loop_notes.size(), 1u);
      EXPECT_EQ(r.reader.loop_notes[0].name, "TONE");
      EXPECT_EQ(r.reader.loop_notes[0].moved, c.moved);
      EXPECT_EQ(r.reader.loop_notes[0].reversed, c.reversed);
      EXPECT_EQ(r.reader.loop_notes[0].empty, c.empty);
    } else {
      EXPECT_TRUE(r.reader.loop_notes.empty());
    }
    EXPECT_EQ(h.root_key, 48);
    EXPECT_EQ(h.rate, 32000.0f);
    // -200 - 10 cents; the rate is the header's, its pitch no further corrected.
    EXPECT_EQ(h.fine_tune, -210.0f);
  }
}

// A header that asks for more than the sample's file holds is held to the
// file: the length its directory entry gives, never the slack of its last
// 8 KB block (what an earlier file left there). A start past the file, or
// an end before the start, leaves nothing to play: the sample is left out.
// Each is noted for the volume's reader to name.
TEST(AkaiCdSamples, LengthsAreHeldToTheFileOnTheDisc) {
  const struct {
    const char* what;
    size_t words;  // the file's, past its header
    uint32_t start, end;
    bool noted, dropped;
    int64_t kept;  // words
  } cases[] = {
      {"end of 10,000,000 words", 100, 0, 10000000, true, false, 100},
      {"end of 0xFFFFFFFF", 100, 0, 0xFFFFFFFFu, true, false, 100},
      {"end of 0x7FFFFFFB (negative as a signed word)", 100, 0, 0xFFFFFFFBu, true, false, 100},
      // Two blocks hold 8,117 words past the header: 5,000 are the file's.
      {"5,000 words ending at 0xFFFFFFFF", 5000, 0, 0xFFFFFFFFu, true, false, 5000},
      // A block holds 4,021 words past the header: none is the file's.
      {"the header alone", 0, 0, 0xFFFFFFFFu, true, true, 0},
      {"the header alone, its end 0", 0, 0, 0, true, true, 0},
      {"start past the file", 100, 5000, 6000, true, true, 0},
      {"start just past the file", 100, 100, 150, true, true, 0},
      {"start of 0xFFFFFFFF", 100, 0xFFFFFFFFu, 10, true, true, 0},
      {"no length: end before start", 100, 50, 49, true, true, 0},
      {"a start late in the file, the end past it", 100, 40, 31000000, true, false, 60},
      {"the whole file", 100, 0, 99, false, false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiscBuilder d;
    const int p = d.add_partition();
    const int v = d.add_volume(p, "V", 1);
    SampleSpec s;
    s.name = "BAD";
    s.words = ramp(c.words, 1, 1);
    s.start = int32_t(c.start);
    s.end = int32_t(c.end);
    std::vector<uint8_t> file = sample_file(s);
    // The block's slack after the file: loud words, which no sample plays.
    d.add_file(p, v, "BAD", TYPE_S1000_SAMPLE, file);
    std::vector<uint8_t> image = d.build();
    const std::vector<uint16_t>& blocks = d.partitions[0].volumes[0].files[0].blocks;
    for (size_t i = size_t(blocks.back()) * BLOCK + file.size() % BLOCK; i < size_t(blocks.back() + 1) * BLOCK; i += 2) {
      image[i] = 0x00;
      image[i + 1] = 0x70;
    }
    Reading r(image);
    ASSERT_TRUE(r.open(0, 0));
    r.reader.read_akai_cd_sample(r.disc, r.bank, 0, 5, nullptr, std::string());
    EXPECT_EQ(r.bank.samples[0].data_bytes, 2 * c.kept);
    EXPECT_EQ(r.bank.samples[0].disc_header_read, c.dropped ? 0 : 1);
    ASSERT_EQ(r.reader.sample_losses.size(), c.noted ? 1u : 0u);
    if (c.noted) {
      const AKAICD::SampleLoss& l = r.reader.sample_losses[0];
      EXPECT_EQ(l.name, "BAD");
      EXPECT_EQ(l.dropped, c.dropped);
      EXPECT_EQ(l.start, int64_t(c.start));
      EXPECT_EQ(l.end, int64_t(c.end));
      EXPECT_EQ(l.file_words, int64_t(c.words));
      EXPECT_EQ(l.kept, c.kept);
    }
    // The audio is the file's words and nothing of the slack.
    const std::vector<int16_t> w = r.audio(0);
    ASSERT_EQ(int64_t(w.size()), c.kept);
    if (!c.dropped) {
      std::vector<int16_t> expect(s.words.begin() + long(c.start), s.words.begin() + long(c.start + c.kept));
      if (c.noted) expect.back() = 0;  // a one-shot sample ends on silence
      EXPECT_EQ(w, expect);
    }
    EXPECT_EQ(r.reader.sample_losses.size(), c.noted ? 1u : 0u) << "a fetch notes nothing again";
  }
}

// ---- Sample audio

TEST(AkaiCdSamples, AudioFollowsTheBlockMap) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  SampleSpec plain;
  plain.name = "PLAIN";
  plain.words = ramp(5000, -3000, 1);  // two blocks
  d.add_file(p, v, "PLAIN", TYPE_S1000_SAMPLE, sample_file(plain));
  SampleSpec scattered;
  scattered.name = "SCATTERED";
  scattered.words = ramp(10000, 7, 3);  // three blocks, stored out of order
  d.reserve(p, 20, 20);
  d.add_file(p, v, "SCATTERED", TYPE_S1000_SAMPLE, sample_file(scattered), {30, 22, 35});
  SampleSpec late = scattered;  // the same file, played from its middle
  late.name = "LATE";
  late.start = 5000;
  d.add_file(p, v, "LATE", TYPE_S1000_SAMPLE, sample_file(late), {25, 21, 38});
  Reading r(d.build());
  ASSERT_TRUE(r.open(0, 0));
  ASSERT_EQ(r.bank.sample_count, 3u);

  EXPECT_EQ(r.audio(0), plain.words);
  EXPECT_EQ(r.audio(1), scattered.words);
  std::vector<int16_t> tail(scattered.words.begin() + 5000, scattered.words.end());
  EXPECT_EQ(r.audio(2), tail) << "the play start lies in the second block along the map";
  EXPECT_EQ(r.reader.read_errors, 0);
}

// A tail shorter than the header lies alone in the last block: it is read
// too, on both kinds of volume (headers of 150 and 192 bytes), also when
// the blocks lie out of order.
TEST(AkaiCdSamples, TailsInABlockOfTheirOwnAreRead) {
  for (const bool s3000 : {false, true}) {
    SCOPED_TRACE(s3000 ? "S3000" : "S1000");
    const size_t header = s3000 ? 192 : 150;
    DiscBuilder d;
    const int p = d.add_partition();
    const int v = d.add_volume(p, "V", s3000 ? 3 : 1);
    d.reserve(p, 20, 30);
    std::vector<std::vector<int16_t>> words;
    uint16_t at = 20;
    // The tail is 2, then header - 2, bytes long.
    for (const size_t tail : {size_t(2), header - 2}) {
      SampleSpec s;
      s.s3000 = s3000;
      s.name = "T" + std::to_string(tail);
      s.words = ramp((2 * 8192 - header + tail) / 2, 100, 1);
      words.push_back(s.words);
      d.add_file(p, v, s.name, s3000 ? TYPE_S3000_SAMPLE : TYPE_S1000_SAMPLE, sample_file(s),
                 {uint16_t(at + 4), uint16_t(at + 1), at});
      at = uint16_t(at + 6);
    }
    Reading r(d.build());
    ASSERT_TRUE(r.open(0, 0));
    ASSERT_EQ(r.bank.sample_count, 2u);
    for (uint16_t n = 0; n < 2; ++n) EXPECT_EQ(r.audio(n), words[n]) << n;
    EXPECT_EQ(r.reader.read_errors, 0);
  }
}

// A file's chain of blocks is walked one way by every reader: the walk
// stops before a block that cannot be the file's, the sample is held (its
// header's length and its audio) where it stopped, and the reason is noted
// once. A first block that cannot be the file's leaves nothing to read.
TEST(AkaiCdSamples, EveryReadOfAFileStopsWhereItsChainCannotGoOn) {
  const struct {
    const char* what;
    uint16_t block, next;    // the map entry changed (none when block is 0)
    uint16_t first;          // the directory entry's first block (0: as built)
    size_t image_blocks;     // the image cut to so many blocks (0: whole)
    vrlp::disks::ChainStop stop;
    int64_t kept;            // the words held
  } cases[] = {
      {"entry 8 is 0: a free block", 8, 0, 0, 0, vrlp::disks::ChainStop::FreeBlock, 4021},
      {"entry 9 names a free block", 9, 40, 0, 0, vrlp::disks::ChainStop::FreeBlock, 8117},
      {"entry 8 names the volume directory", 8, 4, 0, 0, vrlp::disks::ChainStop::Directory, 4021},
      {"entry 9 names the program", 9, 13, 0, 0, vrlp::disks::ChainStop::OtherFile, 8117},
      {"entry 9 is the end mark", 9, 0x8000, 0, 0, vrlp::disks::ChainStop::EndMark, 8117},
      {"entry 10 is a reserved mark: block 10 is the system's", 10, 0x4000, 0, 0, vrlp::disks::ChainStop::Reserved,
       8117},
      {"entry 9 names a block of the map", 9, 2, 0, 0, vrlp::disks::ChainStop::Reserved, 8117},
      {"entry 11 names itself", 11, 11, 0, 0, vrlp::disks::ChainStop::ComesBack, 16309},
      {"entry 8 names a block past the partition", 8, 300, 0, 0, vrlp::disks::ChainStop::LeavesPartition, 4021},
      {"entry 9 names a block past the image", 9, 50, 0, 40, vrlp::disks::ChainStop::PastImage, 8117},
      {"first block 0", 0, 0, 0xFFFF, 0, vrlp::disks::ChainStop::Reserved, 0},
      {"first block in the directory", 0, 0, 5, 0, vrlp::disks::ChainStop::Directory, 0},
      {"first block past the partition", 0, 0, 300, 0, vrlp::disks::ChainStop::LeavesPartition, 0},
      {"first block past the image", 0, 0, 50, 40, vrlp::disks::ChainStop::PastImage, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WalkVolume w;
    ASSERT_EQ(w.d.partitions[0].volumes[0].files[0].blocks, (std::vector<uint16_t>{8, 9, 10, 11, 12}));
    ASSERT_EQ(w.d.partitions[0].volumes[0].files[1].blocks, (std::vector<uint16_t>{13}));
    if (c.block) w.set_next(c.block, c.next);
    if (c.first) w.set_first(c.first == 0xFFFF ? 0 : c.first);
    if (c.image_blocks) w.image.resize(c.image_blocks * BLOCK);
    Reading r(w.image);
    ASSERT_TRUE(r.open(0, 0));
    ASSERT_EQ(r.bank.sample_count, 1u) << "listed whatever its first block";
    AKAICD::complete_samples(r.bank, [&](uint16_t i) { r.reader.read_akai_cd_sample(r.disc, r.bank, i, 5, nullptr, ""); });
    ASSERT_EQ(r.reader.sample_losses.size(), 1u);
    const AKAICD::SampleLoss& loss = r.reader.sample_losses[0];
    EXPECT_EQ(loss.stop, c.stop);
    EXPECT_EQ(loss.at_first_block, c.kept == 0);
    EXPECT_EQ(loss.kept, c.kept);
    EXPECT_EQ(loss.dropped, c.kept == 0);
    EXPECT_EQ(r.bank.samples[0].data_bytes, 2 * c.kept);
    // The audio is the file's words up to where the walk stopped, the last
    // one silenced as a one-shot sample's is.
    const std::vector<int16_t> words = r.audio(0);
    ASSERT_EQ(int64_t(words.size()), c.kept);
    if (c.kept > 0) {
      EXPECT_TRUE(std::equal(words.begin(), words.end() - 1, w.smp.words.begin()));
      EXPECT_EQ(r.reader.read_errors, 0);
    }
    EXPECT_EQ(r.reader.sample_losses.size(), 1u) << "a fetch notes nothing again";
  }
}

TEST(AkaiCdSamples, LoopEditsWinOverTheDiscLoopAtEveryFetch) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 3);
  SampleSpec s;
  s.s3000 = true;
  s.name = "LOOPED";
  s.words = ramp(400, 0, 5);
  s.loops = 1;
  s.loop_at = 320;
  s.loop_length = 100;
  d.add_file(p, v, "LOOPED", TYPE_S3000_SAMPLE, sample_file(s));
  Reading r(d.build());
  ASSERT_TRUE(r.open(0, 0));
  r.audio(0);
  EXPECT_EQ(r.bank.samples[0].loop_start, 220);
  EXPECT_EQ(r.bank.samples[0].loop_end, 320);
  const std::string edits = looprec::format(0, 40, 300, 1);
  const std::vector<int16_t> w = r.audio(0, edits);
  EXPECT_EQ(r.bank.samples[0].loop_start, 40);
  EXPECT_EQ(r.bank.samples[0].loop_end, 300);
  EXPECT_EQ(w, s.words) << "a loop far from the end leaves the data as it is";
}

// A block of the file that a drive cannot read is counted and leaves
// silence; the file is not cut there (the walk knows the map, not the reads).
TEST(AkaiCdSamples, UnreadableBlocksAreCountedAndLeaveSilence) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  SampleSpec s;
  s.name = "CUT";
  s.words = ramp(6000, 1, 1);
  d.add_file(p, v, "CUT", TYPE_S1000_SAMPLE, sample_file(s));
  auto pass = std::make_unique<vrlp::disks::FakePassThrough>();
  vrlp::disks::FakeScsiDevice drive;
  drive.address = {"/dev/sg1", 0, 0, 1, 0};
  drive.medium = d.build();
  const uint16_t first = d.partitions[0].volumes[0].files[0].blocks[0];
  drive.bad_blocks = {uint32_t(first + 1) * 4 + 2};  // a sector of the second block
  pass->devices.push_back(drive);
  vrlp::disks::SCSI scsi(std::move(pass));
  DiscSource disc;
  disc.set_provider(&scsi);
  disc.set_drives(vrlp::disks::scan_scsi_devices(&scsi, 0).drives);
  disc.select_drive(0);
  disc.read_capacity();
  AKAICD reader;
  SF2 bank;
  ASSERT_EQ(reader.list_akai_partitions(disc, SETTINGS{}).size(), 1u);
  reader.list_volumes(0, SETTINGS{});
  reader.current_volume = 0;
  ASSERT_EQ(reader.read_akai_volume_directory(disc), DISC_OK);
  reader.read_akai_volume_samples(bank);
  SAMPLEBUFFERS b;
  reader.read_akai_cd_sample(disc, bank, 0, 0, &b, "");
  ASSERT_EQ(b.left_bytes, 12000u);
  const auto* w = reinterpret_cast<const int16_t*>(b.left.data());
  EXPECT_EQ(reader.read_errors, 1);
  EXPECT_TRUE(std::equal(w, w + 4021, s.words.begin()));
  EXPECT_TRUE(std::all_of(w + 4021, w + 6000, [](int16_t x) { return x == 0; }));
}

// ---- Programs

int attack_cents(int a) { return int(std::trunc(1200.0 * std::log2(std::exp(a * 0.09) * 1.41 * 0.001))); }
int decay_cents(int d) { return int(std::trunc(1200.0 * std::log2(std::exp(d * 0.11) * 0.95 * 0.001))); }

const ZONEDATA& zone_of(const SF2& bank, uint32_t preset, int n) {
  const int layer = reflist::layer_at(bank.presets[preset].layer_list, 0);
  return bank.zones[size_t(reflist::zone_at(bank.layers[size_t(layer)].zone_list, n))];
}

TEST(AkaiCdPrograms, KeygroupsBecomeZones) {
  for (const bool s3000 : {false, true}) {
    SCOPED_TRACE(s3000 ? "S3000" : "S1000");
    DiscBuilder d;
    const int p = d.add_partition();
    const int v = d.add_volume(p, "V", s3000 ? 3 : 1);
    const uint8_t sample_type = s3000 ? TYPE_S3000_SAMPLE : TYPE_S1000_SAMPLE;
    for (const char* name : {"PIANO C3", "PIANO C4"}) {
      SampleSpec s;
      s.s3000 = s3000;
      s.name = name;
      s.words = ramp(50, 0, 1);
      d.add_file(p, v, name, sample_type, sample_file(s));
    }
    ProgramSpec grand;
    grand.s3000 = s3000;
    grand.name = "GRAND";
    grand.program = 5;
    grand.semitone = 2;
    grand.fine = 0xCD;  // -51: -20 cents (the fine byte is signed, 256ths of a semitone)
    grand.pan = 5;
    KeygroupSpec low;
    low.high_key = 59;
    low.semitone = 1;
    low.fine = 0x80;  // -50 cents
    low.env1[0] = 50;
    low.env1[1] = 0;
    low.env1[2] = 50;
    low.env1[3] = 20;
    low.env2_to_pitch = -3;
    low.zones = {{"PIANO C3", 1, 127, 0xF6, -1, 0, -10}, {"MISSING", 0, 127}, {"PIANO C4", 0, 0}};
    low.constant_pitch[0] = 1;
    KeygroupSpec high;
    high.low_key = 60;
    high.cutoff = 50;
    high.zones = {{"PIANO C4", 64, 127, 0, 0, 10, 0}, {"PIANO C3", 100, 50}};
    KeygroupSpec other;  // not a keygroup block
    other.block_id = 9;
    other.zones = {{"PIANO C3"}};
    grand.keygroups = {low, high, other};
    d.add_file(p, v, "GRAND", s3000 ? TYPE_S3000_PROGRAM : TYPE_S1000_PROGRAM, program_file(grand));
    // A program whose samples are not on the disc is read (and they are
    // named); one whose keygroups name no sample at all is empty.
    ProgramSpec lost;
    lost.s3000 = s3000;
    lost.name = "LOST";
    KeygroupSpec gone;
    gone.zones = {{"NOTHING"}};
    lost.keygroups = {gone};
    d.add_file(p, v, "LOST", s3000 ? TYPE_S3000_PROGRAM : TYPE_S1000_PROGRAM, program_file(lost));
    ProgramSpec empty = lost;
    empty.name = "EMPTY";
    empty.keygroups[0].zones.clear();
    d.add_file(p, v, "EMPTY", s3000 ? TYPE_S3000_PROGRAM : TYPE_S1000_PROGRAM, program_file(empty));
    const std::vector<uint8_t> image = d.build();

    Reading r(image);
    ASSERT_TRUE(r.open(0, 0));
    ASSERT_EQ(r.bank.preset_count, 2u) << "a program naming no sample at all is left out";
    EXPECT_STREQ(r.bank.presets[2].name, "LOST");
    EXPECT_EQ(r.bank.presets[2].keygroup_count, 0);
    ASSERT_EQ(r.reader.missing_samples.size(), 2u);
    EXPECT_EQ(r.reader.missing_samples[0].program + "/" + r.reader.missing_samples[0].sample, "GRAND/MISSING");
    EXPECT_EQ(r.reader.missing_samples[1].program + "/" + r.reader.missing_samples[1].sample, "LOST/NOTHING");
    const PRESETDATA& preset = r.bank.presets[1];
    EXPECT_STREQ(preset.name, "GRAND");
    EXPECT_EQ(preset.program, 5);
    EXPECT_EQ(preset.keygroup_count, 2);
    EXPECT_EQ(preset.disc_position, int32_t(d.partitions[0].volumes[0].files[2].blocks[0]) * 4);
    ASSERT_EQ(r.bank.layer_count, 2u);
    const LAYERDATA& layer = r.bank.layers[0];
    EXPECT_STREQ(layer.name, "grand");
    EXPECT_EQ(layer.gens[GEN_COARSE_TUNE], 1);
    EXPECT_EQ(layer.gens[GEN_FINE_TUNE], 80);
    EXPECT_EQ(layer.gens[GEN_PAN], 50);
    EXPECT_EQ(layer.gens[GEN_KEY_RANGE], 0x7F00);
    ASSERT_EQ(r.bank.zone_count, 2u);

    const ZONEDATA& a = zone_of(r.bank, 1, 0);
    EXPECT_EQ(a.sample, 0);
    EXPECT_EQ(a.gens[GEN_KEY_RANGE], 0 + 59 * 256);
    EXPECT_EQ(a.gens[GEN_VEL_RANGE], 0 + 127 * 256) << "velocity 1 counts as 0";
    // -100 - 4 (fine -10/256 of a semitone) + the keygroup's 100 - 50 cents;
    // the program's stay on the layer.
    EXPECT_EQ(a.gen_set[GEN_COARSE_TUNE], 1);
    EXPECT_EQ(a.gens[GEN_COARSE_TUNE], 0);
    EXPECT_EQ(a.gens[GEN_FINE_TUNE], -54);
    EXPECT_EQ(a.gen_set[GEN_SCALE_TUNING], 1);
    EXPECT_EQ(a.gens[GEN_PAN], -100);
    EXPECT_EQ(a.gens[GEN_ROOT_KEY], 60);
    EXPECT_EQ(a.gens[GEN_VOL_ENV_ATTACK], attack_cents(50));
    EXPECT_EQ(a.gen_set[GEN_VOL_ENV_DECAY], 0);
    EXPECT_EQ(a.gens[GEN_VOL_ENV_SUSTAIN], 1000 - (50 * 6 + 400));
    EXPECT_EQ(a.gens[GEN_VOL_ENV_RELEASE], decay_cents(20));
    EXPECT_EQ(a.gens[GEN_MOD_ENV_SUSTAIN], 0) << "sustain 99 is full level";
    EXPECT_EQ(a.gens[GEN_MOD_ENV_TO_PITCH], -720);
    EXPECT_EQ(a.gen_set[GEN_MOD_ENV_TO_FILTER], 0);
    EXPECT_FLOAT_EQ(a.gens[GEN_FILTER_CUTOFF], float(1200.0 * std::log2(20000.0) - 3638.0));

    const ZONEDATA& b = zone_of(r.bank, 1, 1);
    EXPECT_EQ(b.sample, 1);
    EXPECT_EQ(b.gens[GEN_KEY_RANGE], 60 + 127 * 256);
    EXPECT_EQ(b.gens[GEN_VEL_RANGE], 64 + 127 * 256);
    EXPECT_EQ(b.gen_set[GEN_COARSE_TUNE], 0);
    EXPECT_EQ(b.gen_set[GEN_SCALE_TUNING], 0);
    EXPECT_FLOAT_EQ(b.gens[GEN_FILTER_CUTOFF], float(std::log(std::exp(60 * 0.071) * 20.0) * 1731.13 - 3636.81));

    Reading every(image, with(&SETTINGS::AkaiShowEmptyPrograms));
    ASSERT_TRUE(every.open(0, 0));
    EXPECT_EQ(every.bank.preset_count, 3u);
  }
}

// A program of 60 keygroups fills 9150 bytes of an S1000 volume: its second
// block is the one the map names, not the one after the first. Only the
// keygroups in that block name the second sample, so a program read from
// the wrong block loses them and the program is left out as empty.
TEST(AkaiCdPrograms, ProgramsFollowTheBlockMap) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  for (const char* name : {"FIRST", "SECOND"}) {
    SampleSpec s;
    s.name = name;
    s.words = ramp(50, 0, 1);
    d.add_file(p, v, name, TYPE_S1000_SAMPLE, sample_file(s));
  }
  // Something else in the block after the program's first one.
  SampleSpec filler;
  filler.name = "FILLER";
  filler.words = std::vector<int16_t>(4000, 0x0202);
  d.reserve(p, 40, 30);
  d.add_file(p, v, "FILLER", TYPE_S1000_SAMPLE, sample_file(filler), {41});
  const auto big = [](const std::string& name, const std::string& late_sample) {
    ProgramSpec prog;
    prog.name = name;
    for (int k = 0; k < 60; ++k) {
      KeygroupSpec g;
      g.low_key = g.high_key = uint8_t(20 + k);
      // Keygroups 54 on (from byte 8250) lie in the second block.
      g.zones = {{k < 54 ? "FIRST" : late_sample}};
      prog.keygroups.push_back(g);
    }
    return prog;
  };
  d.add_file(p, v, "SPLIT", TYPE_S1000_PROGRAM, program_file(big("SPLIT", "SECOND")), {40, 60});
  Reading r(d.build());
  ASSERT_TRUE(r.open(0, 0));
  ASSERT_EQ(r.bank.preset_count, 1u);
  EXPECT_EQ(r.bank.zone_count, 60u);
  const std::vector<int> zones = reflist::zones(r.bank.layers[0].zone_list);
  ASSERT_EQ(zones.size(), 60u);
  EXPECT_EQ(r.bank.presets[1].keygroup_count, 60);
  for (int k = 0; k < 60; ++k) {
    const ZONEDATA& z = r.bank.zones[size_t(zones[size_t(k)])];
    EXPECT_EQ(z.gens[GEN_KEY_RANGE], float((20 + k) * 257)) << k;
    EXPECT_EQ(z.sample, k < 54 ? 0 : 1) << k;
  }

  // Without empty programs shown, a program whose only known samples lie in
  // its second block is still taken.
  DiscBuilder e;
  const int q = e.add_partition();
  const int w = e.add_volume(q, "W", 1);
  SampleSpec second;
  second.name = "SECOND";
  second.words = ramp(50, 0, 1);
  e.add_file(q, w, "SECOND", TYPE_S1000_SAMPLE, sample_file(second));
  e.reserve(q, 40, 30);
  e.add_file(q, w, "FILLER", TYPE_S1000_SAMPLE, sample_file(filler), {41});
  e.add_file(q, w, "ONLY LATE", TYPE_S1000_PROGRAM, program_file(big("ONLY LATE", "SECOND")), {40, 60});
  Reading late(e.build());
  ASSERT_TRUE(late.open(0, 0));
  ASSERT_EQ(late.bank.preset_count, 1u);
  EXPECT_EQ(late.bank.zone_count, 6u);

  // A chain that leaves the partition ends there, though the disc goes on:
  // the block it names (here the next partition's copy of the program's
  // second block) is not the program's.
  DiscBuilder f;
  const int a = f.add_partition();
  const int va = f.add_volume(a, "A", 1);
  SampleSpec both;
  for (const char* name : {"FIRST", "SECOND"}) {
    both.name = name;
    both.words = ramp(50, 0, 1);
    f.add_file(a, va, name, TYPE_S1000_SAMPLE, sample_file(both));
  }
  f.reserve(a, 40, 30);
  f.add_file(a, va, "SPLIT", TYPE_S1000_PROGRAM, program_file(big("SPLIT", "SECOND")), {40, 60});
  const int b = f.add_partition();
  const int vb = f.add_volume(b, "B", 1);
  f.reserve(b, 40, 10);
  f.add_file(b, vb, "SPLIT", TYPE_S1000_PROGRAM, program_file(big("SPLIT", "SECOND")), {43, 44});
  std::vector<uint8_t> image = f.build();
  put16(image, 1802 + 2 * 40, 256 + 44);
  Reading cut(image);
  ASSERT_TRUE(cut.open(0, 0));
  ASSERT_EQ(cut.bank.preset_count, 1u);
  // 53 keygroups lie whole in the first block (bytes 150 to 8100); the 54th
  // begins in it and ends in the block the chain does not reach.
  EXPECT_EQ(cut.bank.zone_count, 53u) << "the keygroups of the first block alone";
  ASSERT_EQ(cut.reader.program_losses.size(), 1u);
  const AKAICD::ProgramLoss& loss = cut.reader.program_losses[0];
  EXPECT_EQ(loss.name, "SPLIT");
  EXPECT_EQ(loss.keygroups, 60u);
  EXPECT_EQ(loss.kept, 53u);
  EXPECT_EQ(loss.stop, vrlp::disks::ChainStop::LeavesPartition);
  EXPECT_TRUE(r.reader.program_losses.empty()) << "a whole chain";
}

TEST(AkaiCdPrograms, SharedVelocityRangeMovesToTheLayer) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  SampleSpec s;
  s.name = "HIT";
  s.words = ramp(20, 0, 1);
  d.add_file(p, v, "HIT", TYPE_S1000_SAMPLE, sample_file(s));
  ProgramSpec prog;
  KeygroupSpec k1, k2;
  k1.high_key = 50;
  k1.zones = {{"HIT", 10, 100}};
  k2.low_key = 51;
  k2.zones = {{"HIT", 10, 100}};
  prog.keygroups = {k1, k2};
  d.add_file(p, v, "PROGRAM", TYPE_S1000_PROGRAM, program_file(prog));
  Reading r(d.build());
  ASSERT_TRUE(r.open(0, 0));
  EXPECT_EQ(r.bank.layers[0].gens[GEN_VEL_RANGE], 10 + 100 * 256);
  EXPECT_EQ(zone_of(r.bank, 1, 0).gens[GEN_VEL_RANGE], 32512.0f);
  EXPECT_EQ(zone_of(r.bank, 1, 1).gens[GEN_VEL_RANGE], 32512.0f);
}

TEST(AkaiCdPrograms, MultiMergesProgramsOfOneProgramNumber) {
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  SampleSpec s;
  s.name = "HIT";
  s.words = ramp(20, 0, 1);
  d.add_file(p, v, "HIT", TYPE_S1000_SAMPLE, sample_file(s));
  const std::pair<const char*, uint8_t> programs[] = {{"DRUMS", 5}, {"BASS", 2}, {"FX", 5}};
  for (const auto& [name, number] : programs) {
    ProgramSpec prog;
    prog.name = name;
    prog.program = number;
    prog.low_key = 30;
    prog.high_key = 90;
    KeygroupSpec k;
    k.zones = {{"HIT"}};
    prog.keygroups = {k};
    d.add_file(p, v, name, TYPE_S1000_PROGRAM, program_file(prog));
  }
  const std::vector<uint8_t> image = d.build();

  Reading separate(image);
  ASSERT_TRUE(separate.open(0, 0));
  EXPECT_EQ(separate.bank.preset_count, 3u);

  Reading multi(image, with(&SETTINGS::AkaiMulti));
  ASSERT_TRUE(multi.open(0, 0));
  ASSERT_EQ(multi.bank.preset_count, 2u);
  EXPECT_STREQ(multi.bank.presets[1].name, "DRUMS MULTI");
  EXPECT_EQ(multi.bank.presets[1].layer_list, "0000 0002 ");
  EXPECT_STREQ(multi.bank.presets[2].name, "BASS");
  EXPECT_EQ(multi.bank.layers[0].gens[GEN_KEY_RANGE], 30 + 90 * 256) << "the program's key range on the layer";
}

}  // namespace
