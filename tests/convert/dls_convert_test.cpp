// The GM SoundFont converted to DLS through the conversion driver, and the
// DLS collection read back: the same instruments and regions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/dls_giga/giga.h"
#include "formats/open_bank.h"
#include "platform/random_id.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/spessasynth.h"

namespace vrlp::test {
namespace {

const char* const kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// What a player hears of one region.
struct Region {
  int key_low, key_high, vel_low, vel_high;
  std::string sample;
  float rate;
  int root;
  bool looped;
  int32_t loop_start, loop_end;
  auto tie() const {
    return std::tie(key_low, key_high, vel_low, vel_high, sample, rate, root, looped, loop_start, loop_end);
  }
  bool operator==(const Region& o) const { return tie() == o.tie(); }
};
std::ostream& operator<<(std::ostream& os, const Region& r) {
  return os << r.sample << " keys " << r.key_low << "-" << r.key_high << " vel " << r.vel_low << "-" << r.vel_high
            << " root " << r.root << " loop " << r.looped << " " << r.loop_start << "-" << r.loop_end;
}

// The regions of each preset as the SoundFont's layers and zones define
// them: each zone's ranges cut to its layer's, its root key, and its loop.
std::vector<std::vector<Region>> regions_of_model(const SF2& sf2) {
  std::vector<std::vector<Region>> out;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
    std::vector<Region> regions;
    for (int l : reflist::layers(sf2.presets[p].layer_list)) {
      const LAYERDATA& L = sf2.layers[l];
      auto range = [](bool set, int v, int& lo, int& hi) {
        lo = set ? v & 0x7F : 0;
        hi = set ? (v >> 8) & 0x7F : 127;
      };
      int lk, hk, lv, hv;
      range(L.gen_set[GEN_KEY_RANGE], L.gens[GEN_KEY_RANGE], lk, hk);
      range(L.gen_set[GEN_VEL_RANGE], L.gens[GEN_VEL_RANGE], lv, hv);
      for (int z : reflist::zones(L.zone_list)) {
        const ZONEDATA& Z = sf2.zones[z];
        if (Z.global || Z.sample >= sf2.sample_count) continue;
        int zk_lo, zk_hi, zv_lo, zv_hi;
        range(Z.gen_set[GEN_KEY_RANGE], int(Z.gens[GEN_KEY_RANGE]), zk_lo, zk_hi);
        range(Z.gen_set[GEN_VEL_RANGE], int(Z.gens[GEN_VEL_RANGE]), zv_lo, zv_hi);
        Region r{std::max(zk_lo, lk), std::min(zk_hi, hk), std::max(zv_lo, lv), std::min(zv_hi, hv),
                 {}, 0, 0, false, 0, 0};
        if (r.key_low > r.key_high || r.vel_low > r.vel_high) continue;
        const SAMPLEDATA& s = sf2.samples[Z.sample];
        r.sample = get_text(s.name);
        r.rate = s.rate;
        r.root = Z.gen_set[GEN_ROOT_KEY] ? int(Z.gens[GEN_ROOT_KEY]) : s.root_key;
        // A zone that does not follow the keys keeps its root key: the key
        // number's connection to pitch carries its scale.
        const int modes = Z.gen_set[GEN_SAMPLE_MODES] ? int(Z.gens[GEN_SAMPLE_MODES]) : 0;
        r.looped = modes == 1 || modes == 3;
        if (r.looped) {
          r.loop_start = Z.loop_start;
          r.loop_end = Z.loop_end;
        }
        regions.push_back(r);
      }
    }
    out.push_back(regions);
  }
  return out;
}

using Cutoffs = std::map<std::string, std::set<int>>;

// The presets whose cutoffs differ, each with the source's and the other's
// (at most a few), and how many of the source's distinct cutoffs are not
// found again; empty when every preset has the source's cutoffs.
std::string cutoff_differences(const Cutoffs& source, const Cutoffs& other) {
  std::ostringstream out;
  std::set<int> all, lost;
  int shown = 0;
  for (const auto& [preset, cents] : source) {
    all.insert(cents.begin(), cents.end());
    const auto found = other.find(preset);
    const std::set<int> none;
    const std::set<int>& got = found == other.end() ? none : found->second;
    if (got == cents) continue;
    for (int c : cents)
      if (!got.count(c)) lost.insert(c);
    if (shown++ < 8) {
      out << preset << ": source";
      for (int c : cents) out << " " << c;
      out << ", read";
      for (int c : got) out << " " << c;
      out << "\n";
    }
  }
  for (const auto& [preset, cents] : other)
    if (!source.count(preset)) out << preset << ": not in the source\n";
  if (!out.str().empty()) out << lost.size() << " of " << all.size() << " distinct cutoffs not found again\n";
  return out.str();
}

TEST(DlsConvert, TimGM6mbToADlsBankReadsBackWithTheSameRegionsAndCutoffs) {
  ASSERT_TRUE(std::filesystem::exists(kBank)) << "timgm6mb-soundfont is needed";
  ASSERT_TRUE(have_tool("dlsdump")) << "dlsdump (gigtools) is needed";
  ASSERT_TRUE(spessasynth::installed());
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;

  TForm1State form;
  form.FPathList = {{false, kBank}};
  form.all_formats = 1;
  ASSERT_TRUE(open_bank(host.document, form, 0));
  const std::vector<std::vector<Region>> expected = regions_of_model(sf2);
  std::vector<std::string> names;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) names.push_back(get_text(sf2.presets[p].name));

