// The main window with an E-mu disc image: the image menu opens it as the
// disc source, the tree shows its folders, a folder lists its banks and a
// click loads one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <optional>

#include "app/form_shells.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "disks/disc_source.h"
#include "formats/emu/emu.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;

QApplication& app() {
  static int argc = 1;
  static char name[] = "vrlp_app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

std::vector<uint8_t> one_preset_bank() {
  E4Preset p{"Organ", 0, {}};
  E4Voice v;
  E4Zone z;
  z.sample = 1;
  v.zones = {z};
  p.voices = {v};
  E4Sample s;
  s.number = 1;
  s.name = "Drawbar";
  s.left = ramp16(64, 0);
  return e4_toc_bank({p}, {s});
}

class EmuDiscWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    old_home_ = get_env("HOME");
    old_config_ = get_env("XDG_CONFIG_HOME");
    set_env("HOME", home_.path());
    set_env("XDG_CONFIG_HOME", home_.path() + "/.config");
    image_ = home_.file("emu.iso");
    write_file(image_, emu_disc({{"Organs", 0x8000, {{"HAMMOND", one_preset_bank()}}}, {"Spare", 0x4000, {}}}));
    vrlp::set_data_folder_override(data_.path());
    create_forms();
    Form1->resize(1100, 700);
    Form1->Show();
    app().processEvents();
  }

  void TearDown() override {
    Form1->FormClose();
    Form1->FormDestroy();
    destroy_forms();
    vrlp::disks::main_disc().reset();
    emu.reset();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
    set_env("HOME", old_home_);
    set_env("XDG_CONFIG_HOME", old_config_);
  }

  TempDir home_, data_;
  std::string image_;
  std::optional<std::string> old_home_, old_config_;
};

TEST_F(EmuDiscWindow, ARecentImageBecomesTheDiscSourceAndItsBanksLoad) {
  Form1->FImageList[0] = {image_, 0};
  Form1->FImageList[1] = {home_.file("gone.iso"), 0};
  Form1->FillImageMenu();
  EXPECT_TRUE(Form1->Menu("Menu_img1")->Visible());
  EXPECT_EQ(Form1->Menu("Menu_img1")->Caption(), " 1: emu.iso");
  EXPECT_FALSE(Form1->Menu("Menu_img3")->Visible());

  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  EXPECT_EQ(sf2.source_format, SOURCE_EMU_CD);
  EXPECT_TRUE(Form1->Menu("Menu_EMU")->Checked());
  EXPECT_TRUE(Form1->Menu("Menu_img1")->Default());
  // The status bar names the image as a virtual disk with its size.
  EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Virtual disk:");
  EXPECT_EQ(Form1->StatusBar1->PanelText(1), "    " + vrlp::disks::main_disc().image().path);
  EXPECT_EQ(Form1->StatusBar1->PanelText(3).rfind("Size of DISK: ", 0), 0u);
  ASSERT_EQ(Form1->TreeView1->RootCount(), 2);
  EXPECT_EQ(Form1->TreeView1->TopItem(0)->Text(), "Organs");
  EXPECT_EQ(Form1->TreeView1->TopItem(1)->Text(), "Spare");

  Form1->TreeView1->SetSelected(Form1->TreeView1->TopItem(0));
  app().processEvents();
  ASSERT_EQ(Form1->ListBox1->Count(), 1);
  EXPECT_EQ(Form1->ListBox1->Item(0), "HAMMOND");
  EXPECT_TRUE(Form1->FFolder.empty());

  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  EXPECT_EQ(Form1->Label1->Caption(), "EMU E-IV");
  EXPECT_EQ(sf2.preset_count, 1u);
  EXPECT_GT(Form1->TreeView2->Count(), 0);
  EXPECT_TRUE(Form1->Panel3->Caption().empty());

  // The other folder has no banks.
  Form1->TreeView1->SetSelected(Form1->TreeView1->TopItem(1));
  app().processEvents();
  EXPECT_EQ(Form1->ListBox1->Count(), 0);

  // A bank filter gives the folder tree back.
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  EXPECT_EQ(Form1->TreeView1->RootCount(), 3);
}

}  // namespace
