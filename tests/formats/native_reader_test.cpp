// Reading native bank files made byte by byte here: how layers, samples,
// stereo links and omitted values come out, and damaged files refused with
// a message naming the broken chunk while the loaded bank stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/format.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "tests/formats/native_fixture.h"

namespace vrlp::test {
namespace {

using Params = std::vector<std::pair<uint32_t, uint32_t>>;

// A bank file laid out field by field, independently of the writer.
struct BankBytes {
  io::ByteWriter w;
  BankBytes(uint32_t presets, uint32_t layers, uint32_t zones, uint32_t samples) {
    w.id("RIFF");
    w.u32le(0);
    w.raw("VRLPBANK", 8);
    w.u32le(108);
    w.zeros(12);
    for (uint32_t n : {presets, layers, zones, samples}) w.u32le(n);
    w.zeros(80);
  }
  BankBytes& pr(uint32_t layers, uint32_t zones, uint16_t bank = 0, uint8_t program = 0) {
    w.id("[PR]");
    w.u32le(16);
    w.u32le(0);
    w.u32le(layers);
    w.u32le(zones);
    w.u16le(bank);
    w.u8(program);
    w.u8(0);
    return *this;
  }
  BankBytes& lr() {
    w.id("[LR]");
    w.u32le(8);
    w.zeros(8);
    return *this;
  }
  BankBytes& zn(uint32_t sample, const Params& params = {}, uint8_t play_mode = 3, int32_t count = -1) {
    w.id("[ZN]");
    w.u32le(uint32_t(24 + 8 * params.size()));
    w.u32le(count < 0 ? uint32_t(params.size()) : uint32_t(count));
    w.u32le(sample);
    for (uint8_t b : {uint8_t(0), uint8_t(127), uint8_t(0), uint8_t(127), uint8_t(60), play_mode, uint8_t(0), uint8_t(0)})
      w.u8(b);
    w.u32le(10);
    w.u32le(90);
    for (auto [id, value] : params) w.u32le(id), w.u32le(value);
    return *this;
  }
  BankBytes& sl(uint8_t channels = 1, uint8_t code = 16, uint32_t partner = 0, uint32_t offset = 256,
                uint32_t length = 200) {
    w.id("[SL]");
    w.u32le(40);
    w.u32le(0);
    for (uint8_t b : {channels, code, uint8_t(0), uint8_t(1)}) w.u8(b);
    w.u32le(0);
    w.u32le(offset);
    w.u32le(length);
    w.f32le(44100);
    w.f32le(0);
    w.u32le(5);
    w.u32le(50);
    w.u32le(partner);
    return *this;
  }
  BankBytes& name(const std::string& text) {
    w.id("NAME");
    w.u32le(uint32_t(std::max<size_t>((text.size() + 3) & ~size_t(3), 64)));
    w.fixed_text(text, std::max<size_t>((text.size() + 3) & ~size_t(3), 64), false);
    return *this;
  }
  BankBytes& chunk(const char (&id)[5], const std::vector<uint8_t>& body) {
    w.id(id);
    w.u32le(uint32_t(body.size()));
    w.raw(body.data(), body.size());
    return *this;
  }
  BankBytes& dims(uint32_t entry_size, uint32_t entries) {
    io::ByteWriter b;
    b.u32le(entry_size);
    for (uint32_t k = 0; k < entries * 10; ++k) b.u8(uint8_t(k + 1));
    return chunk("DIMS", b.bytes());
  }
  std::vector<uint8_t> bytes() {
    w.patch_u32le(4, uint32_t(w.size() - 8));
    return w.bytes();
  }
};

uint32_t fbits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

struct Reader {
  HostFixture host;
  TempDir dir;
  SF2 model;  // what the reads fill
  formats::ReadResult read(const std::vector<uint8_t>& bytes, const std::string& name = "Test.bank") {
    EXPECT_TRUE(write_file(dir.file(name), bytes));
    return read_native(dir.file(name), model);
  }
};

// A bank file whose header gives the rest of the header as length bytes.
std::vector<uint8_t> chunks_from(std::vector<uint8_t> bytes, uint32_t length) {
  io::put_u32le(&bytes[16], length);
  return bytes;
}

TEST(NativeReader, DamagedFilesAreRefusedAndTheLoadedBankStays) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"DIMS entry size 0", BankBytes(1, 0, 1, 1).pr(0, 1).zn(0).dims(0, 1).sl().bytes(),
       "\"DIMS\" at byte 184 gives its entries a size of 0"},
      {"word size below 8", BankBytes(1, 0, 0, 1).pr(0, 0).sl(1, 4).bytes(), "gives the word size 4"},
      {"parameters beyond the chunk", BankBytes(1, 0, 1, 0).pr(0, 1).zn(0, {{8, fbits(500)}}, 3, 1000).bytes(),
       "announces 1000 parameters but has room for 1"},
      {"zone before any preset", BankBytes(0, 0, 1, 0).zn(0).bytes(), "\"[ZN]\" at byte 128 is a zone outside any preset"},
      {"layer before any preset", BankBytes(0, 1, 0, 0).lr().bytes(), "is a layer outside any preset"},
      {"zone after the samples began", BankBytes(1, 0, 1, 1).pr(0, 1).sl().zn(0).bytes(), "zone outside any preset"},
      {"more presets than announced", BankBytes(1, 0, 0, 0).pr(0, 0).pr(0, 0).bytes(),
       "is a preset beyond the 1 the header announces"},
      {"more layers than announced", BankBytes(1, 2, 0, 0).pr(1, 0).lr().lr().bytes(),
       "is a layer beyond the 1 its preset announces"},
      {"more zones than announced", BankBytes(1, 0, 2, 0).pr(0, 1).zn(0).zn(0).bytes(),
       "is a zone beyond the 1 its preset announces"},
      {"DIMS without a zone", BankBytes(1, 0, 0, 0).pr(0, 0).dims(10, 1).bytes(), "follows no zone"},
      {"short zone", BankBytes(1, 0, 1, 0).pr(0, 1).chunk("[ZN]", std::vector<uint8_t>(20)).bytes(),
       "holds 20 bytes, fewer than the 24 it needs"},
      {"audio beyond 2 GB", BankBytes(0, 0, 0, 1).sl(1, 16, 0, 0x80000000u).bytes(), "beyond what a sample can hold"},
      {"header placing the chunks past the end", chunks_from(BankBytes(1, 0, 0, 1).pr(0, 0).sl().bytes(), 100000),
       "its header places the first chunk at byte 100020, past the end of the file (200 bytes)"},
      {"header placing the chunks behind them", chunks_from(BankBytes(1, 0, 0, 1).pr(0, 0).sl().bytes(), 180),
       "the header announces 1 presets, the file holds 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r;
    r.model.preset_count = 1;
    r.model.presets.resize(2);
    set_text(r.model.presets[1].name, "Kept");
    const formats::ReadResult result = r.read(c.bytes);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("The bank file is damaged"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_EQ(r.model.preset_count, 1u);
    EXPECT_STREQ(r.model.presets[1].name, "Kept");
  }
  // A file cut short inside its last chunk.
  Reader r;
  std::vector<uint8_t> cut = BankBytes(1, 0, 1, 0).pr(0, 1).zn(0, {{8, fbits(500)}}).bytes();
  cut.resize(cut.size() - 3);
  EXPECT_NE(r.read(cut).error.find("\"[ZN]\" at byte 152 runs past the end of the file"), std::string::npos);
}

// What the header announces and the file lacks, or holds beyond it, is told
// in one line; a whole bank says nothing.
TEST(NativeReader, RecordsTheHeaderAnnouncesAndTheFileLacksAreTold) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string line;  // after the file's name; "" none
  } cases[] = {
      {"whole", BankBytes(1, 1, 1, 1).pr(1, 1).name("P").lr().zn(0).sl().name("S").bytes(), ""},
      {"cut behind its first preset", BankBytes(2, 0, 2, 1).pr(0, 1).name("P").zn(0).bytes(),
       "3 parts of the bank could not be read (the first: the header announces 2 presets, the file holds 1)."},
      {"more samples than announced", BankBytes(1, 0, 1, 1).pr(0, 1).zn(0).sl().sl().bytes(),
       "1 part of the bank could not be read (the first: the file holds 2 samples, beyond the 1 its header "
       "announces)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r;
    ASSERT_TRUE(write_file(r.dir.file("Test.bank"), c.bytes));
    // The sample file the bank names is there (one that is not is told).
    ASSERT_TRUE(write_file(r.dir.file("Test.smpl"), std::vector<uint8_t>(64, 0)));
    native::NEWFORMAT reader;
    reader.source_path = r.dir.file("Test.bank");
    auto file = io::FileSource::open(reader.source_path);
    RecordingReporter said;
    const formats::ReadResult result = reader.import_bank(*file, r.model, &said);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> told;
    for (const std::string& l : said.lines)
      if (l.find("could not be read") != std::string::npos) told.push_back(l);
    EXPECT_EQ(told, c.line.empty() ? std::vector<std::string>{}
                                   : std::vector<std::string>{reader.source_path + ": " + c.line});
  }
}

