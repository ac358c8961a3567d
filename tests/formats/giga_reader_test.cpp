// The GigaStudio reader on files built chunk by chunk: the wave pool and
// groups, regions, dimensions and dimension regions, the parameter
// conversion, continuation files, the plain-DLS fallback and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/giga_fixture.h"
#include "tests/support/fakes.h"

namespace {

using namespace vrlp::test;
using gig::DimRegion;
using gig::ewa;

class Lines : public vrlp::Reporter {
 public:
  std::vector<std::string> lines, boxes;
  void status(const std::string& l) override { lines.push_back(l); }
  int message(const std::string& text, const std::string&, int) override {
    boxes.push_back(text);
    return 1;
  }
  void status_bar(int, const std::string&) override {}
};

struct Read {
  vrlp::formats::ReadResult r;
  std::unique_ptr<SF2> bank = std::make_unique<SF2>();
  GIGA giga;
  Lines report;
  const ZONEDATA& zone(uint32_t preset, int layer_pos, int zone_pos) const {
    const int l = reflist::layer_at(bank->presets[preset].layer_list, layer_pos);
    return bank->zones[size_t(reflist::zone_at(bank->layers[size_t(l)].zone_list, zone_pos))];
  }
  const LAYERDATA& layer(uint32_t preset, int layer_pos) const {
    return bank->layers[size_t(reflist::layer_at(bank->presets[preset].layer_list, layer_pos))];
  }
  int layers(uint32_t preset) const { return reflist::layer_count(bank->presets[preset].layer_list); }
  int zones(uint32_t preset, int layer_pos) const { return reflist::zone_count(layer(preset, layer_pos).zone_list); }
};

struct Settings {
  bool zero_zones = false, dimension_names = false;
};

std::unique_ptr<Read> read_source(const vrlp::io::ByteSource& src, const std::string& path, Settings s = {}) {
  auto out = std::make_unique<Read>();
  out->bank->source_format = SOURCE_GIG;
  DLS fallback;
  FormOptions options;
  options.settings.GigaReadZeroZones = s.zero_zones;
  options.settings.GigaShowDimensionRange = s.dimension_names;
  const vrlp::formats::ReadInputs in{*out->bank, &src, path, 0, options, out->report};
  out->r = out->giga.read(in, fallback);
  return out;
}
std::unique_ptr<Read> giga_read_bytes(const std::vector<uint8_t>& bytes, Settings s = {}) {
  vrlp::io::MemorySource src(bytes.data(), bytes.size());
  return read_source(src, "/nowhere/test.gig", s);
}
std::unique_ptr<Read> read_ok(const gig::File& f, Settings s = {}) {
  auto r = giga_read_bytes(gig::file(f), s);
  EXPECT_TRUE(r->r.ok) << r->r.error;
  return r;
}

int vel_low(const ZONEDATA& z) { return int(z.gens[GEN_VEL_RANGE]) & 0xFF; }
int vel_high(const ZONEDATA& z) { return int(z.gens[GEN_VEL_RANGE]) >> 8; }

// A region of n dimension regions over wave 0 whose parameter blocks are all
// the default one, changed by edit(k, block).
gig::Region region_of(bool v3, uint32_t n, std::vector<gig::Dim> dims,
                      const std::function<void(uint32_t, std::vector<uint8_t>&)>& edit = nullptr) {
  gig::Region r;
  r.count = n;
  r.dims = std::move(dims);
  r.table.assign(n, 0);
  for (uint32_t k = 0; k < n; ++k) {
    DimRegion d{ewa(v3)};
    if (edit) edit(k, d.ewa);
    r.regions.push_back(d);
  }
  return r;
}
gig::File one_region(bool v3, gig::Region r) {
  gig::File f = gig::simple(v3);
  f.instruments[0].regions = {std::move(r)};
  return f;
}

TEST(GigaReader, WavePoolGroupsInstrumentAndTexts) {
  gig::File f = gig::simple(false);
  f.instruments[0].name = "Grand";
  f.instruments[0].bank = 3;
  f.instruments[0].program = 9;
  f.instruments[0].drum = true;
  f.instruments[0].regions[0].key_low = 36;
  f.instruments[0].regions[0].key_high = 72;
  f.instruments[0].regions[0].key_group = 4;
  f.waves[0].rate = 22050;
  f.waves[0].unity = 64;
  const std::vector<uint8_t> bytes = gig::file(f);
  auto r = giga_read_bytes(bytes);
  ASSERT_TRUE(r->r.ok) << r->r.error;
  EXPECT_EQ(r->r.label, "GigaStudio 2.0");
  const SF2& b = *r->bank;
  EXPECT_EQ(b.info_texts[10], "Bank");

  ASSERT_EQ(b.sample_count, 1u);
  const SAMPLEDATA& s = b.samples[0];
  EXPECT_STREQ(s.name, "Sine");
  EXPECT_EQ(s.data_bytes, 200);
  EXPECT_EQ(std::memcmp(&bytes[size_t(s.data_offset)], gig::pcm16(100).data(), 200), 0);
  EXPECT_FLOAT_EQ(s.rate, 22050);
  EXPECT_EQ(s.bits, 16);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.root_key, 64);
  EXPECT_EQ(s.group_index, 0);
  EXPECT_EQ(r->giga.group_count, 1);
  EXPECT_STREQ(r->giga.groups[0].name, "Default Sample Group");
  EXPECT_EQ(r->giga.groups[0].used, 1);

