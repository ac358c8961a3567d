// The settings a user changed are in the settings file at once: a program
// that ends abnormally right after the change (killed) leaves them there,
// and what it left in its temporary folder goes at the next start. A clean
// exit writes only what the user changed.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "app/vst_folders_form.h"
#include "dialogs/export_options_form.h"
#include "dialogs/preferences_form.h"
#include "platform/host.h"
#include "plugins/vst_converter.h"
#include "model/temp_folder.h"
#include "tests/support/fakes.h"
#include "tests/support/test_child.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {

std::string skill_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the child does before and around its window: first, before anything
// (taking another user's ids); forms_made, once the forms stand and before
// the window is shown or any event runs (a message box of its own).
struct SkillChildSetup {
  std::function<void()> first, forms_made;
};

// Runs the main window in a child over the settings folder, does change
// there and kills the child (SIGKILL) before it can exit; true when the
// child died by that signal. The child is the test program started anew for
// this test (its folder, the settings folder's parent, a SharedTempDir), so
// the test's body runs again there up to this call: what it makes in the
// folder it makes only where !in_child().
template <class Change>
bool skill_change_then_kill(const std::string& folder, Change change, const SkillChildSetup& setup = {}) {
  const std::string shared = std::filesystem::path(folder).parent_path().string();
  if (vrlp::test::child_role() != "window") {
    const vrlp::test::ChildEnd end = vrlp::test::run_test_child({"window", shared}, 120000);
    EXPECT_TRUE(end.killed_by(SIGKILL)) << "the window's child ended otherwise (status " << end.status << "):\n"
                                        << end.said;
    return end.killed_by(SIGKILL);
  }
  if (setup.first) setup.first();
  // The child's own home, so nothing it makes lands in the user's.
  const std::string home = shared + "/home";
  std::filesystem::create_directories(home);
  vrlp::test::set_env("HOME", home);
  vrlp::test::set_env("XDG_CONFIG_HOME", home + "/.config");
  vrlp::test::app();
  vrlp::set_data_folder_override(folder);
  create_forms();
  if (setup.forms_made) setup.forms_made();
  Form1->Show();
  QApplication::processEvents();
  change();
  QApplication::processEvents();
  ::kill(::getpid(), SIGKILL);
  ::_exit(3);  // not reached
}

// A message box of the child's that writes what it shows into a file, one
// text a line, for the test to read once the child is killed.
class SkillBoxToFile : public vrlp::IMessageBox {
 public:
  explicit SkillBoxToFile(std::string path) : path_(std::move(path)) {}
  int show(const std::string& text, const std::string&, int) override {
    std::ofstream(path_, std::ios::app) << text << "\n";
    return vrlp::IDOK;
  }

 private:
  std::string path_;
};

// Events run for a while, as the program idles after the user's input.
void skill_idle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Virtual Disks > Clear list, then the program is killed: the remembered
// images are gone from the file, what the program does not keep (another
// instance's value) stays, and no temporary file is left beside it.
TEST(SettingsAfterKill, ClearingTheImageListIsInTheFileWhenTheProgramIsKilled) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings";
  const std::string ini = folder + "/vrlp.ini";
  const std::string seed = "Image0=1,/discs/one.iso\r\nImage1=2,/discs/two.nrg\r\nOtherInstance=kept\r\n";
  if (!dir.in_child()) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(vrlp::test::write_file(ini, std::vector<uint8_t>(seed.begin(), seed.end())));
  }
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

// A click of the left button on the node, as the user gives it.
void skill_click_node(vcl::TTreeView* tree, vcl::TTreeNode* node) {
  tree->scrollToItem(node);
  const QPoint at = tree->visualItemRect(node).center();
  QWidget* view = tree->viewport();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  }
}

