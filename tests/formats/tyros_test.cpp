// Yamaha Tyros voices: the 7-bit counts and value tables, the reader on
// voices built here byte by byte (shared tunings, stereo samples, fine
// bytes, element masks, damaged files), the writer's chunks, blocks,
// tunings, velocity layers and file splits, and the round trip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/form_state.h"
#include "formats/conversion_run.h"
#include "formats/tyros/tyros.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "tests/formats/renoise_support.h"

using vrlp::io::ByteWriter;
using vrlp::io::get_u16be;
using vrlp::io::get_u32be;
using vrlp::test::rn::BankBuilder;
using vrlp::test::TempDir;

namespace {

// The default element block as the file format gives it.
const std::vector<uint8_t> kDefaultBlock = {
    0x3F, 0x3F, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x40, 0x40, 0x40, 0x00, 0x00, 0x3C, 0x00, 0x7F, 0x00, 0x7F,
    0x01, 0x00, 0x0F, 0x01, 0x01, 0x00, 0x4B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x7F, 0x7F, 0x7F, 0x70, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x3C, 0x40, 0x40,
    0x7F, 0x7F, 0x7F, 0x00, 0x70, 0x00, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0x30, 0x3C, 0x48, 0x54, 0x40, 0x40, 0x40, 0x40,
    0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x70, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x16, 0x00, 0x00, 0x20, 0x00, 0x30, 0x00, 0x00, 0x30, 0x3C,
    0x48, 0x54, 0x40, 0x40, 0x40, 0x40, 0x0A, 0x00, 0x4B, 0x00, 0x00, 0x20, 0x00, 0x30, 0x00};

// ---- A voice built byte by byte

struct Sample {
  bool stereo = false;
  uint32_t id = 0;
  uint8_t root = 60, coarse = 0, fine = 0;
  bool looped = false;
  uint32_t loop_start = 0, loop_length = 0;
  std::vector<int16_t> left, right;
};
struct Entry {
  uint8_t key_low = 0, key_high = 127;
  bool stereo = false;
  uint32_t id = 0;
};
struct Element {
  uint8_t index = 0;
  std::vector<Entry> entries;
  uint8_t level = 127, pan = 64, coarse = 64, fine = 64;
  uint8_t vel_low = 1, vel_high = 127, attack = 127, decay = 127, release = 127, sustain = 127;
};

std::vector<uint8_t> voice(const std::string& name, uint8_t mask0, uint8_t mask1, const std::vector<Element>& elements,
                           const std::vector<Sample>& samples) {
  ByteWriter w;
  w.id("NHDR");
  w.u32be(56);
  w.fixed_text("2933 VCE V1.00", 56, false);
  w.id("NVST");
  w.u32be(80);
  w.fixed_text(name, 16, false);
  w.fixed_text("S123", 8, false);
  w.zeros(56);
  w.id("NTVC");
  w.u32be(1042);
  w.u8(0), w.u8(0), w.u8(0), w.u8(127);
  w.zeros(4);
  w.u8(mask0);
  w.u8(mask1);
  for (int e = 0; e < 8; ++e) {
    std::vector<uint8_t> b = kDefaultBlock;
    for (const Element& el : elements)
      if (el.index == e) {
        b[8] = el.level, b[9] = el.pan, b[10] = el.coarse, b[11] = el.fine;
        b[18] = el.vel_high, b[19] = el.vel_low, b[57] = el.attack, b[59] = el.decay, b[61] = el.release;
        b[65] = el.sustain;
      }
    w.raw(b.data(), b.size());
  }
  for (const Element& el : elements) {
    const uint32_t n = uint32_t(el.entries.size());
    w.id("NWIF");
    w.u32be(8 + 12 * n);
    w.u8(el.index), w.u8(uint8_t(n));
    w.u16be(uint16_t(n));
    w.u32be(8 + 12 * n);
    for (uint32_t k = 0; k < n; ++k) {
      const Entry& x = el.entries[k];
      w.u8(uint8_t(k)), w.u8(x.key_high), w.u8(x.key_low), w.u8(x.stereo ? 0x81 : 0x80);
      w.u32be(x.id);
      w.u32be(x.stereo ? x.id + 1 : 0xFFFFFFFFu);
    }
  }
  for (const Sample& s : samples) {
    const uint32_t f = uint32_t(s.left.size());
    w.id("NWDT");
    if (!s.stereo) {
      w.u32be(2 * f + 32);
      w.u8(0), w.zeros(3);
      w.u32be(2 * f);
      w.u32be(s.id);
      w.u8(s.root), w.u8(s.coarse), w.u8(s.fine), w.u8(0), w.u8(0), w.u8(3), w.u8(s.looped ? 0 : 128), w.u8(0);
      w.u32be(s.loop_start), w.u32be(s.loop_start), w.u32be(s.looped ? s.loop_length : f);
    } else {
      w.u32be(4 * f + 52);
      w.u8(1), w.zeros(3);
      w.u32be(2 * f);
      w.u32be(s.id), w.u32be(s.id + 1);
      w.u8(s.root), w.u8(s.coarse), w.u8(s.fine), w.u8(0), w.u8(0), w.u8(51), w.u8(s.looped ? 0 : 128), w.u8(0);
      w.u32be(0);
      w.u32be(s.loop_start), w.u32be(s.loop_start), w.u32be(s.loop_length), w.u32be(s.loop_start + f);
      w.u32be(s.loop_start), w.u32be(s.loop_length);
    }
    for (int16_t v : s.left) w.u16be(uint16_t(v));
    for (int16_t v : s.right) w.u16be(uint16_t(v));
  }
  return w.bytes();
}

struct Tyros : ::testing::Test {
  vrlp::test::HostFixture host;
  SF2 model;
  TempDir dir;
  vrlp::test::RecordingReporter report;
  vrlp::test::rn::RampSamples samples{model};
  TForm1State form;
  vrlp::formats::TyrosOptions choices;
  TYROS tyros;
  void SetUp() override { tyros.ids.seed(7); }

