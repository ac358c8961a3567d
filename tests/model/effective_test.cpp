#include "app/form_state.h"
#include "model/effective.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "model/bank_model.h"
#include "tests/support/fakes.h"

using vrlp::test::HostFixture;

namespace {

constexpr int NONE = INT_MIN;

// Preset 1 lists a global layer 0 and layer 1; layer 1 lists a global zone 0
// and zone 1. Each source of a slot is NONE or a value with its flag set.
struct Sources {
  int global_layer = NONE, layer = NONE, global_zone = NONE, zone = NONE;
};

void build_bank(SF2& bank, int slot, const Sources& s) {
  bank.allocate(1, 2, 2, 2);
  bank.preset_count = 1;
  bank.layer_count = 2;
  bank.zone_count = 2;
  bank.layers[0].global = 1;
  bank.zones[0].global = 1;
  bank.presets[1].layer_list = "0000 0001 ";
  bank.layers[1].zone_list = "00000000 00000001 ";
  for (int i = 0; i < 2; ++i) {
    bank.layers[i].gens[GEN_KEY_RANGE] = FULL_RANGE;
    bank.layers[i].gens[GEN_VEL_RANGE] = FULL_RANGE;
    bank.zones[i].gens[GEN_KEY_RANGE] = FULL_RANGE;
    bank.zones[i].gens[GEN_VEL_RANGE] = FULL_RANGE;
  }
  auto set_layer = [&](int i, int v) {
    if (v == NONE) return;
    bank.layers[i].gens[slot] = int16_t(v);
    bank.layers[i].gen_set[slot] = 1;
  };
  auto set_zone = [&](int i, int v) {
    if (v == NONE) return;
    bank.zones[i].gens[slot] = float(v);
    bank.zones[i].gen_set[slot] = 1;
  };
  set_layer(0, s.global_layer);
  set_layer(1, s.layer);
  set_zone(0, s.global_zone);
  set_zone(1, s.zone);
}

}  // namespace