// What the user changes through the window's menus, dialogs and browser is
// in the file when the program is killed right after: the language, Sample
// Export > 24-bit, Keep original sample references, the destination, the
// audio editor chosen in General and taken with OK, and a folder clicked.
TEST(SettingsAfterKill, ChangesMadeInTheWindowAreInTheFileWhenTheProgramIsKilled) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings";
  const std::string desktop = dir.path() + "/home/Desktop";
  const std::string ini = folder + "/vrlp.ini";
  const std::string editor = dir.path() + "/tools/editor";
  const char* shots = std::getenv("VRLP_SHOT_DIR");
  if (!dir.in_child()) {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(desktop);
    // An earlier session's file, in spellings of its own, with a value this
    // program does not keep.
    const std::string seed = "language=en\r\ndestFormat=sfz\r\nOtherInstance=kept\r\n";
    ASSERT_TRUE(vrlp::test::write_file(ini, std::vector<uint8_t>(seed.begin(), seed.end())));
    if (shots) std::filesystem::copy_file(ini, std::string(shots) + "/settings_before.ini",
                                          std::filesystem::copy_options::overwrite_existing);
  }
  ASSERT_TRUE(skill_change_then_kill(folder, [editor] {
    auto choose = [](const char* item) { Form1->Menu(item)->action()->trigger(); };
    choose("Menu_Polski");
    choose("Menu_Opcje_24bit");
    choose("Menu_KeepSampleReferences");
    choose("Menu_Dest_DLS_Bank");
    QTimer::singleShot(0, [editor] {
      Form_Preferences->OpenDialogOverride = [editor](vcl::TOpenDialog& d) {
        d.FileName = editor;
        return true;
      };
      Form_Preferences->SpeedButton2->click();
      Form_Preferences->Button1->click();
    });
    choose("Menu_Pref");
    skill_click_node(Form1->TreeView1, Form1->TreeView1->TopItem(0));
    QApplication::processEvents();
  }));
  const std::string text = skill_read(ini);
  if (shots) std::filesystem::copy_file(ini, std::string(shots) + "/settings_after.ini",
                                        std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> lines = {"Language=PL",        "ConvertSampleBits=24",
                                           "KeepSampleReferences=1", "destFormat=dlsBank",
                                           "AudioEditorPath=" + editor, "ExplorerPath=" + desktop + "/",
                                           "OtherInstance=kept"};
  for (const std::string& line : lines)
    EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << "\n" << text;
}

// A menu item's change is in the file when its handler is done, with no
// click or key after it: the items are chosen as a menu gives them, and the
// program is killed at once.
TEST(SettingsAfterKill, AMenuItemsChangeIsInTheFileWithNoClickAfterIt) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/vrlp.ini";
  ASSERT_TRUE(skill_change_then_kill(folder, [] {
    Form1->Menu("Menu_Polski")->action()->trigger();
    Form1->Menu("Menu_Opcje_24bit")->action()->trigger();
  }));
  const std::string text = skill_read(ini);
  for (const char* line : {"Language=PL", "ConvertSampleBits=24"})
    EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << text;
}

// A folder added in VST Folders and a value of the instrument sampler are in
// the file when the program is killed after the click that changed them.
TEST(SettingsAfterKill, TheVstFoldersAndTheSamplersValuesAreInTheFileWhenTheProgramIsKilled) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings", plugins = dir.path() + "/plugins";
  if (!dir.in_child()) {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(plugins);
  }
  const std::string ini = folder + "/vrlp.ini";
  ASSERT_TRUE(skill_change_then_kill(folder, [plugins] {
    vrlp::vst_converter().Bitrate = 24;
    QTimer::singleShot(0, [plugins] {
      FormVSTFolders->FolderDialogOverride = [plugins](std::string& f) {
        f = plugins;
        return true;
      };
      // The user's click on Add: pressed and released.
      QWidget* add = FormVSTFolders->Button1;
      const QPointF at(add->width() / 2.0, add->height() / 2.0);
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, add->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(add, &e);
      }
      FormVSTFolders->Close();
    });
    FormVSTFolders->ShowModal();
    skill_idle(400);
  }));
  const std::string text = skill_read(ini);
  const size_t added = text.find("=" + plugins + "/\r\n");
  ASSERT_NE(added, std::string::npos) << text;
  EXPECT_EQ(text.rfind("\nVSTPluginPathData_", added), text.rfind('\n', added)) << text;
  EXPECT_NE(text.find("\nBitrate=24\r\n"), std::string::npos) << text;
}

