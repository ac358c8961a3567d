// Details of the SoundFont writer: free names, banks, texts, offsets,
// shared instruments and 16-bit table limits.
#include <gtest/gtest.h>

#include "formats/open_bank.h"
#include "formats/soundfont/writer.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;

TEST(Sf2Writer, NamesBanksTextsOffsetsAndSharedInstruments) {
  HostFixture host;
  TempDir dir;
  TForm1State form;
  SfBank b;
  b.samples = {{"Long", std::vector<int16_t>(50000, 7), 44100, 60, 0, 100, 49000, 0, 1}};
  b.instruments = {{"Inst",
                    {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_FILTER_CUTOFF, 8000}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 0}}}}};
  b.presets = {{"Kit", 0, 128, {{{GEN_INSTRUMENT, 0}}}}, {"Melodic", 4, 2, {{{GEN_INSTRUMENT, 0}}}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load(form, dir.file("src.sf2")));
  ASSERT_EQ(sf2.presets[1].drum, 1);
  sf2.info_texts[10] = "abc";
  sf2.info_texts[3] = "abcd";
  sf2.zones[0].start_override = 40000;
  sf2.zones[0].start_override_set = 1;
  sf2.zones[1].gens[GEN_FILTER_CUTOFF] = 20000.0f;  // the default: not written
  sf2.zones[1].gen_set[GEN_FILTER_CUTOFF] = 1;
  mark_everything();
  form.FSampleBits = 24;  // the SoundFont file still gets 16-bit words

  ASSERT_TRUE(write_file(dir.file("Bank.sf2"), {1}));
  std::string out = dir.file("Bank.sf2");
  std::string error;
  ASSERT_TRUE(write_soundfont(form, 0, out, 0, 0, &error)) << error;
  EXPECT_EQ(out, dir.file("Bank(1).sf2"));
  std::string again = dir.file("Bank.sf2");
  ASSERT_TRUE(write_soundfont(form, 0, again, 0, 0, &error)) << error;
  EXPECT_EQ(again, dir.file("Bank(2).sf2"));

  const std::vector<uint8_t> f = read_file(out);
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "INAM") + 4), 4u);
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "ICMT") + 4), 6u);
  const size_t phdr = find_id(f, "phdr") + 8;
  EXPECT_EQ(get_u16le(f.data() + phdr + 22), 128);  // the drum preset's bank
  EXPECT_EQ(get_u16le(f.data() + phdr + 38 + 20), 4);
  EXPECT_EQ(get_u16le(f.data() + phdr + 38 + 22), 2);
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "inst") + 4), 2u * 22);  // one instrument for both presets
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "smpl") + 4), (50000u + 46) * 2);  // 46 zero frames after the sample

  sf2.reset();
  TForm1State back;
  ASSERT_TRUE(load(back, out));
  ASSERT_EQ(sf2.zone_count, 2u);
  EXPECT_EQ(sf2.zones[0].gens[GEN_START_OFFSET], 7232.0f);
  EXPECT_EQ(sf2.zones[0].gens[GEN_START_COARSE_OFFSET], 1.0f);
  EXPECT_EQ(sf2.zones[0].start_override, 40000);
  EXPECT_EQ(sf2.zones[0].gens[GEN_FILTER_CUTOFF], 8000.0f);
  EXPECT_EQ(sf2.zones[1].gen_set[GEN_FILTER_CUTOFF], 0);
  EXPECT_EQ(sf2.samples[0].data_bytes, 100000);
  EXPECT_EQ(sf2.samples[0].loop_start, 100);
  ASSERT_FALSE(host.progress.status.empty());
  EXPECT_NE(host.progress.status.back().find("Saved file"), std::string::npos);
}

