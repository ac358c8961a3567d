// An E-mu disc image as the disc source of the browser: the folder tree,
// a folder's bank list, the bank click, the batch loader and the samples'
// audio read from the disc through the sample pipeline.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/browser/bank_click.h"
#include "app/browser/disc_browser.h"
#include "app/form_state.h"
#include "disks/disc_source.h"
#include "formats/emu/emu.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/pipeline.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;
namespace br = vrlp::browser;
using Kind = br::ClickOutcome::Kind;

// The program's disc source and E-mu module go back to their start state.
struct EmuDiscGuard {
  ~EmuDiscGuard() {
    vrlp::disks::main_disc().reset();
    EMU::of_main_disc().reset();
  }
};

std::vector<uint8_t> piano_bank() {
  E4Preset p{"Piano", 0, {}};
  E4Voice v;
  E4Zone a;
  a.sample = 1;
  a.key_high = 59;
  E4Zone b;
  b.sample = 2;
  b.key_low = 60;
  v.zones = {a, b};
  p.voices = {v};
  E4Sample mono;
  mono.number = 1;
  mono.name = "Low";
  mono.left = ramp16(50, 100);
  E4Sample stereo;
  stereo.number = 2;
  stereo.name = "High";
  stereo.flags = 0x60;
  stereo.left = ramp16(40, 3000);
  stereo.right = ramp16(40, 5000);
  return e4_toc_bank({p}, {mono, stereo});
}

std::vector<uint8_t> e3_one_preset() {
  E3Preset p;
  p.name = "Choir";
  for (int k = 0; k < 88; ++k) p.key_map[size_t(k)] = 0;
  p.entries = {{0, 255}};
  p.voices.resize(1);
  E3Sample s;
  s.name = "Aah";
  s.left = ramp16(16, 0);
  return e3_bank("EMULATOR THREE", {p}, {s});
}

