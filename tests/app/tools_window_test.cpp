// The Tools menu's commands on a bank loaded in the window, clicked as a user
// clicks them.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"

namespace {
using namespace vrlp::test;

using vrlp::test::app;

// A key's zone range, read as the map and the writers read it.
std::pair<int, int> keys_of(const ZONEDATA& z) {
  const int v = SF2::round_int(z.gens[GEN_KEY_RANGE]);
  return {v & 0xFF, v / 256};
}

// One preset of two zones over one sample, keys 0-70 and 60-127, crossfaded
// across keys 60 to 70 as a GigaStudio bank read would leave them.
class CrossfadedBankWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    vrlp::set_data_folder_override(data_.path());
    create_forms();
    vrlp::host().message_box = &host_.message_box;  // the forms install their own boxes
    Form1->resize(1100, 700);
    Form1->Show();
    app().processEvents();
    SfBank b;
    b.samples = {{"Tone", saw_tone(2000, 97), 44100, 60, 0, 100, 1900}};
    b.instruments = {{"Split", {{{GEN_KEY_RANGE, range(0, 70)}, {GEN_SAMPLE_ID, 0}},
                                {{GEN_KEY_RANGE, range(60, 127)}, {GEN_SAMPLE_ID, 0}}}, {}}};
    b.presets = {{"Split", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
    ASSERT_TRUE(write_file(data_.file("split.sf2"), b.build()));
    TForm1& f = *Form1;
    f.FPathList = {{false, data_.file("split.sf2")}};
    f.FBankPath = data_.file("split.sf2");
    f.ClearLists();
    std::string error;
    ASSERT_TRUE(open_bank(f.Document(), f, 0, &error)) << error;
    f.RebuildPresetTree();
    f.RebuildSampleList();
    f.SelectFirstPreset();
    app().processEvents();
  }
  void TearDown() override {
    Form1->FormClose();
    Form1->FormDestroy();
    destroy_forms();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
  // The bank's two zones, lower keys first.
  std::pair<ZONEDATA*, ZONEDATA*> zones() {
    ZONEDATA *low = nullptr, *high = nullptr;
    for (uint32_t i = 0; i < Form1->Bank().zone_count; ++i) {
      ZONEDATA& z = Form1->Bank().zones[i];
      if (!z.gen_set[GEN_KEY_RANGE] || !z.gen_set[GEN_SAMPLE_ID]) continue;
      (keys_of(z).first == 0 ? low : high) = &z;
    }
    return {low, high};
  }

  HostFixture host_;
  TempDir data_;
};

TEST_F(CrossfadedBankWindow, RemoveKeyCrossfadingSplitsTheZonesAndSaysSo) {
  auto [low, high] = zones();
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  const uint8_t fade_out[4] = {0, 0, 60, 70}, fade_in[4] = {60, 70, 127, 127};
  std::memcpy(low->fades, fade_out, 4);
  std::memcpy(high->fades, fade_in, 4);

  vcl::TMenuItem* item = Form1->Menu("Menu_RemoveKeyCrossfade");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->OnClick) << "the menu item does nothing";
  item->Click();
  // The crossfade becomes a split in its middle.
  EXPECT_EQ(keys_of(*low), std::make_pair(0, 65));
  EXPECT_EQ(keys_of(*high), std::make_pair(66, 127));
  ASSERT_FALSE(host_.message_box.shown.empty());
  EXPECT_EQ(host_.message_box.shown.back().text, "Crossfades have been removed.");

  item->Click();
  EXPECT_EQ(host_.message_box.shown.back().text, "No crossfaded zones were found.");
}

}  // namespace