// The window moved and sized by its frame (no click inside it): its new
// place is in the file a moment later, when the program is killed.
TEST(SettingsAfterKill, TheWindowsPlaceIsInTheFileAfterAMoveByItsFrame) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/vrlp.ini", placed = dir.path() + "/placed.txt";
  ASSERT_TRUE(skill_change_then_kill(folder, [placed] {
    skill_idle(100);
    Form1->setGeometry(Form1->x() + 37, Form1->y() + 23, Form1->width() - 41, Form1->height() - 29);
    skill_idle(600);
    const QRect g = Form1->geometry();
    std::ofstream(placed) << "left=" << g.x() << "\r\ntop=" << g.y() << "\r\nwidth=" << g.width()
                          << "\r\nheight=" << g.height();
  }));
  const std::string text = "\n" + skill_read(ini), where = skill_read(placed);
  ASSERT_FALSE(where.empty());
  std::istringstream lines(where);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_NE(text.find("\n" + line + "\r\n"), std::string::npos) << line << "\n" << text;
  }
}

// Export options changed (a box ticked, the octave numbering chosen) and the
// window closed with Escape, as by its close box: the octave numbering,
// which acts at once, is kept in the window and in the file when the program
// is killed after; the box, taken only by OK, is not.
TEST(SettingsAfterKill, ExportOptionsClosedWithoutOkKeepWhatActsAtOnce) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/vrlp.ini", kept = dir.path() + "/kept.txt";
  ASSERT_TRUE(skill_change_then_kill(folder, [kept] {
    QTimer::singleShot(0, [] {
      Form_Opcje2->CheckBox1->click();
      Form_Opcje2->RadioButtonKR[2]->click();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
      QApplication::sendEvent(Form_Opcje2->CheckBox1, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, "\x1b");
      QApplication::sendEvent(Form_Opcje2->CheckBox1, &release);
    });
    Form1->Menu("Menu_Opcje2")->action()->trigger();
    skill_idle(300);
    std::ofstream(kept) << int(Form1->FCreatePartition) << " " << Form1->FOctaveNumbers;
  }));
  EXPECT_EQ(skill_read(kept), "0 2");
  const std::string text = skill_read(ini);
  EXPECT_NE(text.find("OctaveNumbers=2\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("CreatePartition=1"), std::string::npos) << text;
}

// A settings file over 1 MB is set aside and the user is told so, in a box
// shown once the window stands; the program then runs on its defaults.
TEST(SettingsAfterKill, AnOversizedFileIsToldInABoxTheUserSees) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/vrlp.ini", told = dir.path() + "/told.txt";
  const std::string big = "Language=PL\r\n" + std::string(vrlp::SettingsStore::MAX_FILE_BYTES, 'x');
  if (!dir.in_child()) {
    ASSERT_TRUE(vrlp::test::write_file(ini, std::vector<uint8_t>(big.begin(), big.end())));
  }
  static SkillBoxToFile* box = nullptr;
  ASSERT_TRUE(skill_change_then_kill(
      folder, [] { skill_idle(100); },
      {nullptr, [told] {
         box = new SkillBoxToFile(told);
         vrlp::host().message_box = box;
       }}));
  const std::string said = skill_read(told);
  EXPECT_NE(said.find("larger than 1 MB"), std::string::npos) << said;
  EXPECT_NE(said.find(ini + ".bad"), std::string::npos) << said;
  EXPECT_EQ(skill_read(ini + ".bad"), big);
}

