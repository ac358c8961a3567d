// Details of the SoundFont writer: free names, banks, texts, offsets,
// shared instruments and 16-bit table limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "app/form_state.h"
#include "formats/open_bank.h"
#include "formats/soundfont/writer.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "tests/formats/native_fixture.h"
#include "tests/formats/own_bank.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::test;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;

TEST(Sf2Writer, NamesBanksTextsOffsetsAndSharedInstruments) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  b.samples = {{"Long", std::vector<int16_t>(50000, 7), 44100, 60, 0, 100, 49000, 0, 1}};
  b.instruments = {{"Inst",
                    {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_FILTER_CUTOFF, 8000}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Kit", 0, 128, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Melodic", 4, 2, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
  ASSERT_EQ(model.presets[1].drum, 1);
  model.info_texts[10] = "abc";
  model.info_texts[3] = "abcd";
  model.zones[0].start_override = 40000;
  model.zones[0].start_override_set = 1;
  model.zones[1].gens[GEN_FILTER_CUTOFF] = 20000.0f;  // the default: not written
  model.zones[1].gen_set[GEN_FILTER_CUTOFF] = 1;
  mark_all(model);
  form.FSampleBits = 24;  // the SoundFont file still gets 16-bit words

  ASSERT_TRUE(write_file(dir.file("Bank.sf2"), {1}));
  std::string out = dir.file("Bank.sf2");
  std::string error;
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  EXPECT_EQ(out, dir.file("Bank(1).sf2"));
  std::string again = dir.file("Bank.sf2");
  ASSERT_TRUE(write_soundfont(model, form, 0, again, 0, 0, &error)) << error;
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

  model.reset();
  TForm1State back;
  ASSERT_TRUE(load_into(doc, back, out));
  ASSERT_EQ(model.zone_count, 2u);
  EXPECT_EQ(model.zones[0].gens[GEN_START_OFFSET], 7232.0f);
  EXPECT_EQ(model.zones[0].gens[GEN_START_COARSE_OFFSET], 1.0f);
  EXPECT_EQ(model.zones[0].start_override, 40000);
  EXPECT_EQ(model.zones[0].gens[GEN_FILTER_CUTOFF], 8000.0f);
  EXPECT_EQ(model.zones[1].gen_set[GEN_FILTER_CUTOFF], 0);
  EXPECT_EQ(model.samples[0].data_bytes, 100000);
  EXPECT_EQ(model.samples[0].loop_start, 100);
  ASSERT_FALSE(host.progress.status.empty());
  EXPECT_NE(host.progress.status.back().find("Saved file"), std::string::npos);
}

// The status lines number the samples as the writer takes them on: one it
// leaves out (its audio can't be read) keeps its number, and the next takes
// the next.
TEST(Sf2Writer, SavingLinesNumberEachSampleOnceThoughOneIsLeftOut) {
  HostFixture host;
  TempDir dir;
  SF2 model;
  ModelBuilder b(model);
  const uint32_t layer = b.layer(b.preset("P"), "L");
  for (const char* name : {"First", "Gone", "Third"}) b.zone(layer, uint16_t(b.sample(name)));
  mark_all(model);
  MemorySamples audio;
  audio.audio[0] = {ramp16(1000)};
  audio.audio[2] = {ramp16(1000)};
  FormOptions options;
  const vrlp::formats::WriteInputs in{model, options, "sf2Bank", dir.file("Out.sf2"), 0, 0, -1, false, 0, 0, "", "",
                                      false, audio, vrlp::host_reporter()};
  const vrlp::formats::WriteResult r = vrlp::formats::write_soundfont(in);
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> saving;
  for (const std::string& line : host.progress.status)
    if (line.starts_with("Saving sample #") || line.starts_with("===> ERROR")) saving.push_back(line);
  EXPECT_EQ(saving, (std::vector<std::string>{"Saving sample #1 'First'", "Saving sample #2 'Gone'",
                                              "===> ERROR: Reading sample 2  'Gone'", "Saving sample #3 'Third'"}));
}

// A preset that asks for it shares one instrument between identical layers;
// a layer of other zones with a name already taken is numbered apart ("layer
// 7 named Piano becomes Piano, 13 blanks, the number sign and 7"). The bank
// the writer was given stays as it was.
TEST(Sf2Writer, MergesAndNumbersLayersWithoutChangingTheBank) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  b.samples = {{"A", std::vector<int16_t>(100, 1000)}, {"B", std::vector<int16_t>(100, -1000)}};
  b.instruments = {{"Upper", {{{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 0}}}, {}},
                   {"Lower", {{{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 0}}}, {}},
                   {"Upper", {{{GEN_SAMPLE_ID, 1}}}, {}}};
  b.presets = {{"Merged", 0, 0, {{{GEN_INSTRUMENT, 0}}, {{GEN_INSTRUMENT, 1}}}, {}}, {"Other", 1, 0, {{{GEN_INSTRUMENT, 2}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
  ASSERT_EQ(model.layer_count, 3u);
  model.presets[1].merge_layers = 1;
  mark_all(model);
  const std::vector<LAYERDATA> layers_before(model.layers.begin(), model.layers.begin() + 3);
  const std::vector<ZONEDATA> zones_before(model.zones.begin(), model.zones.begin() + model.zone_count);

  std::string out = dir.file("out.sf2"), error;
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  for (uint32_t l = 0; l < 3; ++l) {
    EXPECT_EQ(get_text(model.layers[l].name), get_text(layers_before[l].name)) << l;
    EXPECT_EQ(model.layers[l].zone_list, layers_before[l].zone_list) << l;
    EXPECT_EQ(model.layers[l].duplicate, layers_before[l].duplicate) << l;
    EXPECT_EQ(model.layers[l].gen_set[GEN_INSTRUMENT], layers_before[l].gen_set[GEN_INSTRUMENT]) << l;
  }
  for (size_t z = 0; z < zones_before.size(); ++z) EXPECT_TRUE(model.zones[z].same_bytes(zones_before[z])) << z;

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  const std::string dump = run_command("sf2dump '" + out + "'");
  EXPECT_NE(dump.find("Instruments (2)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\tUpper (Instrument bag: 0)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\tUpper             #2 (Instrument bag: 1)"), std::string::npos) << dump;
  model.reset();
  TForm1State back;
  ASSERT_TRUE(load_into(doc, back, out));
  ASSERT_EQ(model.preset_count, 2u);
  // Both layers of the merged preset play the one shared instrument.
  const std::vector<int> merged = reflist::layers(model.presets[1].layer_list);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(model.layers[merged[0]].zone_list, model.layers[merged[1]].zone_list);
  EXPECT_EQ(get_text(model.layers[merged[1]].name), "Upper");
}

// A zone louder than full level (an SFZ region's volume=3 reads as -78
// centibels of attenuation) is written at full level, where players hold it,
// and told; a quieter zone keeps its level. Kept as the bank lays it out (a
// SoundFont source) and written economically (any other source) alike.
TEST(Sf2Writer, ZonesLouderThanFullLevelAreHeldToItAndTold) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  b.samples = {{"A", std::vector<int16_t>(100, 1000)}};
  b.instruments = {{"Inst",
                    {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_ATTENUATION, 30}, {GEN_SAMPLE_ID, 0}}},
                    {}}};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  for (const int32_t source : {SOURCE_SF2, SOURCE_SFZ}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
    ASSERT_EQ(model.zone_count, 2u);
    model.zones[0].gens[GEN_ATTENUATION] = -78;
    model.zones[0].gen_set[GEN_ATTENUATION] = 1;
    model.source_format = source;
    mark_all(model);
    host.progress.status.clear();
    std::string out = dir.file("out.sf2"), error;
    ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
    // The level each instrument zone plays, by its lowest key: its own
    // attenuation, else the global zone's, else 0.
    const std::vector<uint8_t> f = read_file(out);
    const size_t ibag = find_id(f, "ibag"), igen = find_id(f, "igen");
    ASSERT_NE(ibag, std::string::npos);
    ASSERT_NE(igen, std::string::npos);
    const uint32_t bags = get_u32le(f.data() + ibag + 4) / 4;
    std::map<int, int> level;
    int global = 0;
    for (uint32_t z = 0; z + 1 < bags; ++z) {
      const uint16_t first = get_u16le(f.data() + ibag + 8 + 4 * z), last = get_u16le(f.data() + ibag + 8 + 4 * (z + 1));
      int keys = -1, attenuation = INT32_MIN;
      bool sample = false;
      for (uint32_t g = first; g < last; ++g) {
        const uint16_t op = get_u16le(f.data() + igen + 8 + 4 * g);
        const int16_t amount = int16_t(get_u16le(f.data() + igen + 8 + 4 * g + 2));
        if (op == GEN_KEY_RANGE) keys = amount & 0xFF;
        if (op == GEN_ATTENUATION) attenuation = amount;
        sample |= op == GEN_SAMPLE_ID;
      }
      if (!sample) global = attenuation == INT32_MIN ? 0 : attenuation;
      else level[keys < 0 ? 0 : keys] = attenuation == INT32_MIN ? global : attenuation;
    }
    EXPECT_EQ(level, (std::map<int, int>{{0, 0}, {60, 30}}));
    bool told = false;
    for (const std::string& line : host.progress.status)
      told |= line == "1 zone(s) louder than a SoundFont holds (a level above 0 dB): written at full level.";
    EXPECT_TRUE(told);
  }
}

// One sample of 200 frames of silence, read from a file of raw words, that
// the zones of a test bank play (a bank that plays nothing is not written).
void sf2w_silent_sample(SF2& model, TForm1State& form, const TempDir& dir) {
  ASSERT_TRUE(write_file(dir.file("words.raw"), std::vector<uint8_t>(400, 0)));
  form.FBankPath = dir.file("words.raw");
  model.samples.assign(1, SAMPLEDATA{});
  set_text(model.samples[0].name, "s");
  set_text(model.samples[0].output_name, "s");
  model.samples[0].bits = 16;
  model.samples[0].bytes_per_sample = 2;
  model.samples[0].channels = 1;
  model.samples[0].rate = 44100;
  model.samples[0].data_bytes = 400;
  model.samples[0].export_mark = 1;
  model.sample_count = 1;
}

TEST(Sf2Writer, RefusesTablesBeyondSixteenBitIndices) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  TForm1State form;
  // 1400 layers of one preset with 52 generators each: more than 65535 in "pgen".
  ASSERT_NO_FATAL_FAILURE(sf2w_silent_sample(model, form, dir));
  model.zones.assign(1, ZONEDATA{});
  model.zones[0].sample = 0;
  model.zone_count = 1;
  model.layers.assign(1400, LAYERDATA{});
  model.presets.assign(2, PRESETDATA{});
  for (uint32_t l = 0; l < 1400; ++l) {
    model.layers[l].zone_list = "00000000 ";
    model.layers[l].export_mark = 1;
    for (int g = 5; g < 57; ++g) model.layers[l].gens[g] = 1, model.layers[l].gen_set[g] = 1;
    reflist::append_layer(model.presets[1].layer_list, l);
  }
  model.layer_count = 1400;
  model.presets[1].export_mark = 1;
  model.preset_count = 1;
  std::string out = dir.file("big.sf2"), error;
  EXPECT_FALSE(write_soundfont(model, form, 0, out, 0, 0, &error));
  EXPECT_NE(error.find("\"pgen\" table needs more than 65535"), std::string::npos) << error;
  EXPECT_FALSE(vrlp::io::is_regular_file(out));  // no corrupt file left behind
  ASSERT_EQ(host.message_box.shown.size(), 1u);
}

