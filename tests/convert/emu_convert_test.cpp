// A bank of an E-mu disc image converted to a SoundFont: a peer (sf2dump)
// reads the key ranges, root keys, tuning, loops and stereo links the disc
// gave, and our SoundFont reader finds the samples' audio of the disc.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/form_state.h"
#include "disks/disc_source.h"
#include "formats/emu/emu.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;

struct MainDiscGuard {
  ~MainDiscGuard() {
    vrlp::disks::main_disc().reset();
    EMU::of_main_disc().reset();
  }
};

TEST(EmuConvert, AnE4BankBecomesASoundFontWithItsLoopsTuningAndAudio) {
  HostFixture host;
  SF2& sf2 = host.bank();
  MainDiscGuard guard;
  TempDir dir;
  TForm1State form;

  E4Preset p{"Bells", 0, {}};
  E4Voice v;
  v.fine = -2;
  E4Zone low;
  low.sample = 1;
  low.key_high = 59;
  low.root = 48;
  low.fine = 40;
  E4Zone high;
  high.sample = 2;
  high.key_low = 60;
  high.root = 72;
  v.zones = {low, high};
  p.voices = {v};
  E4Sample looped;
  looped.number = 1;
  looped.name = "Bell Low";
  looped.left = ramp16(300, 1000);
  looped.flags = 1;
  looped.loop_start = 200;
  looped.loop_end = 500;
  E4Sample wide;
  wide.number = 2;
  wide.name = "Bell High";
  wide.flags = 0x60;
  wide.left = ramp16(120, 3000);
  wide.right = ramp16(120, 6000);
  vrlp::disks::main_disc().open_image_bytes(
      emu_disc({{"Bells", 0x8000, {{"BELL BANK", e4_toc_bank({p}, {looped, wide})}}}}), "bells.iso");
  sf2.all_formats = 0;
  sf2.source_format = SOURCE_EMU_CD;
  const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(SOURCE_EMU_CD);
  ASSERT_TRUE(f && f->disc_tree && f->disc_listing);
  ASSERT_EQ(f->disc_tree(vrlp::disks::main_disc(), form.settings).size(), 1u);
  ASSERT_EQ(f->disc_listing(vrlp::disks::main_disc(), 0, form.settings).size(), 1u);
  std::string error;
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  ASSERT_EQ(sf2.sample_count, 3u);

  for (uint32_t i = 1; i <= sf2.preset_count; ++i) sf2.presets[i].export_mark = 1;
  for (uint32_t i = 0; i < sf2.layer_count; ++i) sf2.layers[i].export_mark = 1;
  for (uint32_t i = 0; i < sf2.sample_count; ++i) sf2.samples[i].export_mark = 1;
  vrlp::formats::WriterCall call;
  call.key = "sf2Bank";
  call.path = dir.file("bells.sf2");
  ASSERT_TRUE(vrlp::formats::run_writer(sf2, form, call).ok);

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  const std::string dump = run_command("sf2dump '" + call.path + "'");
  // Loop bytes 200..500 of the looped sample: frames 100 to 251 (the end one past).
  EXPECT_NE(dump.find("Start Loop: 100, End Loop: 251"), std::string::npos) << dump.substr(0, 3000);
  EXPECT_NE(dump.find("Left Sample"), std::string::npos);
  EXPECT_NE(dump.find("Right Sample"), std::string::npos);
  EXPECT_NE(dump.find("Key range=0-59"), std::string::npos);
  EXPECT_NE(dump.find("Key range=60-127"), std::string::npos);
  EXPECT_NE(dump.find("Overriding Root Key: 48"), std::string::npos);
  EXPECT_NE(dump.find("Fine Tune: 59"), std::string::npos);  // -3 + 62 cents

  // The audio on the disc is the audio in the file.
  sf2.source_format = SOURCE_SF2;
  form.FPathList = {{false, call.path}};
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  const std::vector<uint8_t> file = read_file(call.path);
  const std::vector<uint8_t> expect[] = {looped.left, wide.left, wide.right};
  for (uint32_t s = 0; s < sf2.sample_count; ++s) {
    const SAMPLEDATA& d = sf2.samples[s];
    const std::string name = get_text(d.name);
    const int k = name == "Bell Low" ? 0 : d.stereo_role == SAMPLE_LEFT ? 1 : 2;
    ASSERT_EQ(size_t(d.data_bytes), expect[k].size()) << name;
    EXPECT_TRUE(std::equal(expect[k].begin(), expect[k].end(), file.begin() + d.data_offset)) << name;
  }
}

}  // namespace