// A settings file its owner made read-only (0444; root, whom no permission
// stops, keeps to it as well): the first change says once that the settings
// cannot be saved, a second says nothing more, and the file is left as it
// was, never replaced.
TEST(SettingsAfterKill, AReadOnlyFileIsToldOnceAndLeftAsItIs) {
  vrlp::test::SharedTempDir dir;
  const std::string folder = dir.path() + "/settings";
  const std::string ini = folder + "/vrlp.ini", told = dir.path() + "/told.txt";
  const std::string seed = "Language=EN\r\n";
  if (!dir.in_child()) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(vrlp::test::write_file(ini, std::vector<uint8_t>(seed.begin(), seed.end())));
    ASSERT_TRUE(vrlp::test::write_file(told, {}));
    ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(ini.c_str(), &before), 0);
  static SkillBoxToFile* box = nullptr;
  ASSERT_TRUE(skill_change_then_kill(
      folder,
      [] {
        Form1->Menu("Menu_Opcje_24bit")->action()->trigger();
        Form1->Menu("Menu_KeepSampleReferences")->action()->trigger();
      },
      {nullptr, [told] {
         box = new SkillBoxToFile(told);
         vrlp::host().message_box = box;
       }}));
  const std::string said = skill_read(told);
  EXPECT_EQ(said, "The settings could not be saved to " + ini + " (permission denied)\n");
  struct stat after {};
  ASSERT_EQ(::stat(ini.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0444u);
  EXPECT_EQ(skill_read(ini), seed);
}

// The settings of the window under a folder of their own, put back after.
class SettingsAtExit : public vrlp::test::HomeWindow {
 protected:
  void SetUp() override {
    use_home("Desktop/");
    vrlp::set_data_folder_override(data_.path());
  }
  std::string ini() const { return data_.path() + "/vrlp.ini"; }
};

// Values this instance read under other spellings ("pl", "+72", a
// destination it does not know) and never changed are no change at exit:
// what another instance chose meanwhile stays. What this one changed is
// written, and so is a value the file lacked.
TEST_F(SettingsAtExit, ValuesReadInOtherSpellingsDoNotOverwriteAnotherInstance) {
  const std::string seed = "language=pl\r\ndestFormat=sfz\r\nMiddleC=+72\r\n";
  ASSERT_TRUE(vrlp::test::write_file(ini(), std::vector<uint8_t>(seed.begin(), seed.end())));
  create_forms();
  ASSERT_EQ(Form1->FLanguage, 1);
  ASSERT_EQ(Form1->settings.MiddleC, 72);
  ASSERT_NE(Form1->FDestFormat, "sfz");
  vrlp::SettingsStore other(ini());
  other.write_line("Language", "EN");
  other.write_line("destFormat", "dlsBank");
  other.write_int("MiddleC", 48);
  Form1->Menu("Menu_Opcje_24bit")->action()->trigger();
  Form1->FormClose();
  Form1->FormDestroy();
  destroy_forms();
  const std::string text = skill_read(ini());
  for (const char* line : {"Language=EN", "destFormat=dlsBank", "MiddleC=48", "ConvertSampleBits=24", "TreeOneClick=1"})
    EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << text;
}

// A save cut short by a kill leaves its temporary file beside the settings
// (".vrlp.ini." + eight letters or digits + ".part"): the next start removes
// it before any save, and reads the file that was there.
TEST_F(SettingsAtExit, ASaveCutShortLeavesNothingAfterTheNextStart) {
  const std::string seed = "MiddleC=72\r\n", left = data_.path() + "/.vrlp.ini.Q7vR2mXa.part";
  ASSERT_TRUE(vrlp::test::write_file(ini(), std::vector<uint8_t>(seed.begin(), seed.end())));
  ASSERT_TRUE(vrlp::test::write_file(left, {'M', 'i'}));
  create_forms();
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_EQ(Form1->settings.MiddleC, 72);
}

