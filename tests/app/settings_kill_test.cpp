// The settings a user changed are in the settings file at once: a program
// that ends abnormally right after the change (killed) leaves them there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"

namespace {

std::string skill_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the main window in a forked child over the settings folder, does
// change there and kills the child (SIGKILL) before it can exit; true when
// the child died by that signal.
template <class Change>
bool skill_change_then_kill(const std::string& folder, Change change) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The child's own home, so nothing it makes lands in the user's.
    const std::string home = folder + "/../home";
    std::filesystem::create_directories(home);
    vrlp::test::set_env("HOME", home);
    vrlp::test::set_env("XDG_CONFIG_HOME", home + "/.config");
    vrlp::test::app();
    vrlp::set_data_folder_override(folder);
    create_forms();
    Form1->Show();
    QApplication::processEvents();
    change();
    QApplication::processEvents();
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);  // not reached
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Virtual Disks > Clear list, then the program is killed: the remembered
// images are gone from the file, what the program does not keep (another
// instance's value) stays, and no temporary file is left beside it.
TEST(SettingsAfterKill, ClearingTheImageListIsInTheFileWhenTheProgramIsKilled) {
  vrlp::test::TempDir dir;
  const std::string folder = dir.path() + "/settings";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/vrlp.ini";
  const std::string seed = "Image0=1,/discs/one.iso\r\nImage1=2,/discs/two.nrg\r\nOtherInstance=kept\r\n";
  ASSERT_TRUE(vrlp::test::write_file(ini, std::vector<uint8_t>(seed.begin(), seed.end())));
  ASSERT_TRUE(skill_change_then_kill(folder, [] {
    if (vcl::TMenuItem* item = Form1->Menu("Menu_ClearImageList")) item->Click();
  }));
  const std::string text = skill_read(ini);
  EXPECT_EQ(text.find("Image0="), std::string::npos) << text;
  EXPECT_EQ(text.find("Image1="), std::string::npos) << text;
  EXPECT_NE(text.find("OtherInstance=kept\r\n"), std::string::npos) << text;
  // The clearing saves the other settings with the list.
  EXPECT_NE(text.find("destFormat="), std::string::npos) << text;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";
}

}  // namespace