TEST(NativeReader, NotABankLeavesTheBankAlone) {
  Reader r;
  r.model.preset_count = 1;
  r.model.presets.resize(2);
  std::vector<uint8_t> smpl = BankBytes(0, 0, 0, 0).bytes();
  std::memcpy(&smpl[12], "SMPL", 4);  // a sample file chosen instead of a bank file
  const formats::ReadResult result = r.read(smpl, "Test.smpl");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.error.empty());
  EXPECT_EQ(r.model.preset_count, 1u);
}

TEST(NativeReader, LayersSamplesAndStereoLinks) {
  Reader r;
  formats::find_format(SOURCE_NEWFORMAT);
  const std::vector<uint8_t> bytes =
      BankBytes(2, 1, 3, 4)
          .pr(1, 2, 300, 7).name("First").zn(0, {}, 6).lr().name("Named").zn(2)
          .pr(0, 1).name("Second").zn(0xFFFF9C40u, {{8, fbits(30000)}, {24, fbits(5.0f)}, {999, 1}})
          .sl(0, 0).name("Mono").sl(1, 16, 3).name("Left").sl().name("Right").sl(1, 16, 9).name("Lonely")
          .sl().name("Beyond the header's count")
          .bytes();
  const formats::ReadResult result = r.read(bytes);
  ASSERT_TRUE(result.ok) << result.error;

  ASSERT_EQ(r.model.preset_count, 2u);
  EXPECT_STREQ(r.model.presets[1].name, "First");
  EXPECT_EQ(r.model.presets[1].bank, 300);
  EXPECT_EQ(r.model.presets[1].program, 7);
  // The zone before the first [LR] gets a layer of its own, named "Layer".
  const std::vector<int> first = reflist::layers(r.model.presets[1].layer_list);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_STREQ(r.model.layers[first[0]].name, "Layer");
  EXPECT_STREQ(r.model.layers[first[1]].name, "Named");
  EXPECT_EQ(r.model.layers[first[1]].gens[GEN_INSTRUMENT], first[1]);
  EXPECT_EQ(r.model.layers[first[1]].gens[GEN_KEY_RANGE], FULL_RANGE);
  const ZONEDATA& reversed = r.model.zones[reflist::zone_at(r.model.layers[first[0]].zone_list, 0)];
  EXPECT_EQ(reversed.play_mode, 6);
  EXPECT_FALSE(reversed.gen_set[GEN_SAMPLE_MODES]);
  EXPECT_EQ(reversed.loop_start, 10);
  // Without such a zone there is no "Layer" layer.
  const std::vector<int> second = reflist::layers(r.model.presets[2].layer_list);
  ASSERT_EQ(second.size(), 1u);
  const ZONEDATA& z = r.model.zones[reflist::zone_at(r.model.layers[second[0]].zone_list, 0)];
  EXPECT_EQ(z.sample, 40000) << "a sample number stored sign-extended from 16 bits";
  EXPECT_NEAR(z.gens[GEN_FILTER_CUTOFF], 1200 * std::log2(20000.0) - 3638, 0.01) << "cutoffs are kept to 20 kHz";
  EXPECT_TRUE(z.gen_set[GEN_VIB_LFO_FREQ]);
  EXPECT_NEAR(z.gens[GEN_VIB_LFO_FREQ], 1200 * std::log2(5 / 8.176), 0.01);
  EXPECT_EQ(z.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(z.play_mode, 3);

  // Samples beyond the header's count are skipped.
  ASSERT_EQ(r.model.sample_count, 4u);
  const SAMPLEDATA& mono = r.model.samples[0];
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.bits, 16);
  EXPECT_EQ(mono.bytes_per_sample, 2);
  EXPECT_EQ(mono.data_bytes, 200);
  EXPECT_EQ(mono.encoding, 1);
  EXPECT_EQ(mono.loop_start, 5);
  EXPECT_EQ(mono.loop_end, 50);
  EXPECT_EQ(mono.root_key, 60) << "from the zones that play it";
  EXPECT_EQ(mono.source_path, r.dir.file("Test.smpl"));
  // A left half stored as mono with partner field 3 is linked with the third sample.
  EXPECT_TRUE(linked_pair(r.model, 1, 2));
  EXPECT_STREQ(r.model.samples[1].name, "Left") << "no stereo suffix to strip";
  // A partner past the samples is dropped.
  EXPECT_EQ(r.model.samples[3].partner, 0);
  EXPECT_EQ(r.model.samples[3].stereo_role, 0);
}

