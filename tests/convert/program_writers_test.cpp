// A preset of the GM bank converted by the conversion driver to HALION and to
// Kontakt in each of its groupings, then opened as the browser opens it: the
// same key ranges and root keys, every sample file found.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/halion/halion.h"
#include "formats/kontakt/kontakt.h"
#include "formats/open_bank.h"
#include "tests/convert/convert_fixture.h"

namespace vrlp::test {
namespace {


// (low key, high key, root key) of every zone of a preset that plays a
// sample, its layer's key range applied.
std::multiset<std::tuple<int, int, int>> zone_keys(const SF2& bank, uint32_t preset) {
  std::multiset<std::tuple<int, int, int>> out;
  for (int l : reflist::layers(bank.presets[preset].layer_list)) {
    const LAYERDATA& layer = bank.layers[size_t(l)];
    if (layer.global) continue;
    int lo = 0, hi = 127;
    if (layer.gen_set[GEN_KEY_RANGE]) lo = layer.gens[GEN_KEY_RANGE] & 0x7F, hi = (layer.gens[GEN_KEY_RANGE] >> 8) & 0x7F;
    for (int z : reflist::zones(layer.zone_list)) {
      const ZONEDATA& zone = bank.zones[size_t(z)];
      if (zone.global || zone.sample >= bank.sample_count) continue;
      const int range = zone.gen_set[GEN_KEY_RANGE] ? SF2::round_int(zone.gens[GEN_KEY_RANGE]) : 0x7F00;
      const int root = zone.gen_set[GEN_ROOT_KEY] ? SF2::round_int(zone.gens[GEN_ROOT_KEY]) : 0;
      out.insert({std::max(lo, range & 0x7F), std::min(hi, range >> 8), root});
    }
  }
  return out;
}

TEST(ConvertProgramWriters, GmPresetReadsBackFromEachKey) {
  ASSERT_TRUE(vrlp::test::file_installed(kTimGM6mb));
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  struct Guard {
    ~Guard() {
      halion_module().reset();
      kontakt_module().reset();
    }
  } guard;
  for (const char* key : {"halion", "kontaktStruct", "kontaktParam", "kontaktMode3"}) {
    SCOPED_TRACE(key);
    TForm1State form;
    form.FPathList = {{false, kTimGM6mb}};
    form.all_formats = 1;  // identified by its contents
    ASSERT_TRUE(open_bank(host.document, form, 0));
    const auto expected = zone_keys(sf2, 1);
    ASSERT_FALSE(expected.empty());
    form.FBankIndex = 0;
    form.FBankPath = kTimGM6mb;
    form.FCurPreset = 1;
    form.FDestFormat = key;
    form.settings.FolderSetupMode = 3;
    const std::string folder = tmp.file(key);
    std::filesystem::create_directory(folder);
    const std::string out = folder + (std::string(key) == "halion" ? "/Piano.fxp" : "/Piano.nki");
    FakeBankList banks{{"TimGM6mb.sf2"}};
    FakeDialog dialog;
    dialog.answer = out;
    FakeClock clock;
    convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                            nullptr, {}, nullptr, {}};
    ASSERT_TRUE(convert::convert_tree_presets(env, {1}).ran);
    ASSERT_TRUE(std::filesystem::is_directory(folder + "/Samples/Piano"));

    form.FPathList = {{false, out}};
    ASSERT_TRUE(open_bank(host.document, form, 0));
    ASSERT_EQ(sf2.preset_count, 1u);
    EXPECT_EQ(zone_keys(sf2, 1), expected);
    for (uint32_t s = 0; s < sf2.sample_count; ++s)
      EXPECT_EQ(get_text(sf2.samples[s].name).rfind("NOT FOUND", 0), std::string::npos) << get_text(sf2.samples[s].name);
  }
}

}  // namespace
}  // namespace vrlp::test