  ASSERT_EQ(b.preset_count, 1u);
  const PRESETDATA& p = b.presets[1];
  EXPECT_STREQ(p.name, "Grand");
  EXPECT_EQ(p.bank, 3);
  EXPECT_EQ(p.program, 9);
  EXPECT_EQ(p.drum, 1);
  ASSERT_EQ(r->layers(1), 1);
  EXPECT_STREQ(r->layer(1, 0).name, "Layer");
  ASSERT_EQ(r->zones(1, 0), 1);
  const ZONEDATA& z = r->zone(1, 0, 0);
  EXPECT_EQ(z.sample, 0);
  EXPECT_EQ(int(z.gens[GEN_KEY_RANGE]), 36 + 256 * 72);
  EXPECT_EQ(vel_low(z), 0);
  EXPECT_EQ(vel_high(z), 127);
  EXPECT_EQ(z.gens[GEN_EXCLUSIVE_CLASS], 4);
  EXPECT_EQ(z.gens[GEN_ROOT_KEY], 60);
  EXPECT_EQ(z.giga_channel, 1);
  // The zone keeps where its parameter block lies in the bank image.
  const std::vector<uint8_t> block = ewa(false);
  ASSERT_LE(size_t(z.giga_params_pos) + block.size(), b.bank_image.size());
  EXPECT_EQ(std::memcmp(&b.bank_image[size_t(z.giga_params_pos)], block.data(), block.size()), 0);
  EXPECT_EQ(r->giga.version_major, 2);
  EXPECT_EQ(r->giga.plain_dls, 0);
}

// Edge cases of the dimension layout.
// The "insh" bank word: bank select MSB and LSB as DLS defines them, a kit
// at bank 128; a number this program stored whole in files written before
// reads as it did where it cannot be a DLS word (bits 7 or 15 set) and is
// the same both ways below 128. Version 3 has no drum flag.
TEST(GigaReader, BankWords) {
  const struct {
    bool v3;
    uint16_t word;
    bool drum_flag;
    int bank, drum;
  } rows[] = {{false, 3, true, 3, 1},        {false, 0, true, 0, 1},      {false, 0x0100, true, 0, 1},
              {true, 0, true, 0, 0},         {true, 5, false, 5, 0},      {true, 0x0100, false, 0, 1},
              {true, 0x0201, false, 257, 0}, {true, 0x0080, false, 128, 0}, {true, 0x8005, false, 0x8005, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.v3) + " " + std::to_string(row.word));
    gig::File f = gig::simple(row.v3);
    f.instruments[0].bank = row.word;
    f.instruments[0].drum = row.drum_flag;
    auto r = read_ok(f);
    ASSERT_EQ(r->bank->preset_count, 1u);
    EXPECT_EQ(r->bank->presets[1].bank, row.bank);
    EXPECT_EQ(r->bank->presets[1].drum, row.drum);
  }
}

TEST(GigaReader, VelocityZonesTakeTheirUpperLimits) {
  const uint16_t limits[] = {40, 80, 100, 127};
  auto r = read_ok(one_region(false, region_of(false, 4, {{130, 2, 0}}, [&](uint32_t k, std::vector<uint8_t>& e) {
                                gig::put16(e, 124, limits[k]);
                              })));
  ASSERT_EQ(r->layers(1), 1);
  EXPECT_STREQ(r->layer(1, 0).name, "Layer");
  ASSERT_EQ(r->zones(1, 0), 4);
  const int expect[4][2] = {{0, 40}, {41, 80}, {81, 100}, {101, 127}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(vel_low(r->zone(1, 0, i)), expect[i][0]) << i;
    EXPECT_EQ(vel_high(r->zone(1, 0, i)), expect[i][1]) << i;
  }
}

TEST(GigaReader, ReleaseTriggerDimensionMakesNamedLayers) {
  // Velocity in bit 0, release trigger in bit 1.
  auto r = read_ok(one_region(false, region_of(false, 4, {{130, 1, 0}, {132, 1, 1}}, [](uint32_t k, std::vector<uint8_t>& e) {
                                gig::put16(e, 124, k % 2 ? 127 : 63);
                              })));
  ASSERT_EQ(r->layers(1), 2);
  for (int l = 0; l < 2; ++l) {
    EXPECT_STREQ(r->layer(1, l).name, l ? "Dimension 2" : "Dimension 1");
    ASSERT_EQ(r->zones(1, l), 2);
    for (int i = 0; i < 2; ++i) {
      const ZONEDATA& z = r->zone(1, l, i);
      ASSERT_EQ(z.dim_count, 1);
      EXPECT_EQ(z.dims[0][0], DIM_RELEASE_TRIGGER);
      EXPECT_EQ(z.dims[0][1], l ? 64 : 0);
      EXPECT_EQ(z.dims[0][2], l ? 127 : 63);
      EXPECT_EQ(z.dims[0][3], l);
      // Under the higher dimension the first velocity zone starts at 0 again.
      EXPECT_EQ(vel_low(z), i ? 64 : 0) << l << i;
      EXPECT_EQ(vel_high(z), i ? 127 : 63) << l << i;
    }
  }
  // With dimension names the layers are named after their entries.
  auto named = read_ok(one_region(false, region_of(false, 4, {{130, 1, 0}, {132, 1, 1}})), {false, true});
  EXPECT_STREQ(named->layer(1, 0).name, "Release1");
  EXPECT_STREQ(named->layer(1, 1).name, "Release2");
}

