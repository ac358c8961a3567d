#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "model/containers.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/text_printf.h"
#include "tests/support/fakes.h"

using vrlp::test::HostFixture;

TEST(RoundInt, HalvesAwayFromZeroAndClamps) {
  struct Case {
    double x;
    int32_t want;
  } cases[] = {
      {0.49, 0},          {-0.49, 0},   {0.5, 1},           {-0.5, -1},         {2.5, 3},
      {-2.5, -3},         {2.4999, 2},  {-7.6, -8},         {1e12, 2147483647}, {-1e12, -2147483647},
      {-2147483648.0, -2147483647}, {2147483646.5, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(SF2::round_int(c.x), c.want) << c.x;
}

TEST(PolishCountNoun, OneFewMany) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {{0, "plików"},  {1, "plik"},     {2, "pliki"},    {4, "pliki"},   {5, "plików"},
               {11, "plików"}, {12, "plików"},  {14, "plików"},  {18, "plików"}, {21, "plików"},
               {22, "pliki"},  {104, "pliki"},  {112, "plików"}, {1000, "plików"}, {1001, "plików"}};
  for (const auto& c : cases) EXPECT_STREQ(vrlp::polish_count_noun(c.n, "plik", "pliki", "plików"), c.want) << c.n;
}

TEST(TrimRight, RemovesTrailingBlanksOnly) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"   ", ""}, {"Piano  ", "Piano"}, {" a b ", " a b"}, {"tab\t", "tab\t"}, {"", ""}};
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    SF2::trim_right(buf);
    EXPECT_STREQ(buf, c.want) << '"' << c.in << '"';
  }
  std::string longer(2049, 'x');
  longer += "  ";
  std::vector<char> buf(longer.begin(), longer.end());
  buf.push_back('\0');
  SF2::trim_right(buf.data());
  EXPECT_EQ(std::strlen(buf.data()), longer.size()) << "texts over 2048 characters stay as they are";
}

// A fixed-width name field holds whole characters of UTF-8 text, and the
// first bytes of any other text, whatever falls at the boundary.
TEST(FitName, CutsBetweenCharactersAtTheFieldsWidth) {
  const struct {
    std::string name;
    size_t width;
    std::string fitted;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab", 0, ""},
      {"", 4, ""},
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 3, "za"},                 // "zażółć": ż would be cut
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 4, "za\xC5\xBC"},         // ż ends at the boundary
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 9, "za\xC5\xBC\xC3\xB3\xC5\x82"},
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 10, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 5, "\xE6\x97\xA5"},                 // "日本"
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2, ""},
      {"\xF0\x9F\x98\x80" "a", 4, "\xF0\x9F\x98\x80"},                  // four bytes, then "a"
      {"\xF0\x9F\x98\x80" "a", 3, ""},
      {"caf\xE9s", 4, "caf\xE9"},                                              // Windows-1252: a byte a character
      {"ab\xA0\xA0", 3, "ab\xA0"},                                            // Windows-1252 bytes that follow a lead byte in UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(vrlp::fit_name(c.name, c.width), c.fitted) << c.name << " in " << c.width;
}

TEST(SanitizeName, ReplacesForbiddenCharacters) {
  char name[64] = "a:b/c";
  SF2::sanitize_name(name);
  EXPECT_STREQ(name, "a#b#c");
  char all[] = "\"\\?*|/<>:\x01ok\xE9\x7F";
  SF2::sanitize_name(all);
  EXPECT_STREQ(all, "##########ok\xE9#");
}