TEST(ResolveZoneParameters, MergesSourcesIntoPhysicalUnits) {
  struct Case {
    const char* what;
    int slot;
    Sources src;
    float want;
    uint8_t want_set;
  } cases[] = {
      {"cutoff default", GEN_FILTER_CUTOFF, {}, 20000.0f, 0},
      {"cutoff in Hz", GEN_FILTER_CUTOFF, {NONE, NONE, NONE, 13500}, float(std::pow(2.0, 17138.0 / 1200)), 1},
      {"cutoff scaled by layer", GEN_FILTER_CUTOFF, {NONE, -1200, NONE, NONE}, 10000.0f, 1},
      {"attack zone and layer", GEN_VOL_ENV_ATTACK, {NONE, 1200, NONE, -1200}, 1.0f, 1},
      {"sustain percent", GEN_VOL_ENV_SUSTAIN, {NONE, NONE, NONE, 300}, 70.0f, 1},
      {"unset sustain", GEN_MOD_ENV_SUSTAIN, {}, 100.0f, 0},
      {"unset attenuation", GEN_ATTENUATION, {}, 0.0f, 0},
      {"attenuation dB", GEN_ATTENUATION, {NONE, NONE, NONE, 100}, -3.85f, 1},
      {"pan zone and layer", GEN_PAN, {NONE, 100, NONE, 250}, 35.0f, 1},
      {"pan from global zone", GEN_PAN, {NONE, NONE, 200, NONE}, 20.0f, 1},
      {"zone replaces global zone", GEN_PAN, {NONE, NONE, 100, 250}, 25.0f, 1},
      {"pan from global layer", GEN_PAN, {100, NONE, NONE, 250}, 35.0f, 1},
      {"layer replaces global layer", GEN_PAN, {100, 50, NONE, 250}, 30.0f, 1},
      {"exclusive class takes no layer value", GEN_EXCLUSIVE_CLASS, {NONE, 5, NONE, 3}, 3.0f, 1},
      {"exclusive class from a layer only", GEN_EXCLUSIVE_CLASS, {NONE, 5, NONE, NONE}, 0.0f, 0},
      {"LFO default", GEN_VIB_LFO_FREQ, {}, 8.176f, 0},
      {"LFO doubled by layer", GEN_MOD_LFO_FREQ, {NONE, 1200, NONE, 0}, 16.352f, 1},
      {"mod env delay in seconds", GEN_MOD_ENV_DELAY, {NONE, NONE, NONE, -1200}, 0.5f, 1},
      {"scale tuning default", GEN_SCALE_TUNING, {}, 100.0f, 0},
      {"scale tuning", GEN_SCALE_TUNING, {NONE, NONE, NONE, 50}, 50.0f, 1},
      {"coarse tune adds", GEN_COARSE_TUNE, {NONE, -2, NONE, 5}, 3.0f, 1},
      // A player holds most sums of zone and preset amount to the
      // generator's range, but plays the tunings and the level as summed.
      {"scale tuning sum not held", GEN_SCALE_TUNING, {NONE, -50, NONE, 20}, -30.0f, 1},
      {"coarse tune sum not held", GEN_COARSE_TUNE, {NONE, -100, NONE, -30}, -130.0f, 1},
      {"fine tune sum not held", GEN_FINE_TUNE, {NONE, 60, NONE, 70}, 130.0f, 1},
      {"attenuation sum below 0 not held", GEN_ATTENUATION, {NONE, -214, NONE, NONE}, 8.239f, 1},
      {"pan sum held at 50 %", GEN_PAN, {NONE, 400, NONE, 250}, 50.0f, 1},
      {"cutoff sum not held", GEN_FILTER_CUTOFF, {NONE, -7973, NONE, 9112}, float(std::pow(2.0, 4777.0 / 1200)), 1},
      {"release sum held at 8000 timecents", GEN_VOL_ENV_RELEASE, {NONE, 5000, NONE, 5000}, float(std::pow(2.0, 8000.0 / 1200)), 1},
      {"mod env to filter sum held", GEN_MOD_ENV_TO_FILTER, {NONE, 24000, NONE, 10000}, 12000.0f, 1},
      {"unset attack starts at -12000", GEN_VOL_ENV_ATTACK, {NONE, 2786, NONE, NONE}, float(std::pow(2.0, -9214.0 / 1200)), 1},
      {"root key is not resolved", GEN_ROOT_KEY, {NONE, NONE, NONE, 60}, 0.0f, 0},
      {"key range is not resolved", GEN_KEY_RANGE, {NONE, 0x4800, NONE, 0x3C00}, 0.0f, 0},
  };
  for (const auto& c : cases) {
    HostFixture fx;
    SF2 bank;
    build_bank(bank, c.slot, c.src);
    float values[EFFECTIVE_SLOTS];
    uint8_t flags[EFFECTIVE_SLOTS];
    resolve_zone_parameters(bank, 1, 1, 1, values, flags);
    EXPECT_NEAR(values[c.slot], c.want, std::fabs(c.want) * 1e-5 + 1e-6) << c.what;
    EXPECT_EQ(flags[c.slot], c.want_set) << c.what;
  }
}

TEST(ResolveZoneParameters, OutOfRangeIndicesGiveClearedOutput) {
  HostFixture fx;
  SF2 bank;
  build_bank(bank, GEN_PAN, {NONE, NONE, NONE, 250});
  float values[EFFECTIVE_SLOTS];
  uint8_t flags[EFFECTIVE_SLOTS];
  for (auto [layer, zone] : {std::pair{2u, 1u}, std::pair{1u, 2u}}) {
    std::fill(values, values + EFFECTIVE_SLOTS, 7.0f);
    std::fill(flags, flags + EFFECTIVE_SLOTS, 7);
    resolve_zone_parameters(bank, 1, layer, zone, values, flags);
    for (int j = 0; j < EFFECTIVE_SLOTS; ++j) {
      EXPECT_EQ(values[j], 0.0f);
      EXPECT_EQ(flags[j], 0);
    }
  }
  // A preset outside the array only loses its global layers.
  resolve_zone_parameters(bank, 99, 1, 1, values, flags);
  EXPECT_FLOAT_EQ(values[GEN_PAN], 25.0f);
}