TEST(GigaReader, StereoChannelsBecomeOneZone) {
  gig::File f = one_region(false, region_of(false, 2, {{128, 1, 0}}));
  f.waves[0].channels = 2;
  f.waves[0].data = gig::pcm16(50, 2);
  auto r = read_ok(f);
  ASSERT_EQ(r->zones(1, 0), 1);
  const ZONEDATA& z = r->zone(1, 0, 0);
  EXPECT_EQ(z.gens[GEN_PAN], 0);
  EXPECT_EQ(z.gen_set[GEN_PAN], 0);
  EXPECT_EQ(r->bank->samples[0].interleaved, 1);

  // Two different waves on the channels stay two zones, hard left and right.
  gig::File split = f;
  split.instruments[0].regions[0].table = {0, 1};
  split.waves.push_back(split.waves[0]);
  auto s = read_ok(split);
  ASSERT_EQ(s->zones(1, 0), 2);
  EXPECT_EQ(s->zone(1, 0, 0).gens[GEN_PAN], -500);
  EXPECT_EQ(s->zone(1, 0, 1).gens[GEN_PAN], 500);
}

TEST(GigaReader, ZonesWithoutSamplesNeedTheSetting) {
  gig::Region reg = region_of(false, 1, {});
  reg.table = {};
  auto off = read_ok(one_region(false, reg));
  EXPECT_EQ(off->layers(1), 0);
  auto on = read_ok(one_region(false, reg), {true, false});
  ASSERT_EQ(on->layers(1), 1);
  ASSERT_EQ(on->zones(1, 0), 1);
  EXPECT_EQ(on->zone(1, 0, 0).sample, 0xFFFF);
}

TEST(GigaReader, Version3LimitsAndZoneCounts) {
  // Velocity (2 bits, 3 zones used) below a modulation-wheel split of 2 zones.
  const uint8_t vel[] = {30, 90, 127, 127};
  gig::Region reg = region_of(true, 8, {{130, 2, 0, 3}, {1, 1, 2}}, [&](uint32_t k, std::vector<uint8_t>& e) {
    e[140] = vel[k & 3];
    e[141] = (k & 4) ? 127 : 50;
  });
  auto r = read_ok(one_region(true, reg));
  EXPECT_EQ(r->r.label, "GigaStudio 3.0");
  ASSERT_EQ(r->layers(1), 2);
  for (int l = 0; l < 2; ++l) {
    ASSERT_EQ(r->zones(1, l), 3) << l;  // the fourth velocity index is unused
    const int expect[3][2] = {{0, 30}, {31, 90}, {91, 127}};
    for (int i = 0; i < 3; ++i) {
      const ZONEDATA& z = r->zone(1, l, i);
      EXPECT_EQ(vel_low(z), expect[i][0]);
      EXPECT_EQ(vel_high(z), expect[i][1]);
      ASSERT_EQ(z.dim_count, 1);
      EXPECT_EQ(z.dims[0][0], 1);
      EXPECT_EQ(z.dims[0][1], l ? 51 : 0);
      EXPECT_EQ(z.dims[0][2], l ? 127 : 50);
    }
  }
}

TEST(GigaReader, KeySwitchAndInstrumentTuning) {
  gig::File f = one_region(true, region_of(true, 4, {{133, 2, 0}}));
  f.instruments[0].keyswitch_low = 24;
  f.instruments[0].keyswitch_high = 27;
  f.instruments[0].fine_tune = -7;
  auto r = read_ok(f);
  const PRESETDATA& p = r->bank->presets[1];
  EXPECT_EQ(p.has_keyswitch, 1);
  EXPECT_EQ(p.keyswitch_low, 24);
  EXPECT_EQ(p.keyswitch_high, 27);
  ASSERT_EQ(r->layers(1), 4);
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(r->layer(1, l).gens[GEN_FINE_TUNE], -7);
    const ZONEDATA& z = r->zone(1, l, 0);
    EXPECT_EQ(z.dims[0][0], DIM_KEYSWITCH);
    EXPECT_EQ(z.dims[0][1], 24 + l);
    EXPECT_EQ(z.dims[0][2], 24 + l);
  }
}

