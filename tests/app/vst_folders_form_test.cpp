// The "VST Folders" dialog over its folder list, offscreen, and the
// "VST Instruments" menu made from the sampler's plug-in list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>

#include "app/vst/column_menu.h"
#include "app/sampling_form.h"
#include "app/vst_folders_form.h"
#include "plugins/vst_converter.h"

namespace vrlp::test {
namespace {

void ensure_app() {
  static int argc = 1;
  static char name[] = "vrlp_app_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

std::vector<std::pair<std::string, int>> shown(TFormVSTFolders& form) {
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < form.CheckListBox1->Count(); ++i)
    out.emplace_back(form.CheckListBox1->Item(i), form.CheckListBox1->item(i)->checkState() == Qt::Checked);
  return out;
}

TEST(VstFoldersForm, AddsRemovesAndTicksFolders) {
  ensure_app();
  VstFolderList list;
  list.paths = {{"/a/", 1}, {"/b/", 0}};
  TFormVSTFolders form(nullptr, &list);
  form.FormShow();
  EXPECT_EQ(form.Caption(), "VST Folders");
  EXPECT_EQ(form.Button2->Caption(), "Remove...");
  EXPECT_EQ(shown(form), (std::vector<std::pair<std::string, int>>{{"/a/", 1}, {"/b/", 0}}));

  form.FolderDialogOverride = [](std::string& folder) {
    folder = "/opt/vst";
    return true;
  };
  form.Button1Click();
  ASSERT_EQ(list.paths.size(), 3u);
  EXPECT_EQ(list.paths[2].path, "/opt/vst/");
  EXPECT_EQ(list.last_folder, "/opt/vst/");

  // Removing the first folder: the added one keeps its separator and tick,
  // and the item now at the old index is selected.
  form.CheckListBox1->SetItemIndex(0);
  form.CheckListBox1->item(0)->setSelected(true);
  form.Button2Click();
  EXPECT_EQ(shown(form), (std::vector<std::pair<std::string, int>>{{"/b/", 0}, {"/opt/vst/", 1}}));
  EXPECT_EQ(list.paths[1].path, "/opt/vst/");
  EXPECT_EQ(form.CheckListBox1->ItemIndex(), 0);

  // A tick set in the list goes to the entry.
  form.CheckListBox1->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(list.paths[0].used, 1);

  // A cancelled browser adds nothing.
  form.FolderDialogOverride = [](std::string&) { return false; };
  form.Button1Click();
  EXPECT_EQ(list.paths.size(), 2u);
}

TEST(VstFoldersForm, PluginMenuHasASubmenuPerFolder) {
  ensure_app();
  VSTCONVERTER& vc = vst_converter();
  vc.menu_groups = {{0, "Synths", {{9000, "B"}}}};
  VSTCONVERTER::MENU_ITEM group, loose;
  group.text = "Synths";
  group.submenu = 0;
  loose.id = 9001;
  loose.text = "A";
  vc.plugin_menu = {group, loose};
  QMenu menu;
  std::vector<int32_t> chosen;
  app::fill_plugin_menu(&menu, vc, [&](int32_t id) { chosen.push_back(id); });
  vc.menu_groups.clear();
  vc.plugin_menu.clear();

  ASSERT_EQ(menu.actions().size(), 2);
  QMenu* synths = menu.actions()[0]->menu();
  ASSERT_NE(synths, nullptr);
  EXPECT_EQ(synths->title().toStdString(), "Synths");
  EXPECT_TRUE(app::click_column_menu(synths, 9000));
  EXPECT_TRUE(app::click_column_menu(&menu, 9001));
  EXPECT_EQ(chosen, (std::vector<int32_t>{9000, 9001}));
}

TEST(VstFoldersForm, OpensOnTheScreenAndEscapeClosesIt) {
  ensure_app();
  VstFolderList list;
  list.paths = {{"/a/", 1}};
  TFormVSTFolders form(nullptr, &list);
  // Left below the screen's bottom edge by an earlier placement.
  const QRect area = vcl::Screen()->WorkArea();
  form.move(area.x(), area.bottom() - 20);
  form.Show();
  QApplication::processEvents();
  EXPECT_TRUE(area.contains(form.frameGeometry())) << form.frameGeometry().y() << " in " << area.height();

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form, &escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(list.paths.size(), 1u);
}

TEST(SamplingForm, EachOpeningStartsAtThePresetName) {
  ensure_app();
  TForm21 form;
  form.Show();
  QApplication::processEvents();
  EXPECT_EQ(form.focusWidget(), form.PresetName);
  // Start was pressed last time (the button kept the focus); the next opening starts at the name again.
  form.Button1->setFocus();
  form.Button1Click();
  EXPECT_FALSE(form.isVisible());
  form.Show();
  QApplication::processEvents();
  EXPECT_EQ(form.focusWidget(), form.PresetName);
  form.Hide();
}

}  // namespace
}  // namespace vrlp::test