  bool read(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    model.source_format = SOURCE_TYROS;
    vrlp::io::MemorySource src(bytes.data(), bytes.size());
    return tyros.read(model, src, "/v/Voice.tvn", 0, error);
  }
  bool read_path(const std::string& path) {
    model.source_format = SOURCE_TYROS;
    auto f = vrlp::io::FileSource::open(path);
    return f && tyros.read(model, *f, path, 0, nullptr);
  }
  TYROS::WriteResult write(const std::string& name = "Pad.tvn") {
    // A write of the bank just read, with what its read kept.
    vrlp::BankExtras extras;
    tyros.keep_for_write(extras);
    TYROS::WriteEnv env{model, form, choices, samples, report, &extras};
    return tyros.write(env, 1, dir.file(name));
  }
  std::vector<std::string> files() const { return vrlp::test::rn::file_names(dir.path()); }
  // Positions of a file's chunks by id, in order.
  static std::vector<std::pair<std::string, size_t>> chunks(const std::vector<uint8_t>& f) {
    std::vector<std::pair<std::string, size_t>> out;
    for (size_t p = 0; p + 8 <= f.size(); p += 8 + get_u32be(&f[p + 4]))
      out.push_back({std::string(reinterpret_cast<const char*>(&f[p]), 4), p});
    return out;
  }
  // The audio of a sample as the model's loader delivers it.
  std::vector<int16_t> audio(uint16_t index, const std::string& path) {
    form.FBankPath = path;
    SAMPLEBUFFERS b;
    load_sample_audio(model, form, index, 0, b, 16);
    return vrlp::test::words16(std::vector<uint8_t>(b.left.begin(), b.left.begin() + b.left_bytes));
  }
};

}  // namespace

TEST_F(Tyros, SevenBitCountsAndValueTables) {
  struct {
    uint32_t v;
    uint8_t bytes[4];
  } counts[] = {{0, {0, 0, 0, 0}}, {1000, {0, 0, 7, 104}}, {844, {0, 0, 6, 76}}, {0x0FFFFFFF, {127, 127, 127, 127}},
                {(5u << 21) | (3u << 14) | (2u << 7) | 1u, {5, 3, 2, 1}}};
  for (const auto& c : counts) {
    ByteWriter w;
    w.u32be(TYROS::pack7(c.v));
    EXPECT_EQ(w.bytes(), std::vector<uint8_t>(c.bytes, c.bytes + 4)) << c.v;
  }
  EXPECT_EQ(TYROS::swap32(0x11223344), 0x44332211u);
  EXPECT_EQ(TYROS::swap16(0x1122), 0x2211);

  struct {
    TYROS::Table t;
    double value, physical;
  } points[] = {{TYROS::LEVEL, 100, -5.22},   {TYROS::LEVEL, 102, -4.875}, {TYROS::ATTACK, 28, 1.656},
                {TYROS::DECAY, 127, 0},        {TYROS::SUSTAIN, 101, 57.62425}, {TYROS::RELEASE, 0, 137.16}};
  for (const auto& p : points) {
    EXPECT_NEAR(TYROS::interpolate(p.t, p.value), p.physical, 1e-6) << p.value;
    EXPECT_NEAR(TYROS::interpolate(p.t, p.physical, true), p.value, 1e-6) << p.physical;
  }
  // Outside the table the end is kept.
  EXPECT_EQ(TYROS::interpolate(TYROS::LEVEL, -200, true), 0);
  EXPECT_EQ(TYROS::interpolate(TYROS::ATTACK, 50, true), 0);
  EXPECT_EQ(TYROS::interpolate(TYROS::ATTACK, -1, true), 127);
}

