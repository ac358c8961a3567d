// The GM SoundFont converted to GigaStudio 3 banks through the conversion
// driver: banks of 128 presets, each continued past the size the save
// dialog took, read back by our reader and opened by gigdump.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/dls_giga/giga.h"
#include "formats/open_bank.h"
#include "platform/random_id.h"
#include "tests/convert/convert_fixture.h"

namespace vrlp::test {
namespace {

const char* const kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

TEST(GigaConvert, TimGM6mbBecomesBanksOf128PresetsSplitAtTheDialogsSize) {
  ASSERT_TRUE(std::filesystem::exists(kBank)) << "timgm6mb-soundfont is needed";
  ASSERT_TRUE(have_tool("gigdump")) << "gigdump (gigtools) is needed";
  HostFixture host;
  TempDir tmp;
  GigaIds ids(9);

  TForm1State form;
  form.FPathList = {{false, kBank}};
  sf2.all_formats = 1;
  ASSERT_TRUE(open_bank(vrlp::main_document(), form, 0));
  std::multiset<std::string> names;
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) names.insert(get_text(sf2.presets[p].name));
  ASSERT_GT(names.size(), 128u);

  form.FDestFormat = "gig3Bank";
  form.FGigaMaxFileSize = 2;  // what the save dialog's "Maximum file size (MB):" holds
  form.FBankIndex = 0;
  form.FLastDir = tmp.path() + "/";
  FakeBankList banks{{"TimGM6mb.sf2"}};
  banks.set_current(0);
  FakeDialog dialog;
  dialog.folder = tmp.path() + "/";
  FakeClock clock;
  convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                          nullptr, {}};
  const convert::RunResult run = convert::convert_selected_banks(env);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.banks_failed, 0);

  std::multiset<std::string> read;
  for (const char* file : {"TimGM6mb BANK1.gig", "TimGM6mb BANK2.gig"}) {
    SCOPED_TRACE(file);
    const std::string path = tmp.file(file);
    ASSERT_TRUE(std::filesystem::exists(path));
    int status = 0;
    const std::string dump = run_tool("gigdump '" + path + "'", &status);
    EXPECT_EQ(status, 0) << dump.substr(0, 2000);
    form.FPathList = {{false, path}};
    sf2.all_formats = 1;
    std::string error;
    ASSERT_TRUE(open_bank(vrlp::main_document(), form, 0, &error)) << error;
    EXPECT_EQ(sf2.source_format, SOURCE_GIG);
    EXPECT_LE(sf2.preset_count, 128u);
    for (uint32_t p = 1; p <= sf2.preset_count; ++p) {
      read.insert(get_text(sf2.presets[p].name));
      EXPECT_GT(reflist::layer_count(sf2.presets[p].layer_list), 0) << sf2.presets[p].name;
    }
  }
  EXPECT_EQ(read, names);
  // The first bank's waves went on in continuation files of at most 2 MB.
  EXPECT_TRUE(std::filesystem::exists(tmp.file("TimGM6mb BANK1.gx02")));
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
    if (e.path().extension().string().rfind(".gx", 0) != 0) continue;
    EXPECT_LE(std::filesystem::file_size(e.path()), 2u * 1048576) << e.path();
  }
}

}  // namespace
}  // namespace vrlp::test