TEST(FileExists, FindsFilesFoldersAndWildcards) {
  vrlp::test::TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("bank.sf2"), {1, 2, 3}));
  EXPECT_TRUE(SF2::file_exists(dir.file("bank.sf2").c_str()));
  EXPECT_TRUE(SF2::ansi_file_exists(dir.path()));
  EXPECT_TRUE(SF2::file_exists(dir.file("*.sf2").c_str()));
  EXPECT_FALSE(SF2::file_exists(dir.file("other.sf2").c_str()));
  EXPECT_FALSE(SF2::file_exists(""));
  // Only "*" and "?" are wildcards; brackets and backslashes are name characters.
  ASSERT_TRUE(vrlp::test::write_file(dir.file("Piano [1] \\x.wav"), {1}));
  EXPECT_TRUE(SF2::file_exists(dir.file("Piano [1] \\x.wav").c_str()));
  EXPECT_TRUE(SF2::file_exists(dir.file("Piano [1]*.wav").c_str()));
  EXPECT_FALSE(SF2::file_exists(dir.file("Piano 1*.wav").c_str()));
  // A link is found as an entry of its own, even when what it names is gone.
  ASSERT_EQ(::symlink(dir.file("gone").c_str(), dir.file("link.sf2").c_str()), 0);
  EXPECT_TRUE(SF2::file_exists(dir.file("link.sf2").c_str()));
}

TEST(FreeNumberedPath, NumbersGoPast999AndEveryEntryCounts) {
  vrlp::test::TempDir dir;
  const std::string stem = dir.file("bank");
  for (int i = 1; i <= 999; ++i) ASSERT_TRUE(vrlp::test::write_file(stem + "(" + std::to_string(i) + ").sf2", {1}));
  EXPECT_EQ(vrlp::free_numbered_path(stem, ".sf2"), stem + "(1000).sf2");
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), (stem + "(1000).sf2").c_str()), 0);
  ASSERT_EQ(::mkdir((stem + "(1001).sf2").c_str(), 0755), 0);
  EXPECT_EQ(vrlp::free_numbered_path(stem, ".sf2"), stem + "(1002).sf2");
}

namespace {
void add_sample(SF2& sf2, const char* name, int16_t channels, int16_t role) {
  SAMPLEDATA& s = sf2.samples[sf2.sample_count++];
  set_text(s.name, name);
  s.channels = channels;
  s.stereo_role = role;
}
}  // namespace

TEST(StripStereoSuffixes, FollowsSourceAndRole) {
  struct Case {
    int32_t source;
    const char* name;
    int16_t channels, role;
    const char* want;
  } cases[] = {
      {SOURCE_SF2, "Piano(L)", 2, SAMPLE_LEFT, "Piano"},
      {SOURCE_SF2, "Bass-L", 1, SAMPLE_MONO, "Bass-L"},
      {SOURCE_SF2, "StringsR", 2, SAMPLE_RIGHT, "Strings"},
      {SOURCE_DLS, "StringsR", 2, SAMPLE_RIGHT, "StringsR"},
      {SOURCE_DLS, "-L", 2, SAMPLE_LEFT, "-L"},
      {SOURCE_DLS, "Pad_R", 2, SAMPLE_RIGHT, "Pad"},
      {SOURCE_SF2, "Pad-l", 2, SAMPLE_LEFT, "Pad-l"},
      {SOURCE_SF2, "(L)", 2, SAMPLE_LEFT, "(L)"},
      {SOURCE_AKAI_CD, "GUITAR   -L", 2, SAMPLE_LEFT, "GUITAR"},
      {SOURCE_NEWFORMAT, "X", 2, SAMPLE_LEFT, "X"},
  };
  for (const auto& c : cases) {
    HostFixture fx;
    SF2& sf2 = fx.bank();
    sf2.allocate(4, 2, 1, 1);
    sf2.source_format = c.source;
    add_sample(sf2, c.name, c.channels, c.role);
    // Each half comes with its other half.
    if (c.role == SAMPLE_LEFT || c.role == SAMPLE_RIGHT) {
      add_sample(sf2, "other", 2, c.role == SAMPLE_LEFT ? SAMPLE_RIGHT : SAMPLE_LEFT);
      sf2.samples[0].partner = 2;
      sf2.samples[1].partner = 1;
    }
    sf2.strip_stereo_suffixes();
    EXPECT_STREQ(sf2.samples[0].name, c.want) << c.name << " from source " << c.source;
  }
}