TEST(NativeReader, FileChunkNamesTheSampleFileTheWindowsWay) {
  Reader r;
  std::filesystem::create_directories(r.dir.file("Sub"));
  ASSERT_TRUE(write_file(r.dir.file("Sub/Tone.SMPL"), std::vector<uint8_t>(300, 1)));
  std::vector<uint8_t> path(64, 0);
  const std::string text = "E:\\sub\\tone.smpl";
  std::copy(text.begin(), text.end(), path.begin());
  const std::vector<uint8_t> bytes = BankBytes(0, 0, 0, 1).sl().name("Tone").chunk("FILE", path).bytes();
  ASSERT_TRUE(r.read(bytes).ok);
  ASSERT_EQ(r.model.sample_count, 1u);
  EXPECT_EQ(r.model.samples[0].source_path, r.dir.file("Sub/Tone.SMPL"));
  EXPECT_EQ(r.model.samples[0].own_file, 1);

  // A file outside the bank's folder, named by its absolute path or reached
  // by a link beside the bank, is never taken: the sample names no file, and
  // the read says so.
  TempDir elsewhere;
  ASSERT_TRUE(write_file(elsewhere.file("Far.smpl"), std::vector<uint8_t>(300, 2)));
  std::filesystem::create_symlink(elsewhere.file("Far.smpl"), r.dir.file("Sub/Link.smpl"));
  for (const std::string& stored : {elsewhere.file("Far.smpl"), std::string("Sub\\Link.smpl")}) {
    SCOPED_TRACE(stored);
    std::vector<uint8_t> named(stored.begin(), stored.end());
    named.resize(stored.size() + 4, 0);
    ASSERT_TRUE(write_file(r.dir.file("Test.bank"), BankBytes(0, 0, 0, 1).sl().name("Tone").chunk("FILE", named).bytes()));
    auto file = io::FileSource::open(r.dir.file("Test.bank"));
    RecordingReporter said;
    native::NEWFORMAT reader;
    reader.source_path = r.dir.file("Test.bank");
    ASSERT_TRUE(reader.import_bank(*file, r.model, &said).ok);
    ASSERT_EQ(r.model.sample_count, 1u);
    EXPECT_EQ(r.model.samples[0].source_path, "");
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_EQ(said.lines[0], r.dir.file("Test.bank") + ": 1 part of the bank could not be read (the first: sample "
                                                      "\"Tone\" names a sample file that is not in the bank's folder).");
  }
}

// The fuzz target's seeds are bank files too: each reads without harm.
TEST(NativeReader, FuzzSeedsRead) {
  const std::filesystem::path corpus = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/native_bank";
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    HostFixture host;
    SF2 model;
    const std::vector<uint8_t> bytes = read_file(e.path().string());
    io::MemorySource src(bytes.data(), bytes.size());
    native::NEWFORMAT reader;
    reader.source_path = "/nonexistent/seed.bank";
    reader.import_bank(src, model);
    ++n;
  }
  EXPECT_GE(n, 3u);
}

}  // namespace
}  // namespace vrlp::test
