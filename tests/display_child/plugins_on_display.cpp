// The sampler and the rack with real plug-ins whose editors need a display:
// started by the app tests (PluginsOnDisplay) under a virtual X server
// (xvfb-run) with QT_QPA_PLATFORM=xcb, in a process of its own, since a
// plug-in that takes the program down takes the test program with it.
// VRLP_CHILD_DIR names the folder of its settings file; VRLP_SHOT_DIR, when
// set, gets pictures of the sampler with amsynth's editor and of the rack.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/sampler/converter_window.h"
#include "app/settings_store.h"
#include "app/vst/column_menu.h"
#include "app/vst/fx_rack_window.h"
#include "app/vst/vst_windows.h"
#include "platform/audio/asio_loopback.h"
#include "platform/midi/fake_driver.h"
#include "plugins/asio_engine.h"
#include "plugins/fx_rack.h"
#include "plugins/sampler_plugin_host.h"
#include "plugins/vst_folders.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "vrlp_display_child";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The program's loop runs for ms milliseconds, as it does while a user looks.
void run_loop(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    app().processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void shot(QWidget* window, const char* name) {
  const char* shots = std::getenv("VRLP_SHOT_DIR");
  if (!shots || !window) return;
  // The screen's own pixels: a plug-in's editor draws into its window
  // behind Qt's back.
  QGuiApplication::primaryScreen()->grabWindow(window->winId()).save(QString(shots) + "/" + name);
}

int32_t sampler_command(const vrlp::VSTCONVERTER& vc, const std::string& path) {
  for (int32_t i = 0; i < vc.plugin_count; ++i)
    if (vc.plugins[size_t(i)].dll_path == path) return vc.plugins[size_t(i)].command;
  return 0;
}

int32_t rack_command(const vrlp::FXRACK& rack, const std::string& path) {
  for (const auto& e : rack.vst_list)
    if (e.path == path) return e.command;
  return 0;
}

QAction* menu_action(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == QLatin1String(text)) return a;
  return nullptr;
}

const std::string kAmsynth = "/usr/lib/vst/amsynth_vst.so";
const std::string kKars = "/usr/lib/vst/Kars-vst.so";
const std::string kMVerb = "/usr/lib/vst/MVerb-vst.so";

}  // namespace

