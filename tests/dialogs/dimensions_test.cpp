// The dimension viewer's logic: items from the preset tree's selection,
// entries and crossfades gathered over marked zones, rows written back.
#include "dialogs/dimensions.h"

#include <gtest/gtest.h>

#include "app/lists/preset_nodes.h"
#include "model/text_printf.h"

using namespace vrlp::dialogs::dims;
using vrlp::lists::ListTree;

namespace {

// Preset 1 "Keys" over layer 0 "Soft" with zones 0 and 1; zone 1 keys 36..60.
struct Bank {
  SF2 bank;
  Bank() {
    bank.allocate(1, 2, 1, 2);
    bank.sample_count = 1;
    bank.preset_count = 1;
    bank.layer_count = 1;
    bank.zone_count = 2;
    set_text(bank.presets[1].name, "Keys");
    set_text(bank.layers[0].name, "Soft");
    set_text(bank.samples[0].name, "Wave");
    bank.presets[1].layer_list = "0000 ";
    bank.layers[0].zone_list = "00000000 00000001 ";
    bank.zones[1].gens[GEN_KEY_RANGE] = float(36 + 256 * 60);
    bank.zones[1].gens[GEN_VEL_RANGE] = float(0 + 256 * 100);
    bank.zones[1].gen_set[GEN_KEY_RANGE] = bank.zones[1].gen_set[GEN_VEL_RANGE] = 1;
  }
  void entry(int zone, std::initializer_list<int> bytes) {
    ZONEDATA& z = bank.zones[size_t(zone)];
    int i = 0;
    for (int b : bytes) z.dims[z.dim_count][i++] = uint8_t(b);
    ++z.dim_count;
  }
};

std::string sel(std::initializer_list<ListTree::Node> nodes) {
  std::string s;
  for (ListTree::Node n : nodes) s += vrlp::text_printf("%08x ", n);
  return s;
}

}  // namespace

