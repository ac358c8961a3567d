// The quick zone editor's logic: key regions, selection, the typed edits,
// the display texts and the conversion of the display blocks into the
// zones' generators, checked against the effective-value computation.
#include "app/form_state.h"
#include "dialogs/quick_edit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/effective.h"
#include "tests/support/fakes.h"

using namespace vrlp::dialogs::qedit;

namespace {

// A bank of one preset over one layer; each zone a key and velocity range
// on sample 0 (or the sample given).
struct Zone {
  int key_low, key_high, vel_low = 0, vel_high = 127;
  int sample = 0;
};

void build(SF2& bank, const std::vector<Zone>& zones, int samples = 1) {
  bank.allocate(uint32_t(samples), 2, 1, uint32_t(zones.size()));
  bank.sample_count = uint32_t(samples);
  bank.preset_count = 1;
  bank.layer_count = 1;
  bank.zone_count = uint32_t(zones.size());
  bank.presets[1].layer_list = "0000 ";
  set_text(bank.presets[1].name, "Piano   ");
  for (int i = 0; i < samples; ++i) set_text(bank.samples[size_t(i)].output_name, "Smp" + std::to_string(i) + "  ");
  for (size_t i = 0; i < zones.size(); ++i) {
    ZONEDATA& z = bank.zones[i];
    z.sample = uint16_t(zones[i].sample);
    z.gens[GEN_KEY_RANGE] = float(zones[i].key_low + 256 * zones[i].key_high);
    z.gens[GEN_VEL_RANGE] = float(zones[i].vel_low + 256 * zones[i].vel_high);
    z.gen_set[GEN_KEY_RANGE] = z.gen_set[GEN_VEL_RANGE] = 1;
    reflist::append_zone(bank.layers[0].zone_list, uint32_t(i));
  }
}

struct Span {
  int low, high;
  std::vector<int> zones;
};
std::vector<Span> spans(const Regions& r) {
  std::vector<Span> out;
  for (int i = 0; i < region_count(r); ++i) {
    Span s{r[size_t(i)].low_key, r[size_t(i)].high_key, {}};
    for (const REGION_ZONE& z : r[size_t(i)].zones) s.zones.push_back(z.zone);
    out.push_back(s);
  }
  return out;
}

void expect_spans(const Regions& r, const std::vector<Span>& want) {
  const std::vector<Span> got = spans(r);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].low, want[i].low) << "region " << i;
    EXPECT_EQ(got[i].high, want[i].high) << "region " << i;
    EXPECT_EQ(got[i].zones, want[i].zones) << "region " << i;
  }
}

}  // namespace

TEST(QuickEditRegions, TwoOverlappingZonesGiveThreeRegions) {
  SF2 bank;
  build(bank, {{36, 60}, {48, 72, 0, 63}});
  Regions r;
  build_regions(bank, 1, r);
  expect_spans(r, {{36, 47, {0}}, {48, 60, {0, 1}}, {61, 72, {1}}});
  EXPECT_EQ(r[1].zones[1].vel_high, 63);
  EXPECT_EQ(r[0].selected, 0);
}

