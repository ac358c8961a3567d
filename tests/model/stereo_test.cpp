// Stereo splitting, pairing by name, unique and numbered names.
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/stereo.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;

SAMPLEDATA stereo_sample(const char* name, int16_t channels = 1, uint8_t interleaved = 0) {
  SAMPLEDATA s;
  set_text(s.name, name);
  set_text(s.output_name, name);
  s.channels = channels;
  s.interleaved = interleaved;
  s.rate = 44100;
  s.root_key = 60;
  return s;
}

ZONEDATA zone(uint16_t s, bool pan = false, float pan_value = 0) {
  ZONEDATA z;
  z.sample = s;
  z.gens[GEN_SAMPLE_ID] = s;
  z.gen_set[GEN_SAMPLE_ID] = 1;
  if (pan) z.gens[GEN_PAN] = pan_value, z.gen_set[GEN_PAN] = 1;
  return z;
}

// One interleaved "Piano" used by two zones (pan 100 and none), a mono
// sample and a global zone, all in one layer.
void stereo_bank(SF2& bank) {
  bank.samples = {stereo_sample("Mono"), stereo_sample("Piano", 2, 1)};
  bank.sample_count = 2;
  ZONEDATA global;
  global.global = 1;
  global.sample = 0xFFFF;
  bank.zones = {global, zone(1, true, 100), zone(0), zone(1)};
  bank.zone_count = 4;
  bank.layers.assign(1, LAYERDATA{});
  bank.layers[0].zone_list = "00000000 00000001 00000002 00000003 ";
  bank.layer_count = 1;
}

