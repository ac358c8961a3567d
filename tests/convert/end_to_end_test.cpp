#include <gtest/gtest.h>

#include "app/form_state.h"
#include "tests/support/fakes.h"

#include <cstdio>
#include <filesystem>

#include "app/convert/writer_registry.h"
#include "formats/open_bank.h"
#include "tests/convert/convert_fixture.h"

namespace vrlp::test {
namespace {


std::string run(const std::string& cmd) { return vrlp::test::run_command(cmd); }

// Two presets of the GM bank, written as a SoundFont bank by the double click,
// then that bank through Convert into sample files.
TEST(ConvertEndToEnd, SoundFontAndSampleFilesReadBack) {
  ASSERT_TRUE(file_installed(kTimGM6mb));
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir tmp;
  TForm1State form;
  form.FPathList.push_back({false, kTimGM6mb});
  ASSERT_TRUE(open_bank(host.document, form, 0));
  form.FBankIndex = 0;
  form.FBankPath = kTimGM6mb;
  form.FCurPreset = 1;
  form.FDestFormat = "sf2Bank";
  const uint32_t presets_before = sf2.preset_count;
  FakeBankList banks{{"TimGM6mb.sf2"}};
  FakeDialog dialog;
  dialog.answer = tmp.file("small.sf2");
  FakeClock clock;
  convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock, nullptr, {}, nullptr, {}};
  ASSERT_TRUE(convert::convert_tree_presets(env, {1, 2}).ran);
  EXPECT_EQ(sf2.preset_count, presets_before);  // the loaded bank is untouched

  const std::string small = tmp.file("small.sf2");
  ASSERT_TRUE(std::filesystem::exists(small));
  form.FPathList = {{false, small}};
  ASSERT_TRUE(open_bank(host.document, form, 0));
  EXPECT_EQ(sf2.preset_count, 2u);
  const uint32_t samples = sf2.sample_count;
  ASSERT_TRUE(tool_installed("sf2dump"));
  const std::string dump = run("sf2dump " + small);
  EXPECT_NE(dump.find("Presets (2)"), std::string::npos) << dump.substr(0, 2000);

  for (const char* key : {"wav", "aif", "flac"}) {
    SCOPED_TRACE(key);
    const std::string out = tmp.file(key);
    std::filesystem::create_directory(out);
    const auto r =
        convert::convert_bank_headless(sf2, small, key, out, convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    const auto files = files_in(out, std::string(".") + key);
    ASSERT_FALSE(files.empty());
    EXPECT_LE(files.size(), size_t(samples));
    if (std::string(key) == "flac") {
      ASSERT_TRUE(tool_installed("flac"));
      for (const auto& f : files) EXPECT_NE(run("flac -t -s '" + f + "'; echo rc=$?").find("rc=0"), std::string::npos) << f;
    } else {
      ASSERT_TRUE(tool_installed("soxi"));
      const std::string info = run("soxi '" + files[0] + "'");
      EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
      EXPECT_NE(info.find("16-bit"), std::string::npos) << info;
    }
  }
}

// A 24-bit mono sample of an odd number of frames (sox's) keeps its frames
// in every sample file written, as soxi and metaflac count them.
TEST(ConvertEndToEnd, DeepMonoSamplesOfOddLengthKeepTheirFrames) {
  for (const char* tool : {"sox", "soxi", "metaflac"}) ASSERT_TRUE(tool_installed(tool));
  TempDir tmp;
  ASSERT_EQ(run("sox -r 44100 -n -b 24 -c 1 '" + tmp.file("odd.wav") + "' synth 921s sine 440 && echo ok"), "ok\n");
  const std::string text = "<region> sample=odd.wav\n";
  ASSERT_TRUE(write_file(tmp.file("Odd.sfz"), std::vector<uint8_t>(text.begin(), text.end())));
  for (const char* key : {"wav", "aif", "flac"}) {
    SCOPED_TRACE(key);
    HostFixture host;
    const std::string out = tmp.file(key);
    std::filesystem::create_directory(out);
    const auto r = convert::convert_bank_headless(host.bank(), tmp.file("Odd.sfz"), key, out,
                                                  convert::program_writers(), convert::model_ops());
    ASSERT_TRUE(r.ran);
    const auto files = files_in(out, std::string(".") + key);
    ASSERT_EQ(files.size(), 1u);
    const std::string count = std::string(key) == "flac"
                                  ? run("metaflac --show-total-samples '" + files[0] + "'")
                                  : run("soxi -s '" + files[0] + "'");
    EXPECT_EQ(count, "921\n");
    EXPECT_EQ(run("soxi -b '" + files[0] + "'"), "24\n");
  }
}

}  // namespace
}  // namespace vrlp::test