// Halves that are no pair (each must name the other, one left, one right)
// keep their markers, so two lone halves of one sound keep two names.
TEST(StripStereoSuffixes, LoneHalvesKeepTheirMarkers) {
  HostFixture fx;
  SF2& sf2 = fx.bank();
  sf2.allocate(8, 2, 1, 1);
  sf2.source_format = SOURCE_SF2;
  add_sample(sf2, "P200 Piano D2(L)", 2, SAMPLE_LEFT);   // names 1, which names 2
  add_sample(sf2, "P200 Piano D2(R)", 2, SAMPLE_RIGHT);  // a pair with 2
  add_sample(sf2, "P200 Piano E2(L)", 2, SAMPLE_LEFT);
  add_sample(sf2, "Strings(L)", 2, SAMPLE_LEFT);         // both left
  add_sample(sf2, "Strings(R)", 2, SAMPLE_LEFT);
  add_sample(sf2, "Organ(R)", 2, SAMPLE_RIGHT);          // names no sample
  add_sample(sf2, "Bass(L)", 2, SAMPLE_LEFT);            // a pair
  add_sample(sf2, "Bass(R)", 2, SAMPLE_RIGHT);
  const uint16_t partner[] = {2, 3, 2, 5, 4, 0, 8, 7};
  for (size_t i = 0; i < 8; ++i) sf2.samples[i].partner = partner[i];
  sf2.strip_stereo_suffixes();
  const char* want[] = {"P200 Piano D2(L)", "P200 Piano D2", "P200 Piano E2", "Strings(L)",
                        "Strings(R)",       "Organ(R)",      "Bass",          "Bass"};
  for (size_t i = 0; i < 8; ++i) EXPECT_STREQ(sf2.samples[i].name, want[i]) << i;
}

TEST(ApplyGlobalValues, CopiesGlobalsIntoSiblingsAndDropsThem) {
  HostFixture fx;
  SF2& sf2 = fx.bank();
  sf2.allocate(1, 3, 4, 4);
  sf2.preset_count = 1;
  sf2.layer_count = 3;
  sf2.zone_count = 3;
  LAYERDATA& g = sf2.layers[0];
  g.global = 1;
  g.gens[GEN_PAN] = 100;
  g.gen_set[GEN_PAN] = 1;
  g.gens[70] = 5;  // slots from 60 on are not touched
  g.gen_set[70] = 1;
  sf2.layers[1].gens[GEN_PAN] = -50;
  sf2.layers[1].gen_set[GEN_PAN] = 1;
  for (int i = 0; i < 3; ++i) reflist::append_layer(sf2.presets[1].layer_list, i);
  // Layer 1 lists a global zone 0 and zones 1, 2.
  sf2.zones[0].global = 1;
  sf2.zones[0].gens[GEN_ATTENUATION] = 60;
  sf2.zones[0].gen_set[GEN_ATTENUATION] = 1;
  sf2.zones[2].gens[GEN_ATTENUATION] = 10;
  sf2.zones[2].gen_set[GEN_ATTENUATION] = 1;
  for (int i = 0; i < 3; ++i) reflist::append_zone(sf2.layers[1].zone_list, i);

  sf2.apply_global_values();

  EXPECT_EQ(sf2.layers[1].gens[GEN_PAN], -50);
  EXPECT_EQ(sf2.layers[2].gens[GEN_PAN], 100);
  EXPECT_EQ(sf2.layers[2].gen_set[GEN_PAN], 1);
  EXPECT_EQ(sf2.layers[0].gen_set[GEN_PAN], 0);
  EXPECT_EQ(sf2.layers[0].gen_set[70], 1);
  EXPECT_EQ(sf2.layers[2].gen_set[70], 0);
  EXPECT_EQ(sf2.presets[1].layer_list, "0001 0002 ");
  EXPECT_FLOAT_EQ(sf2.zones[1].gens[GEN_ATTENUATION], 60);
  EXPECT_FLOAT_EQ(sf2.zones[2].gens[GEN_ATTENUATION], 10);
  EXPECT_EQ(sf2.layers[1].zone_list, "00000001 00000002 ");
}