TEST_F(Tyros, ReaderBuildsElementsZonesAndSamples) {
  Sample mono{.id = 100, .root = 0x80 | 48, .looped = true, .loop_start = 10, .loop_length = 20,
              .left = vrlp::test::rn::ramp(50, 1), .right = {}};
  Sample stereo{.stereo = true, .id = 200, .root = 72, .looped = true, .loop_start = 5, .loop_length = 30,
                .left = vrlp::test::rn::ramp(40, 1, 3), .right = vrlp::test::rn::ramp(40, 1, 9)};
  Element e1{.index = 0, .entries = {{0, 59, false, 100}, {60, 127, true, 200}}, .level = 100, .pan = 64 + 63};
  Element e2{.index = 1, .entries = {{0, 127, false, 100}, {0, 127, false, 999}}, .vel_low = 1, .vel_high = 63};
  Element e5{.index = 4, .entries = {{0, 127, false, 100}}};
  // Mask 0x03 0x00: elements 1 and 2 only, though element 5 has a map.
  const auto bytes = voice("Strings", 0x03, 0x00, {e1, e2, e5}, {mono, stereo});
  const std::string path = dir.file("v.tvn");
  vrlp::test::write_file(path, bytes);
  ASSERT_TRUE(read_path(path));
  ASSERT_EQ(model.preset_count, 1u);
  EXPECT_STREQ(model.presets[1].name, "Strings");
  EXPECT_EQ(model.presets[1].layer_list, "0000 0001 ");
  EXPECT_STREQ(model.layers[0].name, "Element 1");
  EXPECT_EQ(model.layers[1].gens[GEN_VEL_RANGE], 1 + 256 * 63);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tyros.voice_code), 4), "S123");

  ASSERT_EQ(model.sample_count, 3u);
  EXPECT_STREQ(model.samples[0].name, "Strings.1");
  EXPECT_STREQ(model.samples[1].output_name, "Strings.2-L");
  EXPECT_STREQ(model.samples[2].output_name, "Strings.2-R");
  EXPECT_EQ(model.samples[1].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(model.samples[2].partner, 2);
  EXPECT_EQ(model.samples[0].root_key, 48);
  EXPECT_EQ(model.samples[0].tyros_fixed_pitch, 1);
  EXPECT_EQ(model.samples[0].loop_start, 10);
  EXPECT_EQ(model.samples[0].loop_end, 30);
  EXPECT_EQ(model.samples[2].loop_start, 5);
  EXPECT_EQ(model.samples[2].loop_end, 35);
  EXPECT_EQ(audio(0, path), mono.left);
  EXPECT_EQ(audio(1, path), stereo.left);
  EXPECT_EQ(audio(2, path), stereo.right);

  // Element 1: a mono zone, then the stereo pair as two zones; the unknown id makes no zone.
  const std::vector<int> z1 = reflist::zones(model.layers[0].zone_list);
  ASSERT_EQ(z1.size(), 3u);
  EXPECT_EQ(reflist::zones(model.layers[1].zone_list).size(), 1u);
  const ZONEDATA& m = model.zones[size_t(z1[0])];
  EXPECT_EQ(m.gens[GEN_KEY_RANGE], 0 + 256 * 59);
  EXPECT_EQ(m.gens[GEN_SCALE_TUNING], 0);
  EXPECT_NEAR(m.gens[GEN_PAN], 500, 1e-3);                // pan byte 127: hard right
  EXPECT_NEAR(m.gens[GEN_ATTENUATION], 5.22 * 25.974026, 1e-3);  // level 100: -5.22 dB
  EXPECT_EQ(m.gens[GEN_SAMPLE_MODES], 1);
  EXPECT_NEAR(model.zones[size_t(z1[1])].gens[GEN_PAN], 0, 1e-3);   // the left half moves to the centre
  EXPECT_NEAR(model.zones[size_t(z1[2])].gens[GEN_PAN], 500, 1e-3);
}

TEST_F(Tyros, SharedTuningsMoveToTheZones) {
  struct Case {
    uint8_t coarse_a, coarse_b, fine_a, fine_b;
    double rate_a;        // of the first sample
    double zone_coarse;   // NAN: not set
    double zone_fine;
  } cases[] = {
      {2, 2, 0, 0, 44100, 2, NAN},
      {14, 14, 0, 0, 88200, 2, NAN},                       // the octave stays in the rate
      {uint8_t(-12), uint8_t(-12), 0, 0, 22050, NAN, NAN},  // what the writer makes of 22050 Hz
      {2, 3, 0x40, 0x40, 44100 * std::pow(2.0, 200 / 1200.0), NAN, -50},  // 0x40 is -64 steps: -50 cents
      {0, 0, 0x20, 0x10, 44100 * std::pow(2.0, 25 / 1200.0), NAN, NAN},
  };
  for (const Case& c : cases) {
    Sample a{.id = 2, .coarse = c.coarse_a, .fine = c.fine_a, .left = vrlp::test::rn::ramp(10, 1), .right = {}};
    Sample b{.id = 4, .coarse = c.coarse_b, .fine = c.fine_b, .left = vrlp::test::rn::ramp(10, 1), .right = {}};
    Element e{.index = 0, .entries = {{0, 60, false, 2}, {61, 127, false, 4}}};
    ASSERT_TRUE(read(voice("V", 1, 0, {e}, {a, b})));
    EXPECT_NEAR(model.samples[0].rate, c.rate_a, 0.05) << int(c.coarse_a);
    const ZONEDATA& z = model.zones[0];
    if (std::isnan(c.zone_coarse)) EXPECT_FALSE(z.gen_set[GEN_COARSE_TUNE]) << int(c.coarse_a);
    else EXPECT_EQ(z.gens[GEN_COARSE_TUNE], c.zone_coarse) << int(c.coarse_a);
    if (std::isnan(c.zone_fine)) EXPECT_FALSE(z.gen_set[GEN_FINE_TUNE]) << int(c.fine_a);
    else EXPECT_NEAR(z.gens[GEN_FINE_TUNE], c.zone_fine, 1e-4) << int(c.fine_a);
  }
}