// A preset that asks for it shares one instrument between identical layers;
// a layer of other zones with a name already taken is numbered apart ("layer
// 7 named Piano becomes Piano, 13 blanks, the number sign and 7"). The bank
// the writer was given stays as it was.
TEST(Sf2Writer, MergesAndNumbersLayersWithoutChangingTheBank) {
  HostFixture host;
  TempDir dir;
  TForm1State form;
  SfBank b;
  b.samples = {{"A", std::vector<int16_t>(100, 1000)}, {"B", std::vector<int16_t>(100, -1000)}};
  b.instruments = {{"Upper", {{{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 0}}}},
                   {"Lower", {{{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 0}}}},
                   {"Upper", {{{GEN_SAMPLE_ID, 1}}}}};
  b.presets = {{"Merged", 0, 0, {{{GEN_INSTRUMENT, 0}}, {{GEN_INSTRUMENT, 1}}}}, {"Other", 1, 0, {{{GEN_INSTRUMENT, 2}}}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load(form, dir.file("src.sf2")));
  ASSERT_EQ(sf2.layer_count, 3u);
  sf2.presets[1].merge_layers = 1;
  mark_everything();
  const std::vector<LAYERDATA> layers_before(sf2.layers.begin(), sf2.layers.begin() + 3);
  const std::vector<ZONEDATA> zones_before(sf2.zones.begin(), sf2.zones.begin() + sf2.zone_count);

  std::string out = dir.file("out.sf2"), error;
  ASSERT_TRUE(write_soundfont(form, 0, out, 0, 0, &error)) << error;
  for (uint32_t l = 0; l < 3; ++l) {
    EXPECT_EQ(get_text(sf2.layers[l].name), get_text(layers_before[l].name)) << l;
    EXPECT_EQ(sf2.layers[l].zone_list, layers_before[l].zone_list) << l;
    EXPECT_EQ(sf2.layers[l].duplicate, layers_before[l].duplicate) << l;
    EXPECT_EQ(sf2.layers[l].gen_set[GEN_INSTRUMENT], layers_before[l].gen_set[GEN_INSTRUMENT]) << l;
  }
  for (size_t z = 0; z < zones_before.size(); ++z) EXPECT_TRUE(sf2.zones[z].same_bytes(zones_before[z])) << z;

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  const std::string dump = run_command("sf2dump '" + out + "'");
  EXPECT_NE(dump.find("Instruments (2)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\tUpper (Instrument bag: 0)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\tUpper             #2 (Instrument bag: 1)"), std::string::npos) << dump;
  sf2.reset();
  TForm1State back;
  ASSERT_TRUE(load(back, out));
  ASSERT_EQ(sf2.preset_count, 2u);
  // Both layers of the merged preset play the one shared instrument.
  const std::vector<int> merged = reflist::layers(sf2.presets[1].layer_list);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(sf2.layers[merged[0]].zone_list, sf2.layers[merged[1]].zone_list);
  EXPECT_EQ(get_text(sf2.layers[merged[1]].name), "Upper");
}

TEST(Sf2Writer, RefusesTablesBeyondSixteenBitIndices) {
  HostFixture host;
  TempDir dir;
  TForm1State form;
  // 1400 layers of one preset with 52 generators each: more than 65535 in "pgen".
  sf2.zones.assign(1, ZONEDATA{});
  sf2.zones[0].sample = 0xFFFF;
  sf2.zone_count = 1;
  sf2.layers.assign(1400, LAYERDATA{});
  sf2.presets.assign(2, PRESETDATA{});
  for (uint32_t l = 0; l < 1400; ++l) {
    sf2.layers[l].zone_list = "00000000 ";
    sf2.layers[l].export_mark = 1;
    for (int g = 5; g < 57; ++g) sf2.layers[l].gens[g] = 1, sf2.layers[l].gen_set[g] = 1;
    reflist::append_layer(sf2.presets[1].layer_list, l);
  }
  sf2.layer_count = 1400;
  sf2.presets[1].export_mark = 1;
  sf2.preset_count = 1;
  std::string out = dir.file("big.sf2"), error;
  EXPECT_FALSE(write_soundfont(form, 0, out, 0, 0, &error));
  EXPECT_NE(error.find("\"pgen\" table needs more than 65535"), std::string::npos) << error;
  EXPECT_FALSE(vrlp::io::is_regular_file(out));  // no corrupt file left behind
  ASSERT_EQ(host.message_box.shown.size(), 1u);
}

}  // namespace
