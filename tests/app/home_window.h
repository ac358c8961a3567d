// The main window over a home folder of its own, as the window tests that
// browse folders use it: HOME and XDG_CONFIG_HOME point into the folder,
// the settings and the log go to a folder of their own, and message boxes
// are answered by a fake. TearDown closes and destroys the forms and puts
// the environment back whatever a test's outcome; a fixture with more to
// undo does that first and then calls it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <optional>
#include <string>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "model/temp_folder.h"
#include "platform/host.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"

namespace vrlp::test {

class HomeWindow : public ::testing::Test {
 protected:
  // Points HOME and XDG_CONFIG_HOME into the home folder and makes its
  // Documents folder and banks_, the folder banks (a path below home, with
  // a trailing '/').
  void use_home(const std::string& banks) {
    app();
    home_used_ = true;
    old_home_ = get_env("HOME");
    old_config_ = get_env("XDG_CONFIG_HOME");
    set_env("HOME", home_.path());
    set_env("XDG_CONFIG_HOME", home_.path() + "/.config");
    banks_ = home_.path() + "/" + banks;
    std::filesystem::create_directories(banks_);
    std::filesystem::create_directories(home_.path() + "/Documents");
  }
  // Creates the forms with the settings in a folder of their own and shows
  // the main window at 1100 x 700.
  void open_window() {
    vrlp::set_data_folder_override(data_.path());
    create_forms();
    saved_box_ = vrlp::host().message_box;
    vrlp::host().message_box = &box_;
    Form1->resize(1100, 700);
    Form1->Show();
    app().processEvents();
  }
  void TearDown() override {
    if (Form1) {
      Form1->SaveDialogOverride = nullptr;
      vrlp::host().message_box = saved_box_;
      Form1->FormClose();
      Form1->FormDestroy();
      destroy_forms();
      vrlp::remove_private_temp_folder();
    }
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
    if (home_used_) {
      set_env("HOME", old_home_);
      set_env("XDG_CONFIG_HOME", old_config_);
    }
  }

  // Opens folder in the explorer, as its saved path is opened at start.
  void open_folder(const std::string& folder) {
    Form1->FExplorerPath = folder;
    Form1->RestoreExplorerPath();
    app().processEvents();
  }
  // The bank list's row of the file of that name, -1 when it is not listed.
  int row_of(const std::string& name) const {
    for (int i = 0; i < Form1->ListBox1->Count(); ++i)
      if (Form1->ListBox1->Item(i) == name) return i;
    return -1;
  }
  // A click on the bank list's row of that file.
  void click_bank(const std::string& name) {
    const int row = row_of(name);
    ASSERT_GE(row, 0) << name;
    Form1->ListBox1->SetItemIndex(row);
    Form1->ListBox1Click();
    app().processEvents();
  }
  // A click on the sample list's row, as the mouse gives it.
  void click_sample_row(int row, Qt::KeyboardModifiers mods) {
    vcl::TTreeView* tree = Form1->TreeList;
    QTreeWidgetItem* item = tree->TopItem(row);
    ASSERT_NE(item, nullptr);
    const QPoint at = tree->visualItemRect(item).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, mods);
      QApplication::sendEvent(tree->viewport(), &e);
    }
    app().processEvents();
  }

  TempDir home_, data_;
  std::string banks_;
  std::optional<std::string> old_home_, old_config_;
  FakeMessageBox box_;
  vrlp::IMessageBox* saved_box_ = nullptr;

 private:
  bool home_used_ = false;
};

}  // namespace vrlp::test