// What the preset level needs is counted from the bank before any sample is
// written, and the refusal's advice fits: a preset that alone needs more than
// the file holds is named, with what helps it (fewer layers, another format);
// several presets that fit one at a time are converted fewer at a time.
// Layers that are not played (unmarked) do not count.
TEST(Sf2Writer, RefusesBeforeWritingWithAdviceThatFits) {
  struct Case {
    const char* name;
    std::vector<uint32_t> preset_layers;  // per preset: how many of the shared layers it plays
    uint32_t unmarked;                    // further layers of the first preset, not marked
    const char* advice;                   // nullptr: written
  };
  // Each played layer sets a key range: a bag and two generators (the range
  // and its instrument), so "pgen" overflows beyond 32767 layers.
  const Case cases[] = {
      {"one preset of 60,000 layers", {60000}, 0,
       "The preset \"P0\" alone has too many layers for a SoundFont: give it fewer layers, or convert it to another "
       "format, such as SFZ or DLS."},
      {"one of two presets too large", {40000, 10}, 0, "The preset \"P0\" alone has too many layers"},
      {"three presets that each fit", {20000, 20000, 20000}, 0, "Convert fewer presets at a time."},
      {"unmarked layers left out of the count", {17000}, 17000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture host;
    SF2 model;
    TempDir dir;
    TForm1State form;
    // One tiny sample that every zone plays.
    ASSERT_NO_FATAL_FAILURE(sf2w_silent_sample(model, form, dir));
    model.zones.assign(1, ZONEDATA{});
    model.zones[0].gens[GEN_SAMPLE_ID] = 0;
    model.zones[0].gen_set[GEN_SAMPLE_ID] = 1;
    model.zone_count = 1;
    const uint32_t most = *std::max_element(c.preset_layers.begin(), c.preset_layers.end());
    model.layers.assign(most + c.unmarked, LAYERDATA{});
    for (uint32_t l = 0; l < model.layers.size(); ++l) {
      LAYERDATA& layer = model.layers[l];
      layer.zone_list = reflist::zone_token(0);
      layer.export_mark = l < most;
      layer.gens[GEN_KEY_RANGE] = int16_t(60 | (72 << 8));
      layer.gen_set[GEN_KEY_RANGE] = 1;
    }
    model.layer_count = uint32_t(model.layers.size());
    model.presets.assign(c.preset_layers.size() + 1, PRESETDATA{});
    for (size_t p = 0; p < c.preset_layers.size(); ++p) {
      PRESETDATA& preset = model.presets[p + 1];
      set_text(preset.name, "P" + std::to_string(p));
      preset.program = uint16_t(p);
      preset.export_mark = 1;
      for (uint32_t l = 0; l < c.preset_layers[p]; ++l) reflist::append_layer(preset.layer_list, l);
    }
    for (uint32_t l = most; l < model.layers.size(); ++l) reflist::append_layer(model.presets[1].layer_list, l);
    model.preset_count = uint32_t(c.preset_layers.size());

    std::string out = dir.file("big.sf2"), error;
    const bool ok = write_soundfont(model, form, 0, out, 0, 0, &error);
    if (!c.advice) {
      ASSERT_TRUE(ok) << error;
      const std::vector<uint8_t> f = read_file(out);
      EXPECT_EQ(get_u32le(f.data() + find_id(f, "pbag") + 4), (most + 1) * 4u);  // a bag per marked layer, and the last
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("its \"pgen\" table needs more than 65535 entries); nothing was saved. "), std::string::npos)
        << error;
    EXPECT_NE(error.find(c.advice), std::string::npos) << error;
    EXPECT_EQ(error.find("fewer presets") != std::string::npos, c.preset_layers.size() == 3) << error;
    EXPECT_FALSE(vrlp::io::is_regular_file(out));
    EXPECT_EQ(host.message_box.shown.size(), 1u);
    // Refused before the work: not a sample was written.
    for (const std::string& line : host.progress.status) EXPECT_EQ(line.find("Saving sample"), std::string::npos) << line;
  }
}

// A bank whose preset level fits but whose instrument level does not is
// refused before its samples are written; its one preset cannot be helped by
// converting fewer presets at a time, and the advice says what can.
TEST(Sf2Writer, OnePresetBeyondTheInstrumentTablesIsToldWhatHelps) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  TForm1State form;
  // One layer of 4000 zones, each with 19 generators of values of its own
  // (inside the generators' ranges, which the writer holds values to):
  // some 76,000 "igen" entries that no zone can share with another.
  const uint32_t zones = 4000;
  ASSERT_NO_FATAL_FAILURE(sf2w_silent_sample(model, form, dir));
  model.zones.assign(zones, ZONEDATA{});
  model.layers.assign(1, LAYERDATA{});
  for (uint32_t z = 0; z < zones; ++z) {
    model.zones[z].sample = 0;
    model.zones[z].gens[GEN_SAMPLE_ID] = 0;
    model.zones[z].gen_set[GEN_SAMPLE_ID] = 1;
    for (int g : {5, 6, 7, 10, 11, 21, 22, 23, 24, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38})
      model.zones[z].gens[g] = float(-3000 + int(z)), model.zones[z].gen_set[g] = 1;
    reflist::append_zone(model.layers[0].zone_list, z);
  }
  model.zone_count = zones;
  model.layers[0].export_mark = 1;
  model.layer_count = 1;
  model.presets.assign(2, PRESETDATA{});
  set_text(model.presets[1].name, "Big");
  model.presets[1].export_mark = 1;
  reflist::append_layer(model.presets[1].layer_list, 0);
  model.preset_count = 1;
  std::string out = dir.file("big.sf2"), error;
  EXPECT_FALSE(write_soundfont(model, form, 0, out, 0, 0, &error));
  EXPECT_NE(error.find("table needs more than 65535 entries); nothing was saved. Its preset has too many layers and "
                       "zones for a SoundFont: give it fewer, or convert it to another format, such as SFZ or DLS."),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("fewer presets"), std::string::npos) << error;
  EXPECT_FALSE(vrlp::io::is_regular_file(out));
  // Refused before the work: not a sample was written.
  EXPECT_EQ(host.message_box.shown.size(), 1u);
  for (const std::string& line : host.progress.status) EXPECT_EQ(line.find("Saving sample"), std::string::npos) << line;
}

