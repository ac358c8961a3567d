// The main window with an E-mu disc image: the image menu opens it as the
// disc source, the tree shows its folders, a folder lists its banks and a
// click loads one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/form_shells.h"
#include "app/image_form.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "disks/disc_source.h"
#include "disks/fake_scsi.h"
#include "formats/emu/emu.h"
#include "model/bank_model.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/disc_images.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {
using namespace vrlp::test;

using vrlp::test::app;
using vrlp::test::get_env;
using vrlp::test::set_env;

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

// The disc in the fake drive the window finds at start-up: host 1, id 2.
std::vector<uint8_t>& drive_medium() {
  static std::vector<uint8_t> medium;
  return medium;
}
std::unique_ptr<vrlp::disks::PassThrough> fake_drives() {
  auto pass = std::make_unique<vrlp::disks::FakePassThrough>();
  vrlp::disks::FakeScsiDevice cd;
  cd.address = {"/dev/sr0", 1, 0, 2, 0};
  cd.vendor = "VRLP";
  cd.product = "SAMPLER CD";
  cd.medium = drive_medium();
  pass->devices.push_back(cd);
  vrlp::disks::FakeScsiDevice disk = cd;
  disk.address = {"/dev/sg3", 3, 0, 0, 0};
  disk.device_type = 0;
  disk.removable = false;  // a fixed disk is no drive of the menus
  pass->devices.push_back(disk);
  return pass;
}

class EmuDiscWindow : public HomeWindow {
 protected:
  void SetUp() override {
    use_home("Desktop/");
    image_ = home_.file("emu.iso");
    write_file(image_, emu_disc({{"Organs", 0x8000, {{"HAMMOND", one_preset_bank()}}}, {"Spare", 0x4000, {}}}));
    drive_medium() = emu_disc({{"Strings", 0x8000, {{"VIOLINS", one_preset_bank()}}}});
    vrlp::disks::set_pass_through_factory(fake_drives);
    // Boxes are recorded, never shown.
    open_window();
  }

  void TearDown() override {
    HomeWindow::TearDown();
    vrlp::disks::main_disc().reset();
    vrlp::disks::set_pass_through_factory(nullptr);
    EMU::of_main_disc().reset();
  }

  FakeMessageBox& boxes_ = box_;
  std::string image_;
};

TEST_F(EmuDiscWindow, ARecentImageBecomesTheDiscSourceAndItsBanksLoad) {
  Form1->FImageList[0] = {image_, 0};
  Form1->FImageList[1] = {home_.file("gone.iso"), 0};
  Form1->FillImageMenu();
  EXPECT_TRUE(Form1->Menu("Menu_img1")->Visible());
  EXPECT_EQ(Form1->Menu("Menu_img1")->Caption(), " 1: emu.iso");
  EXPECT_FALSE(Form1->Menu("Menu_img3")->Visible());

  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  EXPECT_EQ(Form1->Bank().source_format, SOURCE_EMU_CD);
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
  EXPECT_EQ(Form1->Bank().preset_count, 1u);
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

// A disc's folders hold no folders of the computer: opening one, as a click
// does, adds nothing under it, though the home folder has subfolders. The
// image is smaller than 1 MB, so its size is given in KB.
TEST_F(EmuDiscWindow, TheDiscTreeShowsOnlyTheDiscsFolders) {
  for (const char* sub : {"Music", "Desktop/Projects", "Documents/Projects"})
    std::filesystem::create_directories(home_.file(sub));
  Form1->FImageList[0] = {image_, 0};
  Form1->FillImageMenu();
  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  ASSERT_EQ(Form1->TreeView1->RootCount(), 2);
  for (int k = 0; k < 2; ++k) {
    vcl::TTreeNode* folder = Form1->TreeView1->TopItem(k);
    Form1->TreeView1->SetSelected(folder);
    Form1->OpenTreeNode(folder);
    app().processEvents();
    EXPECT_EQ(folder->Count(), 0) << folder->Text();
  }
  EXPECT_EQ(Form1->TreeView1->RootCount(), 2);
  const uint64_t bytes = std::filesystem::file_size(image_);
  ASSERT_LT(bytes, 1u << 20);
  EXPECT_EQ(Form1->StatusBar1->PanelText(3), "Size of DISK: " + std::to_string(bytes / 2048 * 2) + " KB");
}

// The image menu shows a picture per kind of image: plain, Nero, raw sectors.
TEST_F(EmuDiscWindow, TheImageMenuShowsEachImagesKind) {
  Form1->FImageList[0] = {image_, 0};
  Form1->FImageList[1] = {home_.file("b.nrg"), 1};
  Form1->FImageList[2] = {home_.file("c.bin"), 2};
  Form1->FImageList[3] = {home_.file("d.iso"), 0};
  Form1->FillImageMenu();
  std::vector<QImage> pictures;
  for (int k = 1; k <= 4; ++k) {
    const QIcon icon = Form1->Menu("Menu_img" + std::to_string(k))->action()->icon();
    ASSERT_FALSE(icon.isNull()) << k;
    pictures.push_back(icon.pixmap(16, 16).toImage());
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[0], pictures[2]);
  EXPECT_NE(pictures[1], pictures[2]);
  EXPECT_EQ(pictures[0], pictures[3]);
}

// A recent entry that is no sampler disc says so, and the browser stays on the disc it showed.
TEST_F(EmuDiscWindow, AFileThatIsNoSamplerDiscLeavesTheBrowserAsItWas) {
  const std::string text = home_.file("notes.iso");
  ASSERT_TRUE(write_file(text, std::vector<uint8_t>(8192, 'x')));
  Form1->FImageList[0] = {image_, 0};
  Form1->FImageList[1] = {text, 0};
  Form1->FillImageMenu();
  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  ASSERT_EQ(Form1->TreeView1->RootCount(), 2);
  boxes_.shown.clear();

  Form1->Menu_imgClick(Form1->Menu("Menu_img2"));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "This is not an image of an AKAI S1000/S3000 or E-mu disc.\r\n\"" + text + "\"");
  EXPECT_EQ(Form1->Bank().source_format, SOURCE_EMU_CD);
  EXPECT_TRUE(Form1->Menu("Menu_img1")->Default());
  EXPECT_FALSE(Form1->Menu("Menu_img2")->Default());
  EXPECT_EQ(vrlp::disks::main_disc().image().path, image_);
  ASSERT_EQ(Form1->TreeView1->RootCount(), 2);
  EXPECT_EQ(Form1->TreeView1->TopItem(0)->Text(), "Organs");
}

