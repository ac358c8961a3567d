// The main window with an AKAI S1000/S3000 disc image: the image menu opens
// it as the disc source, the tree shows its partitions, a partition lists its
// volumes and a click loads one; a disc without partitions says so; another
// disc opened after it shows nothing of the first disc's bank.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "disks/akai_cd.h"
#include "disks/disc_source.h"
#include "model/bank_model.h"
#include "tests/disks/akai_fixture.h"
#include "tests/formats/emu_fixture.h"
#include "tests/support/disc_images.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {
using namespace vrlp::test;
using namespace vrlp::test::akai;

using vrlp::test::app;
using vrlp::test::get_env;
using vrlp::test::set_env;

std::vector<uint8_t> two_partitions() {
  DiscBuilder d;
  const int a = d.add_partition();
  d.add_volume(a, "FIRST", 1);
  const int b = d.add_partition();
  const int strings = d.add_volume(b, "STRINGS", 3);
  SampleSpec s;
  s.s3000 = true;
  s.name = "VIOLIN";
  s.words = ramp(500, 0, 9);
  d.add_file(b, strings, "VIOLIN", TYPE_S3000_SAMPLE, sample_file(s));
  ProgramSpec p;
  p.s3000 = true;
  p.name = "ENSEMBLE";
  KeygroupSpec k;
  k.zones = {{"VIOLIN"}};
  p.keygroups = {k};
  d.add_file(b, strings, "ENSEMBLE", TYPE_S3000_PROGRAM, program_file(p));
  return d.build();
}

class AkaiDiscWindow : public HomeWindow {
 protected:
  void SetUp() override {
    use_home("Desktop/");
    write_file(home_.file("akai.iso"), two_partitions());
    write_file(home_.file("blank.iso"), signed_blank_disc());
    open_window();
  }

  void TearDown() override {
    HomeWindow::TearDown();
    vrlp::disks::main_disc().reset();
    vrlp::disks::akai_disc().reset();
  }
};

TEST_F(AkaiDiscWindow, PartitionsListTheirVolumesAndAVolumeLoads) {
  Form1->FImageList[0] = {home_.file("akai.iso"), 0};
  Form1->FImageList[1] = {home_.file("blank.iso"), 0};
  Form1->FillImageMenu();
  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  EXPECT_EQ(Form1->Bank().source_format, SOURCE_AKAI_CD);
  EXPECT_TRUE(Form1->Menu("Menu_AKAI")->Checked());
  ASSERT_EQ(Form1->TreeView1->RootCount(), 2);
  EXPECT_EQ(Form1->TreeView1->TopItem(0)->Text(), "Partition A   (2MB)");
  EXPECT_EQ(Form1->TreeView1->TopItem(1)->Text(), "Partition B   (2MB)");

  Form1->TreeView1->SetSelected(Form1->TreeView1->TopItem(1));
  app().processEvents();
  ASSERT_EQ(Form1->ListBox1->Count(), 1);
  EXPECT_EQ(Form1->ListBox1->Item(0), "STRINGS");
  EXPECT_EQ(Form1->FAkaiPartition, 1);
  // Opening a partition, as a click does, shows no folders of the computer under it.
  std::filesystem::create_directories(home_.file("Documents/Projects"));
  std::filesystem::create_directories(home_.file("Desktop/Projects"));
  Form1->OpenTreeNode(Form1->TreeView1->TopItem(1));
  EXPECT_EQ(Form1->TreeView1->TopItem(1)->Count(), 0);
  EXPECT_EQ(Form1->TreeView1->RootCount(), 2);

  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  EXPECT_EQ(Form1->Bank().preset_count, 1u);
  EXPECT_EQ(Form1->Bank().sample_count, 1u);
  EXPECT_GT(Form1->TreeView2->Count(), 0);
  EXPECT_TRUE(Form1->Panel3->Caption().empty());

  // A disc without partitions.
  Form1->Menu_imgClick(Form1->Menu("Menu_img2"));
  EXPECT_EQ(Form1->TreeView1->RootCount(), 0);
  EXPECT_EQ(Form1->Panel3->Caption(), "UNKNOWN DISK FORMAT !");
  EXPECT_FALSE(Form1->Label1->Visible());
}