// More samples than the file's sample headers can number: refused before any
// sample is read, though the preset and instrument levels are small.
TEST(Sf2Writer, MoreSamplesThanHeadersAreRefusedBeforeAnyIsRead) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  TForm1State form;
  ASSERT_NO_FATAL_FAILURE(sf2w_silent_sample(model, form, dir));
  const uint32_t samples = 0xFFFF;
  model.samples.resize(samples, model.samples[0]);
  model.sample_count = samples;
  model.zones.assign(1, ZONEDATA{});
  model.zones[0].gens[GEN_SAMPLE_ID] = 0;
  model.zones[0].gen_set[GEN_SAMPLE_ID] = 1;
  model.zone_count = 1;
  model.layers.assign(1, LAYERDATA{});
  model.layers[0].zone_list = reflist::zone_token(0);
  model.layers[0].export_mark = 1;
  model.layer_count = 1;
  model.presets.assign(2, PRESETDATA{});
  model.presets[1].export_mark = 1;
  reflist::append_layer(model.presets[1].layer_list, 0);
  model.preset_count = 1;
  std::string out = dir.file("many.sf2"), error;
  EXPECT_FALSE(write_soundfont(model, form, 0, out, 0, 0, &error));
  EXPECT_NE(error.find("its \"shdr\" table needs more than 65535 entries); nothing was saved. Its preset has too "
                       "many layers and zones for a SoundFont"),
            std::string::npos)
      << error;
  EXPECT_FALSE(vrlp::io::is_regular_file(out));
  for (const std::string& line : host.progress.status) EXPECT_EQ(line.find("Saving sample"), std::string::npos) << line;
}