// One "3ewa" or "wsmp" field at a time.
TEST(GigaReader, DimensionRegionParameters) {
  const double cents_20k = 1200.0 * std::log2(20000.0) - 3638.0;
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    int slot;
    bool set;
    double value;
  };
  const Row rows[] = {
      {"attack not set", [](auto& e) { gig::put32(e, 28, 0x80000000); }, GEN_VOL_ENV_ATTACK, false, -12000},
      {"attack 0", [](auto& e) { gig::put32(e, 28, 0); }, GEN_VOL_ENV_ATTACK, true, 0},
      {"cutoff 0xFF", [](auto& e) { e[132] = 0xFF; }, GEN_FILTER_CUTOFF, true, cents_20k},
      {"cutoff 0x7F", [](auto& e) { e[132] = 0x7F; }, GEN_FILTER_CUTOFF, true, cents_20k},
      {"cutoff 0x80", [](auto& e) { e[132] = 0x80; }, GEN_FILTER_CUTOFF, true, 1200.0 * std::log2(20.0) - 3638.0},
      {"cutoff 0x7E", [](auto& e) { e[132] = 0x7E; }, GEN_FILTER_CUTOFF, false, 0},
      {"cutoff 0x00", [](auto& e) { e[132] = 0x00; }, GEN_FILTER_CUTOFF, false, 0},
      {"resonance 128", [](auto& e) { e[136] = 128; }, GEN_FILTER_Q, false, 0},
      {"resonance 255", [](auto& e) { e[136] = 255; }, GEN_FILTER_Q, true, 220},
      {"resonance 168", [](auto& e) { e[136] = 168; }, GEN_FILTER_Q, true, 10},
      {"sustain 1000", [](auto& e) { gig::put16(e, 38, 1000); }, GEN_VOL_ENV_SUSTAIN, true, 0},
      {"sustain 500", [](auto& e) { gig::put16(e, 38, 500); }, GEN_VOL_ENV_SUSTAIN, true, 400 - 200 * std::log10(50.0)},
      {"sustain 0", [](auto& e) { gig::put16(e, 38, 0); }, GEN_VOL_ENV_SUSTAIN, true, 1000},
      {"pan 63", [](auto& e) { e[109] = 63; }, GEN_PAN, true, 500},
      {"pan 64", [](auto& e) { e[109] = 64; }, GEN_PAN, true, -7.8125},
      {"pan 127", [](auto& e) { e[109] = 127; }, GEN_PAN, true, -500},
      {"pan 0", [](auto& e) { e[109] = 0; }, GEN_PAN, false, 0},
      {"release 1 s", [](auto& e) { gig::put32(e, 40, 0); }, GEN_VOL_ENV_RELEASE, true, 0},
      {"pitch envelope", [](auto& e) { gig::put16(e, 116, uint16_t(-300)); }, GEN_MOD_ENV_TO_PITCH, true, 300},
      // One modulation LFO in the model: the amplitude LFO's 2 Hz stays when
      // the filter LFO names no rate; with neither, the default 8.176 Hz.
      {"LFO1 2 Hz, LFO2 none",
       [](auto& e) { gig::put32(e, 48, 78643200), gig::put32(e, 72, 0x80000000); }, GEN_MOD_LFO_FREQ, true,
       1200.0 * std::log2(2.0) - 3638.0},
      {"LFO1 none, LFO2 4 Hz", [](auto& e) { gig::put32(e, 48, 0x80000000), gig::put32(e, 72, 2 * 78643200); },
       GEN_MOD_LFO_FREQ, true, 1200.0 * std::log2(4.0) - 3638.0},
      {"LFO1 none, LFO2 none", [](auto& e) { gig::put32(e, 48, 0x80000000), gig::put32(e, 72, 0x80000000); },
       GEN_MOD_LFO_FREQ, true, 1200.0 * std::log2(8.176) - 3638.0},
  };
  for (const Row& row : rows) {
    auto r = read_ok(one_region(false, region_of(false, 1, {}, [&](uint32_t, std::vector<uint8_t>& e) { row.edit(e); })));
    ASSERT_EQ(r->layers(1), 1) << row.what;
    const ZONEDATA& z = r->zone(1, 0, 0);
    EXPECT_EQ(z.gen_set[row.slot], row.set) << row.what;
    if (row.set || row.value != 0) {
      EXPECT_NEAR(z.gens[row.slot], row.value, 1e-3) << row.what;
    }
  }
}

TEST(GigaReader, TuningPitchTrackingAndCrossfades) {
  struct Tune {
    int16_t fine;
    int coarse, cents;
  };
  for (const Tune& t : {Tune{-70, -1, 30}, Tune{120, 1, 20}, Tune{50, 0, 50}}) {
    gig::Region reg = region_of(false, 1, {});
    reg.regions[0].wsmp = gig::wsmp(60, t.fine);
    auto r = read_ok(one_region(false, reg));
    const ZONEDATA& z = r->zone(1, 0, 0);
    EXPECT_EQ(z.gen_set[GEN_COARSE_TUNE], t.coarse != 0) << t.fine;
    if (t.coarse) {
      EXPECT_EQ(z.gens[GEN_COARSE_TUNE], t.coarse);
    }
    EXPECT_EQ(z.gens[GEN_FINE_TUNE], t.cents) << t.fine;
  }

  // No pitch tracking: the zone plays at its low key; a start offset skips frames.
  gig::Region fixed = region_of(false, 1, {}, [](uint32_t, std::vector<uint8_t>& e) {
    e[108] = 1;
    gig::put32(e, 104, 25);
  });
  fixed.key_low = 36;
  fixed.key_high = 40;
  auto r = read_ok(one_region(false, fixed));
  EXPECT_EQ(r->zone(1, 0, 0).gens[GEN_SCALE_TUNING], 0);
  EXPECT_EQ(r->zone(1, 0, 0).gens[GEN_ROOT_KEY], 36);
  EXPECT_EQ(r->zone(1, 0, 0).start_override, 25);
  EXPECT_EQ(r->zone(1, 0, 0).start_override_set, 1);

  // A velocity crossfade narrows the velocity range.
  const uint8_t points[4] = {10, 20, 100, 120};
  gig::Region vel = region_of(false, 1, {}, [](uint32_t, std::vector<uint8_t>& e) { e[113] = 255; });
  vel.regions[0].wsmp = gig::wsmp(60, 0, 0, nullptr, points);
  r = read_ok(one_region(false, vel));
  const ZONEDATA& v = r->zone(1, 0, 0);
  EXPECT_EQ(std::vector<int>(v.fades + 4, v.fades + 8), (std::vector<int>{10, 20, 100, 120}));
  EXPECT_EQ(vel_low(v), 10);
  EXPECT_EQ(vel_high(v), 120);

  // A modulation-wheel crossfade without points fades in over the whole wheel.
  gig::Region wheel = region_of(false, 1, {}, [](uint32_t, std::vector<uint8_t>& e) { e[113] = 3; });
  r = read_ok(one_region(false, wheel));
  const ZONEDATA& m = r->zone(1, 0, 0);
  ASSERT_EQ(m.dim_count, 1);
  EXPECT_EQ(m.dims[0][0], 1);
  EXPECT_EQ(std::vector<int>(m.dims[0] + 5, m.dims[0] + 9), (std::vector<int>{0, 127, 127, 127}));
}

