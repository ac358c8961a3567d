// The preset tree and sample list logic on small built banks and on a real
// SoundFont bank.
#include "app/form_state.h"
#include "app/lists/lists.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "formats/soundfont/reader.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/support/fakes.h"

using namespace vrlp::lists;

namespace {

// A form whose preset tree is the lists' tree, as the main window's is.
class ListsForm : public TForm1State {
 public:
  PresetLists* lists = nullptr;
  IPresetTree* PresetTree() override { return lists ? lists->preset_tree_ops() : nullptr; }
};

struct Fixture : ::testing::Test {
  vrlp::test::HostFixture host;
  vrlp::BankDocument document;  // the document the lists show
  SF2& bank = document.bank();
  ListsForm form;
  PresetLists lists{document, form};
  Fixture() { form.lists = &lists; }

  void add_sample(const char* name, const char* out, int16_t channels, int16_t role, int16_t partner,
                         int32_t bytes) {
    const uint32_t i = bank.sample_count++;
    bank.ensure_sample(i);
    SAMPLEDATA& s = bank.samples[i];
    set_text(s.name, name);
    set_text(s.output_name, out);
    s.channels = channels;
    s.stereo_role = role;
    s.partner = partner;
    s.data_bytes = bytes;
  }
  uint32_t add_zone(uint16_t sample, int klo, int khi, int vlo = 0, int vhi = 127, bool global = false) {
    const uint32_t z = bank.zone_count++;
    bank.ensure_zone(z);
    ZONEDATA& zone = bank.zones[z];
    zone.sample = sample;
    zone.global = global;
    zone.gens[GEN_KEY_RANGE] = float(klo + 256 * khi);
    zone.gens[GEN_VEL_RANGE] = float(vlo + 256 * vhi);
    zone.gens[GEN_ROOT_KEY] = 60;
    return z;
  }
  uint32_t add_layer(const char* name, std::initializer_list<uint32_t> zones) {
    const uint32_t l = bank.layer_count++;
    bank.ensure_layer(l);
    set_text(bank.layers[l].name, name);
    for (uint32_t z : zones) reflist::append_zone(bank.layers[l].zone_list, z);
    return l;
  }
  uint32_t add_preset(const char* name, uint16_t program, std::initializer_list<uint32_t> layers) {
    const uint32_t p = ++bank.preset_count;
    bank.ensure_preset(p);
    set_text(bank.presets[p].name, name);
    bank.presets[p].program = program;
    for (uint32_t l : layers) reflist::append_layer(bank.presets[p].layer_list, l);
    return p;
  }

  // Samples: 0 "Piano"/"Piano-L" (left of 1), 1 "Piano"/"Piano-R", 2 mono "Flute", 3 unused "Spare".
  // Preset 1 "Keys": layer 0 = zones 0 (sample 0, keys 36..60, vel 10..100), 1 (sample 2, keys 61..72), 2 global.
  // Preset 2 "Empty": layer 1 without zones.  Preset 3 "Lead": layer 2 = zone 3 (sample 3).
  void build_bank() {
    add_sample("Piano", "Piano-L", 2, SAMPLE_LEFT, 2, 1000);
    add_sample("Piano", "Piano-R", 2, SAMPLE_RIGHT, 1, 1000);
    add_sample("Flute", "Flute", 1, SAMPLE_MONO, 0, 300);
    add_sample("Spare", "Spare", 1, SAMPLE_MONO, 0, 50);
    add_zone(0, 36, 60, 10, 100);
    add_zone(2, 61, 72, 20, 90);
    add_zone(0xFFFF, 0, 127, 0, 127, true);
    add_zone(3, 0, 127);
    add_layer("Keys L", {0, 1, 2});
    add_layer("Empty L", {});
    add_layer("Lead L", {3});
    add_preset("Keys", 0, {0});
    add_preset("Empty", 1, {1});
    add_preset("Lead", 2, {2});
  }
  Node top(int i) { return lists.preset_tree().children(ListTree::NONE).at(size_t(i)); }
  Node sample_node(int32_t data) {
    for (Node n : lists.sample_list().absolute_order())
      if (lists.sample_list().data(n) == data) return n;
    return ListTree::NONE;
  }
};

struct Marks {
  std::vector<uint8_t> samples, layers, zones, presets;
  static Marks take(const SF2& bank) {
    Marks m;
    for (uint32_t i = 0; i < bank.sample_count; ++i) m.samples.push_back(bank.samples[i].export_mark);
    for (uint32_t i = 0; i < bank.layer_count; ++i) m.layers.push_back(bank.layers[i].export_mark);
    for (uint32_t i = 0; i < bank.zone_count; ++i) m.zones.push_back(bank.zones[i].written);
    for (uint32_t i = 1; i <= bank.preset_count; ++i) m.presets.push_back(bank.presets[i].export_mark);
    return m;
  }
  bool operator==(const Marks&) const = default;
};

std::vector<uint8_t> in_preset(const SF2& bank) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < bank.sample_count; ++i) v.push_back(bank.samples[i].in_preset);
  return v;
}

}  // namespace

