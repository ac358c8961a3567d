// The DLS reader on collections built chunk by chunk: levels, waves, stereo
// pairs, instruments and regions, articulation, texts, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "formats/dls_giga/dls.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/dls_fixture.h"
#include "tests/support/fakes.h"

namespace {

using namespace vrlp::test::dls;

struct Read {
  vrlp::formats::ReadResult r;
  std::unique_ptr<SF2> bank = std::make_unique<SF2>();
  int32_t level = -1;
  std::vector<std::string> lines;  // the status lines of the read
};

Read dls_read_bytes(const std::vector<uint8_t>& bytes, std::unique_ptr<SF2> bank = nullptr) {
  Read out;
  if (bank) out.bank = std::move(bank);
  DLS reader;
  vrlp::io::MemorySource src(bytes.data(), bytes.size());
  FormOptions options;
  vrlp::test::RecordingReporter report;
  const vrlp::formats::ReadInputs in{*out.bank, &src, "test.dls", 0, options, report};
  out.r = reader.read(in);
  out.level = reader.level_read;
  out.lines = report.lines;
  return out;
}

const Loop kLoop{10, 40};

// Two mono waves and one instrument of two regions.
std::vector<Ck> basic_waves() {
  return {wave("Sine", {fmt(1, 22050), wsmp(60, -12, 0, &kLoop), data(100)}),
          wave("Saw", {fmt(1, 44100), smpl(64), data(80)})};
}
std::vector<uint8_t> collection(std::vector<Ck> instruments, std::vector<Ck> waves, std::vector<Ck> more = {}) {
  std::vector<Ck> top{colh(uint32_t(instruments.size())), list("lins", std::move(instruments)),
                      ptbl(uint32_t(waves.size())), list("wvpl", std::move(waves))};
  for (Ck& m : more) top.push_back(std::move(m));
  return riff(top);
}

TEST(DlsReader, LevelFromRegionAndArticulationChunks) {
  struct Row {
    bool rgn1, art1;
    int level;
    const char* label;
  };
  const Row rows[] = {{true, true, 1, "DLS Level 1"},
                      {false, false, 2, "DLS Level 2"},
                      {true, false, 12, "DLS Level 1/2"},
                      {false, true, 12, "DLS Level 1/2"}};
  for (const Row& row : rows) {
    std::vector<Ck> regions{region({rgnh(0, 127), wlnk(0), articulation({{0, 0, 0x0004, 0, hi(100)}}, row.art1)},
                                   row.rgn1)};
    const Read r = dls_read_bytes(collection({instrument("A", insh(1, 0, 0), regions)}, basic_waves()));
    ASSERT_TRUE(r.r.ok) << r.r.error;
    EXPECT_EQ(r.level, row.level);
    EXPECT_EQ(r.r.label, row.label);
  }
  const Read none = dls_read_bytes(riff({colh(0), list("wvpl", basic_waves())}));
  ASSERT_TRUE(none.r.ok);
  EXPECT_EQ(none.level, 0);
  EXPECT_EQ(none.r.label, "DLS Level 1");
  EXPECT_EQ(none.bank->sample_count, 2u);
  EXPECT_EQ(none.bank->preset_count, 0u);
}

TEST(DlsReader, WavesInstrumentsRegionsAndTexts) {
  std::vector<Ck> regions{
      region({rgnh(0, 59, 10, 100, 3), wsmp(62, -250, int32_t(uint32_t(uint16_t(-6)) << 16), &kLoop), wlnk(0),
              articulation({{0, 0, 0x0004, 0, hi(-200)}, {0, 0, 0x0206, 0, -7973 * 65536}})}),
      region({rgnh(60, 127), wlnk(1)}),
  };
  const std::vector<uint8_t> bytes = collection(
      {instrument("Grand Piano   ", insh(2, 3, 5), regions), instrument("Kit", insh(0, 0, 16, true), {})},
      basic_waves(), {info({text("INAM", "My Collection"), text("ICMT", "a comment"), text("IART", "someone")})});
  const Read r = dls_read_bytes(bytes);
  ASSERT_TRUE(r.r.ok) << r.r.error;
  const SF2& b = *r.bank;

  ASSERT_EQ(b.sample_count, 2u);
  const SAMPLEDATA& sine = b.samples[0];
  EXPECT_STREQ(sine.name, "Sine");
  EXPECT_STREQ(sine.output_name, "Sine");
  EXPECT_EQ(sine.data_bytes, 200);
  EXPECT_EQ(vrlp::io::get_u16le(&bytes[size_t(sine.data_offset)]), uint16_t(int16_t(-1000)));
  EXPECT_FLOAT_EQ(sine.rate, 22050);
  EXPECT_EQ(sine.bits, 16);
  EXPECT_EQ(sine.bytes_per_sample, 2);
  EXPECT_EQ(sine.channels, 1);
  EXPECT_EQ(sine.encoding, 1);
  EXPECT_EQ(sine.root_key, 60);
  EXPECT_FLOAT_EQ(sine.fine_tune, -12);
  EXPECT_EQ(sine.loop_mode, 1);
  EXPECT_EQ(sine.loop_start, 10);
  EXPECT_EQ(sine.loop_end, 50);
  const SAMPLEDATA& saw = b.samples[1];
  EXPECT_EQ(saw.root_key, 64);
  EXPECT_EQ(saw.loop_mode, 0);
  EXPECT_FLOAT_EQ(saw.rate, 44100);

  ASSERT_EQ(b.preset_count, 2u);
  ASSERT_EQ(b.layer_count, 2u);
  ASSERT_EQ(b.zone_count, 2u);
  EXPECT_STREQ(b.presets[1].name, "Grand Piano");
  EXPECT_EQ(b.presets[1].bank, 3);
  EXPECT_EQ(b.presets[1].program, 5);
  EXPECT_EQ(b.presets[1].drum, 0);
  EXPECT_EQ(b.presets[2].drum, 1);
  EXPECT_EQ(b.presets[2].program, 16);
  EXPECT_EQ(b.presets[1].layer_list, "0000 ");
  EXPECT_EQ(b.presets[2].layer_list, "0001 ");
  for (uint32_t l = 0; l < 2; ++l) {
    EXPECT_STREQ(b.layers[l].name, "layer 1");
    EXPECT_EQ(b.layers[l].gens[GEN_KEY_RANGE], 0x7F00);
    EXPECT_EQ(b.layers[l].gens[GEN_VEL_RANGE], 0x7F00);
    EXPECT_EQ(b.layers[l].gens[GEN_INSTRUMENT], int16_t(l));
  }
  EXPECT_EQ(b.layers[0].zone_list, "00000000 00000001 ");
  EXPECT_EQ(b.layers[1].zone_list, "");

  const ZONEDATA& z0 = b.zones[0];
  EXPECT_FLOAT_EQ(z0.gens[GEN_KEY_RANGE], 0 + 256 * 59);
  EXPECT_FLOAT_EQ(z0.gens[GEN_VEL_RANGE], 10 + 256 * 100);
  EXPECT_FLOAT_EQ(z0.gens[GEN_EXCLUSIVE_CLASS], 3);
  EXPECT_EQ(z0.sample, 0);
  EXPECT_FLOAT_EQ(z0.gens[GEN_SAMPLE_ID], 0);
  EXPECT_FLOAT_EQ(z0.gens[GEN_ROOT_KEY], 62);
  // The region's -250 cents less its wave's own -12, which stays the sample's.
  EXPECT_FLOAT_EQ(z0.gens[GEN_COARSE_TUNE], -2);
  EXPECT_FLOAT_EQ(z0.gens[GEN_FINE_TUNE], -38);
  EXPECT_NEAR(z0.gens[GEN_ATTENUATION], 6 / 0.385, 1e-3);
  EXPECT_FLOAT_EQ(z0.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(z0.loop_start, 10);
  EXPECT_EQ(z0.loop_end, 50);
  EXPECT_FLOAT_EQ(z0.gens[GEN_PAN], -200);
  EXPECT_FLOAT_EQ(z0.gens[GEN_VOL_ENV_ATTACK], -7973);
  EXPECT_TRUE(z0.written);  // its own articulation

  // A region without a "wsmp" plays its wave as the wave describes it.
  const ZONEDATA& z1 = b.zones[1];
  EXPECT_EQ(z1.sample, 1);
  EXPECT_FLOAT_EQ(z1.gens[GEN_ROOT_KEY], 64);
  EXPECT_FALSE(z1.gen_set[GEN_SAMPLE_MODES]);
  EXPECT_FALSE(z1.gen_set[GEN_EXCLUSIVE_CLASS]);
  EXPECT_FALSE(z1.written);

  EXPECT_EQ(b.info_texts[10], "My Collection");
  EXPECT_EQ(b.info_texts[3], "a comment");
  EXPECT_EQ(b.info_texts[1], "");  // IART is not read
  EXPECT_GE(b.bank_image_size, 524288);
  EXPECT_GE(b.bank_image.size(), size_t(b.bank_image_size));
}

TEST(DlsReader, NamesAreCutAndTheLastOfSmplAndWsmpWins) {
  const std::string long_wave(40, 'w');
  const std::string long_instrument = std::string(70, 'i');
  const Loop late{5, 20};
  const std::vector<Ck> waves{
      wave(long_wave, {fmt(), smpl(50, &kLoop), wsmp(70, 30, 0, &late), data(100)}),
      wave("second", {fmt(), wsmp(70, 30, 0, &late), smpl(50, &kLoop), data(100)}),
      list("wave", {fmt(), data(10)}),
  };
  const Read r = dls_read_bytes(collection({instrument(long_instrument, insh(0, 0, 0), {})}, waves));
  ASSERT_TRUE(r.r.ok) << r.r.error;
  const SF2& b = *r.bank;
  EXPECT_EQ(std::string(b.samples[0].name), std::string(32, 'w'));
  EXPECT_EQ(std::string(b.presets[1].name), std::string(64, 'i'));
  EXPECT_EQ(b.samples[0].root_key, 70);
  EXPECT_FLOAT_EQ(b.samples[0].fine_tune, 30);
  EXPECT_EQ(b.samples[0].loop_start, 5);
  EXPECT_EQ(b.samples[0].loop_end, 25);
  EXPECT_EQ(b.samples[1].root_key, 50);
  EXPECT_FLOAT_EQ(b.samples[1].fine_tune, 0);
  EXPECT_EQ(b.samples[1].loop_start, 10);
  EXPECT_EQ(b.samples[1].loop_end, 50);
  EXPECT_STREQ(b.samples[2].name, "unnamed #3");
}

TEST(DlsReader, WvstIdsPairWavesIntoStereoHalves) {
  const std::vector<Ck> waves{
      wave("A", {fmt(), wvst(1, 0x10), data(20)}),  // earlier, right channel
      wave("B", {fmt(), data(20)}),
      wave("A", {fmt(), wvst(0, 0x10), data(20)}),  // later, left channel
      wave("C", {fmt(), wvst(0, 0x10), data(20)}),  // a third with the same id finds no partner
      wave("D", {fmt(), wvst(0, 0x40), data(20)}),
      wave("D", {fmt(), wvst(1, 0x40), data(20)}),
  };
  const Read r = dls_read_bytes(collection({}, waves));
  ASSERT_TRUE(r.r.ok) << r.r.error;
  const SF2& b = *r.bank;
  EXPECT_EQ(b.samples[0].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(b.samples[0].partner, 3);
  EXPECT_STREQ(b.samples[0].output_name, "A-R");
  EXPECT_STREQ(b.samples[0].name, "A");
  EXPECT_EQ(b.samples[2].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(b.samples[2].partner, 1);
  EXPECT_STREQ(b.samples[2].output_name, "A-L");
  EXPECT_EQ(b.samples[0].channels, 2);
  EXPECT_EQ(b.samples[2].channels, 2);
  EXPECT_EQ(b.samples[0].interleaved, 0);
  EXPECT_EQ(b.samples[1].stereo_role, 0);
  EXPECT_EQ(b.samples[3].stereo_role, 0);
  EXPECT_EQ(b.samples[3].partner, 0);
  EXPECT_EQ(b.samples[4].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(b.samples[4].partner, 6);
  EXPECT_EQ(b.samples[5].stereo_role, SAMPLE_RIGHT);
}

TEST(DlsReader, InstrumentArticulationReachesRegionsWithoutTheirOwn) {
  const std::vector<Conn> shared{{0, 0, 0x0004, 0, hi(111)}};
  const std::vector<Conn> own{{0, 0, 0x0004, 0, hi(-222)}};
  auto regions = [&] {
    return std::vector<Ck>{region({rgnh(0, 50), wlnk(0)}), region({rgnh(51, 90), wlnk(1), articulation(own)}),
                           region({rgnh(91, 127), wlnk(0)})};
  };
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "articulation before the regions" : "articulation after the regions");
    std::vector<Ck> kids{insh(3, 0, 0)};
    if (before) kids.push_back(articulation(shared));
    kids.push_back(list("lrgn", regions()));
    if (!before) kids.push_back(articulation(shared));
    const Read r = dls_read_bytes(collection({list("ins ", kids)}, basic_waves()));
    ASSERT_TRUE(r.r.ok) << r.r.error;
    EXPECT_FLOAT_EQ(r.bank->zones[0].gens[GEN_PAN], 111);
    EXPECT_FLOAT_EQ(r.bank->zones[1].gens[GEN_PAN], -222);
    EXPECT_FLOAT_EQ(r.bank->zones[2].gens[GEN_PAN], 111);
  }
}

TEST(DlsReader, RegionsWithoutWaveAndLoopsPastTheWave) {
  const Loop beyond{90, 500};  // ends past the 100 frames
  std::vector<Ck> regions{region({rgnh(0, 10), wlnk(0), wsmp(60, 0, 0, &beyond)}),
                          region({rgnh(11, 20)}),           // no wlnk
                          region({rgnh(21, 30), wlnk(7)})};  // no such wave
  const Read r = dls_read_bytes(collection({instrument("X", insh(3, 0, 0), regions)}, basic_waves()));
  ASSERT_TRUE(r.r.ok) << r.r.error;
  EXPECT_EQ(r.bank->zones[0].loop_start, 90);
  EXPECT_EQ(r.bank->zones[0].loop_end, 100);
  EXPECT_EQ(r.bank->zones[1].sample, 0xFFFF);
  EXPECT_FALSE(r.bank->zones[1].gen_set[GEN_SAMPLE_ID]);
  EXPECT_EQ(r.bank->zones[2].sample, 0xFFFF);
}

// A region's wave link is an entry of the pool table, whose cue says where
// the wave lies in the pool: a table out of pool order links each region to
// the wave its cue points at, as the gigtools' reader sees it too.
TEST(DlsReader, WaveLinksFollowThePoolTable) {
  ASSERT_TRUE(vrlp::test::tool_installed("dlsdump"));
  const std::vector<Ck> waves{wave("First", {fmt(1, 22050), data(30)}), wave("Second", {fmt(1, 32000), data(40)}),
                              wave("Third", {fmt(1, 44100), data(50)})};
  std::vector<Ck> regions;
  for (uint16_t k = 0; k < 3; ++k) regions.push_back(region({rgnh(uint16_t(40 * k), uint16_t(40 * k + 39)), wlnk(k)}));
  std::vector<uint8_t> bytes = collection({instrument("Ordered", insh(3, 0, 0), regions)}, waves);
  set_cues(bytes, {2, 0, 1});  // entry 0 is the third wave, entry 1 the first, entry 2 the second
  const Read r = dls_read_bytes(bytes);
  ASSERT_TRUE(r.r.ok) << r.r.error;
  EXPECT_TRUE(r.lines.empty()) << r.lines.front();
  ASSERT_EQ(r.bank->zone_count, 3u);
  const char* const expected[] = {"Third", "First", "Second"};
  for (uint32_t k = 0; k < 3; ++k) {
    ASSERT_LT(r.bank->zones[k].sample, r.bank->sample_count) << k;
    EXPECT_STREQ(r.bank->samples[r.bank->zones[k].sample].name, expected[k]) << k;
    EXPECT_FLOAT_EQ(r.bank->zones[k].gens[GEN_SAMPLE_ID], float(r.bank->zones[k].sample)) << k;
  }
  // The samples stay in pool order.
  EXPECT_STREQ(r.bank->samples[0].name, "First");
  // Without a pool table the links count the waves in pool order.
  const Read plain = dls_read_bytes(riff({colh(1), list("lins", {instrument("Ordered", insh(3, 0, 0), regions)}),
                                      list("wvpl", waves)}));
  ASSERT_TRUE(plain.r.ok) << plain.r.error;
  EXPECT_TRUE(plain.lines.empty()) << plain.lines.front();
  for (uint16_t k = 0; k < 3; ++k) EXPECT_EQ(plain.bank->zones[k].sample, k);

  vrlp::test::TempDir dir;
  const std::string path = dir.file("ordered.dls");
  ASSERT_TRUE(vrlp::test::write_file(path, bytes));
  int status = 0;
  const std::string dump = vrlp::test::run_tool("dlsdump '" + path + "'", &status);
  EXPECT_EQ(status, 0) << dump;
  for (const char* line : {"Region 1) Sample: \"Third\", 44100Hz, KeyRange=0-39",
                           "Region 2) Sample: \"First\", 22050Hz, KeyRange=40-79",
                           "Region 3) Sample: \"Second\", 32000Hz, KeyRange=80-119"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST(DlsReader, DamagedChunksGetAMessageAndLeaveTheBank) {
  struct Row {
    const char* what;
    std::vector<Ck> waves;
    std::vector<Ck> instruments;
    const char* message;
  };
  auto one = [](std::vector<Ck> regions) { return std::vector<Ck>{instrument("I", insh(1, 0, 0), std::move(regions))}; };
  Ck short_smpl = smpl(60, &kLoop);
  short_smpl.body.resize(40);
  Ck short_fmt = fmt();
  short_fmt.body.resize(12);
  Ck short_insh = insh(1, 0, 0);
  short_insh.body.resize(8);
  const Row rows[] = {
      {"art2 count past its chunk", basic_waves(),
       one({region({rgnh(0, 127), wlnk(0), list("lar2", {art("art2", {{0, 0, 0x0004, 0, hi(1)}}, 3)})})}),
       "instrument 1 ('Instrument1'), region 1: its \"art2\" chunk declares 3 connection blocks"},
      {"instrument art1 count past its chunk", basic_waves(),
       {instrument("I", insh(1, 0, 0), {region({rgnh(0, 127), wlnk(0)})},
                   {list("lart", {art("art1", {}, 1)})})},
       "instrument 1 ('I'): its \"art1\" chunk declares 1 connection blocks"},
      {"short fmt", {wave("F", {short_fmt, data(10)})}, {}, "its \"fmt \" chunk holds 12 bytes"},
      {"short insh", basic_waves(), {list("ins ", {short_insh})}, "its \"insh\" chunk holds 8 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto bank = std::make_unique<SF2>();
    bank->sample_count = 7;
    bank->info_texts[10] = "kept";
    const Read r = dls_read_bytes(collection(row.instruments, row.waves), std::move(bank));
    EXPECT_FALSE(r.r.ok);
    EXPECT_NE(r.r.error.find(row.message), std::string::npos) << r.r.error;
    EXPECT_EQ(r.bank->sample_count, 7u);
    EXPECT_EQ(r.bank->info_texts[10], "kept");
  }
  // A loop chunk that counts loops it holds no record of is no damage: the
  // bank is read, the wave or region without a loop, and the count noted.
  const struct {
    const char* what;
    std::vector<Ck> waves;
    std::vector<Ck> instruments;
    const char* chunk;
    uint32_t declared;
  } counted[] = {
      {"region wsmp loop missing", basic_waves(), one({region({rgnh(0, 127), wlnk(0), wsmp(60, 0, 0, nullptr, 1)})}),
       "wsmp", 1},
      {"wave wsmp loop missing", {wave("W", {fmt(), wsmp(60, 0, 0, nullptr, 2), data(10)})}, {}, "wsmp", 2},
      {"smpl loop missing", {wave("S", {fmt(), short_smpl, data(10)})}, {}, "smpl", 1},
  };
  for (const auto& row : counted) {
    SCOPED_TRACE(row.what);
    const Read r = dls_read_bytes(collection(row.instruments, row.waves));
    ASSERT_TRUE(r.r.ok) << r.r.error;
    if (row.instruments.empty()) {
      EXPECT_EQ(r.bank->samples[0].loop_mode, 0);
    }
    for (uint32_t z = 0; z < r.bank->zone_count; ++z) EXPECT_FALSE(r.bank->zones[z].gen_set[GEN_SAMPLE_MODES]);
    ASSERT_EQ(r.r.extras.loop_counts.size(), 1u);
    EXPECT_EQ(r.r.extras.loop_counts[0].chunk, row.chunk);
    EXPECT_EQ(r.r.extras.loop_counts[0].declared, row.declared);
    EXPECT_EQ(r.r.extras.loop_counts[0].held, 0u);
  }
}

TEST(DlsReader, TruncatedAndForeignFiles) {
  std::vector<uint8_t> bytes = collection({instrument("I", insh(1, 0, 0), {region({rgnh(0, 127), wlnk(1)})})},
                                          basic_waves());
  // Cut in the middle of the last wave's data: the wave keeps what is there.
  bytes.resize(bytes.size() - 60);
  const Read cut = dls_read_bytes(bytes);
  ASSERT_TRUE(cut.r.ok) << cut.r.error;
  EXPECT_EQ(uint64_t(cut.bank->samples[1].data_offset) + uint64_t(cut.bank->samples[1].data_bytes), bytes.size());

  // Sizes far past the end of the file are cut to it: a RIFF size reads as
  // the file; a "colh" that swallows the rest leaves no instrument list.
  std::vector<uint8_t> huge = bytes;
  vrlp::io::put_u32le(&huge[4], 0xFFFFFFF0u);
  const Read riff_past = dls_read_bytes(huge);
  ASSERT_TRUE(riff_past.r.ok) << riff_past.r.error;
  EXPECT_EQ(riff_past.bank->sample_count, 2u);
  EXPECT_EQ(riff_past.bank->preset_count, 1u);
  vrlp::io::put_u32le(&huge[12 + 4], 0xFFFFFFF0u);
  const Read colh_past = dls_read_bytes(huge);
  EXPECT_FALSE(colh_past.r.ok);
  EXPECT_EQ(colh_past.r.error, "its header announces 1 instruments, but its instrument list holds none");

  const std::vector<uint8_t> sf2_head = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'};
  const Read foreign = dls_read_bytes(sf2_head);
  EXPECT_FALSE(foreign.r.ok);
  EXPECT_TRUE(foreign.r.error.empty());
  EXPECT_FALSE(dls_read_bytes({}).r.ok);
}

// What a collection announces or holds and the bank lacks is told in one
// status line naming the file, the count and the first cause; a whole
// collection says nothing.
TEST(DlsReader, LossesAreToldInOneLine) {
  auto one = [](std::vector<Ck> regions, uint32_t announced = 1) {
    return std::vector<Ck>{instrument("I", insh(announced, 0, 0), std::move(regions))};
  };
  std::vector<uint8_t> cut = collection(one({region({rgnh(0, 127), wlnk(1)})}), basic_waves());
  cut.resize(cut.size() - 60);
  std::vector<Ck> two_instruments = one({region({rgnh(0, 127), wlnk(0)})});
  std::vector<uint8_t> fewer_instruments = riff({colh(3), list("lins", std::move(two_instruments)), ptbl(2),
                                                 list("wvpl", basic_waves())});
  std::vector<uint8_t> off_the_pool = collection(one({region({rgnh(0, 127), wlnk(1)})}), basic_waves());
  set_cues(off_the_pool, {0, 5});
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line;  // "" when the read loses nothing
  };
  const Row rows[] = {
      {"whole", collection(one({region({rgnh(0, 127), wlnk(1)})}), basic_waves()), ""},
      {"cut in the last wave's data", cut, "test.dls: 1 part of the bank could not be read (the first: wave 2 ('unnamed #2'): 124 of its 160 bytes of audio are in the file"},
      {"region naming no wave", collection(one({region({rgnh(0, 127), wlnk(7)})}), basic_waves()),
       "1 part of the bank could not be read (the first: instrument 1 ('I'), region 1: it names entry 8 of the pool "
       "table, which holds 2)"},
      {"pool table entry pointing at no wave", off_the_pool,
       "1 part of the bank could not be read (the first: instrument 1 ('I'), region 1: entry 2 of the pool table "
       "points at no wave)"},

      {"fewer regions than announced", collection(one({region({rgnh(0, 127), wlnk(0)})}, 4), basic_waves()),
       "3 parts of the bank could not be read (the first: instrument 1 ('I'): its header announces 4 regions, the file holds 1)"},
      {"fewer instruments than announced", fewer_instruments, "2 parts of the bank could not be read (the first: the header announces 3 instruments"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Read r = dls_read_bytes(row.bytes);
    ASSERT_TRUE(r.r.ok) << r.r.error;
    if (*row.line == 0) {
      EXPECT_TRUE(r.lines.empty()) << r.lines.front();
      continue;
    }
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(row.line), std::string::npos) << r.lines[0];
  }
}

// A collection that yields no instrument where its header announces some, or
// nothing at all, is refused with the reason; the loaded bank stays.
TEST(DlsReader, AnEmptyCollectionIsRefused) {
  std::vector<uint8_t> no_list = collection({instrument("I", insh(1, 0, 0), {region({rgnh(0, 127), wlnk(0)})})},
                                            basic_waves());
  // The instrument list's size set to 0: what it held is no longer inside it.
  const uint8_t lins[] = {'l', 'i', 'n', 's'};
  const auto at = std::search(no_list.begin(), no_list.end(), std::begin(lins), std::end(lins));
  ASSERT_NE(at, no_list.end());
  vrlp::io::put_u32le(&*(at - 4), 0);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  } rows[] = {
      {"zero-size instrument list", no_list, "its header announces 1 instruments, but its instrument list holds none"},
      {"nothing", riff({colh(0)}), "it holds neither instruments nor waves"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto bank = std::make_unique<SF2>();
    bank->sample_count = 7;
    const Read r = dls_read_bytes(row.bytes, std::move(bank));
    EXPECT_FALSE(r.r.ok);
    EXPECT_EQ(r.r.error, row.error);
    EXPECT_EQ(r.bank->sample_count, 7u);
  }
}

}  // namespace

namespace {

// Every input the fuzz target keeps (its seeds and the files that once broke
// the reader) reads without harm; the seeds read as collections.
TEST(DlsReader, FuzzCorpusReplays) {
  const std::filesystem::path folder = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/dls_read";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Read r = dls_read_bytes(bytes);
    if (entry.path().filename().string().rfind("level", 0) == 0) {
      EXPECT_TRUE(r.r.ok) << r.r.error;
    }
    ++files;
  }
  EXPECT_GE(files, 2);
}

}  // namespace