TEST(Stereo, SplitMakesLinkedHalvesAndPannedZones) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  stereo_bank(bank);
  form.FDestFormat = "sf2Bank";
  split_stereo_for_destination(bank, form.FDestFormat, 0);
  ASSERT_EQ(bank.sample_count, 3u);
  EXPECT_STREQ(bank.samples[1].name, "Piano");
  EXPECT_STREQ(bank.samples[1].output_name, "Piano-L");
  EXPECT_EQ(bank.samples[1].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(bank.samples[1].partner, 3);
  EXPECT_STREQ(bank.samples[2].name, "Piano");
  EXPECT_STREQ(bank.samples[2].output_name, "Piano-R");
  EXPECT_EQ(bank.samples[2].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(bank.samples[2].partner, 2);
  EXPECT_EQ(bank.samples[2].channels, 2);
  EXPECT_EQ(bank.samples[2].interleaved, 1);

  ASSERT_EQ(bank.zone_count, 6u);
  EXPECT_EQ(bank.layers[0].zone_list, "00000000 00000001 00000002 00000003 00000004 00000005 ");
  EXPECT_EQ(bank.zones[0].global, 1);
  EXPECT_EQ(bank.zones[0].sample, 0xFFFF);
  const struct {
    uint32_t z;
    uint16_t sample;
    float pan;
  } expect[] = {{1, 1, -400}, {2, 2, 500}, {3, 0, 0}, {4, 1, -500}, {5, 2, 500}};
  for (const auto& e : expect) {
    SCOPED_TRACE(e.z);
    EXPECT_EQ(bank.zones[e.z].sample, e.sample);
    EXPECT_EQ(bank.zones[e.z].gens[GEN_SAMPLE_ID], float(e.sample));
    EXPECT_EQ(bank.zones[e.z].gens[GEN_PAN], e.pan);
  }
}

TEST(Stereo, SplitLeavesBanksAloneWhenNothingIsToBeSplit) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  const struct {
    const char* key;
    uint8_t always;
    bool split;
  } cases[] = {{"sfzet_ogg128", 0, false}, {"kontaktMode3", 0, false}, {"tyros", 0, false},
               {"tyros", 1, true},         {"sf2Instr", 0, true},      {"dls", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    stereo_bank(bank);
    form.FDestFormat = c.key;
    split_stereo_for_destination(bank, form.FDestFormat, c.always);
    EXPECT_EQ(bank.sample_count, c.split ? 3u : 2u);
    if (c.always) {
      EXPECT_EQ(bank.zones[2].gens[GEN_EXCLUSIVE_CLASS], 50.0f);
    }
  }
  bank.samples = {stereo_sample("A"), stereo_sample("B", 2, 0)};  // no interleaved sample at all
  bank.sample_count = 2;
  form.FDestFormat = "sf2Bank";
  split_stereo_for_destination(bank, form.FDestFormat, 1);
  EXPECT_EQ(bank.sample_count, 2u);
}

// Halves the reader linked already (an SFZ region balancing a stereo sample
// gives two) keep naming each other when an interleaved sample before them
// is split and they move up.
TEST(Stereo, SplitRenumbersPartnersOfHalvesThatMove) {
  HostFixture host;
  SF2 bank;
  bank.samples = {stereo_sample("Pad-L", 2, 1), stereo_sample("Piano", 2, 1), stereo_sample("Pad-R", 2, 1)};
  bank.samples[0].stereo_role = SAMPLE_LEFT;
  bank.samples[0].partner = 3;
  bank.samples[2].stereo_role = SAMPLE_RIGHT;
  bank.samples[2].partner = 1;
  bank.sample_count = 3;
  bank.zones = {zone(0, true, -500), zone(2, true, 500), zone(1)};
  bank.zone_count = 3;
  bank.layers.assign(1, LAYERDATA{});
  bank.layers[0].zone_list = "00000000 00000001 00000002 ";
  bank.layer_count = 1;
  ASSERT_TRUE(split_stereo_for_destination(bank, "sf2Bank", 0));
  ASSERT_EQ(bank.sample_count, 4u);
  const struct {
    const char* output_name;
    int16_t role, partner;
  } expect[] = {{"Pad-L", SAMPLE_LEFT, 4}, {"Piano-L", SAMPLE_LEFT, 3}, {"Piano-R", SAMPLE_RIGHT, 2},
                {"Pad-R", SAMPLE_RIGHT, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(bank.samples[i].output_name, expect[i].output_name);
    EXPECT_EQ(bank.samples[i].stereo_role, expect[i].role);
    EXPECT_EQ(bank.samples[i].partner, expect[i].partner);
    EXPECT_TRUE(mutual_stereo_pair(bank, i));
  }
  EXPECT_EQ(bank.zones[1].sample, 3);  // Pad-R's zone follows it
}

// Sample indexes are 16 bits with 0xFFFF for none: a split that would number
// a sample 0xFFFF is refused and leaves the bank as it was; one sample fewer
// and it fits.
TEST(Stereo, SplitRefusesBanksBeyond65535Samples) {
  HostFixture host;
  SF2 bank;
  bank.samples.resize(65535);  // mono samples, and the stereo one last
  bank.samples[65534] = stereo_sample("Piano", 2, 1);
  bank.sample_count = 65535;
  bank.zones = {zone(65534)};
  bank.zone_count = 1;
  bank.layers.assign(1, LAYERDATA{});
  bank.layers[0].zone_list = "00000000 ";
  bank.layer_count = 1;
  std::string refusal;
  EXPECT_FALSE(split_stereo_for_destination(bank, "sf2Bank", 0, &refusal));
  EXPECT_NE(refusal.find("65535"), std::string::npos) << refusal;
  EXPECT_EQ(bank.sample_count, 65535u);
  EXPECT_EQ(bank.zone_count, 1u);
  EXPECT_EQ(bank.zones[0].sample, 65534);
  EXPECT_EQ(bank.samples[65534].interleaved, 1);
  EXPECT_EQ(bank.samples[65534].partner, 0);

  bank.samples[65533] = bank.samples[65534];
  bank.samples.pop_back();
  bank.sample_count = 65534;
  bank.zones[0] = zone(65533);
  EXPECT_TRUE(split_stereo_for_destination(bank, "sf2Bank", 0, &refusal));
  EXPECT_EQ(bank.sample_count, 65535u);
  EXPECT_EQ(bank.zone_count, 2u);
  EXPECT_EQ(bank.zones[1].sample, 65534);
  EXPECT_EQ(bank.samples[65533].partner_index(), 65534);
  EXPECT_EQ(bank.samples[65534].partner_index(), 65533);
}

TEST(Stereo, FindStereoPairsByFinalLetter) {
  HostFixture host;
  SF2 bank;
  SETTINGS settings;
  settings.AkaiLinkMono = 1;
  const struct {
    const char *a, *b;
    bool paired;
    const char* common;
  } cases[] = {{"STRINGS-L", "STRINGS-R", true, "STRINGS"}, {"BASS L", "BASS R", true, "BASS"},
               {"PADL", "PADR", true, "PAD"},               {"Pad-l", "Pad-r", false, "Pad-l"},
               {"ABL", "ABR", false, "ABL"},                 {"LOW-R", "LOW-L", true, "LOW"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    bank.samples = {stereo_sample(c.a), stereo_sample(c.b)};
    bank.sample_count = 2;
    find_stereo_pairs(bank, settings);
    EXPECT_EQ(bank.samples[0].channels, c.paired ? 2 : 1);
    EXPECT_STREQ(bank.samples[0].name, c.common);
    if (c.paired) {
      EXPECT_EQ(bank.samples[0].partner, 2);
      EXPECT_EQ(bank.samples[1].partner, 1);
      EXPECT_EQ(bank.samples[0].stereo_role, c.a[std::strlen(c.a) - 1] == 'L' ? SAMPLE_LEFT : SAMPLE_RIGHT);
    }
  }
}

TEST(Stereo, PairByOutputName) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  const struct {
    const char *a, *b;
    float rate_b;
    int pairs;
    const char* common;
    int16_t role_a;
  } cases[] = {{"Choir (L)", "Choir (R)", 44100, 1, "Choir", SAMPLE_LEFT},
               {"Bass_L", "Bass_R", 44100, 1, "Bass", SAMPLE_LEFT},
               {"Bass_r", "Bass_l", 44100, 1, "Bass", SAMPLE_RIGHT},
               {"Bass_L", "Bass_R", 22050, 0, "Bass_L", 0},
               // The marker letters need a character before them: no pair, no empty name.
               {"L", "R", 44100, 0, "L", 0},
               {"LX", "RX", 44100, 0, "LX", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    bank.samples = {stereo_sample(c.a), stereo_sample(c.b)};
    bank.samples[1].rate = c.rate_b;
    bank.sample_count = 2;
    std::string report;
    EXPECT_EQ(pair_stereo_by_output_name(bank, report), c.pairs);
    EXPECT_STREQ(bank.samples[0].name, c.common);
    EXPECT_EQ(bank.samples[0].stereo_role, c.role_a);
    if (c.pairs) {
      EXPECT_EQ(report, std::string(c.common) + "  ");
    }
  }
  // A sample already paired is not paired again with a third one.
  bank.samples = {stereo_sample("Str L"), stereo_sample("Str R"), stereo_sample("Str R")};
  bank.sample_count = 3;
  std::string report;
  EXPECT_EQ(pair_stereo_by_output_name(bank, report), 1);
  EXPECT_EQ(bank.samples[0].partner, 2);
  EXPECT_EQ(bank.samples[2].partner, 0);
}

TEST(Stereo, UniqueNamesByLetters) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  EXPECT_EQ(duplicate_letters(0), "a");
  EXPECT_EQ(duplicate_letters(23), "x");
  EXPECT_EQ(duplicate_letters(24), "ba");
  EXPECT_EQ(duplicate_letters(576), "baa");

  bank.samples = {stereo_sample("Kick"), stereo_sample("Kick"), stereo_sample("Kick"), stereo_sample("Kick")};
  bank.samples[3].partner = 1;  // the right half of sample 0 keeps its name
  set_text(bank.samples[1].output_name, "Kick-L");
  bank.sample_count = 4;
  make_sample_names_unique(bank);
  EXPECT_STREQ(bank.samples[1].name, "Kicka");
  EXPECT_STREQ(bank.samples[1].output_name, "Kicka-L");
  EXPECT_STREQ(bank.samples[2].name, "Kickb");
  EXPECT_STREQ(bank.samples[3].name, "Kick");  // never compared with its own partner

  // A name that fills its field keeps its letter: the stem gives way.
  const std::string full(271, 'n');
  bank.samples = {stereo_sample(full.c_str()), stereo_sample(full.c_str())};
  bank.sample_count = 2;
  make_sample_names_unique(bank);
  EXPECT_EQ(std::strlen(bank.samples[1].name), 271u);
  EXPECT_EQ(bank.samples[1].name[270], 'a');

  bank.samples = {stereo_sample("Hat"), stereo_sample("Hat"), stereo_sample("Hat")};
  bank.samples[1].export_mark = bank.samples[2].export_mark = 1;
  bank.sample_count = 3;
  make_selected_names_unique(bank);
  EXPECT_STREQ(bank.samples[1].name, "Hat");
  EXPECT_STREQ(bank.samples[2].name, "Hata");
}

TEST(Stereo, NumberedDuplicateNames) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  bank.samples = {stereo_sample("a"), stereo_sample("b"), stereo_sample("c"), stereo_sample("d")};
  bank.sample_count = 4;
  for (auto& s : bank.samples) s.export_mark = 1;
  std::vector<std::string> names = {"Snare", "Snare", "Other", "Snare"};
  number_duplicate_names(bank, form, names, {0, 0, 0, 0}, 256);
  EXPECT_EQ(names, (std::vector<std::string>{"Snare01", "Snare02", "Other", "Snare03"}));
  ASSERT_FALSE(host.progress.status.empty());
  EXPECT_EQ(host.progress.status.back(), "DUPLICATED NAMES: Prefix will be added to duplicated names of the samples.");

  names = {"LongName", "LongName", "x", "y"};
  number_duplicate_names(bank, form, names, {4, 4, 0, 0}, 8);  // halves keep room for "-L"
  EXPECT_EQ(names[0], "Long01");
  EXPECT_EQ(names[1], "Long02");
}

TEST(Stereo, NameStereoHalvesDissolvesPairsThatLoopDifferently) {
  HostFixture host;
  SF2 bank;
  TForm1State form;
  for (int differ = 0; differ < 2; ++differ) {
    bank.samples = {stereo_sample("Pad", 2), stereo_sample("Pad", 2)};
    bank.samples[0].stereo_role = SAMPLE_LEFT, bank.samples[0].partner = 2;
    bank.samples[1].stereo_role = SAMPLE_RIGHT, bank.samples[1].partner = 1;
    for (auto& s : bank.samples) s.export_mark = 1, s.loop_mode = 1, s.loop_start = 10, s.loop_end = 90;
    bank.samples[1].loop_end += differ;
    bank.sample_count = 2;
    name_stereo_halves(bank);
    EXPECT_EQ(bank.samples[0].partner, differ ? 0 : 2);
    EXPECT_STREQ(bank.samples[0].name, differ ? "Pad-L" : "Pad");
    EXPECT_STREQ(bank.samples[1].name, differ ? "Pad-R" : "Pad");
    EXPECT_EQ(bank.samples[1].channels, differ ? 1 : 2);
  }
}

TEST(Stereo, SampleGroupSortByZoneKeys) {
  HostFixture host;
  SF2 bank;
  bank.samples = {stereo_sample("a"), stereo_sample("b"), stereo_sample("c")};
  bank.sample_count = 3;
  bank.zones = {zone(0), zone(1), zone(2)};
  bank.zone_count = 3;
  const int ranges[3][2] = {{60, 72}, {0, 59}, {60, 72}};
  for (int i = 0; i < 3; ++i) {
    bank.zones[i].gens[GEN_KEY_RANGE] = float(ranges[i][0] + 256 * ranges[i][1]);
    bank.zones[i].gen_set[GEN_KEY_RANGE] = 1;
  }
  bank.zones[2].gens[GEN_VEL_RANGE] = float(100 + 256 * 127);  // loud: first among equal keys
  bank.zones[2].gen_set[GEN_VEL_RANGE] = 1;
  sort_samples_by_zone_key(bank, 1);
  std::vector<int32_t> group = {0, 1, 2};
  sort_sample_group(bank, group, 1);
  EXPECT_EQ(group, (std::vector<int32_t>{1, 2, 0}));
  sort_samples_by_zone_key(bank, 2);
  sort_sample_group(bank, group, 2);
  EXPECT_EQ(group, (std::vector<int32_t>{2, 0, 1}));
}

}  // namespace
