#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <filesystem>

#include "app/form_shells.h"
#include "app/lists/lists.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"

namespace {

using vrlp::test::app;

void click(vcl::TTreeView* tree, QTreeWidgetItem* item, Qt::KeyboardModifiers mods) {
  const QPoint at = tree->visualItemRect(item).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    mods);
  QApplication::sendEvent(tree->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, mods);
  QApplication::sendEvent(tree->viewport(), &release);
  app().processEvents();
}

// The main window with TimGM6mb loaded and both trees filled; put away again
// however the test ends.
class LoadedWindow : public ::testing::Test {
 protected:
  vrlp::test::TempDir dir;
  void SetUp() override {
    const std::filesystem::path source = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(vrlp::test::file_installed(source));
    app();
    vrlp::set_data_folder_override(dir.path());
    const std::string bank = dir.path() + "/TimGM6mb.sf2";
    std::filesystem::copy_file(source, bank);
    create_forms();
    Form1->resize(1100, 700);
    Form1->Show();
    app().processEvents();
    TForm1& f = *Form1;
    f.FPathList = {{false, bank}};
    f.FBankPath = bank;
    f.ClearLists();
    std::string error;
    ASSERT_TRUE(open_bank(f.Document(), f, 0, &error)) << error;
    f.RebuildPresetTree();
    f.RebuildSampleList();
    f.SelectFirstPreset();
    app().processEvents();
  }
  void TearDown() override {
    if (Form1) {
      Form1->FormClose();
      Form1->FormDestroy();
      destroy_forms();
    }
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
};

TEST_F(LoadedWindow, SoundFontBankShownInBothTreesWithExpandAndMultiSelection) {
  TForm1& f = *Form1;
  const std::string bank = dir.path() + "/TimGM6mb.sf2";
  f.UpdateListHeaders(3, false);
  EXPECT_EQ(f.PresetTree(), f.Lists().preset_tree_ops());

  // Presets: one top node per preset, data the 1-based index, text the name.
  ASSERT_GT(f.Bank().preset_count, 100u);
  ASSERT_EQ(uint32_t(f.TreeView2->RootCount()), f.Bank().preset_count);
  for (int i : {0, 50, int(f.Bank().preset_count) - 1}) {
    vcl::TTreeNode* n = f.TreeView2->TopItem(i);
    ASSERT_GE(n->Data, 1);
    EXPECT_EQ(n->Text(), get_text(f.Bank().presets[size_t(n->Data)].name));
  }
  EXPECT_EQ(f.FCurPreset, f.TreeView2->TopItem(0)->Data);
  EXPECT_EQ(f.TreeView2->Selected(), f.TreeView2->TopItem(0));
  // Samples: the left halves and mono samples, text the sample name.
  int listed = 0;
  for (uint32_t i = 0; i < f.Bank().sample_count; ++i)
    if (f.Bank().samples[i].stereo_role != SAMPLE_RIGHT) ++listed;
  ASSERT_EQ(f.TreeList->Count(), listed);
  vcl::TTreeNode* s0 = f.TreeList->TopItem(0);
  EXPECT_EQ(s0->Text(), get_text(f.Bank().samples[size_t(s0->Data)].name));
  EXPECT_EQ(f.StaticText3->Caption(), std::to_string(f.Bank().preset_count) + " Presets/Layer");
  EXPECT_EQ(f.StaticText4->Caption(), std::to_string(listed) + " Samples");

  // Expanding a preset shows its layers; expanding a layer its zones.
  vcl::TTreeNode* p0 = f.TreeView2->TopItem(0);
  p0->setExpanded(true);
  app().processEvents();
  p0 = f.TreeView2->TopItem(0);
  ASSERT_GT(p0->Count(), 0);
  const PRESETDATA& pr = f.Bank().presets[size_t(p0->Data)];
  EXPECT_EQ(p0->Count(), int(pr.layer_list.size() / 5));
  vcl::TTreeNode* l0 = p0->Item(0);
  EXPECT_EQ(l0->Data, 0);
  l0->setExpanded(true);
  app().processEvents();
  ASSERT_GT(l0->Count(), 0);
  const auto& zt = f.Lists().preset_tree();
  EXPECT_EQ(zt.level(f.FLists->presets.id_of(l0->Item(0))), 2);
  EXPECT_EQ(l0->Item(0)->ImageIndex, 13);
  // Collapsing drops the children again.
  p0->setExpanded(false);
  app().processEvents();
  EXPECT_EQ(f.TreeView2->TopItem(0)->Count(), 0);

  // Ctrl and Shift clicks build the preset selection of node-id tokens.
  using vrlp::lists::token8;
  auto id = [&](int i) { return f.FLists->presets.id_of(f.TreeView2->TopItem(i)); };
  click(f.TreeView2, f.TreeView2->TopItem(1), Qt::NoModifier);
  EXPECT_EQ(f.FPresetSelection, token8(id(1)));
  EXPECT_EQ(f.FCurPreset, f.TreeView2->TopItem(1)->Data);
  click(f.TreeView2, f.TreeView2->TopItem(3), Qt::ControlModifier);
  EXPECT_EQ(f.FPresetSelection, token8(id(1)) + token8(id(3)));
  // Ctrl on the current node takes it out of the selection.
  click(f.TreeView2, f.TreeView2->TopItem(3), Qt::ControlModifier);
  EXPECT_EQ(f.FPresetSelection, token8(id(1)));
  // Shift spans from the current node to the clicked one.
  click(f.TreeView2, f.TreeView2->TopItem(5), Qt::ShiftModifier);
  EXPECT_EQ(f.FPresetSelection, token8(id(3)) + token8(id(4)) + token8(id(5)));

  // Shift clicks in the sample list select the range by sample index.
  click(f.TreeList, f.TreeList->TopItem(0), Qt::NoModifier);
  EXPECT_EQ(uint16_t(f.FCurSample), uint16_t(f.TreeList->TopItem(0)->Data));
  // A shown sample brings the play panel up at the bottom of the sample panel.
  EXPECT_TRUE(f.Panel_play->Visible());
  EXPECT_EQ(f.Panel_play->y() + f.Panel_play->height(), f.Panel1->ClientHeight());
  EXPECT_EQ(f.Panel_play->width(), f.Panel1->ClientWidth());
  click(f.TreeList, f.TreeList->TopItem(2), Qt::ShiftModifier);
  std::string want;
  for (int i = 0; i < 3; ++i) want += token8(uint32_t(f.TreeList->TopItem(i)->Data));
  EXPECT_EQ(f.FSelection, want);

  // N starts editing the selected sample's label.
  QKeyEvent n_key(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, "n");
  QApplication::sendEvent(f.TreeList, &n_key);
  app().processEvents();
  QLineEdit* editor = f.TreeList->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(editor, &esc);
  app().processEvents();

  // Emptying the bank empties both views.
  f.ClearLists();
  EXPECT_EQ(f.TreeView2->Count(), 0);
  EXPECT_EQ(f.TreeList->Count(), 0);
  EXPECT_EQ(f.FCurPreset, 0);

}

// The colour a row is drawn with, right of its text.
QRgb row_colour(vcl::TTreeView* tree, QTreeWidgetItem* item) {
  const QImage img = tree->viewport()->grab().toImage();
  const QRect r = tree->visualItemRect(item);
  return img.pixel(r.right() - 2, r.center().y()) & 0xFFFFFF;
}


// Every member of a multi-selection is drawn selected, in both trees, and a
// right click opens each tree's own popup menu.
TEST_F(LoadedWindow, MultiSelectionIsDrawnAndEachTreeHasItsPopup) {
  TForm1& f = *Form1;

  vcl::TTreeView* presets = f.TreeView2;
  click(presets, presets->TopItem(1), Qt::NoModifier);
  click(presets, presets->TopItem(3), Qt::ControlModifier);
  const QRgb plain = row_colour(presets, presets->TopItem(2));
  EXPECT_NE(row_colour(presets, presets->TopItem(1)), plain);
  EXPECT_EQ(row_colour(presets, presets->TopItem(1)), row_colour(presets, presets->TopItem(3)));

  vcl::TTreeView* samples = f.TreeList;
  click(samples, samples->TopItem(0), Qt::NoModifier);
  click(samples, samples->TopItem(2), Qt::ShiftModifier);
  const QRgb sample_plain = row_colour(samples, samples->TopItem(3));
  for (int i = 0; i < 3; ++i) EXPECT_NE(row_colour(samples, samples->TopItem(i)), sample_plain) << i;

  // Right clicks, with a preset shown in the panel and with a sample.
  auto right_click = [&](vcl::TTreeView* tree, QTreeWidgetItem* item) {
    const QPoint at = tree->visualItemRect(item).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &e);
    app().processEvents();
  };
  click(presets, presets->TopItem(0), Qt::NoModifier);
  right_click(samples, samples->TopItem(0));
  EXPECT_TRUE(f.SampleMenu->menu()->isVisible());
  f.SampleMenu->menu()->hide();
  right_click(presets, presets->TopItem(0));
  EXPECT_TRUE(f.PresetMenu->menu()->isVisible());
  EXPECT_NE(f.PresetMenu->Find("Menu_PresetConvert"), nullptr);
  f.PresetMenu->menu()->hide();

}