TEST(DimensionViewer, ItemsFollowTheTreeSelection) {
  Bank b;
  ListTree tree;
  const ListTree::Node p = tree.add(ListTree::NONE, "Keys", 11, 11, 1, true);
  const ListTree::Node stale = tree.add(ListTree::NONE, "Old", 11, 11, 5, false);  // preset 5 does not exist
  const ListTree::Node l = tree.add(p, "Soft", 0, 0, 0, true);
  const ListTree::Node z0 = tree.add(l, "z0", 0, 0, 0, false);
  const ListTree::Node z1 = tree.add(l, "z1", 0, 0, 0, false);
  b.bank.zones[0].sample = 0xFFFF;  // a zone without a sample gives no item

  const std::vector<ITEM> items = collect_items(b.bank, vrlp::lists::PresetNodes(tree), sel({p, stale, l, z0, z1}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "Preset 'Keys'");
  EXPECT_EQ(items[0].preset, 1);
  EXPECT_EQ(items[1].text, "        Layer 'Soft'");
  EXPECT_EQ(items[1].layer, 0);
  EXPECT_EQ(items[1].preset, -1);
  EXPECT_EQ(items[2].text, "                Zone 036-060 000-100 'Wave'");
  EXPECT_EQ(items[2].zone, 1);
  EXPECT_TRUE(collect_items(b.bank, vrlp::lists::PresetNodes(tree), "").empty());
  EXPECT_EQ(collect_items(b.bank, vrlp::lists::PresetNodes(tree), sel({z1})).size(), 1u);
  // An empty selection text (as a reload after a conversion leaves it) with
  // the tree's own selected node drawn highlighted: that node is the item.
  tree.select(p);
  const std::vector<ITEM> highlighted = collect_items(b.bank, vrlp::lists::PresetNodes(tree), "");
  ASSERT_EQ(highlighted.size(), 1u);
  EXPECT_EQ(highlighted[0].preset, 1);
  EXPECT_EQ(collect_items(b.bank, vrlp::lists::PresetNodes(tree), sel({z1})).size(), 1u);  // a selection text still decides
  tree.select(ListTree::NONE);

  clear_zone_marks(b.bank);
  mark_item_zones(b.bank, items[1]);
  EXPECT_EQ(marked_zones(b.bank), (std::vector<int>{0, 1}));
  clear_zone_marks(b.bank);
  mark_item_zones(b.bank, items[2]);
  EXPECT_EQ(marked_zones(b.bank), (std::vector<int>{1}));
}

TEST(DimensionViewer, GatherShowsEntriesAndCrossfades) {
  Bank b;
  // One zone: a release trigger and a GigaStudio velocity entry (not shown).
  b.entry(1, {130, 0, 127});
  b.entry(1, {DIM_RELEASE_TRIGGER, 64, 127, 1});
  Gathered g = gather(b.bank, {1});
  ASSERT_EQ(g.entries.size(), 2u);
  Row row;
  EXPECT_FALSE(row_from_entry(g.entries[0], row));
  ASSERT_TRUE(row_from_entry(g.entries[1], row));
  EXPECT_EQ(dimension_items()[size_t(row.item)], "Trigger Release");
  EXPECT_EQ(row.range_low, "64");
  EXPECT_EQ(row.range_high, "127");
  // No crossfade: the zone's key and velocity ranges.
  EXPECT_EQ(fade_texts(g), (std::array<std::string, 8>{"36", "36", "60", "60", "0", "0", "100", "100"}));
  EXPECT_TRUE(fades_flat(g.fades));
  EXPECT_EQ(g.fading, (std::array<bool, 4>{}));

  // Two zones with the same controller: one row with the later zone's values.
  // Their crossfades: a value where both have it, a blank where they differ
  // (zone 0 has none: keys and velocities 0..127; zone 1 fades in from 10 to 0).
  b.entry(0, {1, 0, 63, 0, 0, 1, 2, 3, 4});
  b.entry(1, {1, 64, 127, 0, 0, 5, 6, 7, 8});
  b.bank.zones[1].fades[0] = 10;
  g = gather(b.bank, {0, 1});
  ASSERT_EQ(g.entries.size(), 3u);
  EXPECT_EQ(g.entries[0][0], 1);
  EXPECT_EQ(g.entries[0][1], 64);
  EXPECT_EQ(g.entries[0][2], 127);
  EXPECT_EQ(g.entries[0][5], 5);
  EXPECT_EQ(fade_texts(g), (std::array<std::string, 8>{"", "0", "", "", "0", "0", "", ""}));
  EXPECT_EQ(g.fading, (std::array<bool, 4>{true, false, false, false}));
  // Typed fields decide the row's colour; a blank fade is drawn as the zones are.
  EXPECT_FALSE(fades_flat(fade_texts(g), g.fading));
  EXPECT_TRUE(fades_flat({"5", "5", "", "", "", "", "", ""}, g.fading));

  // Poly aftertouch: id 160 is item 136 with bytes 1 and 2; id 136 shows byte 3 alone.
  ASSERT_TRUE(row_from_entry({160, 5, 9}, row));
  EXPECT_EQ(row.item, kPolyItem);
  EXPECT_EQ(row.range_low, "5");
  EXPECT_TRUE(row.high_visible);
  ASSERT_TRUE(row_from_entry({136, 5, 9, 42}, row));
  EXPECT_EQ(row.range_low, "42");
  EXPECT_FALSE(row.high_visible);
  EXPECT_EQ(dimension_items().size(), 137u);
  EXPECT_EQ(dimension_items()[64], "64 - Sustain");
}

TEST(DimensionViewer, ApplyRebuildsTheZoneEntries) {
  Bank b;
  b.entry(1, {130, 0, 127, 0, 9});
  b.entry(1, {DIM_RELEASE_TRIGGER, 64, 127, 1, 7});
  b.bank.zones[1].fades[0] = 3;
  b.bank.zones[1].fades[4] = 4;
  // Nothing shown: every field typed is a change.
  const Shown nothing;
  Shown now;
  now.crossfade = {"1", "2", "3", "4", "5", "6", "7", "300"};

  // Only the release-trigger row is shown; a typed low of 10 is the lower half.
  now.rows[0] = {true, DIM_RELEASE_TRIGGER, "10", "127", {"0", "0", "0", "0"}, true};
  ZONEDATA& z = b.bank.zones[1];
  apply_to_zone(z, nothing, now, false, false);
  EXPECT_EQ(z.dim_count, 1);
  EXPECT_EQ(z.dims[0][0], DIM_RELEASE_TRIGGER);
  EXPECT_EQ(z.dims[0][1], 0);
  EXPECT_EQ(z.dims[0][2], 63);
  EXPECT_EQ(z.dims[0][3], 0);
  EXPECT_EQ(z.dims[0][4], 9);  // kept from the entry it overwrote
  EXPECT_EQ(z.fades[0], 3);    // fades not edited stay
  EXPECT_EQ(z.fades[4], 4);

  // Edited fades are written by group; numbers keep their low byte; poly aftertouch is stored as 160.
  now.rows[0] = {true, DIM_RELEASE_TRIGGER, "64", "0", {"0", "0", "0", "0"}, true};
  now.rows[3] = {true, kPolyItem, "12", "", {"1", "2", "3", "260"}, false};
  now.rows[5] = {false, 7, "1", "2", {}, true};
  apply_to_zone(z, nothing, now, true, true);
  EXPECT_EQ(z.dim_count, 2);
  EXPECT_EQ(z.dims[0][1], 64);
  EXPECT_EQ(z.dims[0][2], 127);
  EXPECT_EQ(z.dims[0][3], 1);
  EXPECT_EQ(z.dims[1][0], kPolyId);
  EXPECT_EQ(z.dims[1][1], 12);
  EXPECT_EQ(z.dims[1][2], 0);
  EXPECT_EQ(z.dims[1][8], 4);  // 260 & 0xFF
  EXPECT_EQ(std::vector<uint8_t>(z.fades, z.fades + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 44}));

  // Only the key group edited.
  z.fades[0] = 99, z.fades[4] = 98;
  apply_to_zone(z, nothing, now, true, false);
  EXPECT_EQ(z.fades[0], 1);
  EXPECT_EQ(z.fades[4], 98);

  // Every row unticked: the zone loses its entries; nothing changed: it keeps them.
  apply_to_zone(z, now, now, false, false);
  EXPECT_EQ(z.dim_count, 2);
  apply_to_zone(z, now, Shown{}, false, false);
  EXPECT_EQ(z.dim_count, 0);
}