TEST_F(Tyros, DamagedVoicesStayInsideTheirRecords) {
  std::string error;
  model.preset_count = 5;
  EXPECT_FALSE(read(vrlp::test::rn::bytes_of("RIFF....WAVE"), &error));
  EXPECT_NE(error.find("NHDR"), std::string::npos);
  EXPECT_EQ(model.preset_count, 5u);

  Sample s{.id = 8, .looped = true, .loop_start = 5, .loop_length = 1000, .left = vrlp::test::rn::ramp(20, 1), .right = {}};
  Element bad{.index = 9, .entries = {{0, 127, false, 8}}};  // no such element block
  Element good{.index = 0, .entries = {{0, 127, false, 8}}};
  std::vector<uint8_t> bytes = voice("V", 1, 0, {bad, good}, {s});
  // The map claims 300 entries; the sample chunk claims more audio than the file holds.
  const size_t good_nwif = TYROS::FIRST_NWIF + 28;
  vrlp::io::put_u16be(&bytes[good_nwif + 8 + 2], 300);
  const size_t nwdt = bytes.size() - 40 - 40;
  vrlp::io::put_u32be(&bytes[nwdt + 4], 0x7FFFFFF0);
  ASSERT_TRUE(read(bytes));
  ASSERT_EQ(model.sample_count, 1u);
  EXPECT_EQ(model.samples[0].data_bytes, 40);
  // The loop runs past the audio: read inside it, as every reader reads one.
  EXPECT_EQ(model.samples[0].loop_mode, 1);
  EXPECT_EQ(model.samples[0].loop_start, 5);
  EXPECT_EQ(model.samples[0].loop_end, 20);
  EXPECT_EQ(reflist::zones(model.layers[0].zone_list).size(), 1u);
  for (int l = 1; l < 8; ++l) EXPECT_TRUE(model.layers[size_t(l)].zone_list.empty());
  // What was left out is told in one line: the audio the sample chunk lacks,
  // the map of no element, the 299 entries the map lacks.
  vrlp::io::MemorySource src(bytes.data(), bytes.size());
  FormOptions options;
  ASSERT_TRUE(vrlp::formats::read_tyros({model, &src, "/v/Voice.tvn", 0, options, report}).ok);
  EXPECT_EQ(report.lines, std::vector<std::string>{"/v/Voice.tvn: 301 parts of the bank could not be read (the first: "
                                                   "the file ends inside its \"NWDT\" chunk (72 of its 2147483632 "
                                                   "bytes are there))."});
}

// Every cut of a voice of two elements and three samples: a failure that
// says why, or a voice with one line of what it lost; only the whole voice
// says nothing.
TEST_F(Tyros, CutVoicesTellWhatTheyLost) {
  Sample a{.id = 8, .left = vrlp::test::rn::ramp(20, 1), .right = {}}, b{.id = 20, .left = vrlp::test::rn::ramp(30, 1), .right = {}};
  Sample c{.stereo = true, .id = 30, .left = vrlp::test::rn::ramp(10, 1), .right = vrlp::test::rn::ramp(10, 1)};
  Element low{.index = 0, .entries = {{0, 59, false, 8}, {60, 127, false, 20}}};
  Element high{.index = 1, .entries = {{0, 127, true, 30}}};
  const std::vector<uint8_t> whole = voice("V", 3, 0, {low, high}, {a, b, c});
  FormOptions options;
  for (size_t keep = 8; keep <= whole.size(); ++keep) {
    report.lines.clear();
    vrlp::io::MemorySource src(whole.data(), keep);
    const vrlp::formats::ReadResult r = vrlp::formats::read_tyros({model, &src, "/v/Voice.tvn", 0, options, report});
    if (!r.ok) {
      EXPECT_NE(r.error.find("holds no playable sample"), std::string::npos) << keep << ": " << r.error;
      EXPECT_TRUE(report.lines.empty()) << keep;
      continue;
    }
    if (keep == whole.size()) {
      EXPECT_TRUE(report.lines.empty()) << report.lines.front();
      EXPECT_EQ(model.zone_count, 4u);
      continue;
    }
    ASSERT_EQ(report.lines.size(), 1u) << keep;
    EXPECT_NE(report.lines[0].find("could not be read"), std::string::npos) << keep << ": " << report.lines[0];
  }
}