TEST(ComputeZoneValues, FillsEditorBlockWithoutEnvelopeDelays) {
  HostFixture fx;
  SF2 bank;
  TForm1State form;
  build_bank(bank, GEN_MOD_ENV_DELAY, {NONE, NONE, NONE, -1200});
  bank.zones[1].gens[GEN_PAN] = 250;
  bank.zones[1].gen_set[GEN_PAN] = 1;
  bank.zones[1].gens[GEN_VOL_ENV_DELAY] = 0;
  bank.zones[1].gen_set[GEN_VOL_ENV_DELAY] = 1;
  bank.zones[1].edit_values[GEN_REVERB_SEND] = 42.0f;  // unset slots keep what the block held
  compute_zone_values(bank, 1, 1, 1);
  const ZONEDATA& z = bank.zones[1];
  EXPECT_EQ(z.edit_present[GEN_PAN], 1);
  EXPECT_FLOAT_EQ(z.edit_values[GEN_PAN], 25.0f);
  EXPECT_EQ(z.edit_present[GEN_MOD_ENV_DELAY], 0);
  EXPECT_EQ(z.edit_present[GEN_VOL_ENV_DELAY], 0);
  EXPECT_FLOAT_EQ(z.edit_values[GEN_MOD_ENV_DELAY], 0.0f);
  EXPECT_EQ(z.edit_present[GEN_REVERB_SEND], 0);
  EXPECT_FLOAT_EQ(z.edit_values[GEN_REVERB_SEND], 42.0f);
  // The writers still get the delay, in seconds.
  float values[EFFECTIVE_SLOTS];
  uint8_t flags[EFFECTIVE_SLOTS];
  resolve_zone_parameters(bank, 1, 1, 1, values, flags);
  EXPECT_FLOAT_EQ(values[GEN_MOD_ENV_DELAY], 0.5f);
  EXPECT_EQ(flags[GEN_MOD_ENV_DELAY], 1);
  // Out-of-range indices leave the zones alone.
  compute_zone_values(bank, 5, 1, 1);
  compute_zone_values(bank, 1, 5, 1);
}