// Layers of zones alike but each its own, too many for the file as one
// instrument each, come out as one instrument that every preset zone plays as
// it is: lifting the zone's values into 6,000 preset zones would make them no
// more alike and need more generators than the file indexes.
TEST(Sf2Writer, AlikeLayersShareOneInstrumentWithNothingLiftedIntoTheirPresetZones) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  b.samples = {{"s", std::vector<int16_t>(100, 100), 44100, 60, 0, 10, 90}};
  const SfGens zone = {{GEN_PAN, 100},
                       {GEN_CHORUS_SEND, 300},
                       {GEN_REVERB_SEND, 200},
                       {GEN_FILTER_Q, 100},
                       {GEN_MOD_ENV_ATTACK, uint16_t(-2000)},
                       {GEN_MOD_ENV_DECAY, uint16_t(-1500)},
                       {GEN_VOL_ENV_ATTACK, uint16_t(-1000)},
                       {GEN_VOL_ENV_DECAY, uint16_t(-500)},
                       {GEN_VOL_ENV_SUSTAIN, 100},
                       {GEN_VOL_ENV_RELEASE, 1000},
                       {GEN_COARSE_TUNE, 2},
                       {GEN_FINE_TUNE, 10},
                       {GEN_SAMPLE_ID, 0}};
  b.instruments = {{"I", {zone}, {}}};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
  ASSERT_EQ(model.layer_count, 1u);
  ASSERT_EQ(model.zone_count, 1u);
  // 6,000 layers of a zone each, all alike: as 6,000 instruments, 78,000
  // "igen" entries.
  constexpr uint32_t n = 6000;
  const ZONEDATA z0 = model.zones[0];
  const LAYERDATA l0 = model.layers[0];
  model.zones.assign(n, z0);
  model.layers.assign(n, l0);
  model.presets[1].layer_list.clear();
  for (uint32_t l = 0; l < n; ++l) {
    model.layers[l].zone_list = reflist::zone_token(l);
    reflist::append_layer(model.presets[1].layer_list, l);
  }
  model.zone_count = model.layer_count = n;
  mark_all(model);

  std::string out = dir.file("alike.sf2"), error;
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  const std::vector<uint8_t> f = read_file(out);
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "inst") + 4), 2 * 22u);  // one instrument, and the last
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "pgen") + 4), (n + 1) * 4u);  // each preset zone names it alone
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "igen") + 4), (13 + 1) * 4u);  // the zone's 13, and the last
}