TEST_F(Fixture, MarkPresetSamplesGivesSpansBytesAndPartners) {
  build_bank();
  form.FCurPreset = 1;
  lists.MarkPresetSamples();
  const ListsState& st = lists.state();
  EXPECT_EQ(in_preset(bank), (std::vector<uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ(st.FPresetBytes, 2300);  // both halves of the pair and the flute
  EXPECT_EQ(st.FPresetZoneCount, 3);  // the global zone's token counts
  EXPECT_EQ(st.FPresetKeyLow, 36);
  EXPECT_EQ(st.FPresetKeyHigh, 72);
  EXPECT_EQ(st.FPresetVelLow, 10);
  EXPECT_EQ(st.FPresetVelHigh, 100);  // the global zone adds no span

  // A selected zone marks only its sample (and the partner); the spans stay the preset's.
  form.FCurLayer = 0;
  form.FCurZone = 1;
  lists.MarkPresetSamples();
  EXPECT_EQ(in_preset(bank), (std::vector<uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(st.FPresetBytes, 300);
  EXPECT_EQ(st.FPresetKeyLow, 36);
  form.FCurZone = 0;
  lists.MarkPresetSamples();
  EXPECT_EQ(in_preset(bank), (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(st.FPresetBytes, 2000);

  // A preset without zones leaves the defaults.
  form.FCurPreset = 2;
  form.FCurLayer = form.FCurZone = -1;
  lists.MarkPresetSamples();
  EXPECT_EQ(st.FPresetBytes, 0);
  EXPECT_EQ(st.FPresetKeyLow, 128);
  EXPECT_EQ(st.FPresetKeyHigh, 0);
  EXPECT_EQ(in_preset(bank), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Fixture, MarkPresetForExportZeroClearsExactlyWhatOneSets) {
  build_bank();
  // Interleaved data: the right half's bytes are not counted.
  bank.samples[0].interleaved = 1;
  form.FCurPreset = 1;
  lists.MarkPresetSamples();
  EXPECT_EQ(lists.state().FPresetBytes, 1300);
  bank.samples[0].interleaved = 0;

  // Preset 3's marks stay set, so a 0 for preset 1 must not touch them.
  lists.MarkPresetForExport(3, 1);
  const Marks before = Marks::take(bank);
  lists.MarkPresetForExport(1, 1);
  const Marks set = Marks::take(bank);
  EXPECT_EQ(set.presets, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(set.layers, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(set.zones, (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(set.samples, (std::vector<uint8_t>{1, 1, 1, 1}));  // the right half through its partner
  lists.MarkPresetForExport(1, 0);
  EXPECT_EQ(Marks::take(bank), before);
  lists.MarkPresetForExport(0, 1);  // no preset 0
  lists.MarkPresetForExport(9, 1);
  EXPECT_EQ(Marks::take(bank), before);
}

TEST_F(Fixture, CollectPresetZonesGivesPrivateCopies) {
  build_bank();
  bank.source_format = SOURCE_GIG;
  const uint32_t n = bank.zone_count;
  lists.CollectPresetZones(1);
  EXPECT_EQ(bank.zone_count, n + 6);  // three zones, each copied twice for GigaStudio
  EXPECT_EQ(bank.layers[0].zone_list, reflist::zone_token(n) + reflist::zone_token(n + 2) + reflist::zone_token(n + 4));
  EXPECT_EQ(bank.zones[n].sample, 0);
  EXPECT_EQ(bank.zones[n + 1].sample, 0);
  EXPECT_EQ(bank.zones[n + 2].sample, 2);
  EXPECT_EQ(bank.presets[1].merge_layers, 1);
  EXPECT_EQ(bank.layers[2].zone_list, reflist::zone_token(3));  // other presets keep theirs

  bank.source_format = SOURCE_SF2;
  const uint32_t m = bank.zone_count;
  lists.CollectPresetZones(3);
  EXPECT_EQ(bank.zone_count, m + 1);
  EXPECT_EQ(bank.layers[2].zone_list, reflist::zone_token(m));
}

TEST_F(Fixture, CurrentZoneIndex) {
  build_bank();
  struct Case {
    int32_t preset, layer, zone, expected;
  } cases[] = {{1, 0, 1, 1}, {1, 0, 2, 2}, {3, 0, 0, 3}, {1, 0, 3, -1}, {1, 1, 0, -1},
               {0, 0, 0, -1}, {4, 0, 0, -1}, {1, -1, 0, -1}, {1, 0, -1, -1}};
  for (const Case& c : cases) {
    form.FCurPreset = c.preset;
    form.FCurLayer = c.layer;
    form.FCurZone = c.zone;
    EXPECT_EQ(lists.CurrentZoneIndex(), c.expected) << c.preset << " " << c.layer << " " << c.zone;
  }
}

TEST_F(Fixture, ListsShowAndMarkTheDocumentTheyAreHanded) {
  // The bank is read into a document of its own; the fixture's stays empty.
  build_bank();
  SF2 own = bank;
  own.source_format = SOURCE_SFZ;
  bank.sample_count = bank.preset_count = bank.layer_count = bank.zone_count = 0;
  vrlp::BankDocument doc;
  vrlp::BankExtras extras;
  extras.audio_kinds = 2;  // the reader met only Ogg Vorbis files
  doc.take(std::move(own), 0, "/banks/kit.sfz", {}, extras);

  ListsForm other;
  PresetLists shown(doc, other);
  other.lists = &shown;
  shown.BuildPresetTree();
  shown.FillSampleList();
  EXPECT_EQ(shown.preset_tree().children(ListTree::NONE).size(), 3u);
  const HeaderTexts h = shown.UpdateListHeaders(3, false);
  EXPECT_EQ(h.static_text3, "3 Presets");
  EXPECT_NE(h.static_text4.find(" Ogg Files"), std::string::npos) << h.static_text4;

  shown.MarkPresetForExport(1, 1);
  EXPECT_EQ(doc.bank().presets[1].export_mark, 1);
  EXPECT_EQ(doc.bank().samples[2].export_mark, 1);
  EXPECT_EQ(bank.preset_count, 0u);
  EXPECT_EQ(bank.presets[1].export_mark, 0);
}

TEST(ListCaptions, Table) {
  struct Case {
    int32_t source, kinds;
    const char *bank, *presets, *samples;
  } cases[] = {
      {0, 0, "Banks", "Presets/Layer", "Samples"},     {8, 0, "Banks", "Presets/Layer", "Samples"},
      {1, 0, "Files", "Instr/Layer", "Samples/Group"}, {3, 0, "Volumes", "Programs", "Waveforms"},
      {5, 0, "Files", "Instrument", "Samples"},        {6, 0, "Banks", "Presets", "Samples"},
      {7, 0, "Collections", "Instruments", "Waves"},   {9, 0, "Files", "Patch", "Samples"},
      {10, 0, "Files", "Program", "Waveforms"},        {11, 0, "Files", "Program", "Audio Files"},
      {12, 0, "Instruments", "Programs", "Audio Files"}, {13, 0, "Instruments", "Programs", "Audio Files"},
      {14, 0, "Files", "Presets", "Wav/Ogg Files"},    {14, 1, "Files", "Presets", "Wav Files"},
      {14, 2, "Files", "Presets", "Ogg Files"},        {14, 3, "Files", "Presets", "Wav/Ogg Files"},
      {14, 4, "Files", "Presets", "Aif Files"},        {14, 5, "Files", "Presets", "Aif/Wav Files"},
      {14, 6, "Files", "Presets", "Aif/Ogg Files"},    {14, 7, "Files", "Presets", "Aif/Ogg/Wav Files"},
      {15, 0, "Files", "Programs", "Samples"},         {19, 0, "Files", "Programs", "Samples"},
      {17, 0, "Banks", "Presets", "Samples"},          {18, 0, "Banks", "Instr", "Samples"},
      {20, 0, "Files", "Instr", "Samples"},            {21, 0, "Files", "Voices", "Samples"},
      {2, 0, "Banks", "Programs", "Samples"},          {-1, 0, "Banks", "Programs", "Samples"},
      {255, 0, "Banks", "Programs", "Samples"},
  };
  for (const Case& c : cases) {
    const ListCaptions got = list_captions(c.source, c.kinds);
    EXPECT_STREQ(got.bank, c.bank) << c.source;
    EXPECT_STREQ(got.presets, c.presets) << c.source;
    EXPECT_STREQ(got.samples, c.samples) << c.source << "/" << c.kinds;
  }
}

TEST_F(Fixture, HeadersCountNodesAndGroups) {
  bank.source_format = SOURCE_GIG;
  for (int i = 0; i < 8; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "s%d", i);
    add_sample(name, name, 1, SAMPLE_MONO, 0, 10);
    bank.samples[i].group_index = i % 2;
  }
  lists.state().groups = {{1, "Group A"}, {1, "Group B"}, {0, "Unused"}};
  lists.FillSampleList();
  EXPECT_EQ(lists.sample_list().count(), 10u);
  EXPECT_EQ(lists.sample_list().children(ListTree::NONE).size(), 2u);  // the two folders
  const HeaderTexts h = lists.UpdateListHeaders(3, false);
  EXPECT_EQ(h.static_text4, "8 Samples/2 Grps");
  EXPECT_EQ(h.static_text3, "0 Instr/Layer");
  EXPECT_EQ(h.label3, "0 Files");

  bank.source_format = SOURCE_SF2;
  form.FLanguage = 1;
  const HeaderTexts f = lists.UpdateListHeaders(3, true);
  // The Polish words take the form their count asks for.
  EXPECT_EQ(f.label3, "0 Plików");
  EXPECT_EQ(f.static_text3, "0 Programów");
  EXPECT_EQ(f.static_text4, "10 Sampli");
  bank.preset_count = 3;
  EXPECT_EQ(lists.UpdateListHeaders(3, true).static_text3, "3 Programy");
  bank.preset_count = 0;
  EXPECT_FALSE(lists.UpdateListHeaders(1, false).trees);
}

TEST_F(Fixture, SampleListImagesStereoSkipAndFilter) {
  build_bank();
  lists.FillSampleList();
  ListTree& t = lists.sample_list();
  ASSERT_EQ(t.count(), 3u);  // the right half is reached through its left half
  EXPECT_EQ(t.item(sample_node(0))->image, 1);
  EXPECT_EQ(t.item(sample_node(2))->image, 0);
  EXPECT_EQ(t.text(sample_node(0)), "Piano");
  // Sample 3 loses its zone: it shows the unused picture.
  bank.zones[3].sample = 0xFFFF;
  lists.FillSampleList();
  EXPECT_EQ(t.item(sample_node(3))->image, 23);

  form.FCurPreset = 3;
  lists.MarkPresetSamples();  // nothing of preset 3 is a sample now
  lists.state().FPresetSamplesOnly = 1;
  lists.FillSampleList();
  EXPECT_EQ(t.count(), 0u);
  EXPECT_EQ(lists.UpdateListHeaders(3, false).static_text4, "0 Samples");
}

TEST_F(Fixture, PresetTreeLayersAndZonesOnDemand) {
  build_bank();
  lists.BuildPresetTree();
  ListTree& t = lists.preset_tree();
  ASSERT_EQ(t.children(ListTree::NONE).size(), 3u);
  EXPECT_EQ(t.text(top(0)), "Keys");
  t.select(top(0));
  lists.FillZoneTree();
  ASSERT_EQ(t.children(top(0)).size(), 1u);
  const Node layer = t.children(top(0))[0];
  EXPECT_EQ(t.text(layer), "Keys L");
  t.select(layer);
  lists.TreeView2Change(layer);
  lists.FillZoneTree();
  ASSERT_EQ(t.children(layer).size(), 3u);
  EXPECT_EQ(t.text(t.children(layer)[0]), "Piano-L");
  EXPECT_EQ(t.text(t.children(layer)[2]), "Global Zone");
  EXPECT_EQ(t.data(t.children(layer)[1]), 1);
  lists.TreeView2Collapsed(top(0));
  EXPECT_TRUE(t.children(top(0)).empty());
  EXPECT_EQ(lists.state().FJustCollapsed, 1);
}

TEST_F(Fixture, SampleCtrlAndShiftSelection) {
  for (int i = 0; i < 7; ++i) add_sample("s", "s", 1, SAMPLE_MONO, 0, 10);
  lists.FillSampleList();
  ListTree& t = lists.sample_list();
  const auto click = [&](int data, bool ctrl, bool shift) {
    const Node n = sample_node(data);
    lists.SampleListLButtonDown(n, ctrl, shift);
    t.select(n);
    lists.TreeListChange(n);
  };
  click(2, false, false);
  EXPECT_EQ(form.FSelection, "00000002 ");
  click(4, true, false);  // Ctrl adds
  EXPECT_EQ(form.FSelection, "00000002 00000004 ");
  click(2, true, false);  // Ctrl on a member that is not current removes it
  EXPECT_EQ(form.FSelection, "00000004 ");
  click(4, true, false);  // the last one stays
  EXPECT_EQ(form.FSelection, "00000004 ");
  click(2, false, false);
  click(6, false, true);  // Shift: a range in list order
  EXPECT_EQ(form.FSelection, "00000002 00000003 00000004 00000005 00000006 ");
  click(3, false, false);  // a plain click always reduces to one
  EXPECT_EQ(form.FSelection, "00000003 ");
}

TEST_F(Fixture, ShiftRangeSkipsGroupFolders) {
  bank.source_format = SOURCE_GIG;
  for (int i = 0; i < 7; ++i) {
    add_sample("s", "s", 1, SAMPLE_MONO, 0, 10);
    bank.samples[i].group_index = i < 4 ? 0 : 1;
  }
  lists.state().groups = {{1, "A"}, {1, "B"}};
  lists.FillSampleList();
  lists.sample_list().select(sample_node(2));
  lists.SampleListLButtonDown(sample_node(2), false, false);
  lists.SampleListLButtonDown(sample_node(6), false, true);
  EXPECT_EQ(form.FSelection, "00000002 00000003 00000004 00000005 00000006 ");
}

TEST_F(Fixture, SelectByKindMovesOffAStereoSample) {
  build_bank();
  lists.FillSampleList();
  lists.SelectSamplesByKind(0);
  EXPECT_EQ(form.FSelection, "00000000 00000002 00000003 ");
  lists.sample_list().select(sample_node(0));
  lists.SelectSamplesByKind(1);
  EXPECT_EQ(lists.sample_list().selected(), sample_node(2));
  EXPECT_EQ(form.FSelection, "00000002 00000003 ");
  lists.SelectSamplesByKind(2);
  EXPECT_EQ(form.FSelection, "00000000 ");
}

TEST_F(Fixture, PresetSelectionKeepsNodeIdsAcrossRebuilds) {
  build_bank();
  lists.BuildPresetTree();
  ListTree& t = lists.preset_tree();
  const auto click = [&](Node n, bool ctrl, bool shift) {
    lists.PresetTreeLButtonDown(n, ctrl, shift);
    t.select(n);
    lists.TreeView2Change(n);
  };
  click(top(0), false, false);
  EXPECT_EQ(form.FPresetSelection, token8(top(0)));
  click(top(2), true, false);
  EXPECT_EQ(form.FPresetSelection, token8(top(0)) + token8(top(2)));
  click(top(0), false, false);  // a plain click on a member keeps the set
  EXPECT_EQ(form.FPresetSelection, token8(top(0)) + token8(top(2)));
  click(top(2), false, true);  // Shift: the range in tree order
  EXPECT_EQ(form.FPresetSelection, token8(top(0)) + token8(top(1)) + token8(top(2)));
  click(top(1), false, false);
  EXPECT_EQ(form.FPresetSelection, token8(top(0)) + token8(top(1)) + token8(top(2)));

  // A rebuild gives new ids: the old tokens name no node of the new tree.
  const Node old = top(0);
  lists.BuildPresetTree();
  EXPECT_NE(top(0), old);
  EXPECT_FALSE(t.exists(old));
}

TEST_F(Fixture, RenameKeepsSuffixesAndCutsToFields) {
  build_bank();
  lists.FillSampleList();
  std::string text = "Harp";
  form.FCurSample = 0;
  lists.TreeListEdited(sample_node(0), text);
  EXPECT_EQ(get_text(bank.samples[0].name), "Harp");
  EXPECT_EQ(get_text(bank.samples[0].output_name), "Harp-L");
  EXPECT_EQ(get_text(bank.samples[1].name), "Harp");
  EXPECT_EQ(get_text(bank.samples[1].output_name), "Harp-R");
  EXPECT_EQ(lists.sample_list().text(sample_node(0)), "Harp");

  text = "Oboe";
  lists.TreeListEdited(sample_node(2), text);
  EXPECT_EQ(get_text(bank.samples[2].output_name), "Oboe");

  // A new text too long for the output name with its suffix gives way to the suffix.
  text = std::string(400, 'x');
  lists.TreeListEdited(sample_node(0), text);
  EXPECT_EQ(get_text(bank.samples[0].name), std::string(271, 'x'));
  EXPECT_EQ(get_text(bank.samples[0].output_name), std::string(271, 'x') + "-L");
  EXPECT_EQ(text.size(), 271u);
  set_text(bank.samples[2].name, "Flute");
  set_text(bank.samples[2].output_name, "Flute" + std::string(30, '_'));
  text = std::string(400, 'y');
  lists.TreeListEdited(sample_node(2), text);
  EXPECT_EQ(get_text(bank.samples[2].output_name), std::string(257, 'y') + std::string(30, '_'));
  EXPECT_EQ(get_text(bank.samples[2].name), std::string(271, 'y'));

  // SoundFont destinations: message, then the first 20 characters.
  text = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  form.FDestFormat = "sf2Bank";
  lists.TreeListEdited(sample_node(2), text);
  EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(get_text(bank.samples[2].name), "ABCDEFGHIJKLMNOPQRST");
  ASSERT_EQ(host.message_box.shown.size(), 1u);
  EXPECT_EQ(host.message_box.shown[0].text,
            "Name is too long for SF2 format: the field holds 20 bytes, the first 20 characters of this name (a "
            "letter outside ASCII takes 2 bytes or more).");
  form.FDestFormat = "sfz";
  text = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  lists.TreeListEdited(sample_node(2), text);
  EXPECT_EQ(get_text(bank.samples[2].name), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(host.message_box.shown.size(), 1u);
}

TEST_F(Fixture, FolderLabelRenamesNoSample) {
  bank.source_format = SOURCE_GIG;
  add_sample("One", "One", 1, SAMPLE_MONO, 0, 10);
  lists.state().groups = {{1, "Folder"}};
  lists.FillSampleList();
  const Node folder = lists.sample_list().children(ListTree::NONE)[0];
  form.FCurSample = 0;
  std::string text = "Renamed";
  lists.TreeListEdited(folder, text);
  EXPECT_EQ(get_text(bank.samples[0].name), "One");
  EXPECT_EQ(text, "Folder");
}

TEST_F(Fixture, RenamePresetAndLayer) {
  build_bank();
  lists.BuildPresetTree();
  ListTree& t = lists.preset_tree();
  t.select(top(0));
  EXPECT_TRUE(lists.TreeView2Editing(top(0)));
  lists.TreeView2Edited(std::string(300, 'p'));
  EXPECT_EQ(get_text(bank.presets[1].name), std::string(256, 'p'));
  lists.TreeView2Edited("50% Strings");
  EXPECT_EQ(get_text(bank.presets[1].name), "50% Strings");
  lists.FillZoneTree();
  const Node layer = t.children(top(0))[0];
  t.select(layer);
  lists.TreeView2Change(layer);
  lists.FillZoneTree();
  EXPECT_FALSE(lists.TreeView2Editing(t.children(layer)[0]));
  lists.TreeView2Edited("Layer X");
  EXPECT_EQ(get_text(bank.layers[0].name), "Layer X");
}

TEST_F(Fixture, DeletingAPresetDropsItAndItsSamplesFromExport) {
  build_bank();
  lists.BuildPresetTree();
  lists.Menu_PresetDeleteClick();  // no preset selected in the multi-selection: nothing goes
  EXPECT_EQ(bank.preset_count, 3u);

  ListTree& t = lists.preset_tree();
  const Node lead = top(2);
  lists.PresetTreeLButtonDown(lead, false, false);
  t.select(lead);
  lists.TreeView2Change(lead);
  lists.Menu_PresetDeleteClick();
  ASSERT_EQ(bank.preset_count, 2u);
  EXPECT_EQ(get_text(bank.presets[1].name), "Keys");
  EXPECT_EQ(get_text(bank.presets[2].name), "Empty");
  EXPECT_FALSE(t.exists(lead));
  EXPECT_EQ(t.data(top(1)), 2);
  EXPECT_EQ(form.FCurPreset, t.data(t.selected()));

  // The conversion marks of the remaining presets leave the deleted preset's sample out.
  for (uint16_t p = 1; p <= bank.preset_count; ++p) lists.MarkPresetForExport(p, 1);
  EXPECT_EQ(bank.samples[3].export_mark, 0);
  EXPECT_EQ(bank.samples[0].export_mark, 1);

  lists.ClearBank();
  EXPECT_EQ(form.FCurPreset, 0);
  EXPECT_EQ(lists.preset_tree().count(), 0u);
  lists.Menu_PresetDeleteClick();  // empty tree: nothing happens
}

TEST_F(Fixture, DeletingALayerRenumbersItsSiblings) {
  build_bank();
  reflist::append_layer(bank.presets[1].layer_list, 2);  // Keys: layers 0 and 2
  lists.BuildPresetTree();
  ListTree& t = lists.preset_tree();
  t.select(top(0));
  lists.TreeView2Change(top(0));
  lists.FillZoneTree();
  const Node first = t.children(top(0))[0];
  t.select(first);
  lists.TreeView2Change(first);
  lists.Menu_PresetDeleteClick();
  EXPECT_EQ(bank.presets[1].layer_list, reflist::layer_token(2));
  ASSERT_EQ(t.children(top(0)).size(), 1u);
  EXPECT_EQ(t.data(t.children(top(0))[0]), 0);
}

TEST_F(Fixture, SampleParameters) {
  build_bank();
  form.FBankPath = "/banks/piano.sf2";  // the loaded bank, as the browser sets it
  form.FCurSample = -1;
  vrlp::dialogs::SampleParameters none = lists.FillSampleParameters();
  EXPECT_FALSE(none.memo_enabled);
  EXPECT_EQ(none.memo, "");
  for (bool e : none.edits_enabled) EXPECT_FALSE(e);

  bank.samples[0].loop_start = 100;
  bank.samples[0].loop_end = 900;
  bank.samples[0].loop_mode = 1;
  bank.samples[1].root_key = 61;
  form.FCurSample = 0;
  vrlp::dialogs::SampleParameters pair = lists.FillSampleParameters();
  EXPECT_EQ(pair.caption, "Sample parameters : [Piano]");
  EXPECT_EQ(pair.memo, "/banks/piano.sf2/Piano");
  EXPECT_EQ(pair.group1, " LEFT Sample ");
  EXPECT_EQ(pair.group2, " RIGHT Sample");
  EXPECT_EQ(pair.edits[2], "100");
  EXPECT_TRUE(pair.checks[0]);
  EXPECT_EQ(pair.edits[10], "61");
  EXPECT_EQ(pair.second, 1);

  bank.samples[2].own_file = 1;
  bank.samples[2].source_path = "/audio/flute.wav";
  form.FCurSample = 2;
  vrlp::dialogs::SampleParameters mono = lists.FillSampleParameters();
  EXPECT_EQ(mono.memo, "/audio/flute.wav");
  EXPECT_EQ(mono.group1, " MONO Sample ");
  EXPECT_FALSE(mono.edits_enabled[6]);
  EXPECT_FALSE(mono.checks_enabled[1]);
  EXPECT_TRUE(mono.edits_enabled[0]);

  bank.samples[0].interleaved = 1;
  form.FCurSample = 0;
  EXPECT_EQ(lists.FillSampleParameters().group1, " STEREO Sample ");
}

TEST_F(Fixture, BusyCursorDoesNotNest) {
  struct Cursor : ICursor {
    int value = 99;
    void set_cursor(int c) override { value = c; }
  } cursor;
  PresetLists l(document, form, nullptr, nullptr, &cursor);
  l.SetBusyCursor(-11);
  l.SetBusyCursor(-11);
  l.SetBusyCursor(0);
  EXPECT_EQ(cursor.value, 0);
}

TEST_F(Fixture, RealSoundFontFillsBothTrees) {
  const std::string path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  std::string error;
  auto file = vrlp::io::FileSource::open(path, &error);
  ASSERT_TRUE(file) << path << " is missing: scripts/deps.sh installs it";
  bank.source_format = SOURCE_SF2;
  const vrlp::formats::ReadResult read =
      vrlp::formats::read_soundfont({bank, file.get(), path, 0, form, vrlp::host_reporter()});
  ASSERT_TRUE(read.ok) << read.error;
  document.set_format_text("SoundFont 2");
  form.FBankPath = path;
  lists.BuildPresetTree();
  lists.FillSampleList();
  ListTree& presets = lists.preset_tree();
  ListTree& samples = lists.sample_list();
  ASSERT_GT(bank.preset_count, 100u);
  EXPECT_EQ(presets.children(ListTree::NONE).size(), bank.preset_count);
  uint32_t listed = 0;
  for (uint32_t i = 0; i < bank.sample_count; ++i)
    if (bank.samples[i].stereo_role != SAMPLE_RIGHT) ++listed;
  EXPECT_EQ(samples.count(), listed);
  // Drum presets come last in the model's order.
  EXPECT_EQ(presets.item(top(int(bank.preset_count) - 1))->image, 15);
  EXPECT_EQ(presets.item(top(0))->image, 11);

  const HeaderTexts h = lists.UpdateListHeaders(3, false);
  EXPECT_EQ(h.static_text3, std::to_string(bank.preset_count) + " Presets/Layer");
  EXPECT_EQ(h.static_text4, std::to_string(listed) + " Samples");

  // The first preset: selecting marks its samples; expanding shows layers, then zones.
  presets.select(top(0));
  lists.TreeView2MouseDown(top(0), true, true);
  EXPECT_EQ(form.FCurPreset, presets.data(top(0)));
  ASSERT_FALSE(presets.children(top(0)).empty());
  EXPECT_TRUE(presets.expanded(top(0)));
  EXPECT_GT(lists.state().FPresetBytes, 0);
  const Node layer = presets.children(top(0))[0];
  lists.TreeView2MouseDown(layer, true, true);
  EXPECT_EQ(form.FCurLayer, 0);
  ASSERT_FALSE(presets.children(layer).empty());
  const Node zone = presets.children(layer)[0];
  lists.TreeView2MouseDown(zone, true, false);
  EXPECT_EQ(form.FCurZone, 0);
  EXPECT_GE(lists.CurrentZoneIndex(), 0);

  // Selecting a sample loads it into the view buffers.
  const Node first = samples.absolute_order()[0];
  samples.select(first);
  lists.TreeListChange(first);
  ASSERT_EQ(uint16_t(form.FCurSample), uint16_t(samples.data(first)));
  EXPECT_EQ(document.view_buffers().left_bytes, uint32_t(bank.samples[uint16_t(form.FCurSample)].data_bytes));
  EXPECT_EQ(lists.state().FEmptyPanelNode, -1);
}

TEST_F(Fixture, AnyMouseButtonShowsTheDeleteButtonWhileAPresetIsSelected) {
  struct Window : IListsWindow {
    int panel12 = -1;
    void show_panel12(bool show) override { panel12 = show; }
  } win;
  build_bank();
  PresetLists l(document, form, &win);
  form.lists = &l;
  l.BuildPresetTree();
  const Node p0 = l.preset_tree().children(ListTree::NONE).at(0);
  // Without a selection nothing is shown.
  l.TreeView2MouseDown(p0, false, false);
  EXPECT_EQ(win.panel12, -1);
  l.preset_tree().select(p0);
  win.panel12 = 0;
  l.TreeView2MouseDown(p0, false, false);  // right button
  EXPECT_EQ(win.panel12, 1);
  EXPECT_EQ(form.FCurPreset, 0);  // only the left button selects
  form.lists = &lists;
}

TEST_F(Fixture, LooseAudioFilesFollowTheKeyOrder) {
  bank.source_format = SOURCE_WAVE;
  form.FWaveRecords = "x";
  for (int16_t key : {70, 50, 60}) {
    add_sample("File", "File", 1, SAMPLE_MONO, 0, 10);
    bank.samples[bank.sample_count - 1].root_key = key;
  }
  std::vector<int32_t> order;
  auto listed = [&] {
    order.clear();
    for (Node n : lists.sample_list().absolute_order()) order.push_back(lists.sample_list().data(n));
    return order;
  };
  form.settings.SortMoreSamples = 1;
  lists.FillSampleList();
  EXPECT_EQ(listed(), (std::vector<int32_t>{1, 2, 0}));
  form.settings.SortMoreSamples = 2;
  lists.FillSampleList();
  EXPECT_EQ(listed(), (std::vector<int32_t>{0, 2, 1}));
  form.settings.SortMoreSamples = 0;
  lists.FillSampleList();
  EXPECT_EQ(listed(), (std::vector<int32_t>{0, 1, 2}));
}

namespace {

// A window whose bank list holds one bank and which counts playback starts.
class OneBankWindow : public IListsWindow {
 public:
  int plays = 0, stops = 0;
  int32_t bank_list_count() const override { return 1; }
  void play(int) override { ++plays; }
  void stop_playback(int) override { ++stops; }
};

struct PanelButton : Fixture {
  OneBankWindow window;
  PresetLists shown{document, form, &window};
  vrlp::test::TempDir dir;
  PanelButton() { form.lists = &shown; }
  // The samples' audio in one raw bank file, so that selecting one loads it.
  void give_audio() {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < bank.sample_count; ++i) {
      SAMPLEDATA& s = bank.samples[i];
      s.bits = 16;
      s.bytes_per_sample = 2;
      s.rate = 44100;
      s.data_offset = int32_t(bytes.size());
      bytes.resize(bytes.size() + size_t(s.data_bytes), uint8_t(i + 1));
    }
    ASSERT_TRUE(vrlp::test::write_file(dir.file("bank.raw"), bytes));
    form.FBankPath = dir.file("bank.raw");
  }
  Node preset_node(int32_t p) {
    for (Node n : shown.preset_tree().children(ListTree::NONE))
      if (shown.preset_tree().data(n) == p) return n;
    return ListTree::NONE;
  }
  Node listed(int32_t sample) {
    for (Node n : shown.sample_list().children(ListTree::NONE))
      if (shown.sample_list().data(n) == sample) return n;
    return ListTree::NONE;
  }
  void click_sample(int32_t sample) {
    const Node n = listed(sample);
    ASSERT_NE(n, ListTree::NONE);
    shown.sample_list().select(n);
    shown.TreeListChange(n);
  }
};

}  // namespace

TEST_F(PanelButton, SampleOfTwoPresetsSelectsBothAndStaysSelectedUnplayed) {
  build_bank();
  // Preset 4 "Keys 2" also plays Flute (sample 2).
  add_preset("Keys 2", 3, {0});
  give_audio();
  form.settings.AutoPlayOnClick = 1;
  shown.BuildPresetTree();
  shown.FillSampleList();
  click_sample(2);
  form.FCurPreset = 3;
  ASSERT_EQ(form.FCurSample, 2);
  const int plays = window.plays;
  shown.Speed_PLClick();
  EXPECT_EQ(shown.state().FPresetSamplesOnly, 1);
  EXPECT_EQ(form.FPresetSelection,
            vrlp::lists::token8(preset_node(1)) + vrlp::lists::token8(preset_node(4)));
  EXPECT_EQ(shown.preset_tree().selected(), preset_node(1));
  EXPECT_EQ(form.FCurPreset, 1);
  EXPECT_EQ(in_preset(bank), (std::vector<uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ(shown.sample_list().selected(), listed(2));
  EXPECT_EQ(form.FCurSample, 2);
  EXPECT_EQ(window.plays, plays) << "reselected without playing";
  EXPECT_EQ(form.settings.AutoPlayOnClick, 1);

  // Off again: every sample listed, the current one still selected.
  shown.Speed_PLClick();
  EXPECT_EQ(in_preset(bank), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(shown.sample_list().selected(), listed(2));
}

TEST_F(PanelButton, UnusedSampleAndSoltonOnlyFlipTheFlag) {
  build_bank();
  give_audio();
  shown.BuildPresetTree();
  shown.FillSampleList();
  bank.samples[3].in_preset = 1;
  const Node spare = listed(3);
  ASSERT_NE(spare, ListTree::NONE);
  shown.sample_list().select(spare);
  shown.TreeListChange(spare);
  form.FCurPreset = 1;
  bank.presets[3].layer_list.clear();  // nothing plays Spare now
  shown.Speed_PLClick();
  EXPECT_EQ(shown.state().FPresetSamplesOnly, 1);
  EXPECT_NE(listed(3), ListTree::NONE) << "the list keeps all samples until the next preset selection";

  const int stops = window.stops;
  bank.source_format = SOURCE_SOLTON;
  shown.Speed_PLClick();
  EXPECT_EQ(shown.state().FPresetSamplesOnly, 0);
  EXPECT_EQ(window.stops, stops) << "nothing else happens";
}
