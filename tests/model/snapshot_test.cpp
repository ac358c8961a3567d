// Snapshot and restore around a conversion, and the model edits beside them.
#include <gtest/gtest.h>

#include <map>

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/snapshot.h"
#include "model/stereo.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;

SAMPLEDATA sample(const char* name, int16_t channels = 1, uint8_t interleaved = 0) {
  SAMPLEDATA s;
  set_text(s.name, name);
  set_text(s.output_name, name);
  s.channels = channels;
  s.interleaved = interleaved;
  return s;
}

void fill(SF2& bank) {
  bank.samples = {sample("Kick"), sample("Kick"), sample("Pad", 2, 1)};
  bank.sample_count = 3;
  bank.zones.assign(3, ZONEDATA{});
  for (uint16_t z = 0; z < 3; ++z) bank.zones[z].sample = z, bank.zones[z].gens[GEN_PAN] = 10.0f * z;
  bank.zone_count = 3;
  bank.layers.assign(2, LAYERDATA{});
  bank.layers[0].zone_list = "00000000 00000001 ";
  bank.layers[1].zone_list = "00000002 ";
  bank.layer_count = 2;
  bank.presets.assign(3, PRESETDATA{});
  set_text(bank.presets[1].name, "Drums");
  bank.presets[1].layer_list = "0000 ";
  set_text(bank.presets[2].name, "Pad");
  bank.presets[2].layer_list = "0001 ";
  bank.preset_count = 2;
  bank.source_format = SOURCE_SF2;
  bank.bank_image = {1, 2, 3};
  bank.bank_image_size = 3;
  bank.sample_data_offset = 1234;
  bank.info_texts[10] = "Bank name";
}

std::vector<std::string> state(const SF2& bank, const TForm1State& form) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < bank.sample_count; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    out.push_back(std::string(s.name) + "|" + s.output_name + "|" + std::to_string(s.stereo_role) + "|" +
                  std::to_string(s.partner) + "|" + std::to_string(s.channels));
  }
  for (uint32_t z = 0; z < bank.zone_count; ++z)
    out.push_back("zone " + std::to_string(bank.zones[z].sample) + " " + std::to_string(bank.zones[z].gens[GEN_PAN]));
  for (uint32_t l = 0; l < bank.layer_count; ++l) out.push_back("layer " + bank.layers[l].zone_list);
  for (uint32_t p = 1; p <= bank.preset_count; ++p) out.push_back(std::string(bank.presets[p].name) + " " + bank.presets[p].layer_list);
  out.push_back("source " + std::to_string(bank.source_format) + " image " + std::to_string(bank.bank_image.size()) +
                "/" + std::to_string(bank.bank_image_size) + " data " + std::to_string(bank.sample_data_offset) +
                " info " + bank.info_texts[10] + " bank " + std::to_string(form.FBankIndex) + " " + form.FBankPath);
  return out;
}

TEST(Snapshot, RestoreAfterSplitNamesAndAnotherBankGivesTheOriginalModel) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  fill(bank);
  form.FBankIndex = 3;
  form.FBankPath = "/banks/first.sf2";
  form.FDestFormat = "sf2Bank";
  const std::vector<std::string> before = state(bank, form);

  snapshot_model(form.FModelSnapshot, bank, form);
  split_stereo_for_destination(bank, form.FDestFormat, 0);
  make_sample_names_unique(bank);
  ASSERT_EQ(bank.sample_count, 4u);
  ASSERT_STREQ(bank.samples[1].name, "Kicka");
  // Another bank of the same conversion is opened in between.
  bank.source_format = SOURCE_DLS;
  bank.bank_image.assign(100, 9);
  bank.bank_image_size = 100;
  bank.sample_data_offset = 0;
  bank.info_texts[10] = "Other";
  form.FBankIndex = 4;
  form.FBankPath = "/banks/second.dls";
  ASSERT_NE(state(bank, form), before);

  restore_model(form.FModelSnapshot, bank, form);
  EXPECT_EQ(state(bank, form), before);
  EXPECT_EQ(form.FModelSnapshot.taken, 0);
  restore_model(form.FModelSnapshot, bank, form);  // nothing held: nothing happens
  EXPECT_EQ(state(bank, form), before);

  snapshot_model(form.FModelSnapshot, bank, form);
  split_stereo_for_destination(bank, form.FDestFormat, 1);
  discard_model_snapshot(form.FModelSnapshot);
  EXPECT_EQ(bank.sample_count, 4u);  // the changes stay
  EXPECT_EQ(form.FModelSnapshot.taken, 0);
}

TEST(Snapshot, RemoveEmptyLayersRenumbersTheLists) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  bank.layers.assign(4, LAYERDATA{});
  bank.layers[0].zone_list = "00000000 ";
  bank.layers[2].zone_list = "00000001 ";
  bank.layers[3].global = 1;  // global layers stay without zones
  bank.layer_count = 4;
  bank.presets.assign(3, PRESETDATA{});
  bank.presets[1].layer_list = "0000 0001 0002 0003 ";
  bank.presets[2].layer_list = "0001 ";
  bank.preset_count = 2;
  remove_empty_layers(bank);
  EXPECT_EQ(bank.layer_count, 3u);
  EXPECT_EQ(bank.presets[1].layer_list, "0000 0001 0002 ");
  EXPECT_EQ(bank.presets[2].layer_list, "");
  EXPECT_EQ(bank.layers[1].zone_list, "00000001 ");
  EXPECT_EQ(bank.layers[2].global, 1);
}