TEST_F(Tyros, WrittenChunksBlocksAndIds) {
  BankBuilder b(model, 4);
  b.zone(0, 0, 0, 59, 64, 100);
  b.zone(0, 1, 60, 127, 64, 100);
  b.zone(0, 2, 0, 127, 0, 63);
  b.pair(2, 3);
  b.zone(0, 3, 0, 127, 0, 63);
  model.samples[0].rate = 22050;
  // The pair loops from frame 20 to its end.
  for (int z : {2, 3}) {
    model.zones[size_t(z)].gens[GEN_SAMPLE_MODES] = 1;
    model.zones[size_t(z)].gen_set[GEN_SAMPLE_MODES] = 1;
    model.zones[size_t(z)].loop_start = 20;
    model.zones[size_t(z)].loop_end = 100;
  }
  ASSERT_TRUE(write().ok);
  EXPECT_EQ(files(), (std::vector<std::string>{"Pad.S999.tvn"}));
  const std::vector<uint8_t> f = vrlp::test::read_file(dir.file("Pad.S999.tvn"));
  const auto c = chunks(f);
  ASSERT_EQ(c.size(), 3u + 2 + 3);
  EXPECT_EQ(c[0], (std::pair<std::string, size_t>{"NHDR", 0}));
  EXPECT_EQ(c[1], (std::pair<std::string, size_t>{"NVST", 64}));
  EXPECT_EQ(c[2], (std::pair<std::string, size_t>{"NTVC", 152}));
  EXPECT_EQ(c[3], (std::pair<std::string, size_t>{"NWIF", 1202}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[8]), 14), "2933 VCE V1.00");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[72]), 3), "Pad");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[88]), 4), "S999");
  EXPECT_EQ(f[96], 0x3F);
  EXPECT_EQ(get_u32be(&f[156]), 1042u);

  // Two elements: velocity 64..100 raised to end at 127 (two zones), 0..63 raised by 27 too (the pair).
  const uint8_t* ntvc = &f[160];
  EXPECT_EQ(std::vector<uint8_t>(ntvc, ntvc + 4), (std::vector<uint8_t>{0, 0, 0, 127}));
  const uint32_t total = 52 + (268 + 192 * 2) + (268 + 192 * 1);
  EXPECT_EQ(std::vector<uint8_t>(ntvc + 4, ntvc + 8),
            (std::vector<uint8_t>{0, 0, uint8_t(total >> 7), uint8_t(total & 0x7F)}));
  EXPECT_EQ(ntvc[8], 0x03);
  EXPECT_EQ(ntvc[9], 0x00);
  const uint8_t* e1 = ntvc + 10;
  const uint8_t* e2 = e1 + 129;
  EXPECT_EQ(std::vector<uint8_t>(e1, e1 + 4), (std::vector<uint8_t>{63, 62, 128, 0}));
  EXPECT_EQ(e1[18], 127);
  EXPECT_EQ(e1[19], 91);
  EXPECT_EQ(e2[3], 1);
  EXPECT_EQ(e2[18], 90);
  EXPECT_EQ(e2[19], 1);
  EXPECT_EQ(e1[16], 127);
  EXPECT_EQ(e1[17], 0);
  for (int e = 2; e < 8; ++e)
    EXPECT_EQ(std::vector<uint8_t>(e1 + 129 * e, e1 + 129 * e + 129), kDefaultBlock) << "block " << e + 1;

  // The pair is one stereo entry and one stereo NWDT; ids are unique, even, and not the marker.
  const uint8_t* w2 = &f[c[4].second];
  EXPECT_EQ(get_u16be(w2 + 10), 1);
  EXPECT_EQ(w2[16 + 3], 0x81);
  const uint32_t sid = get_u32be(w2 + 16 + 4);
  EXPECT_EQ(get_u32be(w2 + 16 + 8), sid + 1);
  std::set<uint32_t> ids;
  for (size_t k = 5; k < c.size(); ++k) {
    const uint8_t* d = &f[c[k].second];
    ids.insert(get_u32be(d + 16));
    EXPECT_EQ(get_u32be(d + 16) % 2, 0u);
    EXPECT_LT(get_u32be(d + 16), 0xFFFFFFFEu);
    if (d[8] == 1) {
      EXPECT_EQ(get_u32be(d + 16), sid);
      EXPECT_EQ(get_u32be(d + 20), sid + 1);
      EXPECT_EQ(get_u32be(d + 4), 4 * 100 + 52u);
      // The rest of the stereo head as the layout table gives it, for 100
      // frames a channel looped from frame 20: bytes of one channel, the
      // constant byte, looped, loop start twice, length, start + frames,
      // start, length.
      EXPECT_EQ(get_u32be(d + 12), 200u);
      EXPECT_EQ(d[29], 51);
      EXPECT_EQ(d[30], 0);
      const std::vector<uint32_t> loop_fields = {get_u32be(d + 36), get_u32be(d + 40), get_u32be(d + 44),
                                                 get_u32be(d + 48), get_u32be(d + 52), get_u32be(d + 56)};
      EXPECT_EQ(loop_fields, (std::vector<uint32_t>{20, 20, 80, 120, 20, 80}));
    }
  }
  EXPECT_EQ(ids.size(), 3u);
  // 22050 Hz: coarse -12, fine 0.
  const uint8_t* first = &f[c[5].second];
  EXPECT_EQ(int8_t(first[21]), -12);
  EXPECT_EQ(first[22], 0);
  EXPECT_TRUE(vrlp::test::rn::said(report, "Mapping:"));
}