TEST(GigaReader, WavePoolEdges) {
  gig::File f = gig::simple(false);
  f.groups = {std::string(70, 'g'), ""};
  // A "smpl" loop past the data is cut to the frames; a "wsmp" after it wins.
  f.waves[0].smpl_loop = true;
  f.waves[0].loop_start = 10;
  f.waves[0].loop_end = 500;
  gig::Wave second = f.waves[0];
  second.name = "Second";
  gig::Loop loop{20, 30};
  second.more = {gig::wsmp(70, 0, 0, &loop)};
  gig::Wave bare;
  bare.with_fmt = false;
  bare.name = "";
  bare.data = gig::pcm16(10);
  f.waves.push_back(second);
  f.waves.push_back(bare);
  f.instruments[0].regions[0].table = {2};
  auto r = read_ok(f);
  EXPECT_EQ(r->giga.group_count, 2);
  EXPECT_EQ(std::string(r->giga.groups[0].name), std::string(60, 'g'));
  EXPECT_STREQ(r->giga.groups[1].name, "Grp2");
  const SF2& b = *r->bank;
  EXPECT_EQ(b.samples[0].loop_start, 10);
  EXPECT_EQ(b.samples[0].loop_end, 100);
  EXPECT_EQ(b.samples[1].root_key, 70);
  EXPECT_EQ(b.samples[1].loop_start, 20);
  EXPECT_EQ(b.samples[1].loop_end, 50);
  EXPECT_STREQ(b.samples[2].name, "");
  EXPECT_EQ(b.samples[2].bits, 16);
  EXPECT_FLOAT_EQ(b.samples[2].rate, 44100);
}

TEST(GigaReader, LoopsAreHeldToTheFramesTheDataHolds) {
  // 24-bit stereo: 100 frames in 600 bytes.
  gig::File f = one_region(false, region_of(false, 1, {}));
  f.waves[0].channels = 2;
  f.waves[0].bits = 24;
  f.waves[0].data.assign(600, 0);
  gig::Loop loop{40, 200};
  f.instruments[0].regions[0].regions[0].wsmp = gig::wsmp(60, 0, 0, &loop);
  auto r = read_ok(f);
  const ZONEDATA& z = r->zone(1, 0, 0);
  EXPECT_EQ(z.loop_start, 40);
  EXPECT_EQ(z.loop_end, 100);
  EXPECT_EQ(r->bank->samples[0].loop_mode, 1);
  EXPECT_EQ(r->bank->samples[0].loop_end, 100);

  // Compressed data says nothing of its frames: the loop stays.
  f.waves[0].ewav = gig::ewav(256, 3, 0, 2);
  r = read_ok(f);
  EXPECT_EQ(r->zone(1, 0, 0).loop_end, 240);
}

TEST(GigaReader, PlainDlsIsReadAsDls) {
  using namespace vrlp::test::dls;
  const std::vector<uint8_t> bytes =
      riff({colh(1), list("lins", {instrument("Organ", insh(1, 0, 5), {region({rgnh(0, 127), wlnk(0)})})}), ptbl(1),
            list("wvpl", {wave("Pipe", {fmt(), data(40)})})});
  auto r = giga_read_bytes(bytes);
  ASSERT_TRUE(r->r.ok) << r->r.error;
  EXPECT_EQ(r->r.source_format, SOURCE_DLS);
  EXPECT_EQ(r->r.label, "DLS Level 2");
  EXPECT_EQ(r->giga.plain_dls, 1);
  EXPECT_STREQ(r->bank->presets[1].name, "Organ");
}

// A source that claims a size it does not hold, as a very large file does.
class HugeSource : public vrlp::io::ByteSource {
 public:
  explicit HugeSource(std::vector<uint8_t> head) : head_(std::move(head)) {}
  uint64_t size() const override { return 3ull << 30; }
  size_t read_at(uint64_t pos, void* dst, size_t n) const override {
    if (pos >= head_.size()) return 0;
    n = std::min<size_t>(n, head_.size() - size_t(pos));
    std::memcpy(dst, head_.data() + pos, n);
    return n;
  }

 private:
  std::vector<uint8_t> head_;
};