TEST(ApplyGlobalValues, KeepsTokensItCannotResolve) {
  HostFixture fx;
  SF2& sf2 = fx.bank();
  sf2.allocate(1, 2, 2, 1);
  sf2.preset_count = 1;
  sf2.layer_count = 2;
  sf2.layers[0].global = 1;
  sf2.presets[1].layer_list = "0000 0001 zzzz 0100 ";
  sf2.apply_global_values();
  EXPECT_EQ(sf2.presets[1].layer_list, "0001 zzzz 0100 ");
}

TEST(ReferenceLists, FixedWidthTokens) {
  std::string layers, zones;
  reflist::append_layer(layers, 0x1234);
  reflist::append_layer(layers, 7);
  reflist::append_zone(zones, 5);
  EXPECT_EQ(layers, "1234 0007 ");
  EXPECT_EQ(zones, "00000005 ");
  EXPECT_EQ(reflist::layer_count(layers), 2);
  EXPECT_EQ(reflist::layer_at(layers, 1), 7);
  EXPECT_EQ(reflist::layer_at(layers, 2), -1);
  EXPECT_EQ(reflist::zone_at(zones, 0), 5);
  reflist::remove_layer_at(layers, 0);
  EXPECT_EQ(layers, "0007 ");
  EXPECT_EQ(reflist::layer_count(""), 0);
}

// Lists read in place give what the vector readers give, token for token,
// written tokens or not: letter case, tokens that are no number, a value
// past 31 bits, and a cut last token, which is no entry.
TEST(ReferenceLists, ReadInPlace) {
  const std::string zones = "0000000a 0000000B zzzzzzzz 80000000 00000001 000";
  const std::vector<int> expected = {10, 11, -1, -1, 1};
  const auto in_place = reflist::zones_in(zones);
  EXPECT_EQ(std::vector<int>(in_place.begin(), in_place.end()), expected);
  EXPECT_EQ(reflist::zones(zones), expected);
  ASSERT_EQ(in_place.size(), expected.size());
  EXPECT_EQ(in_place[1], 11);
  EXPECT_EQ(in_place.back(), 1);
  const std::string layers = "0003 00fF q000 ";
  std::vector<int> read;
  for (int l : reflist::layers_in(layers)) read.push_back(l);
  EXPECT_EQ(read, (std::vector<int>{3, 255, -1}));
  const std::string empty;
  EXPECT_TRUE(reflist::zones_in(empty).empty());
}

TEST(Records, ZonesCompareAsBytesAndResetClearsEverything) {
  ZONEDATA a, b;
  EXPECT_TRUE(a.same_bytes(b));
  a.gens[GEN_KEY_RANGE] = FULL_RANGE;
  EXPECT_FALSE(a.same_bytes(b));
  a.reset();
  EXPECT_TRUE(a.same_bytes(b));
  SAMPLEDATA s;
  s.edit_script = "DEL 00000000 00000010 ";
  s.loop_end = 9;
  s.reset();
  EXPECT_TRUE(s.edit_script.empty());
  EXPECT_EQ(s.loop_end, 0);
  s.partner = 3;
  EXPECT_TRUE(s.has_partner(3));
  EXPECT_FALSE(s.has_partner(2));
  s.partner = -1;  // 0xFFFF: index 0xFFFE, never valid for a real bank
  EXPECT_FALSE(s.has_partner(100));
}

TEST(Containers, GrowByOneAndClear) {
  VCXArray a;
  int x = 1, y = 2;
  a.push(&x);
  a.push(&y);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(a.array[1], &y);
  a.clear();
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.array, nullptr);
  VCXTripleArray t;
  t.push(1, 2, 3);
  t.push(4, 5, 6);
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(t.array[1].b, 5);
}