// Waits as long as the view waits before a click on a selected node opens its
// label editor, and tells whether an editor is open then.
bool editor_open_after_a_while(vcl::TTreeView* tree) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < QApplication::doubleClickInterval() + 300) app().processEvents(QEventLoop::AllEvents, 20);
  for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) return true;
  return false;
}

// One click on a preset only selects it; a second, slow click on the
// selected preset edits its name.
TEST_F(LoadedWindow, AClickSelectsAndASlowSecondClickRenames) {
  TForm1& f = *Form1;

  vcl::TTreeView* presets = f.TreeView2;
  presets->setFocus();
  const std::string name = presets->TopItem(2)->text(0).toStdString();
  click(presets, presets->TopItem(2), Qt::NoModifier);
  EXPECT_EQ(presets->Selected(), presets->TopItem(2));
  EXPECT_FALSE(editor_open_after_a_while(presets)) << "a click on an unselected preset opened its name editor";
  EXPECT_EQ(presets->TopItem(2)->text(0).toStdString(), name);
  click(presets, presets->TopItem(2), Qt::NoModifier);
  EXPECT_TRUE(editor_open_after_a_while(presets)) << "a slow second click did not edit the name";

}

// CONVERT writes bank files, not the presets picked in the preset tree: with
// presets picked the status bar says so and names the command that converts
// them, in the window's language.
TEST_F(LoadedWindow, ConvertWithPresetsPickedSaysItWritesTheWholeBank) {
  TForm1& f = *Form1;
  vcl::TTreeView* presets = f.TreeView2;
  click(presets, presets->TopItem(1), Qt::NoModifier);
  f.SpeedButton4Click();
  EXPECT_EQ(f.StatusBar1->PanelText(3), "") << "one preset shown is no pick";
  click(presets, presets->TopItem(3), Qt::ControlModifier);
  click(presets, presets->TopItem(4), Qt::ControlModifier);
  f.SpeedButton4Click();
  EXPECT_NE(f.StatusBar1->PanelText(3).find("whole bank"), std::string::npos) << f.StatusBar1->PanelText(3);
  EXPECT_NE(f.StatusBar1->PanelText(3).find("\"Convert selected...\""), std::string::npos);
  f.Jezyk_Click(f.Menu("Menu_Polski"));
  f.SpeedButton4Click();
  EXPECT_NE(f.StatusBar1->PanelText(3).find("cały bank"), std::string::npos) << f.StatusBar1->PanelText(3);
  EXPECT_NE(f.StatusBar1->PanelText(3).find("Konwertuj zaznaczone..."), std::string::npos);
  f.Jezyk_Click(f.Menu("Menu_English"));
}