TEST(GigaReader, DamagedFilesGetAMessageAndLeaveTheBank) {
  struct Row {
    const char* what;
    std::function<void(gig::File&)> edit;
    const char* message;
  };
  const Row rows[] = {
      {"more 3ewa than 3lnk", [](gig::File& f) { f.instruments[0].regions[0].count = 1;
                                                 f.instruments[0].regions[0].regions.push_back({ewa(false)}); },
       "more \"3ewa\" chunks than the 1 dimension regions"},
      {"no velocity zones", [](gig::File& f) { f.v3 = true;
                                               f.instruments[0].regions[0] = region_of(true, 2, {{130, 1, 0, 0}}); },
       "velocity dimension has 0 zones"},
      {"short 3ewa", [](gig::File& f) { f.instruments[0].regions[0].regions[0].ewa.resize(100); },
       "\"3ewa\" chunk holds 100 bytes"},
      {"short fmt", [](gig::File& f) { f.waves[0].more = {}; f.waves[0].with_fmt = false;
                                       f.waves[0].more.push_back(dls::chunk("fmt ", {1, 0, 1, 0})); },
       "\"fmt \" chunk holds 4 bytes"},
  };
  for (const Row& row : rows) {
    gig::File f = gig::simple(false);
    row.edit(f);
    auto r = giga_read_bytes(gig::file(f));
    EXPECT_FALSE(r->r.ok) << row.what;
    EXPECT_NE(r->r.error.find(row.message), std::string::npos) << row.what << ": " << r->r.error;
    EXPECT_EQ(r->bank->sample_count, 0u) << row.what;
    EXPECT_EQ(r->bank->preset_count, 0u) << row.what;
  }

  // A layer number past what the dimensions allow: zone counts above their bits.
  gig::File wide = one_region(true, region_of(true, 4, {{1, 1, 0, 200}, {2, 1, 1, 2}}));
  auto r = giga_read_bytes(gig::file(wide));
  EXPECT_FALSE(r->r.ok);
  EXPECT_NE(r->r.error.find("beyond the 4 its dimensions allow"), std::string::npos) << r->r.error;

  HugeSource huge(gig::file(gig::simple(false)));
  auto h = read_source(huge, "/nowhere/huge.gig");
  EXPECT_FALSE(h->r.ok);
  EXPECT_NE(h->r.error.find("larger than 2 GiB"), std::string::npos) << h->r.error;

  // A pool table that claims far more bytes than the file holds reads what is there.
  gig::File f = gig::simple(true);
  dls::Ck huge_table = dls::chunk("ptbl", gig::Bytes().u32(8).u32(0x0FFFFFFF).u32(0).u32(0));
  huge_table.declared = 0x7FFFFFF0;
  f.after_pool.push_back(huge_table);
  auto b = giga_read_bytes(gig::file(f));
  ASSERT_TRUE(b->r.ok) << b->r.error;
  EXPECT_EQ(b->bank->sample_count, 1u);

  // A pool table whose size is short of its own 8-byte header lists no
  // waves: the chunks behind it are not taken for entries.
  gig::File s = gig::simple(true);
  dls::Ck short_table = dls::chunk("ptbl", gig::Bytes().u32(8).u32(1).u32(0).u32(0));
  short_table.declared = 7;
  s.after_pool = {short_table, dls::chunk("junk", gig::Bytes().u32(5).u32(0).u32(6).u32(0))};
  auto t = giga_read_bytes(gig::file(s));
  ASSERT_TRUE(t->r.ok) << t->r.error;
  EXPECT_EQ(t->bank->sample_count, 1u);
  EXPECT_TRUE(t->report.lines.empty()) << t->report.lines.front();

  // Not a RIFF "DLS " form: refused without a message.
  auto none = giga_read_bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_FALSE(none->r.ok);
  EXPECT_TRUE(none->r.error.empty());
}

// What a file announces or holds and the bank lacks is told in one status
// line naming the file, the count and the first cause.
TEST(GigaReader, LossesAreToldInOneLine) {
  auto bytes_with = [](const std::function<void(gig::File&)>& edit) {
    gig::File f = gig::simple(false);
    edit(f);
    return gig::file(f);
  };
  std::vector<uint8_t> cut = bytes_with([](gig::File&) {});
  cut.resize(cut.size() - 130);  // the "smpl" and "3gix" after the data, and 50 bytes of it
  std::vector<uint8_t> more_announced = bytes_with([](gig::File&) {});
  const uint8_t colh[] = {'c', 'o', 'l', 'h'};
  const auto at = std::search(more_announced.begin(), more_announced.end(), std::begin(colh), std::end(colh));
  ASSERT_NE(at, more_announced.end());
  vrlp::io::put_u32le(&*(at + 8), 3);
  std::vector<uint8_t> more_regions = bytes_with([](gig::File&) {});
  const uint8_t insh[] = {'i', 'n', 's', 'h'};
  const auto at_insh = std::search(more_regions.begin(), more_regions.end(), std::begin(insh), std::end(insh));
  ASSERT_NE(at_insh, more_regions.end());
  vrlp::io::put_u32le(&*(at_insh + 8), 3);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line;  // "" when the read loses nothing
  } rows[] = {
      {"whole", bytes_with([](gig::File&) {}), ""},
      {"cut in the wave's data", cut,
       "/nowhere/test.gig: 1 part of the bank could not be read (the first: wave 1 ('Sine'): 150 of its 200 bytes"},
      {"a dimension region naming no wave", bytes_with([](gig::File& f) { f.instruments[0].regions[0].table = {5}; }),
       "1 part of the bank could not be read (the first: instrument 1 ('Inst'), region 1: dimension region 1 names "
       "wave 6, the pool holds 1)"},
      {"fewer dimension regions than counted", bytes_with([](gig::File& f) { f.instruments[0].regions[0].count = 2;
                                                                              f.instruments[0].regions[0].table = {0, 0}; }),
       "1 part of the bank could not be read (the first: instrument 1 ('Inst'), region 1: it holds 1 of the 2 "
       "dimension regions its \"3lnk\" chunk counts)"},
      {"fewer regions than announced", more_regions,
       "2 parts of the bank could not be read (the first: instrument 1 ('Inst'): its header announces 3 regions, the "
       "file holds 1)"},
      {"fewer instruments than announced", more_announced,
       "2 parts of the bank could not be read (the first: the header announces 3 instruments, the file holds 1)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto r = giga_read_bytes(row.bytes);
    ASSERT_TRUE(r->r.ok) << r->r.error;
    std::vector<std::string> told;
    for (const std::string& l : r->report.lines)
      if (l.find("could not be read") != std::string::npos) told.push_back(l);
    if (*row.line == 0) {
      EXPECT_TRUE(told.empty()) << told.front();
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(row.line), std::string::npos) << told[0];
  }
}

