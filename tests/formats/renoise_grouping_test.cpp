// The flat zone list of a preset and its groupings: the zones kept, stereo
// halves joined, the order, the velocity points and the voice elements of
// modes 1 to 3.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "formats/renoise/renoise.h"
#include "model/bank_model.h"
#include "tests/formats/renoise_support.h"

using vrlp::test::rn::BankBuilder;

namespace {

struct RenoiseGrouping : ::testing::Test {
  vrlp::test::HostFixture host;
  SF2 model;
  vrlp::test::RecordingReporter report;
  RENOISE renoise;

  void flatten() {
    renoise.convert_zones(model, 1, report);
    renoise.combine_stereo(model, report);
    renoise.sort_zones();
  }
  // The elements as "velocity:zones" texts.
  std::vector<std::string> elements() const {
    std::vector<std::string> out;
    for (const RENOISE::VOICE_ELEMENT& e : renoise.elements)
      out.push_back(std::to_string(e.velocity) + ":" + std::to_string(e.zone_count()));
    return out;
  }
};

}  // namespace

TEST_F(RenoiseGrouping, ZonesOutsideTheirLayerOrWithoutSampleAreLeftOut) {
  BankBuilder b(model, 2);
  model.layers[0].gens[GEN_KEY_RANGE] = 36 + 256 * 72;
  model.layers[0].gen_set[GEN_KEY_RANGE] = 1;
  b.zone(0, 0, 40, 80);
  b.zone(0, 1, 0, 20);    // misses the layer's keys
  b.zone(0, 9, 40, 50);   // no such sample
  b.zone(0, 1, 50, 60).global = 1;
  renoise.convert_zones(model, 1, report);
  EXPECT_TRUE(vrlp::test::rn::said(report, "Converting 1 zones"));
  ASSERT_EQ(renoise.zone_entries.size(), 1u);
  EXPECT_EQ(renoise.zone_entries[0].key_low, 40);
  EXPECT_EQ(renoise.zone_entries[0].key_high, 72);
}

TEST_F(RenoiseGrouping, StereoHalvesAreJoined) {
  BankBuilder b(model, 10);
  for (int p = 0; p < 4; ++p) {
    b.pair(2 * p, 2 * p + 1);
    b.zone(0, 2 * p, 10 * p, 10 * p + 9);
    b.zone(0, 2 * p + 1, 10 * p, 10 * p + 9);
  }
  // Halves whose channel count is 1 stay apart.
  b.pair(8, 9);
  model.samples[8].channels = model.samples[9].channels = 1;
  b.zone(0, 8, 60, 70);
  b.zone(0, 9, 60, 70);
  flatten();
  EXPECT_TRUE(vrlp::test::rn::said(report, "Combined to stereo zones: 10 -> 6"));
  ASSERT_EQ(renoise.zone_entries.size(), 6u);
  const RENOISE::ZONE_ENTRY& e = renoise.zone_entries[1];
  EXPECT_EQ(e.stereo, 1);
  EXPECT_EQ(e.sample, 2);
  EXPECT_EQ(e.partner_sample, 3);
  EXPECT_EQ(e.partner_zone, 3);
  EXPECT_EQ(renoise.zone_entries[4].stereo, 0);
}

TEST_F(RenoiseGrouping, SortAndVelocityPoints) {
  BankBuilder b(model, 4, 2);
  b.zone(1, 3, 0, 127);
  b.zone(0, 1, 0, 127, 0, 63);
  b.zone(0, 0, 0, 127, 64, 127);
  flatten();
  ASSERT_EQ(renoise.zone_entries.size(), 3u);
  EXPECT_EQ(renoise.zone_entries[0].sample, 0);  // layer 0, velocity 127
  EXPECT_EQ(renoise.zone_entries[1].sample, 1);  // layer 0, velocity 63
  EXPECT_EQ(renoise.zone_entries[2].sample, 3);  // layer 1
  renoise.velocity_points(report);
  EXPECT_EQ(renoise.vel_points, (std::vector<int32_t>{127, 63}));
  EXPECT_TRUE(vrlp::test::rn::said(report, "Velocity Points = {127, 63}"));
}

TEST_F(RenoiseGrouping, VoiceElementsByMode) {
  // Two layers at velocity 127 on different keys.
  {
    BankBuilder b(model, 2, 2);
    b.zone(0, 0, 0, 59);
    b.zone(1, 1, 60, 127);
    flatten();
    renoise.voice_elements(1, 8, report);
    EXPECT_EQ(elements(), (std::vector<std::string>{"127:1", "127:1"}));
    renoise.voice_elements(2, 8, report);
    EXPECT_EQ(elements(), (std::vector<std::string>{"127:2"}));
    EXPECT_TRUE(vrlp::test::rn::said(report, "    #001: VEL 127 zones [2]"));
  }
  // Eight velocity layers of 16 steps: mode 3 in four splits keeps the
  // candidates 31, 63, 95 and 127.
  {
    BankBuilder b(model, 8);
    for (int v = 0; v < 8; ++v) b.zone(0, v, 0, 127, 16 * v, 16 * v + 15);
    flatten();
    renoise.voice_elements(1, 4, report);
    EXPECT_EQ(renoise.elements.size(), 8u);
    renoise.voice_elements(3, 4, report);
    EXPECT_EQ(elements(), (std::vector<std::string>{"127:1", "95:1", "63:1", "31:1"}));
    EXPECT_EQ(renoise.elements[1].zones[0].sample, 5);
  }
  // Zones of one layer overlapping on the keyboard need two passes.
  {
    BankBuilder b(model, 3);
    b.zone(0, 0, 0, 60);
    b.zone(0, 1, 40, 100);
    b.zone(0, 2, 0, 60);
    flatten();
    renoise.voice_elements(2, 8, report);
    EXPECT_EQ(elements(), (std::vector<std::string>{"127:2", "127:1"}));
    EXPECT_EQ(renoise.elements[0].key_map[100], 1);
    EXPECT_EQ(renoise.elements[0].key_map[101], 0);
  }
}

// Thousands of one-zone layers, alternately on the lower and the upper keys:
// mode 1 makes an element of each, mode 2 puts each lower layer together with
// the upper one after it. (The bench's layers job times the grouping.)
TEST_F(RenoiseGrouping, ManyLayersGroupInPairs) {
  constexpr int kLayers = 2000;
  BankBuilder b(model, 1, kLayers);
  for (int l = 0; l < kLayers; ++l) b.zone(l, 0, l % 2 ? 60 : 0, l % 2 ? 127 : 59);
  flatten();
  renoise.voice_elements(1, 8, report);
  const size_t mode1 = renoise.elements.size();
  renoise.voice_elements(2, 8, report);
  EXPECT_EQ(mode1, size_t(kLayers));
  ASSERT_EQ(renoise.elements.size(), size_t(kLayers / 2));
  for (const size_t i : {size_t(0), size_t(kLayers / 4), size_t(kLayers / 2 - 1)}) {
    const RENOISE::VOICE_ELEMENT& e = renoise.elements[i];
    ASSERT_EQ(e.zone_count(), 2) << i;
    EXPECT_EQ(e.zones[0].layer, int32_t(2 * i)) << i;
    EXPECT_EQ(e.zones[1].layer, int32_t(2 * i + 1)) << i;
  }
}