// Each AKAI disc opened lists the volumes of its first partition by itself,
// the second and the third as the first, the folder tree holding the focus
// from the first on.
TEST_F(AkaiDiscWindow, EveryDiscOpenedListsTheVolumesOfItsFirstPartition) {
  DiscBuilder other;
  const int p = other.add_partition();
  other.add_volume(p, "PADS", 3);
  other.add_volume(p, "BASSES", 1);
  write_file(home_.file("other.iso"), other.build());
  Form1->FImageList[0] = {home_.file("akai.iso"), 0};
  Form1->FImageList[1] = {home_.file("other.iso"), 0};
  Form1->FillImageMenu();
  const struct {
    const char* item;
    std::vector<std::string> volumes;
  } rounds[] = {{"Menu_img1", {"FIRST"}}, {"Menu_img2", {"PADS", "BASSES"}}, {"Menu_img1", {"FIRST"}}};
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.item);
    Form1->Menu_imgClick(Form1->Menu(r.item));
    app().processEvents();
    ASSERT_EQ(Form1->Bank().source_format, SOURCE_AKAI_CD);
    EXPECT_EQ(Form1->TreeView1->Selected(), Form1->TreeView1->TopItem(0));
    EXPECT_TRUE(Form1->TreeView1->hasFocus());
    std::vector<std::string> listed;
    for (int i = 0; i < Form1->ListBox1->Count(); ++i) listed.push_back(Form1->ListBox1->Item(i));
    EXPECT_EQ(listed, r.volumes);
    EXPECT_EQ(Form1->FAkaiPartition, 0);
  }
}

// A disc's list headers (volumes, programs, waveforms) speak the language
// chosen while the disc is open, each with its count.
TEST_F(AkaiDiscWindow, ListHeadersSpeakTheLanguageChosenWhileTheDiscIsOpen) {
  struct English {
    ~English() { Form1->Jezyk_Click(Form1->Menu("Menu_English")); }
  } english;
  Form1->FImageList[0] = {home_.file("akai.iso"), 0};
  Form1->FillImageMenu();
  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  ASSERT_EQ(Form1->TreeView1->RootCount(), 2);
  Form1->TreeView1->SetSelected(Form1->TreeView1->TopItem(1));
  app().processEvents();
  ASSERT_EQ(Form1->ListBox1->Count(), 1);
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  ASSERT_EQ(Form1->Bank().preset_count, 1u);
  using Headers = std::array<std::string, 3>;
  auto headers = [](const char* language) {
    Form1->Jezyk_Click(Form1->Menu(language));
    app().processEvents();
    return Headers{Form1->Label3->Caption(), Form1->StaticText3->Caption(), Form1->StaticText4->Caption()};
  };
  EXPECT_EQ(headers("Menu_Polski"), (Headers{"1 Wolumin", "1 Program", "1 Przebieg"}));
  EXPECT_EQ(headers("Menu_English"), (Headers{"1 Volume", "1 Program", "1 Waveform"}));
  EXPECT_EQ(headers("Menu_Polski"), (Headers{"1 Wolumin", "1 Program", "1 Przebieg"}));
  // The tree still shows the disc's partitions.
  EXPECT_EQ(Form1->TreeView1->RootCount(), 2);
}

// Virtual Disks with an image that is no sampler disc (here a text file):
// the window says so, naming the file, and the browser keeps its folder tree
// and its source filter.
TEST_F(AkaiDiscWindow, AFileThatIsNoSamplerDiscSaysSoAndKeepsTheFolderTree) {
  write_file(home_.file("notes.iso"), std::vector<uint8_t>(70000, 'x'));
  FakeMessageBox box;
  struct Restore {
    vrlp::IMessageBox* saved = vrlp::host().message_box;
    ~Restore() { vrlp::host().message_box = saved; }
  } restore;
  vrlp::host().message_box = &box;
  Form1->SoundClick(Form1->Menu("Menu_SF2"));
  const int roots = Form1->TreeView1->RootCount();
  ASSERT_GT(roots, 0);
  const std::string first = Form1->TreeView1->TopItem(0)->Text();

  Form1->FImageList[0] = {home_.file("notes.iso"), 0};
  Form1->FillImageMenu();
  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  app().processEvents();
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_NE(box.shown[0].text.find("notes.iso"), std::string::npos) << box.shown[0].text;
  EXPECT_EQ(Form1->Bank().source_format, SOURCE_SF2);
  EXPECT_TRUE(Form1->Menu("Menu_SF2")->Checked());
  EXPECT_FALSE(Form1->Menu("Menu_AKAI")->Checked());
  EXPECT_EQ(Form1->TreeView1->RootCount(), roots);
  EXPECT_EQ(Form1->TreeView1->TopItem(0)->Text(), first);
}