// A file cut short is told as a cut SoundFont is: cut inside its instrument
// list it leaves nothing to play and is refused, saying where it was cut;
// cut in a chunk behind its wave pool it plays whole, and the cut is named.
TEST(GigaReader, CutFilesAreTold) {
  gig::File two = gig::simple(true);
  two.instruments.push_back(two.instruments[0]);
  std::vector<uint8_t> b = gig::file(two);
  size_t second = 0;
  for (size_t at = 0, seen = 0; at + 12 <= b.size(); ++at)
    if (std::memcmp(&b[at], "LIST", 4) == 0 && std::memcmp(&b[at + 8], "ins ", 4) == 0 && seen++ == 1) {
      second = at;
      break;
    }
  ASSERT_GT(second, 0u);
  b.resize(second + 40);
  auto cut = giga_read_bytes(b);
  EXPECT_FALSE(cut->r.ok);
  EXPECT_EQ(cut->r.error,
            "the file is truncated: its \"lins\" list runs past the end of the file, and nothing in it can be played.");

  gig::File tail = gig::simple(true);
  tail.after_pool = {dls::chunk("einf", gig::Bytes().u32(1).u32(2).u32(3).u32(4))};
  std::vector<uint8_t> t = gig::file(tail);
  t.resize(t.size() - 6);
  auto r = giga_read_bytes(t);
  ASSERT_TRUE(r->r.ok) << r->r.error;
  EXPECT_EQ(r->bank->sample_count, 1u);
  EXPECT_EQ(r->zones(1, 0), 1);
  std::vector<std::string> told;
  for (const std::string& l : r->report.lines)
    if (l.find("could not be read") != std::string::npos) told.push_back(l);
  EXPECT_EQ(told, std::vector<std::string>{"/nowhere/test.gig: 1 part of the bank could not be read (the first: the "
                                           "file is truncated: its \"einf\" chunk runs past the end of the file)."});
}

