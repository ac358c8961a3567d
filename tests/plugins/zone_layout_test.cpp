// The sampler's zone layout: root keys by the nearest-root rule, velocity
// layers divided, split, dragged, stepped and deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plugins/vst_converter.h"
#include "tests/plugins/engine_fixture.h"

namespace vrlp::test {
namespace {

// "low-high(root)" per region, ordered by root, each with its layers
// "[low-high@play*]" (* selected).
std::string layout(const VSTCONVERTER& vc) {
  // Pointers are sorted, not the regions, so printing leaves the converter's own order alone. The
  // sort is stable: regions that share a root appear in slot order.
  std::vector<const VSTCONVERTER::REGIONDATA*> rs;
  for (int32_t i = 0; i < vc.region_count; ++i) rs.push_back(&vc.regions[size_t(i)]);
  std::stable_sort(rs.begin(), rs.end(), [](auto* a, auto* b) { return a->root_key < b->root_key; });
  std::string out;
  for (auto* r : rs) {
    if (!out.empty()) out += " ";
    out += std::to_string(r->key_low) + "-" + std::to_string(r->key_high) + "(" + std::to_string(r->root_key) + ")";
    for (int32_t j = 0; j < r->layer_count; ++j) {
      const auto& l = r->layers[size_t(j)];
      out += "[" + std::to_string(l.vel_low) + "-" + std::to_string(l.vel_high) + "@" +
             std::to_string(l.play_velocity) + (l.selected ? "*" : "") + "]";
    }
  }
  return out;
}

// The roots of keys low..high as key_map gives them, e.g. "60x5 -1x3".
std::string map_runs(const VSTCONVERTER& vc) {
  std::string out;
  // The loop header has no step, because k jumps to the key after each run. The run lengths
  // therefore add up to 128, as in "60x64 66x3 72x61".
  for (int k = 0; k < 128;) {
    int e = k;
    while (e + 1 < 128 && vc.key_map[e + 1] == vc.key_map[k]) ++e;
    out += (out.empty() ? "" : " ") + std::to_string(vc.key_map[k]) + "x" + std::to_string(e - k + 1);
    k = e + 1;
  }
  return out;
}

// Resets the converter around each test and finds regions by root, since a region's slot depends
// on the order in which regions were added, sorted or dropped.
class ZoneLayoutTest : public ::testing::Test {
 protected:
  VSTCONVERTER& vc = vst_converter();
  void SetUp() override { reset_converter(vc); }
  void TearDown() override { reset_converter(vc); }
  // A missing root marks the test as failed but still returns slot 0, so the caller has a valid
  // reference to go on with. The reference is to a slot: look the region up again after an
  // operation that may move regions.
  VSTCONVERTER::REGIONDATA& region_of(int root) {
    for (int32_t i = 0; i < vc.region_count; ++i)
      if (vc.regions[size_t(i)].root_key == root) return vc.regions[size_t(i)];
    ADD_FAILURE() << "no region with root " << root;
    return vc.regions[0];
  }
  // Leaves exactly the given layers of one region selected; an empty list deselects them all.
  // Other regions keep their selection, and the indices are not checked against layer_count.
  void select(int root, std::initializer_list<int> layers) {
    auto& r = region_of(root);
    for (int32_t j = 0; j < r.layer_count; ++j) r.layers[size_t(j)].selected = 0;
    for (int j : layers) r.layers[size_t(j)].selected = 1;
  }
};

TEST_F(ZoneLayoutTest, ClickingARootKeyOnAnEmptyLayoutAndAgain) {
  vc.toggle_root_key(60);
  EXPECT_EQ(layout(vc), "0-127(60)[0-127@127]");
  EXPECT_EQ(map_runs(vc), "60x128");
  // A click on an existing root removes its region, and here its keys are left without a root.
  vc.toggle_root_key(60);
  EXPECT_EQ(vc.region_count, 0);
  EXPECT_EQ(map_runs(vc), "-1x128");
  // Keys outside 0..127 are clamped.
  vc.toggle_root_key(300);
  EXPECT_EQ(layout(vc), "0-127(127)[0-127@127]");
}

TEST_F(ZoneLayoutTest, ANewRootTakesTheKeysNearerToIt) {
  // A region 0-127 around 60, then a second root: halfway keys stay with the lower root.
  struct Case {
    int second;
    const char* expected;
  } cases[] = {
      {64, "0-62(60) 63-127(64)"}, {56, "0-58(56) 59-127(60)"}, {61, "0-60(60) 61-127(61)"},
      {62, "0-61(60) 62-127(62)"}, {58, "0-59(58) 60-127(60)"}, {0, "0-30(0) 31-127(60)"},
  };
  // The lower region ends at the halfway key, rounded down: 60 and 64 give 62, 60 and 61 give 60,
  // 0 and 60 give 30.
  for (const Case& c : cases) {
    vc.clear_zones();
    vc.toggle_root_key(60);
    vc.toggle_root_key(c.second);
    // Holds the layout without its layers. A '\0' at the end marks that the loop is inside
    // brackets: '[' appends it, characters are skipped while it is there, and ']' takes it off.
    // "0-62(60)[0-127@127]" becomes "0-62(60)".
    std::string regions_only;
    for (char ch : layout(vc)) {
      if (ch == '[') regions_only += '\0';
      if (!regions_only.empty() && regions_only.back() == '\0') {
        if (ch == ']') regions_only.pop_back();
        continue;
      }
      regions_only += ch;
    }
    EXPECT_EQ(regions_only, c.expected) << "second root " << c.second;
  }
}

TEST_F(ZoneLayoutTest, ARootBetweenTwoCarvesAndInheritsTheLayers) {
  vc.toggle_root_key(60);
  vc.select_all_layers(true);
  vc.divide_layers(2);
  select(60, {1});
  vc.toggle_root_key(72);
  ASSERT_EQ(map_runs(vc), "60x67 72x61");
  // Key 66 belongs to the region of 60, which ends there, so only that region gives up keys:
  // halfway is 63, and the new root gets 64 to 66. The region of 72 keeps its start at 67 although
  // 67 to 69 are no farther from 66. The copied layers include the selection.
  vc.toggle_root_key(66);
  EXPECT_EQ(layout(vc),
            "0-63(60)[0-63@63][64-127@127*] 64-66(66)[0-63@63][64-127@127*] 67-127(72)[0-63@63][64-127@127*]");
  EXPECT_EQ(map_runs(vc), "60x64 66x3 72x61");
  // Removing the middle root uncovers its keys.
  vc.toggle_root_key(66);
  // The neighbours do not grow back over the three freed keys.
  EXPECT_EQ(map_runs(vc), "60x64 -1x3 72x61");
  EXPECT_EQ(vc.region_count, 2);
}

TEST_F(ZoneLayoutTest, DividingGivesEqualLayers) {
  // With no regions, dividing first makes one over every key, rooted at the current key, and cuts
  // it at once.
  vc.divide_layers(3);
  // 128 / 3 is not whole, so the tops are the rounded-down multiples less one: 42 - 1 = 41, 85 - 1
  // = 84 and 128 - 1 = 127.
  EXPECT_EQ(layout(vc), "0-127(60)[0-41@41][42-84@84][85-127@127]");
  vc.select_all_layers(true);
  // The new division replaces the three layers; it does not cut each of them into twelve.
  vc.divide_layers(12);
  const auto& r = region_of(60);
  ASSERT_EQ(r.layer_count, 12);
  int next = 0;
  for (int j = 0; j < 12; ++j) {
    const auto& l = r.layers[size_t(j)];
    EXPECT_EQ(l.vel_low, next);
    const int size = l.vel_high - l.vel_low + 1;
    // 128 / 12 is between 10 and 11. With the check on vel_low this proves that the layers follow
    // each other without gap or overlap, and the last check that they end at 127.
    EXPECT_TRUE(size == 10 || size == 11) << size;
    next = l.vel_high + 1;
  }
  EXPECT_EQ(next, 128);
}

TEST_F(ZoneLayoutTest, SplittingAtTheCurrentVelocity) {
  vc.current_key = 40;
  vc.split_layers();  // empty: one region over every key
  EXPECT_EQ(layout(vc), "0-127(40)[0-127@127]");
  select(40, {0});
  // The current velocity becomes the top of the lower part, so at 127 the upper part would have to
  // start at 128.
  vc.current_velocity = 127;  // at a layer's top nothing splits
  vc.split_layers();
  EXPECT_EQ(layout(vc), "0-127(40)[0-127@127*]");
  // Velocity 63 gives 0-63 and 64-127, and both parts stay selected.
  vc.current_velocity = 63;
  vc.split_layers();
  EXPECT_EQ(layout(vc), "0-127(40)[0-63@63*][64-127@127*]");
}

// Compaction that drops a region in the middle leaves every slot ready for
// the next region: each operation that adds one works on the compacted layout.
TEST_F(ZoneLayoutTest, EveryOperationAddsARegionAfterACompaction) {
  // The middle region's root lies outside its keys: the compaction drops it.
  const std::string text =
      "#KEY=000 020 010\r\n\t\t\t#VEL=000 127 127 1.0 1.0 0\r\n"
      "#KEY=030 040 099\r\n\t\t\t#VEL=000 127 127 1.0 1.0 0\r\n"
      "#KEY=050 060 055\r\n\t\t\t#VEL=000 127 127 1.0 1.0 0\r\n";
  // Root 99 is outside keys 30 to 40, so that region is missing here. Keys 21 to 49 and 61 to 127
  // are then uncovered, and the cases below place new regions there or carve them out of 50-60.
  const std::string kept = "0-20(10)[0-127@127] 50-60(55)[0-127@127]";
  struct Case {
    const char* operation;
    std::function<void()> run;
    std::string expected;
  } cases[] = {
      {"add_region", [&] { vc.add_region(70, 80, 75); }, kept + " 70-80(75)[0-127@127]"},
      {"a root on uncovered keys", [&] { vc.toggle_root_key(35); },
       "0-20(10)[0-127@127] 21-49(35)[0-127@127] 50-60(55)[0-127@127]"},
      {"a root carved out of a region", [&] { vc.toggle_root_key(58); },
       "0-20(10)[0-127@127] 50-56(55)[0-127@127] 57-60(58)[0-127@127]"},
      {"dividing at an uncovered key",
       [&] {
         // When other regions exist, dividing at an uncovered key only adds a region with a single
         // layer; it is not cut in two as it would be on an empty layout.
         vc.current_key = 100;
         vc.divide_layers(2);
       },
       kept + " 61-127(100)[0-127@127]"},
      {"splitting at an uncovered key",
       [&] {
         vc.current_key = 25;
         vc.split_layers();
       },
       "0-20(10)[0-127@127] 21-49(25)[0-127@127] 50-60(55)[0-127@127]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Each case starts from the same text, since the one before it has changed the layout.
    vc.read_zones_text(text);
    vc.compact_regions();
    ASSERT_EQ(layout(vc), kept);
    c.run();
    EXPECT_EQ(layout(vc), c.expected);
    // The slots beyond region_count are checked too, because the next region added will use one of
    // them and needs its full set of layer slots.
    for (int32_t i = 0; i < VSTCONVERTER::kRegions; ++i) ASSERT_EQ(vc.regions[size_t(i)].layers.size(), 130u) << i;
  }
  // Regions of no layers before a new one: "2 Splits", then a key clicked.
  vc.read_zones_text("#KEY=036 047\r\n#KEY=048 059 050\r\n");
  // Neither region read has a layer, and the first takes its root, 48, from the next line, which
  // puts it outside keys 36 to 47.
  vc.divide_layers(2);
  vc.toggle_root_key(23);
  vc.toggle_root_key(80);
  EXPECT_EQ(vc.region_count, 3);
  for (int32_t i = 0; i < VSTCONVERTER::kRegions; ++i) ASSERT_EQ(vc.regions[size_t(i)].layers.size(), 130u) << i;
}

TEST_F(ZoneLayoutTest, DeletingSelectedLayers) {
  struct Case {
    std::initializer_list<int> selected;
    const char* expected;
  } cases[] = {
      {{0}, "0-127(60)[0-127@127]"},
      {{1}, "0-127(60)[0-63@63]"},
      {{0, 1}, ""},
  };
  // Removing the lower layer lets the upper one reach down to 0, but removing the upper one leaves
  // 64 to 127 uncovered. A region that loses its last layer is removed, so the final case leaves
  // no key mapped.
  for (const Case& c : cases) {
    vc.clear_zones();
    vc.divide_layers(2);
    select(60, c.selected);
    vc.remove_layers();
    EXPECT_EQ(layout(vc), c.expected);
  }
  EXPECT_EQ(map_runs(vc), "-1x128");
}

TEST_F(ZoneLayoutTest, DeletingFromAFullRegion) {
  // As many layers as a region can hold, each one velocity wide.
  vc.divide_layers(128);
  ASSERT_EQ(region_of(60).layer_count, 128);
  select(60, {5});
  vc.remove_layers();
  const auto& r = region_of(60);
  ASSERT_EQ(r.layer_count, 127);
  // Layer 6 has moved into slot 5 and reaches down over the deleted velocity, so it spans 5 to 6.
  EXPECT_EQ(r.layers[5].vel_low, 5);
  EXPECT_EQ(r.layers[5].vel_high, 6);
  EXPECT_EQ(r.layers[126].vel_high, 127);
}

TEST_F(ZoneLayoutTest, DraggingAVelocityBoundaryMovesItInLikeRegions) {
  vc.toggle_root_key(30);
  vc.toggle_root_key(90);
  // Halfway between 90 and 110 is 100, so the regions are 0-60, 61-100 and 101-127.
  vc.toggle_root_key(110);  // a region with another layout keeps it
  vc.select_all_layers(true);
  vc.divide_layers(2);
  select(30, {1});
  select(90, {1});
  select(110, {});
  // With one layer over all velocities this region has no boundary at 63, and the drag must pass
  // it by.
  auto& third = region_of(110);
  third.layer_count = 1;
  third.layers[0].vel_low = 0;
  third.layers[0].vel_high = third.layers[0].play_velocity = 127;
  vc.fHold = 2.5f;
  vc.fRelease = 0.25f;
  vc.grab_velocity_edge(30, 63);
  // The lower layer now ends at 40 and the upper starts at 41. The play velocity does not follow a
  // drag, so the lower layer keeps 63, above its new top.
  vc.move_velocity_edges(40);
  vc.rebuild_layers();
  EXPECT_EQ(layout(vc), "0-60(30)[0-40@63][41-127@127*] 61-100(90)[0-40@63][41-127@127*] 101-127(110)[0-127@127]");
  for (int root : {30, 90}) {
    EXPECT_EQ(region_of(root).layers[0].hold_time, 2.5f);
    EXPECT_EQ(region_of(root).layers[1].release_time, 0.25f);
  }
}

TEST_F(ZoneLayoutTest, RebuildingTurnsUncoveredVelocitiesIntoLayers) {
  vc.divide_layers(2);
  select(60, {1});
  vc.remove_layers();  // 0-63 left, 64-127 uncovered
  vc.rebuild_layers();
  // The uncovered range 64 to 127 comes back as a selected layer played at its top velocity.
  EXPECT_EQ(layout(vc), "0-127(60)[0-63@63][64-127@127*]");
}

TEST_F(ZoneLayoutTest, SteppingTheTopOfALayer) {
  vc.toggle_root_key(60);
  select(60, {0});
  vc.step_layer_top(-1);  // Page Down on the top layer
  // The play velocity follows the top down to 126, and the velocity given up becomes a layer of
  // its own, not selected.
  EXPECT_EQ(layout(vc), "0-127(60)[0-126@126*][127-127@127]");
  vc.step_layer_top(+1);  // back up: the layer above is swallowed
  EXPECT_EQ(layout(vc), "0-127(60)[0-127@127*]");
  auto& l = region_of(60).layers[0];
  // Lowering the top by hand leaves 127 uncovered, unlike a step, which would have made a layer
  // there.
  l.vel_high = l.play_velocity = 126;
  vc.step_layer_top(+1);  // no layer above
  EXPECT_EQ(layout(vc), "0-127(60)[0-127@127*]");
  vc.divide_layers(2);
  select(60, {0});
  vc.step_layer_top(+1);  // the next layer's bottom follows
  EXPECT_EQ(layout(vc), "0-127(60)[0-64@64*][65-127@127]");
}

TEST_F(ZoneLayoutTest, DraggingAKeyEdgeGrowsOnlyIntoUncoveredKeys) {
  vc.add_region(0, 60, 30);
  // The uncovered keys around this region are 61 to 63 below it and 67 to 80 above it.
  vc.add_region(64, 66, 66);
  vc.add_region(81, 127, 100);
  // The first argument is the region's slot, and the flag picks the edge: false the low one, true
  // the high one.
  vc.start_key_edge_drag(1, false);
  // The low edge cannot pass the region's high key, so it stops at 66 and leaves a single key.
  vc.drag_key_edge(70);
  EXPECT_EQ(layout(vc), "0-60(30)[0-127@127] 66-66(66)[0-127@127] 81-127(100)[0-127@127]");
  vc.drag_key_edge(61);
  EXPECT_EQ(layout(vc), "0-60(30)[0-127@127] 61-66(66)[0-127@127] 81-127(100)[0-127@127]");
  vc.drag_key_edge(20);  // clamped to the uncovered keys
  EXPECT_EQ(region_of(66).key_low, 61);
  vc.start_key_edge_drag(1, true);
  vc.drag_key_edge(90);
  // Key 81 belongs to the next region, so the high edge stops at 80.
  EXPECT_EQ(region_of(66).key_high, 80);
  vc.start_key_edge_drag(1, false);
  vc.drag_key_edge(75);  // past the root: the root moves with the edge
  EXPECT_EQ(layout(vc), "0-60(30)[0-127@127] 75-80(75)[0-127@127] 81-127(100)[0-127@127]");
  // 61 + 14 + 6 + 47 = 128: the keys 61 to 74 that the edge left behind have no root.
  EXPECT_EQ(map_runs(vc), "30x61 -1x14 75x6 100x47");
}

TEST_F(ZoneLayoutTest, HoldAndReleaseGoToTheSelectedLayersOrToAll) {
  vc.divide_layers(2);
  vc.fHold = 3.0f;
  // Nothing is selected yet, so the time goes to both layers.
  vc.apply_hold_time();
  EXPECT_EQ(region_of(60).layers[0].hold_time, 3.0f);
  EXPECT_EQ(region_of(60).layers[1].hold_time, 3.0f);
  select(60, {1});
  vc.fRelease = 0.5f;
  vc.apply_release_time();
  // Layer 0 is not selected and keeps the 1.0 it was created with.
  EXPECT_EQ(region_of(60).layers[0].release_time, 1.0f);
  EXPECT_EQ(region_of(60).layers[1].release_time, 0.5f);
}

TEST_F(ZoneLayoutTest, SortingAndLevelNormalisation) {
  vc.add_region(100, 127, 110);
  vc.add_region(0, 40, 20);
  // Same root as the region before it, so only the low key can tell which of the two comes first.
  vc.add_region(41, 99, 20);
  vc.regions[0].layers[0].sample.level = -0.5f;
  vc.regions[1].layers[0].sample.level = 0.25f;
  vc.regions[2].layers[0].sample.level = 0.125f;
  vc.sort_regions();
  EXPECT_EQ(vc.regions[0].key_low, 0);
  EXPECT_EQ(vc.regions[1].key_low, 41);
  EXPECT_EQ(vc.regions[2].key_low, 100);
  // Levels are divided by the largest magnitude, 0.5, and keep their sign: 0.25 becomes 0.5, 0.125
  // becomes 0.25 and -0.5 becomes -1. The last slot holds -1 because the level moved with its
  // region when the sort put keys 100 to 127 last.
  vc.normalize_take_levels();
  EXPECT_EQ(vc.regions[0].layers[0].sample.level, 0.5f);
  EXPECT_EQ(vc.regions[1].layers[0].sample.level, 0.25f);
  EXPECT_EQ(vc.regions[2].layers[0].sample.level, -1.0f);
}

}  // namespace
}  // namespace vrlp::test