TEST(EmuDiscBrowser, TheDiscIsBrowsedAndItsBanksLoadOnAClick) {
  HostFixture host;
  vrlp::BankDocument doc;  // the document the clicks open into
  SF2& bank = doc.bank();
  EmuDiscGuard guard;
  TempDir dir;
  TForm1State form;
  std::vector<uint8_t> unknown(64, 1);  // a head of control bytes: no bank this program knows
  ASSERT_TRUE(write_file(dir.file("emu.iso"),
                         emu_disc({{"Keys", 0x8000, {{"PIANOS", piano_bank()}, {"LOST", {}}, {"ODD", unknown}}},
                                   {"Empty", 0, {}},
                                   {"Voices", 0x4000, {{"CHOIR", e3_one_preset()}}}})));
  ASSERT_TRUE(write_file(dir.file("other.iso"), std::vector<uint8_t>(4096, 7)));
  bank.source_format = SOURCE_EMU_CD;

  // No image and no drive: the disc is not ready.
  br::DiscTree tree = br::build_disc_tree(SOURCE_EMU_CD, form.settings);
  EXPECT_EQ(tree.status, vrlp::disks::DISC_ERROR);
  EXPECT_TRUE(tree.nodes.empty());
  EXPECT_EQ(br::disc_status_text(tree.status, 0), "DRIVE NOT READY !");
  EXPECT_EQ(br::disc_status_text(0, 0), "SCSI Unknown Status = 00 !");

  // Images: one that is no sampler disc is refused and says so, a missing one is refused.
  br::ImageOpen opened = br::open_disc_image(dir.file("other.iso"), 0);
  EXPECT_FALSE(opened.opened);
  EXPECT_TRUE(opened.no_sampler_disc);
  EXPECT_EQ(opened.error, "This is not an image of an AKAI S1000/S3000 or E-mu disc.\r\n\"" + dir.file("other.iso") + "\"");
  EXPECT_FALSE(vrlp::disks::main_disc().image_mode());
  opened = br::open_disc_image(dir.file("none.iso"), 0);
  EXPECT_FALSE(opened.opened);
  EXPECT_NE(opened.error.find("none.iso"), std::string::npos);
  opened = br::open_disc_image(dir.file("emu.iso"), 0);
  ASSERT_TRUE(opened.opened);
  EXPECT_EQ(opened.source_format, SOURCE_EMU_CD);

  tree = br::build_disc_tree(SOURCE_EMU_CD, form.settings);
  EXPECT_EQ(tree.status, vrlp::disks::DISC_OK);
  ASSERT_EQ(tree.nodes.size(), 2u);
  EXPECT_EQ(tree.nodes[0].text, "Keys");
  EXPECT_EQ(tree.nodes[1].text, "Voices");
  EXPECT_EQ(tree.nodes[1].image, 14);
  EXPECT_EQ(tree.nodes[1].selected_image, 15);
  EXPECT_EQ(br::list_disc_folder(SOURCE_EMU_CD, form.settings, 1), (std::vector<std::string>{"CHOIR"}));
  ASSERT_EQ(br::list_disc_folder(SOURCE_EMU_CD, form.settings, 0), (std::vector<std::string>{"PIANOS", "LOST", "ODD"}));

  br::ClickOutcome o = br::bank_click(doc, form, 0, false, {});
  ASSERT_EQ(o.kind, Kind::Loaded) << o.caption;
  EXPECT_EQ(o.label1, "EMU E-IV");
  EXPECT_EQ(doc.format_text(), "EMU E-IV");
  EXPECT_TRUE(o.select_first_preset);
  EXPECT_TRUE(o.show_convert);
  EXPECT_EQ(form.FBankIndex, 0);
  ASSERT_EQ(bank.preset_count, 1u);
  ASSERT_EQ(bank.sample_count, 3u);

  // The stereo sample's audio, both halves, from the disc.
  SAMPLEBUFFERS b;
  fetch_sample(bank, form, 1, 2, 0, b);
  const std::vector<uint8_t> left = ramp16(40, 3000), right = ramp16(40, 5000);
  ASSERT_EQ(b.left_bytes, 80u);
  ASSERT_EQ(b.right_bytes, 80u);
  EXPECT_TRUE(std::equal(left.begin(), left.end(), b.left.begin()));
  EXPECT_TRUE(std::equal(right.begin(), right.end(), b.right.begin()));
  fetch_sample(bank, form, 0, 1, 0, b);
  const std::vector<uint8_t> low = ramp16(50, 100);
  ASSERT_EQ(b.left_bytes, 100u);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), b.left.begin()));

  // A bank whose head cannot be read: the data read error, the bank emptied.
  EMU::of_main_disc().directory[1].first_cluster = 999;
  o = br::bank_click(doc, form, 1, false, {});
  EXPECT_EQ(o.kind, Kind::Cleared);
  EXPECT_EQ(o.caption, "DATA READ ERROR !");
  EXPECT_TRUE(o.clear_bank);
  // A bank this program does not know: its name, and nothing to show.
  o = br::bank_click(doc, form, 2, false, {});
  EXPECT_EQ(o.kind, Kind::Cleared);
  EXPECT_EQ(o.label1, "EMU ***");
  EXPECT_TRUE(o.caption.empty());

  // The batch loader reads entry 0 of the listed folder again.
  std::string error;
  EXPECT_TRUE(open_bank(doc, form, 0, &error)) << error;
  EXPECT_EQ(bank.preset_count, 1u);

  // The other folder's Emulator III bank.
  br::list_disc_folder(SOURCE_EMU_CD, form.settings, 1);
  o = br::bank_click(doc, form, 0, false, {});
  ASSERT_EQ(o.kind, Kind::Loaded);
  EXPECT_EQ(o.label1, "EMULATOR THREE");
  EXPECT_EQ(get_text(bank.presets[1].name), "Choir");

  // Without the disc the audio is not read, and no silence takes its place.
  vrlp::disks::main_disc().close_image_file();
  fetch_sample(bank, form, 0, 1, 0, b);
  EXPECT_TRUE(b.left.empty());
  EXPECT_EQ(b.left_bytes, 0u);
}

}  // namespace