TEST(Snapshot, DefaultCrossfadeAndUnusedSamples) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  fill(bank);
  bank.samples[1].xfade_length = 150;
  form.FGlobalXFade = 1;
  form.FGlobalXFadeValue = 20;
  apply_default_sample_setting(bank, form);
  EXPECT_EQ(bank.samples[0].xfade_length, 20);
  EXPECT_EQ(bank.samples[1].xfade_length, 150);

  bank.samples.push_back(sample("Right", 2));
  bank.samples.push_back(sample("Alone"));
  bank.sample_count = 5;
  bank.samples[2].stereo_role = SAMPLE_LEFT;
  bank.samples[2].partner = 4;
  bank.zones[1].global = 1;  // a global zone references nothing
  mark_unused_samples(bank);
  const uint8_t expected[] = {0, 1, 0, 0, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bank.samples[i].unreferenced, expected[i]) << i;
}

// A preset tree held in a map: node id -> (parent, data, level).
class FakeTree : public IPresetTree {
 public:
  struct N {
    Node parent;
    int32_t data;
    int level;
  };
  std::vector<std::pair<Node, N>> nodes;  // in tree order
  Node sel = 0;
  int changes = 0;
  bool cleared = false;
  Node add(Node parent, int32_t data, int level) {
    const Node id = Node(nodes.size() + 0x100);
    nodes.push_back({id, {parent, data, level}});
    return id;
  }
  N* find(Node n) {
    for (auto& [id, v] : nodes)
      if (id == n) return &v;
    return nullptr;
  }
  Node selected() const override { return sel; }
  int level(Node n) const override { return const_cast<FakeTree*>(this)->find(n)->level; }
  int32_t data(Node n) const override { return n ? const_cast<FakeTree*>(this)->find(n)->data : -1; }
  void set_data(Node n, int32_t d) override { find(n)->data = d; }
  Node parent(Node n) const override { return const_cast<FakeTree*>(this)->find(n)->parent; }
  std::vector<Node> children(Node n) const override {
    std::vector<Node> out;
    for (const auto& [id, v] : nodes)
      if (v.parent == n) out.push_back(id);
    return out;
  }
  void delete_node(Node n) override {
    if (sel == n) sel = 0;
    std::erase_if(nodes, [&](const auto& e) { return e.first == n || e.second.parent == n; });
  }
  void run_change_handler(Node) override { ++changes; }
  void reset_multi_selection() override {}
  void clear_preset_view() override { cleared = true; }
  void update_list_headers() override {}
};

class TreeForm : public TForm1State {
 public:
  FakeTree tree;
  IPresetTree* PresetTree() override { return &tree; }
};

TEST(Snapshot, DeletingTreeNodesEditsTheLists) {
  HostFixture host;
  SF2 bank;
  TreeForm form;
  fill(bank);
  bank.layers[0].zone_list = "00000001 00000000 00000001 ";
  auto& t = form.tree;
  const auto p1 = t.add(0, 1, 0), p2 = t.add(0, 2, 0);
  const auto l0 = t.add(p1, 0, 1);
  t.add(l0, 0, 2);
  const auto z1 = t.add(l0, 1, 2);
  t.add(l0, 2, 2);

  // A zone listed twice: its first occurrence goes, the record stays.
  form.FCurPreset = 1;
  t.sel = z1;
  t.find(z1)->data = 2;  // the third entry names zone 1, which first occurs at entry 0
  delete_preset_tree_item(bank, form);
  EXPECT_EQ(bank.layers[0].zone_list, "00000000 00000001 ");
  EXPECT_EQ(bank.zone_count, 3u);
  EXPECT_EQ(t.children(l0).size(), 2u);
  EXPECT_EQ(t.data(t.children(l0)[1]), 1);

  // A layer leaves only its preset's list.
  t.sel = l0;
  form.FCurLayer = 0;
  delete_preset_tree_item(bank, form);
  EXPECT_EQ(bank.presets[1].layer_list, "");
  EXPECT_EQ(bank.layer_count, 2u);

  // Presets: the selected ones go, the rest are renumbered.
  char token[16];
  std::snprintf(token, sizeof token, "%08x ", p1);
  form.FPresetSelection = token;
  t.sel = p1;
  delete_preset_tree_item(bank, form);
  ASSERT_EQ(bank.preset_count, 1u);
  EXPECT_STREQ(bank.presets[1].name, "Pad");
  EXPECT_EQ(t.data(p2), 1);
  std::snprintf(token, sizeof token, "%08x ", p2);
  form.FPresetSelection = token;
  t.sel = p2;
  delete_preset_tree_item(bank, form);
  EXPECT_EQ(bank.preset_count, 0u);
  EXPECT_TRUE(t.cleared);
  EXPECT_EQ(form.FCurPreset, 0);
  EXPECT_EQ(form.FCurLayer, -1);
  EXPECT_EQ(bank.sample_count, 3u);
}

}  // namespace
