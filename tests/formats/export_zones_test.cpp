// The program writers' zone list: generator slots in physical units, the
// key and velocity ranges of layer and zone together, the loops the zones
// give their samples, and the zones that play the halves of a stereo pair.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/kontakt/kontakt.h"
#include "tests/formats/program_writer_fixture.h"

namespace vrlp::test {
namespace {

// Expected values are computed here from the units' definitions: 2^(cents /
// 1200) for times and frequencies, tenths of a percent for sustains, the
// formats' 0.0385 dB per attenuation step.
TEST(ExportZones, GeneratorsInPhysicalUnits) {
  struct Case {
    int slot;
    bool zone_set;
    float zone;
    bool layer_set;
    int16_t layer;
    double expected;
  };
  const double lfo = 8.176;
  const Case cases[] = {
      {GEN_FILTER_CUTOFF, true, 13500, false, 0, std::pow(2.0, 17138.0 / 1200)},  // about 19916 Hz
      {GEN_FILTER_CUTOFF, false, 0, false, 0, 20000.0},
      {GEN_FILTER_CUTOFF, false, 0, true, 1200, 40000.0},
      {GEN_VOL_ENV_SUSTAIN, false, 0, false, 0, 1.0},
      {GEN_VOL_ENV_SUSTAIN, true, 200, false, 0, 0.1},  // 80 % is -20 dB
      {GEN_VOL_ENV_SUSTAIN, false, 0, true, 200, 0.1},  // a layer value alone starts from 0
      {GEN_MOD_ENV_SUSTAIN, false, 0, false, 0, 100.0},
      {GEN_MOD_ENV_SUSTAIN, true, 200, false, 0, 80.0},
      {GEN_VOL_ENV_DELAY, true, 1200, false, 0, 2.0},
      {GEN_VOL_ENV_DELAY, true, -12000, false, 0, std::pow(2.0, -10)},
      {GEN_MOD_ENV_ATTACK, true, -1200, true, 1200, 1.0},
      // A layer time alone offsets the zone's default of -12000 timecents.
      {GEN_VOL_ENV_ATTACK, false, 0, true, 1200, std::pow(2.0, -9)},
      {GEN_MOD_ENV_DECAY, false, 0, true, 2400, std::pow(2.0, -8)},
      {GEN_MOD_LFO_DELAY, false, 0, true, -1200, std::pow(2.0, -11)},
      {GEN_COARSE_TUNE, false, 0, true, 2, 2.0},
      {GEN_COARSE_TUNE, true, 3, true, 2, 5.0},
      {GEN_PAN, true, -500, false, 0, -50.0},
      {GEN_PAN, false, 0, true, 250, 25.0},
      {GEN_ATTENUATION, true, 100, false, 0, -3.85},
      {GEN_VIB_LFO_FREQ, true, 1200, false, 0, 2 * lfo},
      {GEN_MOD_LFO_FREQ, false, 0, true, -1200, lfo / 2},
      {GEN_SCALE_TUNING, false, 0, true, -50, 50.0},
      {GEN_FILTER_Q, true, 60, false, 0, 6.0},
      {GEN_EXCLUSIVE_CLASS, true, 3, false, 0, 3.0},
      {GEN_EXCLUSIVE_CLASS, false, 0, true, 3, 0.0},  // layers carry no exclusive class
      {GEN_ROOT_KEY, false, 0, true, 64, 0.0},
  };
  for (const Case& c : cases) {
    LAYERDATA layer;
    ZONEDATA zone;
    zone.reset();
    zone.gens[c.slot] = c.zone;
    zone.gen_set[c.slot] = c.zone_set;
    layer.gens[c.slot] = c.layer;
    layer.gen_set[c.slot] = c.layer_set;
    float out[KONTAKT::PARAM_SLOTS];
    KONTAKT::convert_generators(layer, zone, out);
    EXPECT_NEAR(out[c.slot], c.expected, std::abs(c.expected) * 1e-5 + 1e-6)
        << "slot " << c.slot << " zone " << c.zone << " layer " << c.layer;
  }
  float out[KONTAKT::PARAM_SLOTS];
  ZONEDATA zone;
  zone.reset();
  zone.gens[GEN_FILTER_CUTOFF] = 13500;
  zone.gen_set[GEN_FILTER_CUTOFF] = 1;
  KONTAKT::convert_generators(LAYERDATA{}, zone, out);
  EXPECT_NEAR(out[GEN_FILTER_CUTOFF], 19916, 1);
}

struct ExportZoneList : WriterTest {
  KONTAKT k;
};

TEST_F(ExportZoneList, RangesOfLayerAndZoneIntersect) {
  const int p = b.preset("P");
  const int s = b.sample("S");
  const int L = b.layer(p, "L");
  b.layer_gen(L, GEN_KEY_RANGE, int16_t(36 + 256 * 72));
  b.layer_gen(L, GEN_VEL_RANGE, int16_t(0 + 256 * 100));
  const int inside = b.zone(L, s, 48, 96);
  const int outside = b.zone(L, s, 80, 90);
  const int loud = b.zone(L, s, 40, 50);
  b.gen(loud, GEN_VEL_RANGE, float(110 + 256 * 127));
  const int bad_sample = b.zone(L, s, 40, 50);
  b.z(bad_sample).sample = 7;
  const int unlimited = b.zone(L, s);
  b.bank.zones[size_t(unlimited)].gen_set[GEN_KEY_RANGE] = 0;
  b.gen(unlimited, GEN_EXCLUSIVE_CLASS, 2);
  b.gen(unlimited, GEN_ROOT_KEY, 62.4f);
  const int L2 = b.layer(p, "free");
  const int free_zone = b.zone(L2, s, 10, 20);
  b.bank.samples[size_t(s)].root_key = 67;
  b.bank.zones[size_t(inside)].gen_set[GEN_ROOT_KEY] = 0;

  k.collect_preset_zones(b.bank, p);
  ASSERT_EQ(k.export_zone_count, 3);
  const auto& e = k.export_zones;
  EXPECT_EQ(e[0].zone, inside);
  EXPECT_EQ(std::vector<int>({e[0].key_low, e[0].key_high, e[0].vel_low, e[0].vel_high}),
            std::vector<int>({48, 72, 0, 100}));
  EXPECT_EQ(e[1].zone, unlimited);
  EXPECT_EQ(std::vector<int>({e[1].key_low, e[1].key_high}), std::vector<int>({36, 72}));
  EXPECT_EQ(e[1].exclusive_class, 2);
  EXPECT_EQ(e[1].root_key, 62);
  // A zone without a root key of its own takes its sample's.
  EXPECT_EQ(e[0].root_key, 67);
  EXPECT_EQ(e[0].params[GEN_ROOT_KEY], 67.0f);
  EXPECT_EQ(e[2].zone, free_zone);
  EXPECT_EQ(e[2].layer, L2);
  EXPECT_EQ(std::vector<int>({e[2].key_low, e[2].key_high, e[2].vel_low, e[2].vel_high}),
            std::vector<int>({10, 20, 0, 127}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e[size_t(i)].group, i);
    EXPECT_EQ(e[size_t(i)].write, 1);
  }
  (void)outside;
}

TEST_F(ExportZoneList, ZoneLoopsReachTheirSamplesAndStereoHalvesPairTheirPans) {
  const int p = b.preset("P");
  const int looped = b.sample("looped"), cleared = b.sample("cleared"), own = b.sample("own");
  const int left = b.sample("L"), right = b.sample("R"), lonely = b.sample("lonely"), other = b.sample("other");
  b.pair(left, right, 2);
  b.bank.samples[size_t(lonely)].stereo_role = SAMPLE_LEFT;
  b.bank.samples[size_t(lonely)].partner = int16_t(other + 1);
  b.bank.samples[size_t(other)].stereo_role = SAMPLE_RIGHT;
  b.bank.samples[size_t(cleared)].loop_mode = 1;
  b.bank.samples[size_t(cleared)].loop_end = 50;
  b.bank.samples[size_t(own)].loop_mode = 1;
  b.bank.samples[size_t(own)].loop_start = 5;
  b.bank.samples[size_t(own)].loop_end = 60;
  const int L = b.layer(p, "L");
  const int z1 = b.zone(L, looped);
  b.gen(z1, GEN_SAMPLE_MODES, 3);
  b.z(z1).loop_start = 10, b.z(z1).loop_end = 90;
  const int z2 = b.zone(L, cleared);
  b.gen(z2, GEN_SAMPLE_MODES, 2);
  b.zone(L, own);
  const int zl = b.zone(L, left);
  b.gen(zl, GEN_PAN, -500);
  const int zr = b.zone(L, right);
  b.gen(zr, GEN_PAN, 500);
  const int zlonely = b.zone(L, lonely);
  b.gen(zlonely, GEN_PAN, -300);

  k.apply_zone_loops(b.bank, p);
  ASSERT_EQ(k.export_loops.size(), b.bank.samples.size());
  const auto loop = [&](int s) {
    const KONTAKT::SAMPLE_LOOP& l = k.export_loops[size_t(s)];
    return std::vector<int>({l.loop_mode, l.loop_start, l.loop_end});
  };
  EXPECT_EQ(loop(looped), std::vector<int>({1, 10, 90}));
  EXPECT_EQ(loop(cleared), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(loop(own), std::vector<int>({1, 5, 60}));
  EXPECT_EQ(b.bank.samples[size_t(cleared)].loop_mode, 1) << "the bank itself keeps its loops";

  k.collect_preset_zones(b.bank, p);
  k.pair_stereo_zones(b.bank);
  ASSERT_EQ(k.export_zone_count, 6);
  const auto& e = k.export_zones;
  EXPECT_EQ(e[3].write, 1);
  EXPECT_EQ(e[4].write, 0) << "a right half is written through its left half";
  EXPECT_TRUE(e[3].stereo_paired && e[4].stereo_paired);
  EXPECT_FLOAT_EQ(e[3].params[GEN_PAN], 0);
  EXPECT_FLOAT_EQ(e[4].params[GEN_PAN], 0);
  EXPECT_FALSE(e[5].stereo_paired) << "its partner plays in no zone of the preset";
  EXPECT_FLOAT_EQ(e[5].params[GEN_PAN], -30);
}

}  // namespace
}  // namespace vrlp::test