// Apply over zones that differ writes only what was changed: a crossfade
// field over each zone's own values of its group (no crossfade: its
// ranges), the entries only when a row changed, and of a changed row only
// its changed fields; a row left as it was keeps each zone's own entry.
TEST(DimensionViewer, ApplyWritesOnlyWhatChanged) {
  Bank b;
  b.bank.allocate(1, 2, 1, 3);
  b.bank.zone_count = 3;
  b.bank.layers[0].zone_list = "00000000 00000001 00000002 ";
  const int keys[3][2] = {{0, 59}, {60, 71}, {72, 127}};
  for (int i = 0; i < 3; ++i) {
    ZONEDATA& z = b.bank.zones[size_t(i)];
    z.gens[GEN_KEY_RANGE] = float(keys[i][0] + 256 * keys[i][1]);
    z.gen_set[GEN_KEY_RANGE] = 1;
  }
  const uint8_t zone2_fades[8] = {72, 72, 83, 83, 0, 0, 127, 127};
  std::copy(zone2_fades, zone2_fades + 8, b.bank.zones[2].fades);
  b.entry(0, {DIM_RELEASE_TRIGGER, 64, 127, 1, 0, 1, 1, 1, 1});
  b.entry(1, {1, 0, 63, 0, 0, 2, 2, 2, 2});
  b.entry(2, {1, 64, 127, 0, 0, 3, 3, 3, 3});

  const Gathered g = gather(b.bank, {0, 1, 2});
  Shown shown;
  shown.crossfade = fade_texts(g);
  EXPECT_EQ(shown.crossfade, (std::array<std::string, 8>{"", "", "", "", "0", "0", "127", "127"}));
  int r = 0;
  for (const Entry& e : g.entries) ASSERT_TRUE(row_from_entry(e, shown.rows[size_t(r++)]));
  ASSERT_EQ(r, 2);  // the release trigger, controller 1 with the last zone's values

  // The velocity fade-out start typed: each zone keeps its key fades and
  // its own velocity fade-in; the rows, unchanged, leave every entry alone.
  Shown now = shown;
  now.crossfade[6] = "100";
  for (int i = 0; i < 3; ++i) apply_to_zone(b.bank.zones[size_t(i)], shown, now, false, true);
  const uint8_t expected[3][8] = {{0, 0, 0, 0, 0, 0, 100, 127}, {0, 0, 0, 0, 0, 0, 100, 127},
                                  {72, 72, 83, 83, 0, 0, 100, 127}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ZONEDATA& z = b.bank.zones[size_t(i)];
    EXPECT_EQ(std::vector<uint8_t>(z.fades, z.fades + 8), std::vector<uint8_t>(expected[i], expected[i] + 8));
    EXPECT_EQ(z.dim_count, 1);
  }
  EXPECT_EQ(b.bank.zones[1].dims[0][1], 0);
  EXPECT_EQ(b.bank.zones[2].dims[0][1], 64);

  // Controller 1's first fade typed: each zone with the controller takes
  // that byte alone; the zone without it gets none; the release trigger
  // stays where it was.
  now = shown;
  now.rows[1].fade[0] = "9";
  for (int i = 0; i < 3; ++i) apply_to_zone(b.bank.zones[size_t(i)], shown, now, false, false);
  const ZONEDATA &z0 = b.bank.zones[0], &z1 = b.bank.zones[1], &z2 = b.bank.zones[2];
  ASSERT_EQ(z0.dim_count, 1);
  EXPECT_EQ(z0.dims[0][0], DIM_RELEASE_TRIGGER);
  EXPECT_EQ(z0.dims[0][1], 64);
  ASSERT_EQ(z1.dim_count, 1);
  EXPECT_EQ(std::vector<uint8_t>(z1.dims[0], z1.dims[0] + 9), (std::vector<uint8_t>{1, 0, 63, 0, 0, 9, 2, 2, 2}));
  ASSERT_EQ(z2.dim_count, 1);
  EXPECT_EQ(std::vector<uint8_t>(z2.dims[0], z2.dims[0] + 9), (std::vector<uint8_t>{1, 64, 127, 0, 0, 9, 3, 3, 3}));
}