  const auto run = convert::convert_bank_headless(sf2, kBank, "dlsBank", tmp.path(), convert::program_writers(),
                                                  convert::model_ops());
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.banks_failed, 0);
  const std::string dls = tmp.file("TimGM6mb.dls");
  ASSERT_TRUE(std::filesystem::exists(dls));

  form.FPathList = {{false, dls}};
  form.all_formats = 1;
  std::string error;
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  EXPECT_EQ(sf2.source_format, SOURCE_DLS);
  ASSERT_EQ(sf2.preset_count, expected.size());
  size_t total = 0;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
    SCOPED_TRACE(names[p - 1]);
    EXPECT_EQ(get_text(sf2.presets[p].name), names[p - 1]);
    std::vector<Region> got;
    for (int z : reflist::zones(sf2.layers[p - 1].zone_list)) {
      const ZONEDATA& Z = sf2.zones[z];
      const SAMPLEDATA& s = sf2.samples[Z.sample];
      const bool looped = Z.gen_set[GEN_SAMPLE_MODES];
      got.push_back({int(Z.gens[GEN_KEY_RANGE]) & 0x7F, int(Z.gens[GEN_KEY_RANGE]) >> 8,
                     int(Z.gens[GEN_VEL_RANGE]) & 0x7F, int(Z.gens[GEN_VEL_RANGE]) >> 8, get_text(s.name), s.rate,
                     int(Z.gens[GEN_ROOT_KEY]), looped, looped ? Z.loop_start : 0, looped ? Z.loop_end : 0});
    }
    EXPECT_EQ(got, expected[p - 1]);
    total += got.size();
  }

  // The gigtools' reader finds as many instruments and regions.
  const std::string dump = run_command("dlsdump '" + dls + "' 2>&1");
  size_t instruments = 0, regions = 0;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    instruments += line.find("    Instrument ") == 0;
    regions += line.find("        Region ") == 0;
  }
  EXPECT_EQ(instruments, expected.size());
  EXPECT_EQ(regions, total);

  // A DLS cutoff is an absolute pitch, as a SoundFont's is: spessasynth
  // reads the collection's cutoffs as the SoundFont's, preset by preset.
  const Cutoffs source = spessasynth::cutoffs(kBank);
  ASSERT_GT(source.size(), 100u);
  EXPECT_EQ(cutoff_differences(source, spessasynth::cutoffs(dls)), "");

  // Without a window the collection converts whatever filter the program's
  // bank has, and that filter stays.
  sf2.source_format = SOURCE_SF2;
  std::filesystem::create_directory(tmp.file("back"));
  const auto back = convert::convert_bank_headless(sf2, dls, "sf2Bank", tmp.file("back"), convert::program_writers(),
                                                   convert::model_ops());
  EXPECT_TRUE(back.ran);
  EXPECT_EQ(back.files_written, 1);
  EXPECT_TRUE(std::filesystem::exists(tmp.file("back/TimGM6mb.sf2")));
  EXPECT_EQ(sf2.source_format, SOURCE_SF2);
}