TEST(QuickEditRegions, GapsSingleKeysVelocityOrderAndSkippedZones) {
  SF2 bank;
  // Zone 1 lies above zone 0 in velocity but first in the list order; zone 3
  // has no valid sample; zone 4 is a global zone.
  build(bank, {{10, 12, 64, 127}, {10, 12, 0, 63}, {20, 20}, {30, 40, 0, 127, 5}, {0, 127}}, 1);
  bank.zones[4].global = 1;
  bank.zones[4].sample = 0xFFFF;
  // The layer's own key range limits the zones.
  bank.layers[0].gens[GEN_KEY_RANGE] = int16_t(0 + 256 * 11);
  bank.layers[0].gen_set[GEN_KEY_RANGE] = 1;
  Regions r;
  build_regions(bank, 1, r);
  expect_spans(r, {{10, 11, {1, 0}}});

  bank.layers[0].gen_set[GEN_KEY_RANGE] = 0;
  build_regions(bank, 1, r);
  expect_spans(r, {{10, 12, {1, 0}}, {20, 20, {2}}});

  char names[256][10] = {};
  for (int i = 0; i < 256; ++i) std::snprintf(names[i], 10, "K%d", i);
  EXPECT_EQ(region_item(r, 1, names, 60), "02:  K32 .. K32");  // key 20 + 60 - 48
  const std::vector<std::string> items = zone_items(bank, r, 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], "000-063:  Smp0");
  // An entry whose sample went out of range shows "---".
  bank.zones[0].sample = 9;
  EXPECT_EQ(zone_items(bank, r, 0)[1], "064-127:  ---");
  // An out-of-range preset gives no regions.
  build_regions(bank, 2, r);
  EXPECT_EQ(region_count(r), 0);
}