// amsynth's editor is GTK: once shown, GTK keeps sources in the process's
// main loop, which Qt's loop runs. Changing to Kars, removing it and
// changing back, and the same with amsynth in a rack slot, leave the program
// running; what the user set before is in the settings file as soon as a
// plug-in opens.
TEST(PluginsOnDisplay, InstrumentsAndRackEffectsChangeWhileGtkKeepsItsSources) {
  const char* folder = std::getenv("VRLP_CHILD_DIR");
  ASSERT_NE(folder, nullptr);
  const std::string dir = folder;
  app();
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));

  vrlp::set_data_folder_override(dir);
  auto loopback = std::make_shared<vrlp::asio::LoopbackDriver>();
  vrlp::asio::set_driver_source([loopback] { return std::vector<vrlp::asio::DriverEntry>{loopback->entry()}; });
  vrlp::midi::Devices::instance().set_driver(
      std::make_shared<vrlp::midi::FakeDriver>(std::vector<std::string>{}, std::vector<std::string>{"Synth A"}));
  create_forms();
  Form1->Show();
  vrlp::vst_folders().paths = {{"/usr/lib/vst/", 1}};
  Form1->Menu("Menu_VSTConverter")->Click();
  run_loop(200);
  vrlp::sampler::ConverterWindow* w = vrlp::sampler::converter_window();
  ASSERT_NE(w, nullptr);
  w->move(0, 0);
  vrlp::VSTCONVERTER& vc = vrlp::vst_converter();

  // What the user sets before choosing an instrument: a region, 16 bit, a
  // folder for the takes and a menu setting.
  vc.add_region(48, 72, 60);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const QPointF at(630, 70);  // the "16 bit" button
    QMouseEvent e(type, at, w->Canvas()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->Canvas(), &e);
  }
  ASSERT_EQ(vc.Bitrate, 16);
  w->FolderDialogOverride = [&](std::string& chosen) {
    chosen = dir + "/takes";
    return true;
  };
  w->MenuItem(1065, 1062)->Click();
  w->MenuItem(1065, 1029)->Click();  // Normalize: Sample
  ASSERT_EQ(vc.TempFolder, dir + "/takes/");
  ASSERT_EQ(vc.NormalizeMode, 2);

  QMenu* instruments = w->Menu(1065)->Find("VstInstruments")->menu();
  const int32_t amsynth = sampler_command(vc, kAmsynth), kars = sampler_command(vc, kKars);
  ASSERT_NE(amsynth, 0);
  ASSERT_NE(kars, 0);
  vrlp::SamplerPluginHost& host = vrlp::sampler_plugin_host();

  // amsynth, with its editor in the plug-in window.
  ASSERT_TRUE(vrlp::app::click_column_menu(instruments, amsynth));
  ASSERT_TRUE(host.plugin.loaded());
  ASSERT_TRUE(host.plugin.window);
  EXPECT_NE(host.plugin.window->native_parent(), nullptr) << "the editor opened in a window of the display";
  QWidget* editor = vrlp::app::editor_widget(host.plugin.window.get());
  ASSERT_NE(editor, nullptr);
  editor->move(w->frameGeometry().right() + 4, 0);
  run_loop(std::getenv("VRLP_SHOT_DIR") ? 800 : 300);
  {
    // In the file already, not only at exit.
    const std::string ini = read_text(dir + "/vrlp.ini");
    EXPECT_NE(ini.find("Bitrate=16\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("TempFolder=" + dir + "/takes/\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("NormalizeMode=2\r\n"), std::string::npos) << ini;
  }
  if (const char* shots = std::getenv("VRLP_SHOT_DIR")) {
    const QRect both = w->frameGeometry().united(editor->frameGeometry());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, both.x(), both.y(), both.width(), both.height())
        .save(QString(shots) + "/sampler_amsynth_editor.png");
  }

  // Kars in its place, then removed, then amsynth again with its editor.
  ASSERT_TRUE(vrlp::app::click_column_menu(instruments, kars));
  run_loop(150);
  ASSERT_TRUE(host.plugin.loaded());
  EXPECT_EQ(host.plugin.path, kKars);
  w->MenuItem(1065, 1025)->Click();
  run_loop(150);
  EXPECT_FALSE(host.plugin.loaded());
  ASSERT_TRUE(vrlp::app::click_column_menu(instruments, amsynth));
  run_loop(150);
  ASSERT_TRUE(host.plugin.loaded());
  EXPECT_TRUE(host.plugin.window);
  w->MenuItem(1065, 1025)->Click();
  run_loop(150);

  // The rack: amsynth in slot 1 with its editor shown, removed, MVerb in its
  // place, and every effect bypassed.
  w->MenuItem(1065, 1080)->Click();
  run_loop(150);
  vrlp::app::FxRackWindow* rack_window = vrlp::app::rack_window();
  ASSERT_NE(rack_window, nullptr);
  vrlp::FXRACK& rack = vrlp::fx_rack();
  const int32_t rack_amsynth = rack_command(rack, kAmsynth), rack_mverb = rack_command(rack, kMVerb);
  ASSERT_NE(rack_amsynth, 0);
  ASSERT_NE(rack_mverb, 0);
  rack.on_left_click(100, 40);  // the empty left name field of slot 1: the popup
  ASSERT_TRUE(vrlp::app::click_column_menu(rack_window->slot_menu(), rack_amsynth));
  rack_window->slot_menu()->close();
  ASSERT_TRUE(rack.slots[0].inst[0].loaded());
  rack.on_left_click(100, 40);  // loaded: its window
  ASSERT_TRUE(rack.slots[0].inst[0].plugin().window);
  run_loop(150);
  rack.on_right_click(100, 40);
  menu_action(rack_window->slot_menu(), "Remove")->trigger();
  rack_window->slot_menu()->close();
  run_loop(150);
  EXPECT_FALSE(rack.slots[0].inst[0].loaded());
  rack.on_left_click(100, 40);
  ASSERT_TRUE(vrlp::app::click_column_menu(rack_window->slot_menu(), rack_mverb));
  rack_window->slot_menu()->close();
  run_loop(150);
  EXPECT_TRUE(rack.slots[0].inst[0].loaded());
  rack.on_command(vrlp::FXRACK::cmBypass);
  rack.on_mouse_move(0, 0);
  run_loop(150);
  shot(rack_window, "rack_bypass.png");

  EXPECT_EQ(vc.region_count, 1) << "the layout stays";
  rack_window->close();
  w->close();
  run_loop(200);
  rack.release_all();
  vrlp::sampler_plugin_host().vst_close();
  Form1->FormClose();
  Form1->FormDestroy();
  destroy_forms();
}