TEST_F(Tyros, TwelveVelocityLayersAndTheSplitOption) {
  auto build = [this] {
    BankBuilder b(model, 12);
    // Tops 127, 117, ... 17: twelve distinct layers.
    for (int i = 0; i < 12; ++i) b.zone(0, i, 0, 127, i < 11 ? 117 - 10 * i + 1 : 0, 127 - 10 * i);
  };
  build();
  choices.split_velocity = 0;
  ASSERT_TRUE(write().ok);
  EXPECT_EQ(files(), (std::vector<std::string>{"Pad.V047.S999.tvn", "Pad.V127.S999.tvn"}));
  const auto a = vrlp::test::read_file(dir.file("Pad.V127.S999.tvn"));
  const auto b = vrlp::test::read_file(dir.file("Pad.V047.S999.tvn"));
  EXPECT_EQ(a[168], 0xFF & 0x0F);  // eight elements
  EXPECT_EQ(a[169], 0x0F);
  EXPECT_EQ(b[168], 0x0F);  // four elements
  EXPECT_EQ(b[169], 0x00);

  // With the split option the velocity span is divided into eight: one file.
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directory(dir.path());
  build();
  choices.split_velocity = 1;
  choices.split_count = 8;
  ASSERT_TRUE(write("Pad.S999.tvn").ok);  // a name with a code keeps one code
  EXPECT_EQ(files(), (std::vector<std::string>{"Pad.S999.tvn"}));
  ASSERT_TRUE(write().ok);
  EXPECT_EQ(files(), (std::vector<std::string>{"Pad(1).S999.tvn", "Pad.S999.tvn"}));
}