// Damage near the start of a file (sizes made wrong: too large, or small
// enough to send the walk into a text) costs what it reaches, and is told:
// a text chunk of the "INFO" list costs the texts from it on, not the
// version nor anything after the list; a chunk of the instrument list that
// does not fit its list costs the rest of that list.
TEST(GigaReader, DamageNearTheStartIsTold) {
  // The file with the size of the nth chunk of an id (a "LIST" by its type) set to size.
  auto damaged = [](bool v3, const char* id, int nth, uint32_t size) {
    gig::File f = gig::simple(v3);
    f.info_more = {dls::text("ICOP", "Some One"), dls::text("IENG", "Other")};
    std::vector<uint8_t> b = gig::file(f);
    const bool list = std::strcmp(id, "INFO") == 0 || std::strcmp(id, "rgn ") == 0;
    size_t at = 0;
    for (int seen = 0; at + 12 <= b.size(); ++at) {
      const bool hit = list ? std::memcmp(&b[at], "LIST", 4) == 0 && std::memcmp(&b[at + 8], id, 4) == 0
                            : std::memcmp(&b[at], id, 4) == 0;
      if (hit && seen++ == nth) break;
    }
    EXPECT_LT(at + 12, b.size()) << id;
    if (at + 12 <= b.size()) vrlp::io::put_u32le(&b[at + 4], size);
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* label;
    const char* cause;
    const char *name, *copyright;  // the texts left
    int zones;                     // the zones read
  } rows[] = {
      {"a text past its list", damaged(true, "ICOP", 0, 0x7FFFFFFF), "GigaStudio 3.0",
       "the \"INFO\" list: its \"ICOP\" chunk at byte 38 runs past the list", "Bank", "", 1},
      {"a text of 8 bytes' size less", damaged(true, "ICOP", 0, 0xFFFFFFF8), "GigaStudio 3.0",
       "the \"INFO\" list: its \"ICOP\" chunk at byte 38 runs past the list", "Bank", "", 1},
      {"a text that sends the walk into another", damaged(true, "INAM", 0, 2), "GigaStudio 3.0",
       "the \"INFO\" list: no chunk can be read at byte 34", "Ba", "", 1},
      // No body at all: an empty name (the walk then takes the text for a chunk).
      {"a text of size 0", damaged(true, "INAM", 0, 0), "GigaStudio 3.0",
       "the \"INFO\" list: its \"Bank\" chunk at byte 32 runs past the list", "", "", 1},
      {"a region's wsmp past its list", damaged(true, "wsmp", 0, 0x41414124), "GigaStudio 3.0",
       "instrument 1 ('Inst'), region 1: its \"wsmp\" chunk at byte", "Bank", "Some One", 0},
      {"an instrument's INFO past its list", damaged(true, "INFO", 1, 0x41414160), "GigaStudio 3.0",
       "instrument 1 (''): its \"LIST\" chunk at byte", "Bank", "Some One", 0},
      {"the same in the earlier layout", damaged(false, "wsmp", 0, 0x41414124), "GigaStudio 2.0",
       "instrument 1 ('Inst'), region 1: its \"wsmp\" chunk at byte", "Bank", "Some One", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    [&] {
      auto r = giga_read_bytes(row.bytes);
      ASSERT_TRUE(r->r.ok) << r->r.error;
      EXPECT_EQ(r->r.label, row.label);
      std::vector<std::string> told;
      for (const std::string& l : r->report.lines)
        if (l.find("could not be read") != std::string::npos) told.push_back(l);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_NE(told[0].find(row.cause), std::string::npos) << told[0];
      EXPECT_EQ(r->bank->info_texts[10], row.name);
      EXPECT_EQ(r->bank->info_texts[4], row.copyright);
      EXPECT_EQ(r->bank->sample_count, 1u);
      ASSERT_EQ(r->bank->preset_count, 1u);
      EXPECT_EQ(r->layers(1) == 0 ? 0 : r->zones(1, 0), row.zones);
    }();
  }
}

// Split files: the pool table names the file of each wave; the files are
// the "xfil" names or "<name>.gxNN" beside the main file.
class GigaSplit : public ::testing::Test {
 protected:
  TempDir dir;
  // The main file holds wave 0; continuation file k holds wave k.
  void write_split(int continuations, const std::vector<std::string>& xfil, bool only_main_in_table = false) {
    gig::File f = gig::simple(true);
    for (int k = 0; k <= continuations; ++k) f.pool.push_back({only_main_in_table ? 0u : uint32_t(k), 0u});
    if (!xfil.empty()) {
      gig::Bytes x;
      x.u32(uint32_t(xfil.size()));
      for (const std::string& n : xfil) {
        std::vector<uint8_t> e(n.begin(), n.end());
        e.resize(144, 0);
        x.w.raw(e.data(), e.size());
      }
      f.after_pool.push_back(dls::chunk("xfil", x));
    }
    ASSERT_TRUE(write_file(dir.file("Split.gig"), gig::file(f)));
    for (int k = 1; k <= continuations; ++k) {
      gig::Wave w;
      w.name = "Part" + std::to_string(k);
      w.data = gig::pcm16(uint32_t(10 * k));
      const std::string name = size_t(k) <= xfil.size() ? xfil[size_t(k - 1)] : "Split.gx0" + std::to_string(k);
      ASSERT_TRUE(write_file(dir.file(name.substr(name.find_last_of("/\\") + 1)),
                             dls::riff({dls::list("wvpl", {gig::wave(w)})})));
    }
  }
  std::unique_ptr<Read> read_main() {
    auto src = vrlp::io::FileSource::open(dir.file("Split.gig"));
    return read_source(*src, dir.file("Split.gig"));
  }
};

TEST_F(GigaSplit, ContinuationFilesByNumber) {
  write_split(2, {});
  // Without "xfil" the table is not used: only the main file's wave.
  auto r = read_main();
  ASSERT_TRUE(r->r.ok) << r->r.error;
  EXPECT_EQ(r->bank->sample_count, 1u);

  write_split(2, {"Split.gx01", "Split.gx02"});
  r = read_main();
  ASSERT_TRUE(r->r.ok) << r->r.error;
  ASSERT_EQ(r->bank->sample_count, 3u);
  EXPECT_STREQ(r->bank->samples[0].name, "Sine");
  EXPECT_EQ(r->bank->samples[0].own_file, 0);
  for (int k = 1; k <= 2; ++k) {
    const SAMPLEDATA& s = r->bank->samples[size_t(k)];
    EXPECT_EQ(std::string(s.name), "Part" + std::to_string(k));
    EXPECT_EQ(s.own_file, 1);
    EXPECT_EQ(s.source_path, dir.file("Split.gx0" + std::to_string(k)));
    EXPECT_EQ(s.data_bytes, 20 * k);
  }
}

TEST_F(GigaSplit, NamesNeverLeaveTheFolderAndMissingFilesAreReported) {
  // A stored name with folders is taken as a name in the bank's folder.
  write_split(1, {"../../etc/Other.gx01"});
  auto r = read_main();
  ASSERT_TRUE(r->r.ok) << r->r.error;
  ASSERT_EQ(r->bank->sample_count, 2u);
  EXPECT_EQ(r->bank->samples[1].source_path, dir.file("Other.gx01"));

  std::remove(dir.file("Other.gx01").c_str());
  r = read_main();
  ASSERT_TRUE(r->r.ok) << r->r.error;
  EXPECT_STREQ(r->bank->samples[1].name, "unknown #001");
  ASSERT_EQ(r->report.lines.size(), 1u);
  EXPECT_EQ(r->report.lines[0], "ERROR: Can't open file [" + dir.file("Other.gx01") + "] !");

  // A link beside the bank that leads out of its folder counts as missing.
  TempDir elsewhere;
  gig::Wave w;
  w.name = "Elsewhere";
  w.data = gig::pcm16(10);
  ASSERT_TRUE(write_file(elsewhere.file("Other.gx01"), dls::riff({dls::list("wvpl", {gig::wave(w)})})));
  std::filesystem::create_symlink(elsewhere.file("Other.gx01"), dir.file("Other.gx01"));
  r = read_main();
  ASSERT_TRUE(r->r.ok) << r->r.error;
  EXPECT_STREQ(r->bank->samples[1].name, "unknown #001");
  ASSERT_EQ(r->report.lines.size(), 1u);
  EXPECT_EQ(r->report.lines[0], "ERROR: Can't open file [" + dir.file("Other.gx01") + "] !");
  std::remove(dir.file("Other.gx01").c_str());

  // A table that names only the main file is read from the image.
  write_split(1, {"Split.gx01"}, true);
  r = read_main();
  ASSERT_TRUE(r->r.ok) << r->r.error;
  EXPECT_EQ(r->bank->sample_count, 1u);
}

// Every input the fuzz target keeps (its seeds and the files that once broke
// the reader) reads without harm; the seeds read as banks.
TEST(GigaReader, FuzzCorpusReplays) {
  const std::filesystem::path folder = std::filesystem::path(VRLP_SOURCE_DIR) / "fuzz/corpus/dls_giga";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    auto r = giga_read_bytes(read_file(entry.path().string()));
    if (entry.path().extension() == ".gig") {
      EXPECT_TRUE(r->r.ok) << r->r.error;
      ++seeds;
    }
  }
  EXPECT_GE(seeds, 5);
}

}  // namespace