TEST(QuickEditRegions, ZoneItemsSelectByPositionOrVelocitySpan) {
  SF2 bank;
  // Region 0 (keys 0..9): three velocity layers; region 1 (keys 10..19): two.
  build(bank, {{0, 9, 0, 40}, {0, 9, 41, 80}, {0, 9, 81, 127}, {10, 19, 0, 63}, {10, 19, 64, 127}});
  Regions r;
  build_regions(bank, 1, r);
  ASSERT_EQ(region_count(r), 2);

  auto selected = [&](int region) {
    std::vector<int> out;
    for (const REGION_ZONE& z : r[size_t(region)].zones) out.push_back(z.selected);
    return out;
  };
  // Two regions: item 2 selects position 2 where there is one.
  select_regions(r, {0, 1});
  int low, high;
  ASSERT_TRUE(selected_key_span(r, low, high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 19);
  select_zone_items(r, 0, {2});
  EXPECT_EQ(selected(0), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(selected(1), (std::vector<int>{0, 0}));

  // One region, one item: that entry.
  select_regions(r, {0});
  select_zone_items(r, 0, {1});
  EXPECT_EQ(selected(0), (std::vector<int>{0, 1, 0}));
  // One region, several items: every entry inside the span of the items.
  select_zone_items(r, 0, {0, 1});
  EXPECT_EQ(selected(0), (std::vector<int>{1, 1, 0}));
  // No item: nothing.
  select_zone_items(r, 0, {});
  EXPECT_EQ(selected(0), (std::vector<int>{0, 0, 0}));
}

TEST(QuickEditParameters, TypedTextsAreReadClampedAndScaled) {
  struct Case {
    int gen;
    const char* typed;
    Commit::Kind kind;
    double value;
  } cases[] = {
      {8, "12,5", Commit::Value, 20.0},      // below the cutoff's minimum
      {8, "1000", Commit::Value, 1000.0},
      {8, "99999", Commit::Value, 20000.0},
      {8, "abc", Commit::Value, 20.0},       // not a number: 0, then the minimum
      {17, "-12.5", Commit::Value, -12.5},
      {17, "1234567890123", Commit::Value, 50.0},  // only ten characters read
      {37, "50", Commit::Value, 20.0 * std::log10(0.5) + 100.0},
      {37, "0", Commit::Value, 0.0},
      {34, "x2", Commit::Factor, 2.0},
      {34, "X5000", Commit::Factor, 1000.0},
      {34, "*-3", Commit::Factor, 0.0},
      {34, "/4", Commit::Factor, 0.25},
      {34, "/0", Commit::Factor, 10000.0},
      {34, "/5000", Commit::Factor, 0.001},
      {34, "*1", Commit::Factor, 1.0},
      {34, "", Commit::Clear, 0.0},
      {34, " ", Commit::Clear, 0.0},
  };
  for (const Case& c : cases) {
    const Commit got = parse_commit(c.gen, c.typed);
    EXPECT_EQ(got.kind, c.kind) << c.typed;
    EXPECT_NEAR(got.value, c.value, 1e-9) << c.typed;
  }
  EXPECT_EQ(clamp_parameter(22, std::nan("")), 0.001);
  EXPECT_EQ(clamp_parameter(3, 20000), 9999.0);  // a slot no cell shows
}

TEST(QuickEditParameters, CommitChangesTheSelectedZones) {
  SF2 bank;
  build(bank, {{0, 9}, {10, 19}, {20, 29}});
  Regions r;
  build_regions(bank, 1, r);
  select_regions(r, {0, 1});
  for (int z = 0; z < 3; ++z) {
    bank.zones[size_t(z)].edit_present[34] = 1;
    bank.zones[size_t(z)].edit_values[34] = 0.3f;
  }
  EXPECT_TRUE(commit_edit(bank, r, 34, "x2"));
  EXPECT_NEAR(bank.zones[0].edit_values[34], 0.6, 1e-6);
  EXPECT_NEAR(bank.zones[1].edit_values[34], 0.6, 1e-6);
  EXPECT_NEAR(bank.zones[2].edit_values[34], 0.3, 1e-6);  // not selected
  EXPECT_EQ(bank.zones[0].edit_changed[34], 1);
  EXPECT_EQ(bank.zones[2].edit_changed[34], 0);

  // A factor on an absent slot starts from the default and makes it present.
  commit_edit(bank, r, 8, "*1");
  EXPECT_FLOAT_EQ(bank.zones[0].edit_values[8], 20000.0f);
  EXPECT_EQ(bank.zones[0].edit_present[8], 1);
  commit_edit(bank, r, 8, "100");
  commit_edit(bank, r, 8, "/4");
  EXPECT_FLOAT_EQ(bank.zones[1].edit_values[8], 25.0f);

  // Clearing keeps the value but takes the slot away; the cell then shows nothing.
  commit_edit(bank, r, 34, " ");
  EXPECT_EQ(bank.zones[0].edit_present[34], 0);
  EXPECT_EQ(bank.zones[0].edit_changed[34], 1);
  int count = 0;
  const auto texts = parameter_texts(bank, r, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(texts[34], "");
  EXPECT_EQ(cell_display(34, texts[34]), "<--->");
  EXPECT_EQ(texts[8], "25.0");
  EXPECT_EQ(cell_display(8, texts[8]), "25.0 Hz");

  // The volume sustain is typed and shown as a percentage.
  commit_edit(bank, r, 37, "50");
  EXPECT_NEAR(bank.zones[0].edit_values[37], 93.9794, 1e-4);
  EXPECT_EQ(parameter_texts(bank, r, count)[37], "50");

  // Nothing selected: nothing changes.
  select_regions(r, {});
  EXPECT_FALSE(commit_edit(bank, r, 34, "1"));
}

TEST(QuickEditParameters, AZoneInSeveralSelectedRegionsIsChangedOnce) {
  // Zone 0 spans keys 36..60 and so lies in both regions that zone 1 splits it into.
  SF2 bank;
  build(bank, {{36, 60}, {48, 72}});
  Regions r;
  build_regions(bank, 1, r);
  ASSERT_EQ(region_count(r), 3);
  select_regions(r, {0, 1, 2});
  for (int z = 0; z < 2; ++z) {
    bank.zones[size_t(z)].edit_present[34] = 1;
    bank.zones[size_t(z)].edit_values[34] = 0.3f;
    bank.zones[size_t(z)].edit_present[8] = 1;
    bank.zones[size_t(z)].edit_values[8] = 100.0f;
  }
  EXPECT_TRUE(commit_edit(bank, r, 34, "x2"));
  EXPECT_NEAR(bank.zones[0].edit_values[34], 0.6, 1e-6);
  EXPECT_NEAR(bank.zones[1].edit_values[34], 0.6, 1e-6);
  EXPECT_TRUE(commit_edit(bank, r, 8, "/4"));
  EXPECT_FLOAT_EQ(bank.zones[0].edit_values[8], 25.0f);
  EXPECT_FLOAT_EQ(bank.zones[1].edit_values[8], 25.0f);
}

TEST(QuickEditParameters, DisplayTextsByFormat) {
  struct Case {
    int gen;
    double min, max;
    const char* want;
  } cases[] = {
      {17, -20, 30, "-20.00 .. +30.00"},
      {17, 0, 0, "+0.00"},
      {48, -3.854, -3.846, "-3.85"},
      {52, 12.5, 12.5, "+13"},  // halves away from zero
      {52, -12.5, 7, "-13 .. +7"},
      {57, 3, 3, "3"},
      {56, 100, 50, "100 .. 50"},
      {8, 20000, 20000, "20000.0"},
      {8, 100.04, 100.02, "100.0"},
      {8, 100, 200, "100.0 .. 200.0"},
      {16, 12.34, 50, "12.3 .. 50.0"},
      {29, 12.5, 12.5, "12.5"},
      {29, 100, 33.3333, "100 .. 33.333"},
      {37, 100, 100, "100"},
      {34, 0.0004, 0.0004, "0.0004"},
      {34, 0.00004, 0.00004, "0"},
      {34, 0.3, 0.3, "0.300"},
      {34, 0, 1.5, "0 .. 1.500"},
      {34, 0.3, 0.00004, "0.300 .. 0"},
      {22, 8.176, 8.176, "8.176"},
      {22, 0.5, 0.5, "0.5"},
      {22, 1234.5, 12345.6, "1234.5 .. 12346"},
      {24, 8.176, 16.352, "8.176 .. 16.352"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_range(c.gen, c.min, c.max), c.want) << c.gen << " " << c.min;
  EXPECT_EQ(cell_display(57, "3"), "gr.3");
  EXPECT_EQ(cell_display(17, "+0.00"), "+0.00 %");
  EXPECT_EQ(trim_zeros("1.500"), "1.5");
  EXPECT_EQ(trim_zeros("2.000"), "2");
  EXPECT_EQ(trim_zeros("100"), "100");
}

TEST(QuickEditParameters, GridsHoldTheThirtyParameters) {
  EXPECT_EQ(parameters().size(), 30u);
  const int rows[] = {6, 4, 5, 7, 5, 3};
  for (int g = 1; g <= 6; ++g) EXPECT_EQ(grid_rows(g), rows[g - 1]);
  EXPECT_EQ(parameter_at(2, 0), 8);
  EXPECT_EQ(parameter_at(4, 6), 11);
  EXPECT_EQ(parameter_at(6, 3), kNoParam);
  EXPECT_STREQ(grid_caption(2), "Filter & Effects:");
}

namespace {

struct ApplyFixture : ::testing::Test, vrlp::test::HostFixture {
  SF2 model;  // the bank the quick editor works on
  TForm1State form;
  Regions regions;
  // Preset 1: global layer 0, layer 1 with a global zone 0 and zones 1 and 2.
  void SetUp() override {
    model.allocate(1, 2, 2, 3);
    model.sample_count = 1;
    model.preset_count = 1;
    model.layer_count = 2;
    model.zone_count = 3;
    model.presets[1].layer_list = "0000 0001 ";
    model.layers[0].global = 1;
    model.layers[1].zone_list = "00000000 00000001 00000002 ";
    model.zones[0].global = 1;
    model.zones[0].sample = 0xFFFF;
    model.zones[1].gens[GEN_KEY_RANGE] = float(0 + 256 * 59);
    model.zones[2].gens[GEN_KEY_RANGE] = float(60 + 256 * 127);
    model.zones[1].gen_set[GEN_KEY_RANGE] = model.zones[2].gen_set[GEN_KEY_RANGE] = 1;
  }
  void prepare() {
    for (int z = 1; z < 3; ++z) compute_zone_values(model, 1, uint32_t(z), 1);
    build_regions(model, 1, regions);
  }
  void set_layer(int layer, int gen, int value) {
    model.layers[size_t(layer)].gens[gen] = int16_t(value);
    model.layers[size_t(layer)].gen_set[gen] = 1;
  }
  void edit(int zone, int gen, double v) {
    model.zones[size_t(zone)].edit_values[gen] = float(v);
    model.zones[size_t(zone)].edit_present[gen] = 1;
    model.zones[size_t(zone)].edit_changed[gen] = 1;
  }
  // The display value compute_zone_values gives the zone now.
  double shown(int zone, int gen) {
    ZONEDATA& z = model.zones[size_t(zone)];
    z.edit_present[gen] = 0;
    z.edit_values[gen] = -12345;
    compute_zone_values(model, 1, uint32_t(zone), 1);
    return z.edit_present[gen] ? double(z.edit_values[gen]) : std::nan("");
  }
};

}  // namespace

TEST_F(ApplyFixture, AppliedValuesShowAgainPerParameterClass) {
  struct Case {
    const char* what;
    int gen;
    int layer_term;  // on the zone's own layer; 0 none
    double v;
  } cases[] = {
      {"fine tune over a layer term", 52, 30, -45},
      {"coarse tune", 51, 0, 12},
      {"scale tuning", 56, -20, 50},
      {"pan", 17, 100, -20},
      {"volume", 48, 50, -6.5},
      {"filter Q", 9, 0, 3.5},
      {"reverb", 16, 200, 42.5},
      {"exclusive class takes no layer term", 57, 5, 3},
      {"cutoff over a layer term", 8, 1200, 1000},
      {"volume attack over a layer term", 34, -1200, 0.6},
      {"mod release", 30, 0, 2.5},
      {"volume sustain", 37, 100, 80},
      {"mod sustain", 29, -50, 12.5},
      {"mod LFO speed", 22, 600, 5},
      {"vib LFO speed", 24, 0, 8.176},
      {"mod LFO to volume", 13, 0, -4.5},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.layer_term) set_layer(1, c.gen, c.layer_term);
    prepare();
    edit(1, c.gen, c.v);
    apply_edits(model, 1, regions);
    EXPECT_EQ(model.zones[1].gen_set[c.gen], 1) << c.what;
    EXPECT_NEAR(shown(1, c.gen), c.v, 1e-3 * std::max(1.0, std::fabs(c.v))) << c.what;
    // The zone that was not edited keeps its generators.
    EXPECT_EQ(model.zones[2].gen_set[c.gen], 0) << c.what;
  }
}

TEST_F(ApplyFixture, GeneratorValuesAgainstTheConversionRules) {
  // A cutoff of 1000 Hz over a layer term of +1200 cents: 1200 log2(500) - 3638.
  set_layer(1, 8, 1200);
  prepare();
  edit(1, 8, 1000);
  // A global layer's term is replaced by the own layer's.
  set_layer(0, 52, 99);
  set_layer(1, 52, 10);
  edit(1, 52, 25);
  // A global layer's term stands where the own layer sets nothing.
  set_layer(0, 17, 100);
  edit(1, 17, 20);
  edit(1, 34, 0.0001);  // times below 1 ms are taken as 1 ms
  apply_edits(model, 1, regions);
  EXPECT_NEAR(model.zones[1].gens[8], 1200.0 * std::log2(500.0) - 3638.0, 1e-2);
  EXPECT_NEAR(model.zones[1].gens[52], 15.0, 1e-4);
  EXPECT_NEAR(model.zones[1].gens[17], 100.0, 1e-4);
  EXPECT_NEAR(model.zones[1].gens[34], 1200.0 * std::log2(0.001), 1e-2);
}

TEST_F(ApplyFixture, ClearedParametersLeaveThePresetOrFallToTheDefault) {
  // Cleared in every zone: generator 8 leaves every zone and layer of the preset.
  set_layer(1, 8, 600);
  set_layer(0, 8, 300);
  for (int z = 1; z < 3; ++z) model.zones[size_t(z)].gens[8] = 9000, model.zones[size_t(z)].gen_set[8] = 1;
  prepare();
  for (int z = 1; z < 3; ++z) model.zones[size_t(z)].edit_present[8] = 0, model.zones[size_t(z)].edit_changed[8] = 1;
  apply_edits(model, 1, regions);
  for (int z = 0; z < 3; ++z) EXPECT_EQ(model.zones[size_t(z)].gen_set[8], 0) << z;
  EXPECT_EQ(model.layers[0].gen_set[8], 0);
  EXPECT_EQ(model.layers[1].gen_set[8], 0);

  // Cleared in one of two zones while the global zone sets it: the zone gets
  // the default 20000 Hz as cents, the other keeps its value.
  SetUp();
  model.zones[0].gens[8] = 8000, model.zones[0].gen_set[8] = 1;
  model.zones[2].gens[8] = 7000, model.zones[2].gen_set[8] = 1;
  prepare();
  model.zones[1].edit_present[8] = 0;
  model.zones[1].edit_changed[8] = 1;
  apply_edits(model, 1, regions);
  EXPECT_EQ(model.zones[1].gen_set[8], 1);
  EXPECT_NEAR(model.zones[1].gens[8], 1200.0 * std::log2(20000.0) - 3638.0, 1e-2);
  EXPECT_EQ(model.zones[0].gen_set[8], 1);
  EXPECT_FLOAT_EQ(model.zones[2].gens[8], 7000.0f);

  // Cleared with nothing else setting it: the zone's flag goes.
  SetUp();
  model.zones[1].gens[9] = 50, model.zones[1].gen_set[9] = 1;
  model.zones[2].gens[9] = 60, model.zones[2].gen_set[9] = 1;
  prepare();
  model.zones[1].edit_present[9] = 0;
  model.zones[1].edit_changed[9] = 1;
  apply_edits(model, 1, regions);
  EXPECT_EQ(model.zones[1].gen_set[9], 0);
  EXPECT_EQ(model.zones[2].gen_set[9], 1);
}

TEST(QuickEditHold, HoldReachesTheLoopStart) {
  SF2 bank;
  build(bank, {{0, 9}, {10, 19}, {20, 29}}, 3);
  for (int i = 0; i < 3; ++i) bank.zones[size_t(i)].sample = uint16_t(i);
  bank.samples[0].rate = 44100;
  bank.samples[0].loop_start = 44100;
  bank.samples[0].loop_mode = 1;
  bank.samples[1].rate = 44100;
  bank.samples[1].loop_start = 22050;
  bank.samples[1].loop_mode = 0;  // not looped
  bank.samples[2].rate = 0;       // no rate: 44100 assumed
  bank.samples[2].loop_start = 4410;
  bank.samples[2].loop_mode = 0;
  bank.zones[0].edit_present[34] = 1;
  bank.zones[0].edit_values[34] = 0.25f;
  Regions r;
  build_regions(bank, 1, r);
  select_regions(r, {0, 1, 2});
  // Sample 2's loop was edited in the main window: looped, starting at 8820.
  const std::string loop_edits = "S00000002 00002274 00004000 00000001 ";
  EXPECT_TRUE(hold_from_loop_start(bank, r, loop_edits));
  EXPECT_NEAR(bank.zones[0].edit_values[35], 0.75, 1e-6);
  EXPECT_NEAR(bank.zones[0].edit_values[27], 1.0, 1e-6);
  EXPECT_EQ(bank.zones[0].edit_changed[35], 1);
  EXPECT_EQ(bank.zones[1].edit_present[35], 0);
  EXPECT_EQ(bank.zones[1].edit_changed[35], 0);
  EXPECT_NEAR(bank.zones[2].edit_values[35], 0.2, 1e-6);

  // The zone's own loop and start override win over the sample's.
  bank.zones[0].gen_set[GEN_SAMPLE_MODES] = 1;
  bank.zones[0].gens[GEN_SAMPLE_MODES] = 1;
  bank.zones[0].loop_start = 88200;
  bank.zones[0].start_override_set = 1;
  bank.zones[0].start_override = 44100;
  bank.zones[0].edit_values[34] = 2.0f;  // longer than the way to the loop: hold 0
  hold_from_loop_start(bank, r, "");
  EXPECT_EQ(bank.zones[0].edit_values[35], 0.0f);
  EXPECT_NEAR(bank.zones[0].edit_values[27], 1.0, 1e-6);
}

TEST(QuickEditPrograms, TableFromTheTreeAndBackIntoThePresets) {
  SF2 bank;
  build(bank, {{0, 9}});
  bank.ensure_preset(3);
  bank.preset_count = 3;
  set_text(bank.presets[2].name, "Drums");
  bank.presets[2].drum = 5;
  bank.presets[2].bank = 128;
  bank.presets[2].program = 3;
  // The tree lists preset 2 first; a node with a stale preset is left out.
  const auto table = build_program_table(bank, {{7, 2}, {8, 9}, {9, 1}});
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(program_item(table, 0), "001: Drums");
  EXPECT_EQ(program_item(table, 1), "002: Piano");
  EXPECT_EQ(table[0].drum, 1);
  EXPECT_EQ(table[0].node, 7u);
  EXPECT_EQ(program_index(table, 1), 1);
  EXPECT_EQ(program_index(table, 3), 0);
  auto edited = table;
  edited[1].program = 42;
  edited[1].bank = 7;
  edited[1].drum = 1;
  store_program_numbers(bank, edited);
  EXPECT_EQ(bank.presets[1].program, 42);
  EXPECT_EQ(bank.presets[1].bank, 7);
  EXPECT_EQ(bank.presets[1].drum, 1);
  EXPECT_EQ(bank.presets[2].program, 3);
}

TEST(QuickEditGrids, ArrowKeysMoveBetweenGrids) {
  struct Case {
    int grid, row;
    Arrow key;
    bool editing;
    int to_grid, to_row;  // 0: no move
  } cases[] = {
      {1, 2, Arrow::Right, false, 2, 2}, {1, 4, Arrow::Right, false, 0, 0}, {1, 2, Arrow::Left, true, 0, 0},
      {2, 3, Arrow::Left, false, 1, 3},  {3, 4, Arrow::Right, false, 4, 4}, {4, 5, Arrow::Left, false, 0, 0},
      {4, 6, Arrow::Left, false, 5, 0},  {5, 0, Arrow::Right, false, 4, 6}, {5, 1, Arrow::Left, false, 0, 0},
      {5, 4, Arrow::Left, false, 6, 2},  {6, 2, Arrow::Right, false, 5, 4}, {6, 0, Arrow::Up, false, 4, 6},
      {1, 0, Arrow::Up, false, 6, 2},    {3, 0, Arrow::Up, false, 1, 5},    {3, 1, Arrow::Up, false, 0, 0},
      {1, 5, Arrow::Down, false, 3, 0},  {5, 4, Arrow::Down, false, 2, 0},  {6, 2, Arrow::Down, false, 1, 0},
      {2, 2, Arrow::Down, false, 0, 0},
  };
  for (const Case& c : cases) {
    int g = -1, r = -1;
    const bool moved = grid_move(c.grid, c.row, c.key, c.editing, g, r);
    EXPECT_EQ(moved, c.to_grid != 0) << c.grid << ":" << c.row;
    if (moved) {
      EXPECT_EQ(g, c.to_grid) << c.grid << ":" << c.row;
      EXPECT_EQ(r, c.to_row) << c.grid << ":" << c.row;
    }
  }
}