TEST_F(Tyros, RoundTripThroughOurReader) {
  BankBuilder b(model, 4);
  b.pair(2, 3);
  b.zone(0, 2, 0, 127, 0, 63);
  b.zone(0, 3, 0, 127, 0, 63);
  ZONEDATA& z0 = b.zone(0, 0, 0, 59, 64, 127);
  z0.gens[GEN_ROOT_KEY] = 48;
  z0.gen_set[GEN_ROOT_KEY] = 1;
  z0.gens[GEN_SAMPLE_MODES] = 1;
  z0.gen_set[GEN_SAMPLE_MODES] = 1;
  z0.loop_start = 20;
  z0.loop_end = 80;
  ZONEDATA& z1 = b.zone(0, 1, 60, 127, 64, 127);
  z1.gens[GEN_FINE_TUNE] = 30;
  z1.gen_set[GEN_FINE_TUNE] = 1;
  model.samples[1].rate = 32000;
  model.samples[1].fine_tune = -16;  // the sample's own pitch correction
  set_text(model.presets[1].name, "Round Trip Voice");
  ASSERT_TRUE(write().ok);
  const std::string path = dir.file("Pad.S999.tvn");
  ASSERT_TRUE(read_path(path));
  EXPECT_STREQ(model.presets[1].name, "Round Trip Voice");
  ASSERT_EQ(model.sample_count, 4u);
  // The pair comes back as a left and a right half.
  EXPECT_EQ(model.samples[2].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(audio(2, path), vrlp::test::rn::ramp(100, 1, 2000));
  std::vector<int16_t> negated = vrlp::test::rn::ramp(100, 1, 2000);
  for (int16_t& v : negated) v = int16_t(-v);
  EXPECT_EQ(audio(3, path), negated);
  EXPECT_EQ(model.layers[1].gens[GEN_VEL_RANGE], 1 + 256 * 63);
  // Pitch: the rate, the zone's 30 cents and the sample's own -16 come back
  // within a step of the fine byte.
  const double cents1 = 1200 * std::log2(model.samples[1].rate / 32000.0);
  EXPECT_NEAR(cents1, 14, 0.8);
  EXPECT_NEAR(model.samples[0].rate, 44100, 0.01);
  EXPECT_EQ(model.samples[0].root_key, 48);
  EXPECT_EQ(model.samples[0].loop_start, 20);
  EXPECT_EQ(model.samples[0].loop_end, 80);
  EXPECT_EQ(model.samples[0].data_bytes, 160);  // cut at the loop's end
  EXPECT_EQ(audio(1, path), vrlp::test::rn::ramp(100, 1, 1000));
  const std::vector<int> z = reflist::zones(model.layers[0].zone_list);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(model.layers[0].gens[GEN_VEL_RANGE], 64 + 256 * 127);
  EXPECT_EQ(model.zones[size_t(z[0])].gens[GEN_KEY_RANGE], 0 + 256 * 59);
  EXPECT_EQ(model.zones[size_t(z[1])].gens[GEN_KEY_RANGE], 60 + 256 * 127);
}

// A sample head holds one root key, tuning and loop: zones sharing a sample
// at roots 88 and 109 (as the GM whistle's do) with its loop, and at root 88
// looping 20..60 until released (sample mode 3), play three copies of it,
// fetched once, each element entry naming its own; nothing plays from
// another root.
TEST_F(Tyros, ZonesSharingASamplePlayCopiesOfItsOwnFetchedOnce) {
  BankBuilder b(model, 1);
  b.zone(0, 0, 0, 78);
  b.zone(0, 0, 79, 100);
  b.zone(0, 0, 101, 127);
  model.samples[0].loop_start = 10;
  model.samples[0].loop_end = 90;
  const struct {
    int root, mode, loop_start, loop_end;  // the zone's own loop; 0, 0 none
  } zones[] = {{88, 1, 0, 0}, {109, 1, 0, 0}, {88, 3, 20, 60}};
  for (size_t z = 0; z < 3; ++z) {
    ZONEDATA& Z = model.zones[z];
    Z.gens[GEN_ROOT_KEY] = float(zones[z].root);
    Z.gens[GEN_SAMPLE_MODES] = float(zones[z].mode);
    Z.gen_set[GEN_ROOT_KEY] = Z.gen_set[GEN_SAMPLE_MODES] = 1;
    Z.loop_start = zones[z].loop_start;
    Z.loop_end = zones[z].loop_end;
  }
  vrlp::test::rn::CountingRampSamples counting{model};
  TYROS::WriteEnv env{model, form, choices, counting, report};
  ASSERT_TRUE(tyros.write(env, 1, dir.file("Whistle.tvn")).ok);
  EXPECT_EQ(counting.fetches, 1);
  for (const std::string& l : report.lines) EXPECT_EQ(l.find("CENTER KEY PROBLEM"), std::string::npos) << l;
  // 90, 90 and 60 frames of 16 bits (each cut at its loop's end).
  EXPECT_TRUE(vrlp::test::rn::said(
      report, "Sample 'S0' is stored 3 times (1 KB), once for each loop and pitch its zones play it with."));

  // Each entry of the element names the head of its own copy.
  const std::vector<uint8_t> f = vrlp::test::read_file(dir.file("Whistle.S999.tvn"));
  const auto c = chunks(f);
  ASSERT_EQ(c.size(), 3u + 1 + 3);
  const uint8_t* map = &f[c[3].second];
  ASSERT_EQ(get_u16be(map + 10), 3);
  const struct {
    int key_low, root, loop_start, loop_length;
  } heads[] = {{0, 88, 10, 80}, {79, 109, 10, 80}, {101, 88, 20, 40}};
  for (size_t e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    const uint8_t* entry = map + 16 + 12 * e;
    EXPECT_EQ(entry[2], heads[e].key_low);
    const uint8_t* head = nullptr;
    for (size_t k = 4; k < c.size(); ++k)
      if (get_u32be(&f[c[k].second + 16]) == get_u32be(entry + 4)) head = &f[c[k].second];
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head[20], heads[e].root);
    EXPECT_EQ(head[26], 0) << "looped";
    EXPECT_EQ(get_u32be(head + 28), uint32_t(heads[e].loop_start));
    EXPECT_EQ(get_u32be(head + 36), uint32_t(heads[e].loop_length));
  }

  // Our reader hears each key range at its own root, looping its own loop.
  ASSERT_TRUE(read_path(dir.file("Whistle.S999.tvn")));
  std::set<std::tuple<int, int, int, int>> heard;  // first key, root, loop
  for (int z : reflist::zones(model.layers[0].zone_list)) {
    const ZONEDATA& Z = model.zones[size_t(z)];
    EXPECT_EQ(Z.gens[GEN_SAMPLE_MODES], 1);
    heard.insert({int(Z.gens[GEN_KEY_RANGE]) & 0x7F, model.samples[Z.sample].root_key, Z.loop_start, Z.loop_end});
  }
  EXPECT_EQ(heard, (std::set<std::tuple<int, int, int, int>>{{0, 88, 10, 90}, {79, 109, 10, 90}, {101, 88, 20, 60}}));
}

