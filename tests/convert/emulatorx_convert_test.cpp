// The window's road of an Emulator X bank: a SoundFont converted through the
// destination menu's key by the conversion driver, the bank clicked in the
// bank list and read back, then converted on to a SoundFont that a peer
// (sf2dump) reads with the names, ranges, loop and stereo links it started with.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/browser/bank_click.h"
#include "app/browser/folder_browser.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/emulatorx/emulatorx.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "tests/convert/audio_check.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

SfBank lead_and_pad() {
  SfBank b;
  b.samples = {{"Sine", tone(200, 331), 44100, 60, 0, 50, 150, 0, 1},
               {"PadL", tone(100, 97), 32000, 64, 0, 0, 0, 2, SAMPLE_LEFT},
               {"PadR", tone(100, 89), 32000, 64, 0, 0, 0, 1, SAMPLE_RIGHT}};
  b.instruments = {
      {"Lead", {{{GEN_KEY_RANGE, range(0, 63)}, {GEN_VEL_RANGE, range(0, 100)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}},
      {"Pad", {{{GEN_KEY_RANGE, range(64, 127)}, {GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 1}},
               {{GEN_KEY_RANGE, range(64, 127)}, {GEN_PAN, 500}, {GEN_SAMPLE_ID, 2}}}, {}}};
  b.presets = {{"Lead", 1, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Pad", 2, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b;
}

TEST(EmulatorXConvert, MenuKeyWritesABankThatAClickReadsAndAPeerSeesConvertedOn) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  const SfBank bank = lead_and_pad();
  const std::string src = tmp.file("Keys.sf2");
  ASSERT_TRUE(write_file(src, bank.build()));

  // The destination menu's key, Convert on the loaded SoundFont.
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load(host.document, form, src, &error)) << error;
  form.FBankPath = src;
  form.FDestFormat = "emulatorx";
  form.FCreateEXBFolder = 0;
  FakeBankList banks{{"Keys.sf2"}};
  banks.set_current(0);
  FakeDialog dialog;
  dialog.folder = tmp.path() + "/";
  FakeClock clock;
  convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                          nullptr, {}, nullptr, {}};
  const convert::RunResult run = convert::convert_selected_banks(env);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.banks_failed, 0);
  const std::string exb = tmp.file("Keys.exb");
  ASSERT_TRUE(std::filesystem::exists(exb));
  EXPECT_TRUE(std::filesystem::exists(tmp.file("SamplePool/KeysSL001.ebl")));
  EXPECT_TRUE(std::filesystem::exists(tmp.file("SamplePool/KeysSL002.ebl")));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("SamplePool/KeysSL003.ebl"))) << "the pair is one stereo file";

  // Without the window, the bank takes the source's name all the same.
  const std::string headless = tmp.file("headless");
  std::filesystem::create_directory(headless);
  ASSERT_TRUE(
      convert::convert_bank_headless(sf2, src, "emulatorx", headless, convert::program_writers(), convert::model_ops())
          .ran);
  EXPECT_TRUE(std::filesystem::exists(headless + "/Keys.exb/Keys.exb")) << "a folder of its own by default";
  EXPECT_TRUE(std::filesystem::exists(headless + "/Keys.exb/SamplePool/KeysSL001.ebl"));

  // A click on the bank in the list, under the Emulator X filter.
  TForm1State window;
  browser::add_bank_entry(window, exb);
  window.all_formats = 0;
  sf2.source_format = SOURCE_EMULATORX;
  const browser::ClickOutcome o = browser::bank_click(host.document, window, 0, false, browser::english_texts());
  ASSERT_EQ(o.kind, browser::ClickOutcome::Kind::Loaded) << o.caption;
  EXPECT_EQ(sf2.source_format, SOURCE_EMULATORX);
  EXPECT_EQ(o.label1, "Emulator X");
  ASSERT_EQ(sf2.preset_count, 2u);
  ASSERT_EQ(sf2.sample_count, 3u);
  EXPECT_STREQ(sf2.samples[0].name, "Sine");
  EXPECT_EQ(sf2.samples[1].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(sf2.samples[2].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(sf2.samples[1].rate, 32000.0f);
  EXPECT_EQ(fetched(sf2, window, 0), bytes_of(bank.samples[0].frames));
  EXPECT_EQ(fetched(sf2, window, 1), bytes_of(bank.samples[1].frames));
  EXPECT_EQ(fetched(sf2, window, 2), bytes_of(bank.samples[2].frames));

  // On to a SoundFont, the way vrlp_bench converts a bank file.
  const std::string out = tmp.file("sf2");
  std::filesystem::create_directory(out);
  ASSERT_TRUE(
      convert::convert_bank_headless(sf2, exb, "sf2Bank", out, convert::program_writers(), convert::model_ops()).ran);
  const std::vector<std::string> written = files_in(out, ".sf2");
  ASSERT_EQ(written.size(), 1u);
  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  int status = 0;
  const std::string dump = run_tool("sf2dump '" + written[0] + "'", &status);
  EXPECT_EQ(status, 0) << dump.substr(0, 2000);
  for (const char* want : {"Presets (2)", "Key range=0-63", "Key range=64-127", "Velocity range=0-100",
                           "Start Loop: 50, End Loop: 150", "Left Sample", "Right Sample"})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump.substr(0, 4000);
}

}  // namespace
}  // namespace vrlp::test