// A layer whose keys shut out every zone it lists plays nothing and is left
// out of the file once its instrument is rebuilt: it does not count against
// the file before that, so a bank that fits without such layers is written.
TEST(Sf2Writer, LayersThatShutOutTheirZonesDoNotCountAgainstTheFile) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  b.samples = {{"s", std::vector<int16_t>(100, 100), 44100, 60, 0, 10, 90}};
  b.instruments = {{"I", {{{GEN_KEY_RANGE, range(60, 72)}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
  ASSERT_EQ(model.layer_count, 1u);
  // 100 layers over the zone's keys and 3,000 below them, each with its key
  // range, 20 generators more and its instrument: 68,200 preset generators if
  // all counted.
  constexpr uint32_t played = 100, shut_out = 3000;
  constexpr int more[] = {5, 6, 7, 9, 10, 11, 13, 15, 16, 17, 25, 26, 27, 28, 29, 30, 33, 34, 35, 36};
  const LAYERDATA l0 = model.layers[0];
  model.layers.assign(played + shut_out, l0);
  model.presets[1].layer_list.clear();
  for (uint32_t l = 0; l < played + shut_out; ++l) {
    model.layers[l].gens[GEN_KEY_RANGE] = int16_t(l < played ? range(60, 72) : range(0, 10));
    model.layers[l].gen_set[GEN_KEY_RANGE] = 1;
    for (int g : more) model.layers[l].gens[g] = 10, model.layers[l].gen_set[g] = 1;
    reflist::append_layer(model.presets[1].layer_list, l);
  }
  model.layer_count = played + shut_out;
  mark_all(model);

  std::string out = dir.file("shut.sf2"), error;
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  const std::vector<uint8_t> f = read_file(out);
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "pbag") + 4), (played + 1) * 4u);
  EXPECT_EQ(get_u32le(f.data() + find_id(f, "pgen") + 4), (22 * played + 1) * 4u);
}