// A sample a file of the conversion wrote before is copied from that file:
// each file is the one a conversion of its own makes (ids seeded alike),
// also for a looped sample cut at its loop, and when the earlier file has
// lost its bytes since.
TEST_F(Tyros, LaterFilesOfAConversionCopySamplesWrittenBefore) {
  BankBuilder b(model, 4);
  b.zone(0, 0, 0, 59, 64, 127);
  b.zone(0, 1, 60, 127, 64, 127);
  b.pair(2, 3);
  b.zone(0, 2, 0, 127, 0, 63);
  b.zone(0, 3, 0, 127, 0, 63);
  vrlp::test::rn::CountingRampSamples counting{model};
  auto write_in = [&](vrlp::formats::ConversionRun* run, const std::string& name) {
    tyros.ids.seed(7);
    TYROS::WriteEnv env{model, form, choices, counting, report, nullptr, run};
    const TYROS::WriteResult r = tyros.write(env, 1, dir.file(name + ".tvn"));
    EXPECT_TRUE(r.ok) << r.error;
    return vrlp::test::read_file(dir.file(name + ".S999.tvn"));
  };
  auto loop_sample_1 = [&] {
    ZONEDATA& z1 = model.zones[1];
    z1.gens[GEN_SAMPLE_MODES] = 1;
    z1.gen_set[GEN_SAMPLE_MODES] = 1;
    z1.loop_start = 20;
    z1.loop_end = 80;
  };

  vrlp::formats::ConversionRun run;
  write_in(&run, "A");
  EXPECT_EQ(counting.fetches, 3);
  loop_sample_1();
  const std::vector<uint8_t> looped = write_in(&run, "B");
  EXPECT_EQ(counting.fetches, 4) << "only the sample whose loop changed is fetched";
  const std::vector<uint8_t> again = write_in(&run, "C");
  EXPECT_EQ(counting.fetches, 4);
  const std::vector<uint8_t> alone = write_in(nullptr, "D");
  EXPECT_EQ(counting.fetches, 7);
  EXPECT_EQ(looped, alone);
  EXPECT_EQ(again, alone);
  // Head and blocks, two element maps, sample 0, sample 1 cut at its loop's
  // end (80 frames), the pair.
  ASSERT_EQ(looped.size(), 1202 + (16 + 24) + (16 + 12) + (40 + 200) + (40 + 160) + (60 + 400u));

  // The files copied from end before the samples: each is fetched again.
  vrlp::formats::ConversionRun cut;
  write_in(&cut, "E");
  std::filesystem::resize_file(dir.file("E.S999.tvn"), 1300);
  EXPECT_EQ(write_in(&cut, "F"), alone);
  EXPECT_EQ(counting.fetches, 13);
}

TEST_F(Tyros, UnwritableFolderIsAFailure) {
  BankBuilder b(model, 1);
  b.zone(0, 0, 0, 127);
  TYROS::WriteEnv env{model, form, choices, samples, report};
  const TYROS::WriteResult r = tyros.write(env, 1, dir.file("missing/Pad.tvn"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Can't write to file"), std::string::npos);
  EXPECT_TRUE(r.paths.empty());
}

// Two voices read one after the other, each into a bank of its own: a write
// of the first keeps the first's voice code, settings and element blocks,
// whatever was read since.
TEST_F(Tyros, EachBankIsWrittenWithWhatItsOwnReadKept) {
  Sample mono{.id = 100, .left = vrlp::test::rn::ramp(50, 1), .right = {}};
  Element e1{.index = 0, .entries = {{0, 127, false, 100}}};
  constexpr size_t CODE = 88, SETTINGS = 96, BLOCKS = 152 + 18, KEPT = 30;  // offsets in the file
  auto make = [&](const std::string& name, const char* code, uint8_t mark) {
    std::vector<uint8_t> bytes = voice(name, 0x01, 0x00, {e1}, {mono});
    std::copy(code, code + 4, bytes.begin() + CODE);
    bytes[SETTINGS + 5] = mark;
    for (size_t e = 0; e < 8; ++e) bytes[BLOCKS + 129 * e + KEPT] = mark;
    vrlp::test::write_file(dir.file(name + ".tvn"), bytes);
  };
  make("First", "SA01", 0x11);
  make("Second", "SB02", 0x22);
  auto read_voice = [&](SF2& bank, const std::string& name) {
    auto file = vrlp::io::FileSource::open(dir.file(name + ".tvn"));
    vrlp::formats::ReadResult r = vrlp::formats::read_tyros({bank, file.get(), dir.file(name + ".tvn"), 0, form, report});
    bank.source_format = SOURCE_TYROS;
    return r;
  };
  SF2 second;
  const vrlp::formats::ReadResult first_read = read_voice(model, "First");
  const vrlp::formats::ReadResult second_read = read_voice(second, "Second");
  ASSERT_TRUE(first_read.ok && second_read.ok);

  std::filesystem::create_directory(dir.file("out"));
  vrlp::formats::WriteInputs in{.bank = model, .options = form, .key = "tyros", .path = dir.file("out/Voice.tvn"),
                                .preset = 1, .samples = samples, .report = report, .extras = &first_read.extras};
  const vrlp::formats::WriteResult w = vrlp::formats::write_tyros(in);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(w.path, dir.file("out/Voice.SA01.tvn"));
  const std::vector<uint8_t> f = vrlp::test::read_file(w.path);
  ASSERT_GT(f.size(), BLOCKS + 129 * 8);
  EXPECT_EQ(std::string(f.begin() + CODE, f.begin() + CODE + 4), "SA01");
  EXPECT_EQ(f[SETTINGS + 5], 0x11);
  for (size_t e = 0; e < 8; ++e) EXPECT_EQ(f[BLOCKS + 129 * e + KEPT], 0x11) << "element block " << e;
}