// While it lives, the temporary folders live under tmp.
struct TmpDirSet {
  std::optional<std::string> old = vrlp::test::get_env("TMPDIR");
  explicit TmpDirSet(const std::string& tmp) {
    vrlp::remove_private_temp_folder();
    vrlp::test::set_env("TMPDIR", tmp);
  }
  ~TmpDirSet() {
    vrlp::remove_private_temp_folder();
    vrlp::test::set_env("TMPDIR", old);
  }
};

// A later start removes the temporary folder of an instance that was
// killed, and nothing else: not the folder of an instance still running,
// not a folder named like one without the program's marker, not a link
// named like one; links inside are removed, not followed. The killed
// instance is a child of the test's.
TEST(TempFolders, AKilledInstancesFolderGoesAtTheNextStart) {
  namespace fs = std::filesystem;
  vrlp::test::SharedTempDir dir;
  const std::string tmp = dir.path() + "/tmp", outside = dir.path() + "/outside", told = dir.path() + "/killed.txt";
  if (!dir.in_child()) {
    fs::create_directories(tmp);
    fs::create_directories(outside);
    ASSERT_TRUE(vrlp::test::write_file(outside + "/keep.wav", {1, 2, 3}));
  }
  const TmpDirSet tmpdir_set(tmp);

  if (vrlp::test::child_role() == "killed instance") {
    // An instance with files in its folder, one of them a link out of it.
    const std::string own = vrlp::private_temp_folder();
    fs::create_directories(own + "takes");
    vrlp::test::write_file(own + "takes/take.wav", {4});
    fs::create_symlink(outside + "/keep.wav", own + "link.wav");
    fs::create_directory_symlink(outside, own + "folder_link");
    vrlp::test::write_file(told, std::vector<uint8_t>(own.begin(), own.end()));
    ::kill(::getpid(), SIGKILL);
  }
  const vrlp::test::ChildEnd instance = vrlp::test::run_test_child({"killed instance", dir.path()}, 60000);
  ASSERT_TRUE(instance.killed_by(SIGKILL)) << instance.said;
  const std::vector<uint8_t> said = vrlp::test::read_file(told);
  const std::string killed(said.begin(), said.end());
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(fs::exists(killed + "takes/take.wav"));

  const std::string running = vrlp::private_temp_folder();
  const std::string unmarked = tmp + "/vrlp-abc123", link = tmp + "/vrlp-Link01";
  fs::create_directories(unmarked);
  ::chmod(unmarked.c_str(), 0700);
  fs::create_directory_symlink(killed, link);

  vrlp::remove_stale_temp_folders();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(unmarked));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(outside + "/keep.wav"));

  vrlp::remove_private_temp_folder();
  EXPECT_FALSE(fs::exists(running));
}

// A folder named and marked as an instance's, closed to others and left by
// nothing that runs, but of another user, stays at a later start. Only root
// may give a folder away: for an ordinary user the test is skipped, and the
// run's summary lists it as not run.
TEST(TempFolders, AnotherUsersFolderStaysAtTheNextStartCheckedAsRootOnly) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "Run as an ordinary user: a folder of another user can't be made (only root may give a folder "
                    "away); run as root to check it.";
  namespace fs = std::filesystem;
  vrlp::test::TempDir dir;
  const std::string tmp = dir.path() + "/tmp", foreign = tmp + "/vrlp-xyz789";
  fs::create_directories(foreign);
  const TmpDirSet tmpdir_set(tmp);
  ASSERT_TRUE(vrlp::test::write_file(foreign + "/.vrlp-instance", {}));
  ASSERT_EQ(::chmod(foreign.c_str(), 0700), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((foreign + "/.vrlp-instance").c_str(), 65534, 65534), 0);
  vrlp::remove_stale_temp_folders();
  EXPECT_TRUE(fs::exists(foreign + "/.vrlp-instance"));
}

}  // namespace