// A type-0 MIDI file: the program, then one note after the other.
std::vector<uint8_t> note_song(uint8_t program, std::initializer_list<uint8_t> keys) {
  std::vector<uint8_t> ev = {0, 0xC0, program};
  for (uint8_t k : keys) {
    const uint8_t on[] = {0, 0x90, k, 100, 0x83, 0x60, 0x80, k, 0};
    ev.insert(ev.end(), std::begin(on), std::end(on));
  }
  const uint8_t end[] = {0x83, 0x60, 0xFF, 0x2F, 0};
  ev.insert(ev.end(), std::begin(end), std::end(end));
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const uint32_t n = uint32_t(ev.size());
  for (int shift : {24, 16, 8, 0}) f.push_back(uint8_t(n >> shift));
  f.insert(f.end(), ev.begin(), ev.end());
  return f;
}

// Formats other than SoundFont give every zone every value in full. Written
// that way, 48 such instruments of 64 zones with 24 generators each need
// 73,728 generators, more than a SoundFont's 16-bit indices reach;
// written as what each zone does not share, they fit, and FluidSynth plays
// every preset exactly as the same instrument written out in full.
TEST(Sf2Writer, ZonesOfOtherSourcesCarryOnlyWhatTheyDoNotShare) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  std::vector<int16_t> wave(2000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(12000 * ((i / 50) % 2 ? 1 : -1) + int(i % 50) * 200);
  SfBank b;
  b.samples = {{"Wave", wave, 44100, 60, 0, 200, 1800, 0, 1}};
  SfInstrument lead{"Lead", {}, {}};
  for (int k = 0; k < 64; ++k) {
    // Shared values, values that vary, and defaults written out; zone 5 plays
    // at the default level where the others are quieter.
    lead.zones.push_back({{GEN_KEY_RANGE, range(2 * k, 2 * k + 1)},
                          {GEN_VEL_RANGE, range(0, 127)},
                          {GEN_FILTER_CUTOFF, 9000},
                          {GEN_FILTER_Q, 50},
                          {GEN_MOD_ENV_TO_FILTER, 1000},
                          {GEN_VIB_LFO_TO_PITCH, 20},
                          {GEN_REVERB_SEND, 100},
                          {GEN_CHORUS_SEND, 0},
                          {GEN_PAN, uint16_t(int16_t(k * 10 - 320))},
                          {GEN_VIB_LFO_DELAY, uint16_t(-12000)},
                          {GEN_MOD_ENV_ATTACK, uint16_t(-5000)},
                          {GEN_VOL_ENV_ATTACK, uint16_t(-2000)},
                          {GEN_VOL_ENV_HOLD, uint16_t(-12000)},
                          {GEN_VOL_ENV_DECAY, 1000},
                          {GEN_VOL_ENV_SUSTAIN, 200},
                          {GEN_VOL_ENV_RELEASE, uint16_t(-1000)},
                          {GEN_ATTENUATION, uint16_t(k == 5 ? 0 : 30)},
                          {GEN_COARSE_TUNE, 0},
                          {GEN_FINE_TUNE, uint16_t(k % 5)},
                          {GEN_SAMPLE_MODES, 1},
                          {GEN_SCALE_TUNING, 100},
                          {GEN_EXCLUSIVE_CLASS, 0},
                          {GEN_ROOT_KEY, uint16_t(k % 2 ? 60 : 62)},
                          {GEN_SAMPLE_ID, 0}});
  }
  b.instruments = {lead};
  b.presets = {{"Lead", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string one = dir.file("one.sf2");
  ASSERT_TRUE(write_file(one, b.build()));
  ASSERT_TRUE(load_into(doc, form, one));
  ASSERT_EQ(model.zone_count, 64u);
  ASSERT_EQ(model.layer_count, 1u);

  // 48 presets, each with an instrument of its own that is a copy of "Lead",
  // as a DLS or GigaStudio bank holds them.
  constexpr uint32_t copies = 48;
  model.zones.resize(64 * copies);
  model.layers.resize(copies);
  model.presets.resize(copies + 1);
  for (uint32_t c = 1; c < copies; ++c) {
    model.layers[c] = model.layers[0];
    model.layers[c].zone_list.clear();
    for (uint32_t z = 0; z < 64; ++z) {
      model.zones[64 * c + z] = model.zones[z];
      reflist::append_zone(model.layers[c].zone_list, 64 * c + z);
    }
    model.presets[c + 1] = model.presets[1];
    model.presets[c + 1].program = int16_t(c);
    model.presets[c + 1].layer_list.clear();
    reflist::append_layer(model.presets[c + 1].layer_list, c);
  }
  model.zone_count = 64 * copies;
  model.layer_count = copies;
  model.preset_count = copies;
  model.source_format = SOURCE_DLS;
  mark_all(model);

  std::string out = dir.file("many.sf2"), error;
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  const std::vector<uint8_t> f = read_file(out);
  EXPECT_LT(get_u32le(f.data() + find_id(f, "igen") + 4) / 4, 65536u);

  ASSERT_TRUE(have_tool("fluidsynth")) << "fluidsynth is missing: scripts/deps.sh installs it";
  for (uint8_t program : {0, 17, 47}) {
    SCOPED_TRACE("program " + std::to_string(program));
    const std::string song = dir.file("s.mid"), a = dir.file("a.wav"), w = dir.file("w.wav");
    ASSERT_TRUE(write_file(dir.file("s0.mid"), note_song(0, {10, 11, 60, 61, 127})));
    ASSERT_TRUE(write_file(song, note_song(program, {10, 11, 60, 61, 127})));
    run_command("fluidsynth -n -i -q -r 44100 -F '" + a + "' '" + one + "' '" + dir.file("s0.mid") + "' 2>&1");
    run_command("fluidsynth -n -i -q -r 44100 -F '" + w + "' '" + out + "' '" + song + "' 2>&1");
    const std::vector<uint8_t> wa = read_file(a), ww = read_file(w);
    ASSERT_GT(wa.size(), 44100u);
    size_t loud = 0;
    for (size_t i = 44; i + 1 < wa.size(); i += 2) loud += std::abs(int16_t(wa[i] | wa[i + 1] << 8)) > 100;
    EXPECT_GT(loud, 10000u);  // the notes are heard
    EXPECT_TRUE(wa == ww) << "the economical bank plays differently";
  }
}

// A SoundFont written at out from a bank of one zone whose generators `set`
// gives; amounts: the instrument zone's generators as the file holds them.
void write_one_zone(const TempDir& dir, const std::function<void(ZONEDATA&)>& set, std::string& out,
                    std::map<int, int16_t>& amounts) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TForm1State form;
  SfBank b;
  b.samples = {{"A", std::vector<int16_t>(100, 1000), 44100, 60, 0, 10, 90}};
  b.instruments = {{"Inst", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
  ASSERT_EQ(model.zone_count, 1u);
  set(model.zones[0]);
  mark_all(model);
  out = dir.file("out.sf2");
  std::string error;
  ASSERT_TRUE(write_soundfont(model, form, 0, out, 0, 0, &error)) << error;
  const std::vector<uint8_t> f = read_file(out);
  const size_t igen = find_id(f, "igen");
  ASSERT_NE(igen, std::string::npos);
  amounts.clear();
  for (uint32_t g = 0; g + 1 < get_u32le(f.data() + igen + 4) / 4; ++g)
    amounts[get_u16le(f.data() + igen + 8 + 4 * g)] = int16_t(get_u16le(f.data() + igen + 8 + 4 * g + 2));
}

// A fine tune past a semitone gives its whole semitones to the coarse tune,
// in the direction of its sign, and keeps the cents left: the pitch stays
// (coarse * 100 + fine the same), each inside its range. Read from the file
// and by sf2dump.
TEST(Sf2Writer, WholeSemitonesOfTheFineTuneMoveIntoTheCoarseTune) {
  ASSERT_TRUE(tool_installed("sf2dump"));
  const struct {
    float coarse, fine;
    int16_t coarse_written, fine_written;
  } rows[] = {
      {3, 250, 5, 50},        // +300 + 250 cents
      {3, -250, 1, -50},      // +300 - 250
      {-3, -250, -5, -50},    // -300 - 250
      {10, -199, 9, -99},     // +1000 - 199
      {0, 1234, 12, 34},      // 1234 cents, no coarse tune of its own
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.coarse) + " semitones, " + std::to_string(r.fine) + " cents");
    TempDir dir;
    std::string out;
    std::map<int, int16_t> amounts;
    ASSERT_NO_FATAL_FAILURE(write_one_zone(
        dir,
        [&r](ZONEDATA& z) {
          z.gens[GEN_COARSE_TUNE] = r.coarse;
          z.gen_set[GEN_COARSE_TUNE] = r.coarse != 0;
          z.gens[GEN_FINE_TUNE] = r.fine;
          z.gen_set[GEN_FINE_TUNE] = 1;
        },
        out, amounts));
    EXPECT_EQ(amounts[GEN_COARSE_TUNE], r.coarse_written);
    EXPECT_EQ(amounts[GEN_FINE_TUNE], r.fine_written);
    int status = 0;
    const std::string dump = run_tool("sf2dump '" + out + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << dump;
    const std::string region = dump.substr(0, dump.find("Presets ("));
    EXPECT_NE(region.find("Fine Tune: " + std::to_string(r.fine_written) + ","), std::string::npos) << region;
    EXPECT_NE(region.find("Coarse Tune: " + std::to_string(r.coarse_written)), std::string::npos) << region;
  }
}

// Every generator of an instrument zone is written inside the range a
// SoundFont gives it, whatever the source held (a HALION zone's decay of no
// length, converted without the floor: -23,918 timecents). The amounts are
// read from the file; sf2dump reads the envelope times and the cutoff back.
// (A scale tuning below 0, a preset's amount summed into a zone, stays as
// players play it: see the fidelity check's preset sums.)
TEST(Sf2Writer, GeneratorsAreHeldToTheirRanges) {
  struct Row {
    int gen;
    float source;
    int16_t written;
  };
  const Row rows[] = {
      {GEN_START_OFFSET, -10, 0},          {GEN_END_OFFSET, 10, 0},
      {GEN_MOD_LFO_TO_PITCH, -13000, -12000}, {GEN_VIB_LFO_TO_PITCH, 12500, 12000},
      {GEN_MOD_ENV_TO_PITCH, -30000, -12000}, {GEN_FILTER_CUTOFF, 1000, 1500},
      {GEN_FILTER_Q, 1000, 960},             {GEN_MOD_LFO_TO_FILTER, 13000, 12000},
      {GEN_MOD_ENV_TO_FILTER, -12001, -12000}, {GEN_MOD_LFO_TO_VOLUME, -1000, -960},
      {GEN_CHORUS_SEND, 1200, 1000},         {GEN_REVERB_SEND, -10, 0},
      {GEN_PAN, -600, -500},                 {GEN_MOD_LFO_DELAY, 6000, 5000},
      {GEN_MOD_LFO_FREQ, -17000, -16000},    {GEN_VIB_LFO_DELAY, -20000, -12000},
      {GEN_VIB_LFO_FREQ, 5000, 4500},        {GEN_MOD_ENV_DELAY, -23918, -12000},
      {GEN_MOD_ENV_ATTACK, 9000, 8000},      {GEN_MOD_ENV_HOLD, 5001, 5000},
      {GEN_MOD_ENV_DECAY, -23918, -12000},   {GEN_MOD_ENV_SUSTAIN, 1100, 1000},
      {GEN_MOD_ENV_RELEASE, -40000, -12000}, {31, 1300, 1200},
      {32, -1300, -1200},                    {GEN_VOL_ENV_DELAY, -23918, -12000},
      {GEN_VOL_ENV_ATTACK, -23918, -12000},  {GEN_VOL_ENV_HOLD, 7000, 5000},
      {GEN_VOL_ENV_DECAY, -23918, -12000},   {GEN_VOL_ENV_SUSTAIN, 1500, 1440},
      {GEN_VOL_ENV_RELEASE, 8500, 8000},     {39, -1201, -1200},
      {40, 2000, 1200},                      {46, 130, 127},
      {47, 200, 127},                        {GEN_ATTENUATION, 1500, 1440},
      // The fine tune's whole semitone goes to the coarse tune (129, held).
      {GEN_COARSE_TUNE, 130, 120},           {GEN_FINE_TUNE, -120, -20},
      {GEN_SAMPLE_MODES, 5, 3},              {GEN_SCALE_TUNING, 1300, 1200},
      {GEN_EXCLUSIVE_CLASS, 200, 127},       {GEN_ROOT_KEY, 140, 127},
  };
  TempDir dir;
  std::string out;
  std::map<int, int16_t> amounts;
  ASSERT_NO_FATAL_FAILURE(write_one_zone(
      dir,
      [&rows](ZONEDATA& z) {
        for (const Row& r : rows) {
          z.gens[r.gen] = r.source;
          z.gen_set[r.gen] = 1;
        }
      },
      out, amounts));
  for (const Row& r : rows) {
    SCOPED_TRACE("generator " + std::to_string(r.gen));
    ASSERT_TRUE(amounts.count(r.gen));
    EXPECT_EQ(amounts[r.gen], r.written);
  }

  ASSERT_TRUE(tool_installed("sf2dump"));
  int status = 0;
  const std::string dump = run_tool("sf2dump '" + out + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << dump;
  // The instrument's region, before the presets.
  const std::string region = dump.substr(0, dump.find("Presets ("));
  // sf2dump prints a time in seconds as a stream does (six digits).
  auto seconds = [](int timecents) {
    std::ostringstream o;
    o << std::exp2(timecents / 1200.0) << "s";
    return o.str();
  };
  for (const std::string& want :
       {std::string("Initial cutoff frequency=1500cents"), "EG1PreAttackDelay=" + seconds(-12000),
        "EG1Attack=" + seconds(-12000), "EG1Hold=" + seconds(5000), "EG1Decay=" + seconds(-12000),
        "EG1Release=" + seconds(8000), "EG2PreAttackDelay=" + seconds(-12000), "EG2Attack=" + seconds(8000),
        "EG2Hold=" + seconds(5000), "EG2Decay=" + seconds(-12000), "EG2Release=" + seconds(-12000)})
    EXPECT_NE(region.find(want), std::string::npos) << want << "\n" << region;
}

}  // namespace
