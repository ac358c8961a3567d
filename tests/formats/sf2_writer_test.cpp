// Details of the SoundFont writer: free names, banks, texts, offsets,
// shared instruments and 16-bit table limits.
#include <gtest/gtest.h>

#include "model/io/endian.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "formats/soundfont/writer.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/fakes.h"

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
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "smpl") + 4), (50000u + 32) * 2);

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