// The bank loader, the browser and the keyboard switch set their fields in the
// window; the preset tree's audition step must see them.
TEST(ListsBinding, PresetAuditionFollowsTheWindowsFields) {
  app();
  vrlp::test::TempDir dir;
  vrlp::set_data_folder_override(dir.path());
  create_forms();
  Form1->Show();
  app().processEvents();
  TForm1& f = *Form1;

  f.ClearLists();
  f.Bank().source_format = SOURCE_SF2;
  f.settings.BankFileAudition = 0;
  for (const char* name : {"One", "Two", "Three"}) {
    const uint32_t p = ++f.Bank().preset_count;
    f.Bank().ensure_preset(p);
    f.Bank().presets[p].reset();
    set_text(f.Bank().presets[p].name, name);
    f.Bank().presets[p].program = uint16_t(p);
  }
  f.RebuildPresetTree();
  f.RebuildSampleList();
  ASSERT_EQ(f.TreeView2->RootCount(), 3);

  // Right after a load: the keyboard is on but the loader suppresses the audition.
  f.FActiveKeyboard = 1;
  f.FSuppressAudition = 1;
  f.FSelectAfterLoad = 1;
  f.SelectFirstPreset();
  f.FSelectAfterLoad = 0;
  f.FSuppressAudition = 0;
  EXPECT_EQ(f.FAuditionPreset, 0);

  // A later selection auditions the preset.
  f.TreeView2Change(f.TreeView2->TopItem(1));
  EXPECT_EQ(f.FAuditionPreset, f.TreeView2->TopItem(1)->Data);

  // The browser forgets the audition; with the keyboard off nothing is auditioned.
  f.FAuditionPreset = 0;
  f.FActiveKeyboard = 0;
  f.TreeView2Change(f.TreeView2->TopItem(2));
  EXPECT_EQ(f.FAuditionPreset, 0);

  f.ClearLists();
  Form1->FormClose();
  Form1->FormDestroy();
  destroy_forms();
  vrlp::set_data_folder_override({});
  vrlp::settings_store().set_path({});
}

}  // namespace
