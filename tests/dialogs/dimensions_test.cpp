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
  EXPECT_EQ(g.fades, (std::array<int, 8>{36, 36, 60, 60, 0, 0, 100, 100}));
  EXPECT_TRUE(fades_flat(g.fades));

  // Two zones with the same controller: one row with the later zone's values.
  b.entry(0, {1, 0, 63, 0, 0, 1, 2, 3, 4});
  b.entry(1, {1, 64, 127, 0, 0, 5, 6, 7, 8});
  b.bank.zones[1].fades[0] = 10;
  g = gather(b.bank, {0, 1});
  ASSERT_EQ(g.entries.size(), 3u);
  EXPECT_EQ(g.entries[0][0], 1);
  EXPECT_EQ(g.entries[0][1], 64);
  EXPECT_EQ(g.entries[0][2], 127);
  EXPECT_EQ(g.entries[0][5], 5);
  EXPECT_EQ(g.fades[0], 10);
  EXPECT_FALSE(fades_flat(g.fades));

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
  const std::array<std::string, 8> fades = {"1", "2", "3", "4", "5", "6", "7", "300"};

  // Only the release-trigger row is shown; a typed low of 10 is the lower half.
  std::array<Row, kRows> rows{};
  rows[0] = {true, DIM_RELEASE_TRIGGER, "10", "127", {"0", "0", "0", "0"}, true};
  ZONEDATA& z = b.bank.zones[1];
  apply_to_zone(z, fades, false, false, rows);
  EXPECT_EQ(z.dim_count, 1);
  EXPECT_EQ(z.dims[0][0], DIM_RELEASE_TRIGGER);
  EXPECT_EQ(z.dims[0][1], 0);
  EXPECT_EQ(z.dims[0][2], 63);
  EXPECT_EQ(z.dims[0][3], 0);
  EXPECT_EQ(z.dims[0][4], 9);  // kept from the entry it overwrote
  EXPECT_EQ(z.fades[0], 3);    // fades not edited stay
  EXPECT_EQ(z.fades[4], 4);

  // Edited fades are written by group; numbers keep their low byte; poly aftertouch is stored as 160.
  rows[0] = {true, DIM_RELEASE_TRIGGER, "64", "0", {"0", "0", "0", "0"}, true};
  rows[3] = {true, kPolyItem, "12", "", {"1", "2", "3", "260"}, false};
  rows[5] = {false, 7, "1", "2", {}, true};
  apply_to_zone(z, fades, true, true, rows);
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
  apply_to_zone(z, fades, true, false, rows);
  EXPECT_EQ(z.fades[0], 1);
  EXPECT_EQ(z.fades[4], 98);

  // No ticked row: the zone loses its entries.
  apply_to_zone(z, fades, false, false, std::array<Row, kRows>{});
  EXPECT_EQ(z.dim_count, 0);
}