// A Nero image of an AKAI disc whose volume holds program PIANO over
// samples "PIANO C3" and "BASS", then an E-mu disc image: opening the second
// disc empties the preset tree and the sample list before any bank of it is
// clicked.
TEST_F(AkaiDiscWindow, AnotherDiscOpenedEmptiesTheListsOfTheFirst) {
  DiscBuilder d;
  const int a = d.add_partition();
  const int keys = d.add_volume(a, "KEYS", 3);
  ProgramSpec p;
  p.s3000 = true;
  p.name = "PIANO";
  for (const char* name : {"PIANO C3", "BASS"}) {
    SampleSpec s;
    s.s3000 = true;
    s.name = name;
    s.words = ramp(400, 0, 7);
    d.add_file(a, keys, name, TYPE_S3000_SAMPLE, sample_file(s));
    KeygroupSpec k;
    k.zones = {{name}};
    p.keygroups.push_back(k);
  }
  d.add_file(a, keys, "PIANO", TYPE_S3000_PROGRAM, program_file(p));
  write_file(home_.file("akai.nrg"), nero_image(d.build()));
  E4Preset organ{"Organ", 0, {}};
  E4Voice v;
  E4Zone z;
  z.sample = 1;
  v.zones = {z};
  organ.voices = {v};
  E4Sample drawbar;
  drawbar.number = 1;
  drawbar.name = "Drawbar";
  drawbar.left = ramp16(64, 0);
  write_file(home_.file("emu.iso"), emu_disc({{"Organs", 0x8000, {{"HAMMOND", e4_toc_bank({organ}, {drawbar})}}}}));

  Form1->FImageList[0] = {home_.file("akai.nrg"), 1};
  Form1->FImageList[1] = {home_.file("emu.iso"), 0};
  Form1->FillImageMenu();
  Form1->Menu_imgClick(Form1->Menu("Menu_img1"));
  ASSERT_EQ(Form1->Bank().source_format, SOURCE_AKAI_CD);
  ASSERT_GE(Form1->TreeView1->RootCount(), 1);
  Form1->TreeView1->SetSelected(Form1->TreeView1->TopItem(0));
  app().processEvents();
  ASSERT_EQ(Form1->ListBox1->Count(), 1);
  Form1->ListBox1->SetItemIndex(0);
  Form1->ListBox1Click();
  app().processEvents();
  ASSERT_EQ(Form1->Bank().preset_count, 1u);
  ASSERT_EQ(Form1->TreeView2->TopItem(0)->Text(), "PIANO");
  ASSERT_EQ(Form1->TreeList->Count(), 2);

  Form1->Menu_imgClick(Form1->Menu("Menu_img2"));
  app().processEvents();
  ASSERT_EQ(Form1->Bank().source_format, SOURCE_EMU_CD);
  // The user clicks into the sample list: the lists show what the window holds.
  QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(Form1->TreeList, &focus);
  app().processEvents();
  EXPECT_EQ(Form1->TreeView2->Count(), 0);
  EXPECT_EQ(Form1->TreeList->Count(), 0);
  EXPECT_EQ(Form1->Lists().preset_tree().count(), 0u);
  EXPECT_EQ(Form1->Lists().sample_list().count(), 0u);
  EXPECT_EQ(Form1->Bank().preset_count, 0u);
  EXPECT_EQ(Form1->Bank().sample_count, 0u);
  EXPECT_EQ(Form1->FCurPreset, 0);
  EXPECT_EQ(Form1->FCurSample, -1);
  // They stay empty when the disc's folder is picked, also after the next click into them.
  ASSERT_EQ(Form1->TreeView1->RootCount(), 1);
  Form1->TreeView1->SetSelected(Form1->TreeView1->TopItem(0));
  app().processEvents();
  EXPECT_EQ(Form1->ListBox1->Count(), 1);
  QApplication::sendEvent(Form1->TreeList, &focus);
  EXPECT_EQ(Form1->TreeView2->Count(), 0);
  EXPECT_EQ(Form1->TreeList->Count(), 0);
}

}  // namespace