TEST(ComputeLayerValues, FoldsLayerIntoZoneWithSoundFontLimits) {
  struct Case {
    const char* what;
    int slot;
    Sources src;
    int16_t want;
    uint8_t want_set;
  } cases[] = {
      {"pan adds", GEN_PAN, {NONE, 100, NONE, 250}, 350, 1},
      {"pan limited", GEN_PAN, {NONE, 400, NONE, 250}, 500, 1},
      {"pan from global layer", GEN_PAN, {-100, NONE, NONE, 250}, 150, 1},
      {"pan of an unset zone", GEN_PAN, {NONE, 100, NONE, NONE}, 100, 1},
      {"pan of the global zone", GEN_PAN, {NONE, NONE, 120, NONE}, 120, 1},
      {"attenuation limited", GEN_ATTENUATION, {NONE, 2000, NONE, 100}, 1440, 1},
      // The generator ranges: modLfoToVolume -960..960 cB, sustainVolEnv 0..1440 cB.
      {"LFO volume depth adds", GEN_MOD_LFO_TO_VOLUME, {NONE, 500, NONE, 300}, 800, 1},
      {"LFO volume depth limited", GEN_MOD_LFO_TO_VOLUME, {NONE, -700, NONE, -600}, -960, 1},
      {"sustain adds", GEN_VOL_ENV_SUSTAIN, {NONE, 600, NONE, 700}, 1300, 1},
      {"sustain limited", GEN_VOL_ENV_SUSTAIN, {NONE, 1000, NONE, 1000}, 1440, 1},
      {"pitch depth limited", GEN_MOD_LFO_TO_PITCH, {NONE, -9000, NONE, -9000}, -12000, 1},
      {"coarse tune without limit", GEN_COARSE_TUNE, {NONE, 3, NONE, 2}, 5, 1},
      {"attack multiplies", GEN_VOL_ENV_ATTACK, {NONE, 1200, NONE, -1200}, 0, 1},
      {"attack of an unset zone starts at -12000", GEN_VOL_ENV_ATTACK, {NONE, 1200, NONE, NONE}, -10800, 1},
      {"release of an unset zone starts at -12000", GEN_VOL_ENV_RELEASE, {NONE, 4000, NONE, NONE}, -8000, 1},
      {"long time limited to 100 s", GEN_VOL_ENV_RELEASE, {NONE, 12000, NONE, 12000}, 7973, 1},
      {"short time cut towards zero", GEN_VOL_ENV_DECAY, {NONE, -1000, NONE, -12000}, -11958, 1},
      {"short time kept", GEN_VOL_ENV_DECAY, {NONE, 0, NONE, -12000}, -12000, 1},
      {"cutoff of an unset zone", GEN_FILTER_CUTOFF, {NONE, -1200, NONE, NONE}, 12307, 1},
      {"cutoff limited to 20 Hz", GEN_FILTER_CUTOFF, {NONE, -12000, NONE, 1500}, 1548, 1},
      {"LFO above 100 Hz held at 100 Hz", GEN_MOD_LFO_FREQ, {NONE, 0, NONE, 10000}, 4335, 1},
      {"key-number slot adds", 31, {NONE, 50, NONE, 100}, 150, 1},
      {"unknown slot keeps the zone value", GEN_ROOT_KEY, {NONE, 5, NONE, 60}, 60, 1},
  };
  for (const auto& c : cases) {
    HostFixture fx;
    SF2 bank;
    TForm1State form;
    build_bank(bank, c.slot, c.src);
    compute_layer_values(bank, form, 1, 1, 1);
    EXPECT_EQ(form.FEffectiveValues[c.slot], c.want) << c.what;
    EXPECT_EQ(form.FEffectiveSet[c.slot], c.want_set) << c.what;
  }
}

TEST(ComputeLayerValues, RangesAndPositions) {
  HostFixture fx;
  SF2 bank;
  TForm1State form;
  build_bank(bank, GEN_PAN, {NONE, 100, NONE, 250});
  // A layer of keys 60..72 over a zone of keys 0..59: only the zone values.
  bank.layers[1].gens[GEN_KEY_RANGE] = 60 + 72 * 256;
  bank.layers[1].gen_set[GEN_KEY_RANGE] = 1;
  bank.zones[1].gens[GEN_KEY_RANGE] = 0 + 59 * 256;
  bank.zones[1].gen_set[GEN_KEY_RANGE] = 1;
  compute_layer_values(bank, form, 1, 1, 1);
  EXPECT_EQ(form.FEffectiveValues[GEN_PAN], 250);
  EXPECT_EQ(form.FEffectiveValues[GEN_KEY_RANGE], 59 * 256);

  // Overlapping ranges fold.
  bank.zones[1].gens[GEN_KEY_RANGE] = 50 + 65 * 256;
  compute_layer_values(bank, form, 1, 1, 1);
  EXPECT_EQ(form.FEffectiveValues[GEN_PAN], 350);

  // A zone position outside the list takes the last zone's range, no zone values.
  compute_layer_values(bank, form, 1, 1, 9);
  EXPECT_EQ(form.FEffectiveValues[GEN_PAN], 100);

  // A preset outside the bank changes nothing.
  form.FEffectiveValues[GEN_PAN] = 77;
  compute_layer_values(bank, form, 0, 1, 1);
  compute_layer_values(bank, form, 2, 1, 1);
  EXPECT_EQ(form.FEffectiveValues[GEN_PAN], 77);

  // A layer position outside the list leaves only cleared arrays.
  compute_layer_values(bank, form, 1, 5, 1);
  EXPECT_EQ(form.FEffectiveValues[GEN_PAN], 0);
  EXPECT_EQ(form.FEffectiveSet[GEN_PAN], 0);
}