// The scan at start-up lists the fake CD drive (not the fixed disk) in the
// three drive menus; choosing it under E-mu reads the disc in the drive.
TEST_F(EmuDiscWindow, TheDriveMenusListTheScannedDrives) {
  for (const char* item : {"MenuSCSI0", "Menu_SCSI100", "Menu_SCSI200"}) {
    EXPECT_TRUE(Form1->Menu(item)->Visible()) << item;
    EXPECT_EQ(Form1->Menu(item)->Caption(), "VRLP    SAMPLER CD      ") << item;
  }
  EXPECT_FALSE(Form1->Menu("MenuSCSI1")->Visible());
  EXPECT_TRUE(Form1->Menu("Menu_EMU")->Enabled());
  EXPECT_TRUE(boxes_.shown.empty());

  Form1->Menu("Menu_SCSI100")->Click();
  EXPECT_EQ(Form1->Bank().source_format, SOURCE_EMU_CD);
  EXPECT_TRUE(Form1->Menu("Menu_EMU")->Checked());
  EXPECT_TRUE(Form1->Menu("Menu_SCSI100")->Checked());
  EXPECT_FALSE(vrlp::disks::main_disc().image_mode());
  EXPECT_EQ(Form1->StatusBar1->PanelText(0), "CDROM:");
  EXPECT_EQ(Form1->StatusBar1->PanelText(1), "VRLP    SAMPLER CD      ");
  ASSERT_EQ(Form1->TreeView1->RootCount(), 1);
  EXPECT_EQ(Form1->TreeView1->TopItem(0)->Text(), "Strings");

  // The auto-detect item finds the E-mu disc in the drive.
  Form1->Menu("Menu_SCSI200")->Click();
  EXPECT_EQ(Form1->Bank().source_format, SOURCE_EMU_CD);
  ASSERT_EQ(Form1->TreeView1->RootCount(), 1);
  EXPECT_EQ(Form1->TreeView1->TopItem(0)->Text(), "Strings");
}

// The image creator copies the disc in the drive to an .nrg; copy mode
// finds no removable disk among the drives.
TEST_F(EmuDiscWindow, TheImageCreatorCopiesTheDiscInTheDrive) {
  ASSERT_TRUE(Form_Image->Prepare(Form1->caption, false));
  Form_Image->Show();
  app().processEvents();
  EXPECT_EQ(Form_Image->Caption(), "Virtual DISK Creator (ZIP, MO, CD-ROM)...");
  ASSERT_EQ(Form_Image->ComboBox1->Count(), 1);
  EXPECT_EQ(Form_Image->ComboBox1->Item(0), "VRLP    SAMPLER CD      ");
  const std::string out = home_.file("copy.nrg");
  Form_Image->Edit1->SetText(out);
  Form_Image->BitBtn1Click();
  ASSERT_FALSE(boxes_.shown.empty());
  EXPECT_EQ(boxes_.shown.back().text, "The creating of virtual disk finished.");
  EXPECT_EQ(read_file(out), nero_image(drive_medium()));
  EXPECT_EQ(Form_Image->BitBtn2->Caption(), "Cancel");
  Form_Image->Hide();

  boxes_.shown.clear();
  EXPECT_FALSE(Form_Image->Prepare(Form1->caption, true));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "ZIP or MO drives not found!");
}

}  // namespace