// The other way: spessasynth's own DLS collection of TimGM6mb, read here and
// written as a SoundFont, holds the source's cutoffs, spessasynth judging
// both SoundFonts.
TEST(DlsConvert, SpessaSynthsDlsOfTimGM6mbKeepsItsCutoffsInASoundFont) {
  ASSERT_TRUE(std::filesystem::exists(kBank)) << "timgm6mb-soundfont is needed";
  ASSERT_TRUE(spessasynth::installed());
  HostFixture host;
  TempDir tmp;
  const std::string dls = tmp.file("TimGM6mb.dls");
  ASSERT_TRUE(spessasynth::write_dls(kBank, dls));
  std::filesystem::create_directory(tmp.file("out"));
  const auto run = convert::convert_bank_headless(host.bank(), dls, "sf2Bank", tmp.file("out"),
                                                  convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(run.ran);
  ASSERT_EQ(run.files_written, 1);
  const Cutoffs source = spessasynth::cutoffs(kBank);
  ASSERT_GT(source.size(), 100u);
  EXPECT_EQ(cutoff_differences(source, spessasynth::cutoffs(tmp.file("out/TimGM6mb.sf2"))), "");
}

// A preset zone's cutoff amount adds to the SoundFont default of 13,500
// cents where its instrument zone sets no cutoff, and to the zone's own
// where it does: spessasynth reads the collection's cutoffs as the
// SoundFont's (13,500 - 2,084 = 11,416; 9,000 - 2,084 = 6,916).
TEST(DlsConvert, APresetsCutoffAmountAddsToTheDefaultOfAZoneWithoutOne) {
  ASSERT_TRUE(spessasynth::installed());
  HostFixture host;
  TempDir tmp;
  SfBank b;
  b.samples = {{"Tone", saw_tone(2000, 41), 44100, 60, 0, 200, 1800}};
  b.instruments = {{"Plain",
                    {{{GEN_KEY_RANGE, range(0, 59)}, {GEN_SAMPLE_ID, 0}},
                     {{GEN_KEY_RANGE, range(60, 127)}, {GEN_FILTER_CUTOFF, 9000}, {GEN_SAMPLE_ID, 0}}},
                    {}}};
  b.presets = {{"Darker", 2, 0, {{{GEN_FILTER_CUTOFF, uint16_t(-2084)}, {GEN_INSTRUMENT, 0}}}, {}}};
  const std::string sf2 = tmp.file("Offset.sf2");
  ASSERT_TRUE(write_file(sf2, b.build()));
  std::filesystem::create_directory(tmp.file("out"));
  const auto run = convert::convert_bank_headless(host.bank(), sf2, "dlsBank", tmp.file("out"),
                                                  convert::program_writers(), convert::model_ops());
  ASSERT_TRUE(run.ran);
  ASSERT_EQ(run.files_written, 1);
  const Cutoffs expected{{"0:2", {6916, 11416}}};
  EXPECT_EQ(spessasynth::cutoffs(sf2), expected);
  EXPECT_EQ(spessasynth::cutoffs(tmp.file("out/Offset.dls")), expected);
}

}  // namespace
}  // namespace vrlp::test
