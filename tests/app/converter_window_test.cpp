// The instrument sampler's converter window, opened from the main window's
// converter commands and driven through its own mouse, key and menu
// handlers: what it draws, how the input edits the zone layout, and the menu
// commands for zones, devices, recording options and layout files. The audio
// device is a loopback driver and the MIDI output a fake port.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWindow>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <map>
#include <set>
#include <cctype>
#include <sstream>

#include "app/sampler/converter_art.h"
#include "app/sampler/converter_window.h"
#include "app/vst/column_menu.h"
#include "app/vst/fx_rack_window.h"
#include "app/vst/plugin_window.h"
#include "app/vst/vst_windows.h"
#include "app/panel/readouts.h"
#include "dialogs/preferences_form.h"
#include "model/loops.h"
#include "model/temp_folder.h"
#include "platform/midi/fake_driver.h"
#include "plugins/converter_layout.h"
#include "plugins/plugin_kinds.h"
#include "plugins/sampler_plugin_host.h"
#include "plugins/vst_folders.h"
#include "tests/app/panel_fixture.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/jack_process.h"
#include "tests/plugins/engine_fixture.h"

namespace {

using namespace panel_test;
using vrlp::test::run_command;
using vrlp::test::run_tool;
using vrlp::test::tool_installed;
using vrlp::VSTCONVERTER;
namespace cv = vrlp::conv;

// "low-high(root)" per region in table order, each with its layers
// "[low-high@play*]" (* selected).
std::string layout(const VSTCONVERTER& vc) {
  std::string out;
  for (int32_t i = 0; i < vc.region_count; ++i) {
    const auto& r = vc.regions[size_t(i)];
    if (!out.empty()) out += " ";
    out += std::to_string(r.key_low) + "-" + std::to_string(r.key_high) + "(" + std::to_string(r.root_key) + ")";
    for (int32_t j = 0; j < r.layer_count; ++j) {
      const auto& l = r.layers[size_t(j)];
      out += "[" + std::to_string(l.vel_low) + "-" + std::to_string(l.vel_high) + "@" +
             std::to_string(l.play_velocity) + (l.selected ? "*" : "") + "]";
    }
  }
  return out;
}

// The middle of key k's column on screen, at the keyboard's starting scroll.
int key_centre(const VSTCONVERTER& vc, int k) {
  return cv::kStripX + cv::key_x(k) - vc.keyboard_scroll + cv::key_width(k) / 2;
}

// The row of velocity v in the zone grid.
int velocity_row(int v) { return 385 - 2 * v - 1; }

// The message boxes shown while it lives, kept instead of shown.
struct BoxesShown {
  vrlp::test::FakeMessageBox box;
  vrlp::IMessageBox* saved = vrlp::host().message_box;
  BoxesShown() { vrlp::host().message_box = &box; }
  ~BoxesShown() { vrlp::host().message_box = saved; }
};

struct ConverterWindowTest : PanelWindow {
  VSTCONVERTER& vc = vrlp::vst_converter();
  std::shared_ptr<vrlp::asio::LoopbackDriver> driver = std::make_shared<vrlp::asio::LoopbackDriver>();
  std::shared_ptr<vrlp::midi::FakeDriver> midi =
      std::make_shared<vrlp::midi::FakeDriver>(std::vector<std::string>{}, std::vector<std::string>{"Synth A"});
  vrlp::asio::DriverSource saved_source;
  std::shared_ptr<vrlp::midi::Driver> saved_midi;
  vrlp::sampler::ConverterWindow* w = nullptr;

  void SetUp() override {
    PanelWindow::SetUp();
    std::weak_ptr<vrlp::asio::LoopbackDriver> weak = driver;
    saved_source = vrlp::asio::set_driver_source([weak] {
      std::vector<vrlp::asio::DriverEntry> list;
      if (auto d = weak.lock()) list.push_back(d->entry());
      return list;
    });
    saved_midi = vrlp::midi::Devices::instance().set_driver(midi);
    vrlp::test::reset_converter(vc);
    vc.init_window_state();
    // The program's own outputs come first: the sampler plays the fake port.
    const auto names = vrlp::midi::Devices::instance().output_names();
    vc.asiomidiout = int32_t(std::find(names.begin(), names.end(), "Synth A") - names.begin());
  }
  void TearDown() override {
    if (auto* open = vrlp::sampler::converter_window()) {
      vc.sampling_active = 0;
      open->close();
    }
    if (auto* rack = vrlp::app::rack_window()) rack->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vc.reopen_rack = vc.reopen_editor = 0;
    vc.window_x = vc.window_y = 0;  // the next window opens centred
    vc.asio_stop();
    vc.close_midi_output();
    vrlp::vrasioDetach();
    vrlp::asio::set_driver_source(std::move(saved_source));
    vrlp::midi::Devices::instance().set_driver(saved_midi);
    vrlp::test::reset_converter(vc);
    vc.clear_zones();
    PanelWindow::TearDown();
  }

  void open(const char* item) {
    f->Menu(item)->Click();
    app().processEvents();
    w = vrlp::sampler::converter_window();
    ASSERT_NE(w, nullptr);
  }

  void mouse(QEvent::Type type, Qt::MouseButton button, int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF at(x, y);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, at, w->Canvas()->mapToGlobal(at), button, held, mods);
    QCoreApplication::sendEvent(w->Canvas(), &e);
  }
  // The pointer moves there first, as it does on a screen.
  void press(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
    mouse(QEvent::MouseMove, Qt::NoButton, x, y, mods);
    mouse(QEvent::MouseButtonPress, b, x, y, mods);
  }
  void move(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(QEvent::MouseMove, Qt::NoButton, x, y, mods);
  }
  void release(int x, int y, Qt::MouseButton b = Qt::LeftButton) { mouse(QEvent::MouseButtonRelease, b, x, y); }
  void click(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    press(x, y, mods);
    release(x, y);
  }
  void key(int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w->Canvas(), &e);
  }
  void command(int32_t menu, int32_t id) {
    vrlp::sampler::ConverterWindow* open = w;
    vcl::TMenuItem* item = open->MenuItem(menu, id);
    ASSERT_NE(item, nullptr) << id;
    ASSERT_TRUE(item->Enabled()) << id;
    item->Click();
  }
  QColor pixel(int x, int y) const { return w->offscreen().pixelColor(x, y); }
  // The messages the fake MIDI port received, as "90 3c 64" texts.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& m : midi->sent(0)) {
      std::ostringstream s;
      for (size_t i = 0; i < m.size(); ++i) s << (i ? " " : "") << std::hex << int(m[i]);
      out.push_back(s.str());
    }
    return out;
  }
  // Messages sent after the first n.
  std::vector<std::string> sent_since(size_t n) const {
    auto all = sent();
    return std::vector<std::string>(all.begin() + std::min(n, all.size()), all.end());
  }
};

// Settings > General... opened and left with OK while the converter is open:
// the converter is still there, and the Window menu brings it to the front.
TEST_F(ConverterWindowTest, StaysReachableThroughTheWindowMenuAfterTheSettings) {
  open("Menu_VSTConverter");
  f->activateWindow();
  QTimer ok;
  QObject::connect(&ok, &QTimer::timeout, [] {
    if (Form_Preferences && Form_Preferences->isVisible()) Form_Preferences->Button1->click();
  });
  ok.start(0);
  f->Menu("Menu_Pref")->Click();
  ok.stop();
  app().processEvents();
  ASSERT_EQ(vrlp::sampler::converter_window(), w);
  EXPECT_TRUE(w->isVisible());
  // The Window menu lists the open windows when it opens.
  f->Menu("Menu_Window")->Click();
  vcl::TMenuItem* listed = nullptr;
  for (int i = 1; i <= TForm1::kWindowMenuSlots; ++i)
    if (vcl::TMenuItem* m = f->Menu("Menu_WindowOpen" + std::to_string(i)); m && m->Visible() && m->Caption() == w->Caption())
      listed = m;
  ASSERT_NE(listed, nullptr) << "the converter is not in the Window menu";
  f->activateWindow();
  app().processEvents();
  listed->Click();
  app().processEvents();
  EXPECT_EQ(QApplication::activeWindow(), w);
}

TEST_F(ConverterWindowTest, OpensFromTheMainWindowOnceWithAFixedSize) {
  open("Menu_VSTConverter");
  EXPECT_EQ(w->Caption(), "VSTi Converter");
  EXPECT_EQ(vc.hardware_mode.load(), 0);
  EXPECT_EQ(vc.vst_instrument_mode, 1);
  EXPECT_TRUE(vc.engine_running) << "the devices start again after the opening";
  EXPECT_TRUE(f->FSamplerMidi) << "MIDI input goes to the sampler while the window exists";
  EXPECT_EQ(w->ClientWidth(), 828);
  EXPECT_EQ(w->ClientHeight(), 566);
  w->resize(1000, 800);
  app().processEvents();
  EXPECT_EQ(w->ClientWidth(), 828);
  EXPECT_EQ(w->ClientHeight(), 566);

  // The second command brings the same window to the front in its new mode.
  open("Menu_HardwareConverter_RealTime");
  EXPECT_EQ(vrlp::sampler::converter_window(), w);
  EXPECT_EQ(w->Caption(), "VSTi Converter (Real-Time)");
  EXPECT_EQ(vc.hardware_mode.load(), 1);
  EXPECT_EQ(vc.vst_instrument_mode, 1);
  open("Menu_HardwareConverter");
  EXPECT_EQ(w->Caption(), "HARDWARE Converter");
  EXPECT_EQ(vc.vst_instrument_mode, 0);
  ASSERT_TRUE(vc.midi_out) << "the hardware items open the MIDI output";

  // A close during a run is refused; "Close" then closes and the main window's MIDI goes back.
  vc.sampling_active = 1;
  EXPECT_FALSE(w->close());
  vc.sampling_active = 0;
  command(1066, 1027);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(vrlp::sampler::converter_window(), nullptr);
  EXPECT_FALSE(f->FSamplerMidi);
  EXPECT_FALSE(vc.engine_running);
  EXPECT_FALSE(vc.midi_out);
  EXPECT_EQ(vc.window, 0u);
}

// Closed and opened again, the window comes back where it was, however
// often. The place kept is the client area's: a window manager frames a
// window only after it is shown, so a kept frame corner would put the
// reopened window its title bar's height higher each time (the offscreen
// platform knows its frame at once, so only the kept place shows that).
// A note still sounding when the window closes is let go while the devices
// run, so the audio device stays stopped and, on hardware, the synthesizer
// hears the note-off before its port closes.
TEST_F(ConverterWindowTest, ClosingAfterAnAuditionLeavesTheDevicesStopped) {
  for (const char* item : {"Menu_VSTConverter", "Menu_HardwareConverter"}) {
    SCOPED_TRACE(item);
    open(item);
    vc.clear_zones();
    vc.add_region(0, 127, 60);
    w->redraw();
    const size_t n = sent().size();
    key(Qt::Key_L);  // the root auditioned, held for a second
    ASSERT_TRUE(vc.engine_running);
    ASSERT_TRUE(driver->started());
    ASSERT_EQ(vc.held_notes.count, 1);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(vrlp::sampler::converter_window(), nullptr);
    EXPECT_FALSE(vc.engine_running);
    EXPECT_FALSE(driver->started());
    EXPECT_EQ(vc.held_notes.count, 0);
    EXPECT_FALSE(vc.midi_out);
    if (vc.hardware_mode.load()) {
      const std::vector<std::string> since = sent_since(n);
      ASSERT_FALSE(since.empty());
      ASSERT_EQ(since.front().rfind("90 3c ", 0), 0u) << since.front();
      EXPECT_EQ(since.back(), "80" + since.front().substr(2)) << "the note let go on the port";
    }
  }
}

TEST_F(ConverterWindowTest, ReopensWhereItWasClosed) {
  // A screen the window fits at that place (on a smaller one it is brought
  // inside the screen, see below).
  struct LargeScreen {
    LargeScreen() { vcl::Screen()->WorkAreaOverride = QRect(0, 0, 1280, 1024); }
    ~LargeScreen() { vcl::Screen()->WorkAreaOverride.reset(); }
  } large;
  open("Menu_VSTConverter");
  w->move(140, 220);
  app().processEvents();
  const QRect client = w->geometry(), frame = w->frameGeometry();
  ASSERT_NE(client.topLeft(), frame.topLeft());  // the window has a frame
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    command(1066, 1027);  // "Close"
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(vrlp::sampler::converter_window(), nullptr);
    EXPECT_EQ(vc.window_x, client.x());
    EXPECT_EQ(vc.window_y, client.y());
    open("Menu_VSTConverter");
    EXPECT_EQ(w->geometry(), client);
    EXPECT_EQ(w->frameGeometry(), frame);
  }
}

TEST_F(ConverterWindowTest, DrawsTheGridKeyboardAndReadouts) {
  open("Menu_VSTConverter");
  w->grab().save(QString::fromStdString(shot_path("converter_window_empty.png")));
  const int x60 = key_centre(vc, 60);
  // Empty layout: the grid shows only its background.
  for (int y : {130, 250, 383}) EXPECT_NE(pixel(x60, y), vrlp::sampler::zone_fill_colour(127)) << y;

  vc.add_region(60, 60, 60);
  w->redraw();
  w->grab().save(QString::fromStdString(shot_path("converter_window_zone.png")));
  // One column one key wide over the full grid height, filled inside its outline.
  const auto& box = vc.regions[0].layers[0].grid_rect;
  EXPECT_EQ(box[0], cv::kStripX + cv::key_x(60) - vc.keyboard_scroll);
  EXPECT_EQ(box[2] - box[0], 11);
  EXPECT_EQ(box[1], 129);
  EXPECT_EQ(box[3], 385);
  EXPECT_EQ(pixel(x60, velocity_row(100)), vrlp::sampler::zone_fill_colour(100));
  EXPECT_EQ(pixel(x60, velocity_row(10)), vrlp::sampler::zone_fill_colour(10));
  EXPECT_EQ(pixel(box[0], 250), vrlp::sampler::kZoneOutline);
  EXPECT_EQ(pixel(box[0], 129), QColor(0, 0, 0)) << "black corners";
  EXPECT_NE(pixel(box[0] - 3, 250), vrlp::sampler::zone_fill_colour(62));
  EXPECT_NE(pixel(box[2] + 3, 250), vrlp::sampler::zone_fill_colour(62));
  // Key 60 is marked on the keyboard, key 62 is not.
  EXPECT_EQ(pixel(x60, 470), vrlp::sampler::kRootWhiteKey);
  EXPECT_EQ(pixel(x60, 400), vrlp::sampler::kRootWhiteKey);
  EXPECT_EQ(pixel(key_centre(vc, 62), 470), vrlp::sampler::kWhiteKey);
  EXPECT_EQ(pixel(key_centre(vc, 61), 400), vrlp::sampler::kBlackKey);

  // Selected boxes: black outline, red inner outline.
  vc.regions[0].layers[0].selected = 1;
  w->redraw();
  EXPECT_EQ(pixel(box[0], 250), QColor(0, 0, 0));
  EXPECT_EQ(pixel(box[0] + 1, 250), QColor(255, 0, 0));

  // The image buttons light from the settings (44.1 kHz, 32 bit, audio on).
  auto lit = [&](int b) { return pixel(cv::kButtonX[b] + 3, cv::kButtonY[b] + 7) == QColor(40, 170, 60); };
  EXPECT_TRUE(lit(cv::k44100));
  EXPECT_FALSE(lit(cv::k48000));
  EXPECT_TRUE(lit(cv::k32Bit));
  EXPECT_TRUE(lit(cv::kAudio));
  EXPECT_TRUE(lit(cv::kAutoplay));

  // A full-scale level lights the whole bar once the GUI thread draws the meter.
  vrlp::peak_meter().level_left.store(1.0f);
  w->draw_meter();  // as the engine's thread does: it only marks the meter
  EXPECT_NE(pixel(cv::kMeterX + 700, cv::kMeterY + 5), QColor(230, 60, 40));
  w->timer_tick(11);
  EXPECT_FLOAT_EQ(vrlp::peak_meter().max_left_db.load(), 0.0f);
  const QColor lit_end = pixel(cv::kMeterX + 776, cv::kMeterY + 5);
  const QColor unlit = vrlp::sampler::converter_art().meter.pixelColor(776, 5);
  EXPECT_NE(lit_end, unlit);
  EXPECT_EQ(pixel(790, cv::kMeterY + 2), QColor(255, 0, 0)) << "the readout 0.0 on a red patch";
  // A click on the meter resets it.
  click(400, 540);
  EXPECT_FLOAT_EQ(vrlp::peak_meter().max_left_db.load(), -144.0f);
  EXPECT_FLOAT_EQ(vrlp::peak_meter().hold_left_db.load(), -144.0f);
}

// The keyboard names its C keys as the main window names keys, following
// its middle-C setting: key 48 is named as key 60 is one octave lower in
// the middle-C setting, and each name differs from its neighbour's.
TEST_F(ConverterWindowTest, KeyboardNamesOctavesAsTheMainWindowDoes) {
  const int32_t saved = f->settings.MiddleC;
  struct Restore {
    TForm1* f;
    int32_t middle;
    ~Restore() { f->settings.MiddleC = middle; }
  } restore{f, saved};
  open("Menu_VSTConverter");
  vc.keyboard_scroll = cv::key_x(36);  // keys 36 .. 103 shown
  // The strip below a C key's column, where its name stands.
  auto name_of = [&](int key, int32_t middle_c) {
    f->settings.MiddleC = middle_c;
    w->redraw();
    const int x = cv::kStripX + cv::key_x(key) - vc.keyboard_scroll;
    return w->offscreen().copy(x - 4, cv::kStripY + cv::kKeyboardHeight - 14, 24, 12);
  };
  // "C4": key 60 with middle C at 60 (as the main window's key map and
  // read-outs name it), key 48 with middle C at 72.
  EXPECT_EQ(name_of(48, 72), name_of(60, 60));
  EXPECT_EQ(name_of(60, 72), name_of(72, 60));  // "C5"
  EXPECT_NE(name_of(48, 60), name_of(60, 60));
  EXPECT_NE(name_of(48, 60), name_of(48, 72));
}

// A C key marked as a root keeps its name on the keyboard, and the names
// follow a middle C chosen in the preferences while the window is open.
TEST_F(ConverterWindowTest, MarkedKeysKeepTheirNamesWhichFollowTheMiddleCChosen) {
  const int32_t saved = f->settings.MiddleC;
  struct Restore {
    TForm1* f;
    int32_t middle;
    ~Restore() { f->settings.MiddleC = middle; }
  } restore{f, saved};
  f->settings.MiddleC = 60;
  open("Menu_VSTConverter");
  vc.keyboard_scroll = cv::key_x(36);
  w->redraw();
  const int name_y = cv::kStripY + cv::kKeyboardHeight - 14;
  auto name_at = [&](int key) {
    return w->offscreen().copy(cv::kStripX + cv::key_x(key) - vc.keyboard_scroll - 4, name_y, 24, 12);
  };
  const QImage c4 = name_at(60);

  click(key_centre(vc, 60), 470);
  ASSERT_EQ(vc.key_map[60], 60);
  int named = 0;  // pixels of the marked key's white part that are not its colour
  const int left = cv::kStripX + cv::key_x(60) - vc.keyboard_scroll;
  for (int x = left; x < left + 16; ++x)
    for (int y = name_y; y < name_y + 12; ++y) named += pixel(x, y) != vrlp::sampler::kRootWhiteKey;
  EXPECT_GT(named, 4) << "the name stands on the marked key";
  vc.clear_zones();
  w->redraw();

  // C5 chosen in the preferences: key 48 is now named as key 60 was.
  QTimer::singleShot(0, [] {
    Form_Preferences->RadioButton3->click();
    Form_Preferences->Button1Click();
  });
  f->Menu_PrefClick(nullptr);
  ASSERT_EQ(f->settings.MiddleC, 72);
  EXPECT_EQ(name_at(48), c4);
}

TEST_F(ConverterWindowTest, KeyboardClicksAndDragsMakeRoots) {
  open("Menu_VSTConverter");
  const int low = 470, black_band = 420;
  struct Case {
    int y;
    const char* roots;
  } cases[] = {{low, "60 62 64"}, {black_band, "60 61 62 63 64"}};
  for (const Case& c : cases) {
    vc.clear_zones();
    press(key_centre(vc, 60), low);
    EXPECT_EQ(layout(vc), "0-127(60)[0-127@127]");
    move(key_centre(vc, 64), c.y);
    release(key_centre(vc, 64), c.y);
    std::string roots;
    for (int k = 0; k < 128; ++k)
      if (vc.key_map[k] == k) roots += (roots.empty() ? "" : " ") + std::to_string(k);
    EXPECT_EQ(roots, c.roots) << c.y;
  }
  // A click on a root takes it away again.
  vc.clear_zones();
  click(key_centre(vc, 60), low);
  click(key_centre(vc, 60), low);
  EXPECT_EQ(layout(vc), "");
}

TEST_F(ConverterWindowTest, GridClicksSelectAndDragsMoveBoundariesAndEdges) {
  open("Menu_VSTConverter");
  vc.fHold = 2.0f;
  vc.add_region(0, 63, 60);
  vc.add_region(64, 127, 72);
  vc.current_key = 60;
  vc.select_all_layers(true);
  vc.divide_layers(2);
  w->redraw();
  ASSERT_EQ(layout(vc), "0-63(60)[0-63@63*][64-127@127*] 64-127(72)[0-63@63*][64-127@127*]");

  // A click in a box toggles it and loads its times into the knobs.
  vc.regions[0].layers[1].hold_time = 3.5f;
  click(key_centre(vc, 60), velocity_row(100));
  EXPECT_EQ(vc.regions[0].layers[1].selected, 0);
  EXPECT_FLOAT_EQ(vc.fHold, 3.5f);
  click(key_centre(vc, 60), velocity_row(100));
  EXPECT_EQ(vc.regions[0].layers[1].selected, 1);

  // The boundary at 63, dragged to 40, moves in both regions; release rebuilds.
  const int x = key_centre(vc, 60);
  move(x, 385 - 2 * 63 - 2);
  EXPECT_TRUE(vc.hover_boundary);
  vc.autoplay = 0;
  press(x, 385 - 2 * 63 - 2);
  move(x, 385 - 2 * 40 - 1);
  release(x, 385 - 2 * 40 - 1);
  EXPECT_EQ(layout(vc), "0-63(60)[0-40@40*][41-127@127*] 64-127(72)[0-40@40*][41-127@127*]");
  EXPECT_FLOAT_EQ(vc.regions[1].layers[0].hold_time, vc.fHold);

  // A click in the grid rows outside every box deselects everything.
  vc.clear_zones();
  vc.add_region(64, 66, 66);
  vc.regions[0].layers[0].selected = 1;
  w->redraw();
  click(key_centre(vc, 40), 250);
  EXPECT_EQ(layout(vc), "64-66(66)[0-127@127]");

  // The left edge of a selected box, dragged right past the root, leaves 66-66.
  vc.regions[0].layers[0].selected = 1;
  w->redraw();
  const int left = vc.regions[0].layers[0].grid_rect[0];
  move(left + 1, 250);
  EXPECT_TRUE(vc.hover_edge);
  press(left + 1, 250);
  move(key_centre(vc, 70), 250);
  release(key_centre(vc, 70), 250);
  EXPECT_EQ(layout(vc), "66-66(66)[0-127@127*]");
}

TEST_F(ConverterWindowTest, AuditionsKnobsAndButtonsSendAndSet) {
  open("Menu_HardwareConverter");
  ASSERT_TRUE(vc.midi_out);
  size_t n = sent().size();
  // Two right-clicks in the grid at different heights: the same key at two velocities.
  const int x = key_centre(vc, 60);
  press(x, velocity_row(100), Qt::NoModifier, Qt::RightButton);
  ASSERT_EQ(sent_since(n), (std::vector<std::string>{"90 3c 64"}));
  release(x, velocity_row(100), Qt::RightButton);
  EXPECT_EQ(sent_since(n).back(), "80 3c 64") << "releasing silences it";
  n = sent().size();
  press(x, velocity_row(20), Qt::NoModifier, Qt::RightButton);
  release(x, velocity_row(20), Qt::RightButton);
  EXPECT_EQ(sent_since(n), (std::vector<std::string>{"90 3c 14", "80 3c 14"}));

  // Ctrl-click on Gain resets it and sends nothing.
  vc.HardwareGainLevel.store(6.0f);
  n = sent().size();
  click(cv::kKnobX[cv::kGain] + 19, cv::kKnobY + 19, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(vc.HardwareGainLevel.load(), 0.0f);
  EXPECT_EQ(sent().size(), n);
  // Dragging Program up sends bank select, program and the volumes once, on release.
  const int px = cv::kKnobX[cv::kProgram] + 19, py = cv::kKnobY + 19;
  press(px, py);
  move(px, py - 48);
  move(px, py - 96);
  EXPECT_EQ(sent().size(), n);
  release(px, py - 96);
  EXPECT_FLOAT_EQ(vc.program_number, 0.2f * 127.0f);
  EXPECT_EQ(sent_since(n), (std::vector<std::string>{"b0 0 0", "b0 20 0", "c0 19", "b0 7 7f", "b0 b 7f"}));
  // Hold in steps of 0.1 s: 96 pixels up from 1 s (position 0.25 + 0.2: 1 + 0.8 x 4 s).
  const int hx = cv::kKnobX[cv::kHold] + 19;
  press(hx, py);
  move(hx, py - 96);
  release(hx, py - 96);
  EXPECT_FLOAT_EQ(vc.fHold, 4.2f);

  // Bit-depth and rate buttons; the size bar steps its scale.
  click(cv::kButtonX[cv::k16Bit] + 30, cv::kButtonY[cv::k16Bit] + 7);
  EXPECT_EQ(vc.Bitrate, 16);
  EXPECT_EQ(vc.buttons[cv::k32Bit].state, 0);
  click(cv::kButtonX[cv::k48000] + 30, cv::kButtonY[cv::k48000] + 7);
  EXPECT_FLOAT_EQ(vc.VST_samplerate.load(), 48000.0f);
  EXPECT_EQ(vc.buttons[cv::k48000].state, 1);
  EXPECT_EQ(vc.buttons[cv::k44100].state, 0);
  EXPECT_TRUE(vc.engine_running);
  move(400, 510);
  click(400, 510);
  EXPECT_EQ(vc.size_scale_gb, 10);
  press(400, 510, Qt::NoModifier, Qt::RightButton);
  release(400, 510, Qt::RightButton);
  EXPECT_EQ(vc.size_scale_gb, 5);
}

TEST_F(ConverterWindowTest, KeysStepAndAuditionLayers) {
  open("Menu_HardwareConverter");
  vc.add_region(0, 65, 60);
  vc.add_region(66, 127, 72);
  w->redraw();
  // Page Up with nothing selected does nothing.
  key(Qt::Key_PageUp);
  EXPECT_EQ(layout(vc), "0-65(60)[0-127@127] 66-127(72)[0-127@127]");
  // "L": the first root from 127 down to 15 in steps of 8, then the next root.
  for (int v = 127; v >= 15; v -= 8) {
    key(Qt::Key_L);
    EXPECT_EQ(vc.marker_key, 60);
    EXPECT_EQ(vc.marker_velocity, v);
  }
  key(Qt::Key_L);
  EXPECT_EQ(vc.marker_key, 72);
  EXPECT_EQ(vc.marker_velocity, 127);
  EXPECT_EQ(layout(vc), "0-65(60)[0-127@127] 66-127(72)[0-127@127*]");
  // Left moves to the first region; Page Down then makes 0-126 and 127-127.
  key(Qt::Key_Left);
  EXPECT_EQ(layout(vc), "0-65(60)[0-127@127*] 66-127(72)[0-127@127]");
  key(Qt::Key_PageDown);
  EXPECT_EQ(layout(vc), "0-65(60)[0-126@126*][127-127@127] 66-127(72)[0-127@127]");
  // Delete removes the selected layer; the next one reaches down over it.
  key(Qt::Key_Delete);
  EXPECT_EQ(layout(vc), "0-65(60)[0-127@127] 66-127(72)[0-127@127]");
  // Timed auditions are let go by the window's timer after a second.
  key(Qt::Key_L);
  const size_t n = sent().size();
  w->timer_tick(11);
  EXPECT_EQ(sent().size(), n) << "not yet";
  vc.release_timed_notes(w->now_ms() + 1001);
  EXPECT_EQ(sent_since(n), (std::vector<std::string>{"80 48 0"})) << "root 72 of the second region";
}

TEST_F(ConverterWindowTest, ZoneMenuCommandsEditTheLayout) {
  open("Menu_VSTConverter");
  // Top button 3 opens the zone menu at its anchor: the key there, velocity 127.
  click(240, 20);
  EXPECT_EQ(w->last_menu, 1100);
  EXPECT_EQ(vc.current_velocity, 127);
  EXPECT_EQ(vc.current_key, vc.key_at(195, 40));
  EXPECT_EQ(vc.pressed_button, 0);
  w->Menu(1100)->menu()->hide();
  vc.current_key = 60;
  struct Step {
    int32_t id;
    const char* layout;
  } steps[] = {
      {1107, "0-127(60)[0-41@41][42-84@84][85-127@127]"},  // "3 Splits" on an empty layout
      {1117, "0-127(60)[0-41@41*][42-84@84*][85-127@127*]"},
      {1104, ""},  // deleting every layer removes the region
      {1106, "0-127(60)[0-63@63][64-127@127]"},
      {1119, ""},
  };
  for (const Step& s : steps) {
    command(1100, s.id);
    EXPECT_EQ(layout(vc), s.layout) << s.id;
  }
  // Top button 1 opens the plug-in menu of the window's mode.
  click(50, 20);
  EXPECT_EQ(w->last_menu, 1065);
  w->Menu(1065)->menu()->hide();
}

// A click as the window system delivers it: to the widget's window, which
// hands it to the widget under the pointer, or to a widget holding the mouse.
void window_click_event(QWidget* target, QPoint at, QEvent::Type type) {
  QWidget* top = target->window();
  QWindow* handle = top->windowHandle();
  ASSERT_NE(handle, nullptr);
  const QPointF local = QPointF(target->mapTo(top, at));
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, local, QPointF(target->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &e);
}

// Top buttons and the MIDI In button open menus and dialogs; the dialog each
// one leads to takes a click on its button, and a click on the main window
// afterwards reaches the main window, not the sampler.
TEST_F(ConverterWindowTest, DialogsOpenedFromTheWindowTakeTheMouse) {
  struct KeepFolders {
    std::vector<vrlp::VstFolderList::VSTPATH> saved = vrlp::vst_folders().paths;
    ~KeepFolders() { vrlp::vst_folders().paths = saved; }
  } keep;
  vrlp::vst_folders().paths = {{std::string(VRLP_TEST_PLUGIN_DIR) + "/", 1}};
  open("Menu_VSTConverter");
  w->move(40, 40);
  int32_t synth = 0;
  for (int32_t i = 0; i < vc.plugin_count; ++i)
    if (vc.plugins[size_t(i)].name == "VrlpSynth") synth = vc.plugins[size_t(i)].command;
  ASSERT_TRUE(vrlp::app::click_column_menu(w->Menu(1065)->Find("VstInstruments")->menu(), synth));
  vc.add_region(0, 127, 60);
  struct Case {
    const char* name;
    QPoint press;      // on the canvas
    int32_t menu, id;  // the menu command that opens the dialog (0: the press does)
    const char* button;
  } cases[] = {
      {"Sampling...", {50, 20}, 1065, 1071, "Cancel"},
      {"VST Folders...", {50, 20}, 1065, 1077, "OK"},
      {"Set temporary folder...", {50, 20}, 1065, 1062, "Cancel"},
      {"Zones Save...", {240, 20}, 1100, 1304, "Cancel"},
      {"Zones Open...", {240, 20}, 1100, 1303, "Cancel"},
      {"MIDI In", {cv::kButtonX[cv::kMidiIn] + 20, cv::kButtonY[cv::kMidiIn] + 7}, 0, 0, "<OK>"},
  };
  const std::string layout_before = layout(vc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool found = false, closed = false;
    int tries = 0;
    std::function<void()> click_button = [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog && ++tries < 200) {
        QTimer::singleShot(1, click_button);
        return;
      }
      if (!dialog) return;
      for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text().remove('&') == c.button) {
          found = true;
          window_click_event(b, b->rect().center(), QEvent::MouseButtonPress);
          window_click_event(b, b->rect().center(), QEvent::MouseButtonRelease);
          break;
        }
      app().processEvents();
      closed = !dialog->isVisible();
      if (!closed) {
        if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
        else dialog->close();
      }
    };
    QTimer::singleShot(0, click_button);
    window_click_event(w->Canvas(), c.press, QEvent::MouseButtonPress);
    if (c.menu) {
      // The menu takes the release: it closes as a chosen item does.
      ASSERT_NE(QApplication::activePopupWidget(), nullptr);
      QApplication::activePopupWidget()->hide();
      command(c.menu, c.id);
    }
    app().processEvents();
    EXPECT_TRUE(found) << "no button " << c.button;
    EXPECT_TRUE(closed) << "the click did not reach the dialog";
  }
  window_click_event(f->Client(), QPoint(300, 300), QEvent::MouseButtonPress);
  window_click_event(f->Client(), QPoint(300, 300), QEvent::MouseButtonRelease);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(layout(vc), layout_before);
  vrlp::sampler_plugin_host().vst_close();
}

// "Zone Split" splits the selected layer at the velocity pointed at in the grid.
TEST_F(ConverterWindowTest, ZoneSplitSplitsWhereTheGridWasClicked) {
  open("Menu_VSTConverter");
  click(key_centre(vc, 60), 470);  // root 60 over every key
  ASSERT_EQ(layout(vc), "0-127(60)[0-127@127]");
  click(key_centre(vc, 40), velocity_row(80));  // selects the layer there
  click(240, 20);  // the zone menu
  w->Menu(1100)->menu()->hide();
  EXPECT_EQ(vc.current_velocity, 80);
  command(1100, 1103);
  EXPECT_EQ(layout(vc), "0-127(60)[0-80@80*][81-127@127*]");
}

TEST_F(ConverterWindowTest, RecordingOptionAndDeviceCommands) {
  open("Menu_HardwareConverter");
  vc.MonoExport = 1;
  command(1066, 1073);  // "Right" while "Left" is on
  EXPECT_EQ(vc.MonoExportRight, 1);
  EXPECT_EQ(vc.MonoExport, 0);
  command(1066, 1326);
  EXPECT_FLOAT_EQ(vc.TrimTime.load(), 3.0f);
  command(1066, 1307);
  EXPECT_EQ(vc.NormalizeMode, 3);
  command(1066, 1301);
  EXPECT_EQ(vc.UseManualStart, 1);
  command(1066, 1352);
  EXPECT_EQ(vc.OfflineProcessing.load(), 1);
  command(1066, 6209);
  EXPECT_EQ(vc.asiomidiChannels[9], 1);
  command(1066, 7005);
  EXPECT_FLOAT_EQ(vc.midiLatency, 2.5f);
  // The checks follow when the menu opens.
  w->Menu(1066)->OnPopup(w->Menu(1066));
  for (int32_t id : {1073, 1326, 1307, 1301, 1352, 6209, 7005}) EXPECT_TRUE(w->MenuItem(1066, id)->Checked()) << id;
  for (int32_t id : {1030, 1322, 1064, 1302}) EXPECT_FALSE(w->MenuItem(1066, id)->Checked()) << id;
  EXPECT_FALSE(w->MenuItem(1066, 1025)->Enabled()) << "no plug-in loaded";
  EXPECT_EQ(w->MenuItem(1066, 1061)->Caption(), vc.TempFolder);
  // The device menus list the loopback driver, its pairs and the MIDI port.
  EXPECT_EQ(w->MenuItem(1066, 4000)->Caption(), "Loopback");
  EXPECT_TRUE(w->MenuItem(1066, 4000)->Checked());
  EXPECT_EQ(w->MenuItem(1066, 4500)->Caption(), "In 1 + In 2");
  EXPECT_EQ(w->MenuItem(1066, 5500 + vc.asiomidiout)->Caption(), "Synth A");
  command(1066, 4000);
  app().processEvents();
  EXPECT_TRUE(vc.engine_running);
  EXPECT_EQ(w->MenuItem(1066, 4000)->Caption(), "Loopback");
  // A custom temporary folder gets its final separator.
  w->FolderDialogOverride = [](std::string& folder) {
    folder = "/tmp/takes";
    return true;
  };
  command(1066, 1062);
  EXPECT_EQ(vc.TempFolder, "/tmp/takes/");
  w->FolderDialogOverride = [](std::string&) { return false; };
  command(1066, 1062);
  EXPECT_EQ(vc.TempFolder, "/tmp/takes/") << "cancel keeps it";
}

TEST_F(ConverterWindowTest, LayoutFilesSaveAndOpenThroughTheZoneMenu) {
  open("Menu_VSTConverter");
  vc.add_region(48, 71, 60);
  vc.current_key = 60;
  vc.select_all_layers(true);
  vc.divide_layers(2);
  vc.regions[0].layers[0].selected = 0;
  vc.Bitrate = 24;
  const std::string path = dir.file("layout.zon");
  w->ZonesDialogOverride = [&](bool save, std::string& chosen) {
    EXPECT_TRUE(save);
    chosen = path;
    return true;
  };
  command(1100, 1304);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("#KEY=048 071 060\r\n\t\t\t#VEL=000 063 063 1.000000 1.000000 0\r\n"
                            "\t\t\t#VEL=064 127 127 1.000000 1.000000 1\r\n"),
            std::string::npos);
  EXPECT_EQ(vc.LastZonesDir, dir.path() + "/");

  vc.clear_zones();
  vc.Bitrate = 16;
  vc.VST_samplerate.store(48000.0f);
  vc.sync_rate_buttons();
  w->ZonesDialogOverride = [&](bool save, std::string& chosen) {
    EXPECT_FALSE(save);
    chosen = path;
    return true;
  };
  command(1100, 1303);
  EXPECT_EQ(layout(vc), "48-71(60)[0-63@63][64-127@127*]");
  EXPECT_EQ(vc.Bitrate, 24);
  EXPECT_FLOAT_EQ(vc.VST_samplerate.load(), 44100.0f);
  EXPECT_EQ(vc.buttons[cv::k24Bit].state, 1);
  EXPECT_EQ(vc.buttons[cv::k16Bit].state, 0);
  EXPECT_EQ(vc.buttons[cv::k44100].state, 1);
  EXPECT_EQ(vc.buttons[cv::k48000].state, 0);
  // A cancelled dialog changes nothing.
  w->ZonesDialogOverride = [](bool, std::string&) { return false; };
  command(1100, 1303);
  EXPECT_EQ(layout(vc), "48-71(60)[0-63@63][64-127@127*]");
}

// The plug-in menu lists the plug-ins of the VST folders when the window
// opens; choosing one loads it, and "VST Remove plugin" unloads it again.
TEST_F(ConverterWindowTest, PluginMenuLoadsThePluginOfAFolder) {
  struct KeepFolders {
    std::vector<vrlp::VstFolderList::VSTPATH> saved = vrlp::vst_folders().paths;
    ~KeepFolders() { vrlp::vst_folders().paths = saved; }
  } keep;
  const std::string folder = std::string(VRLP_TEST_PLUGIN_DIR) + "/";
  vrlp::vst_folders().paths = {{folder, 1}};
  open("Menu_VSTConverter");
  int32_t id = 0;
  for (int32_t i = 0; i < vc.plugin_count; ++i)
    if (vc.plugins[size_t(i)].name == "VrlpSynth") id = vc.plugins[size_t(i)].command;
  ASSERT_GE(id, 9000);
  vrlp::SamplerPluginHost& host = vrlp::sampler_plugin_host();
  QMenu* instruments = w->Menu(1065)->Find("VstInstruments")->menu();
  ASSERT_NE(instruments, nullptr);
  ASSERT_TRUE(vrlp::app::click_column_menu(instruments, id));
  EXPECT_TRUE(host.plugin.loaded());
  EXPECT_EQ(host.plugin.name, "VrlpSynth");
  EXPECT_EQ(vc.LastVstDir, folder);
  EXPECT_TRUE(vc.effect.load()) << "the instrument takes the sampler's chain slot";

  // Its window opens with it: "Hide" is offered, then "Show" once it is hidden.
  ASSERT_TRUE(host.plugin.window);
  w->Menu(1065)->OnPopup(w->Menu(1065));
  EXPECT_FALSE(w->MenuItem(1065, 1023)->Enabled());
  EXPECT_TRUE(w->MenuItem(1065, 1024)->Enabled());
  command(1065, 1024);
  EXPECT_FALSE(host.plugin.window);
  w->Menu(1065)->OnPopup(w->Menu(1065));
  EXPECT_TRUE(w->MenuItem(1065, 1023)->Enabled());
  EXPECT_FALSE(w->MenuItem(1065, 1024)->Enabled());
  EXPECT_TRUE(w->MenuItem(1065, 1025)->Enabled());
  command(1065, 1025);
  EXPECT_FALSE(host.plugin.loaded());
  EXPECT_FALSE(vc.effect.load());

  // An emptied folder list empties the menu at the next rescan (the system
  // names no folder here).
  struct KeepEnv {
    std::optional<std::string> saved;
    KeepEnv() {
      if (const char* v = std::getenv("VST_PATH")) saved = v;
    }
    ~KeepEnv() {
      if (saved) ::setenv("VST_PATH", saved->c_str(), 1);
      else ::unsetenv("VST_PATH");
    }
  } keep_env;
  ::setenv("VST_PATH", dir.file("none").c_str(), 1);
  vrlp::vst_folders().paths.clear();
  w->rescan_plugins();
  EXPECT_EQ(vc.plugin_count, 0);
}

// "VST Instruments" offers the instruments of the VST folders, as the
// program's probe finds them: Kars (Debian's dpf-plugins-vst), not the
// effects 3BandEQ and MVerb beside it; and no item shows an empty check box.
// The effects rack offers the effects and leaves the instrument out.
TEST_F(ConverterWindowTest, VstInstrumentsAndTheRackOfferEachTheirKindOfPlugIn) {
  const std::string folder = dir.file("vst") + "/";
  std::filesystem::create_directories(folder);
  for (const char* name : {"Kars-vst.so", "3BandEQ-vst.so", "MVerb-vst.so"}) {
    ASSERT_TRUE(vrlp::test::file_installed(std::string("/usr/lib/vst/") + name));
    std::filesystem::create_symlink(std::string("/usr/lib/vst/") + name, folder + name);
  }
  struct Keep {
    std::vector<vrlp::VstFolderList::VSTPATH> folders = vrlp::vst_folders().paths;
    std::optional<std::string> vst_path;
    Keep() {
      if (const char* v = std::getenv("VST_PATH")) vst_path = v;
    }
    ~Keep() {
      vrlp::vst_folders().paths = folders;
      if (vst_path) ::setenv("VST_PATH", vst_path->c_str(), 1);
      else ::unsetenv("VST_PATH");
      vrlp::set_probe_program(std::nullopt);
    }
  } keep;
  ::setenv("VST_PATH", folder.c_str(), 1);  // the system names this folder alone
  vrlp::vst_folders().paths = {{folder, 1}};
  vrlp::set_probe_program(VRLP_VST_PROBE);
  open("Menu_VSTConverter");
  QMenu* instruments = w->Menu(1065)->Find("VstInstruments")->menu();
  ASSERT_NE(instruments, nullptr);
  std::vector<std::string> offered;
  for (QAction* a : instruments->actions()) {
    offered.push_back(a->text().toStdString());
    EXPECT_FALSE(a->isCheckable() && !a->isChecked()) << offered.back();
  }
  EXPECT_EQ(offered, std::vector<std::string>{"Kars-vst"});

  command(1065, 1080);
  ASSERT_NE(vrlp::app::rack_window(), nullptr);
  std::vector<std::string> effects;
  for (const auto& e : vrlp::fx_rack().vst_list) effects.push_back(e.name);
  EXPECT_EQ(effects, (std::vector<std::string>{"3BandEQ-vst", "MVerb-vst"}));
  std::vector<std::string> slot_items;
  for (QAction* a : vrlp::app::rack_window()->slot_menu()->actions())
    if (!a->isSeparator()) slot_items.push_back(a->text().toStdString());
  EXPECT_EQ(std::count(slot_items.begin(), slot_items.end(), "Kars-vst"), 0) << "the slot menu offers no instrument";
  EXPECT_EQ(std::count(slot_items.begin(), slot_items.end(), "MVerb-vst"), 1);
}

// "Sampling..." asks for the names, then runs the layout through the loaded
// instrument; the main window then holds the sampled bank.
TEST_F(ConverterWindowTest, SamplingRunsFromTheMenuAfterTheDialog) {
  struct KeepFolders {
    std::vector<vrlp::VstFolderList::VSTPATH> saved = vrlp::vst_folders().paths;
    ~KeepFolders() { vrlp::vst_folders().paths = saved; }
  } keep;
  vrlp::vst_folders().paths = {{std::string(VRLP_TEST_PLUGIN_DIR) + "/", 1}};
  open("Menu_VSTConverter");
  // With an empty layout the command does nothing: no dialog.
  command(1065, 1071);
  EXPECT_FALSE(Form21->isVisible());

  int32_t id = 0;
  for (int32_t i = 0; i < vc.plugin_count; ++i)
    if (vc.plugins[size_t(i)].name == "VrlpSynth") id = vc.plugins[size_t(i)].command;
  ASSERT_TRUE(vrlp::app::click_column_menu(w->Menu(1065)->Find("VstInstruments")->menu(), id));
  ASSERT_TRUE(vrlp::sampler_plugin_host().plugin.loaded());
  vc.fHold = 0.05f;
  vc.fRelease = 0.05f;
  vc.AutoTrim.store(0);
  vc.add_region(0, 63, 48);
  vc.add_region(64, 127, 72);

  // Cancel leaves everything as it was.
  QTimer::singleShot(0, [] { Form21->Button2Click(); });
  command(1065, 1071);
  EXPECT_EQ(vc.sampling_active, 0);
  EXPECT_EQ(vc.program_name, "") << "the dialog's names are taken only on Start";

  // Looked at in the run's message pumps (the first comes before the main window is disabled).
  bool active_during_run = false, started = false;
  std::function<void()> look = [&] {
    started = started || vc.sampling_active;
    active_during_run = active_during_run || (vc.sampling_active && !f->Client()->isEnabled() && w->isEnabled());
    if (!active_during_run && (!started || vc.sampling_active)) QTimer::singleShot(0, look);
  };
  QTimer::singleShot(0, [&] {
    Form21->PresetName->SetText("Pads");
    Form21->SampleName->SetText("");
    QTimer::singleShot(0, look);
    // Enter in the name starts, as the marked Start button says.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(Form21->SampleName, &enter);
  });
  command(1065, 1071);
  app().processEvents();
  EXPECT_TRUE(active_during_run) << "the main window takes no input during the run";
  EXPECT_EQ(vc.sampling_active, 0);
  EXPECT_EQ(vc.run_panel_shown, 0);
  EXPECT_TRUE(f->Client()->isEnabled());
  EXPECT_EQ(vc.program_name, "Pads");
  EXPECT_EQ(vc.sample_name, "Sample") << "an empty name becomes the default";
  const SF2& bank = f->Document().bank();
  EXPECT_EQ(bank.source_format, SOURCE_SFZ);
  ASSERT_EQ(bank.preset_count, 1u);
  EXPECT_EQ(get_text(bank.presets[1].name), "Pads");
  EXPECT_EQ(bank.zone_count, 2u) << "one zone per region's layer";
  EXPECT_EQ(f->Label1->Caption(), "SAMPLING");
  // The window rebuilt its lists from the bank it was handed.
  ASSERT_EQ(f->TreeView2->RootCount(), 1);
  EXPECT_EQ(f->TreeView2->TopItem(0)->Data, 1);
  EXPECT_EQ(f->TreeList->RootCount(), 2);
  EXPECT_TRUE(vc.engine_running) << "the device runs again after the run";

  // Escape, pressed in the window once the run is under way, cancels it: no new bank.
  bool run_seen = false;
  std::function<void()> escape = [&] {
    run_seen = run_seen || vc.sampling_active;
    if (vc.sampling_active && !f->Client()->isEnabled()) {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(w->Canvas(), &esc);
    } else if (!run_seen || vc.sampling_active) {
      QTimer::singleShot(0, escape);
    }
  };
  QTimer::singleShot(0, [&] {
    Form21->PresetName->SetText("Strings");
    Form21->Button1Click();
    QTimer::singleShot(0, escape);
  });
  command(1065, 1071);
  app().processEvents();  // the looks still waiting end here
  EXPECT_EQ(vc.abort_requested.load(), 1);
  EXPECT_EQ(vc.sampling_active, 0);
  EXPECT_EQ(get_text(f->Document().bank().presets[1].name), "Pads");
  vrlp::sampler_plugin_host().vst_close();
}

// With goodloop.sfz open from the Files list, a sampling run replaces the
// bank shown: the list and the status line then name the sampled bank, which
// carries no loop edit of the bank before; a click on goodloop.sfz opens it
// again. With VRLP_SHOT_DIR set the main window is saved there after the run.
TEST_F(ConverterWindowTest, FilesListNamesTheSampledBankAndOpensTheOneBefore) {
  struct KeepFolders {
    std::vector<vrlp::VstFolderList::VSTPATH> saved = vrlp::vst_folders().paths;
    ~KeepFolders() { vrlp::vst_folders().paths = saved; }
  } keep;
  const std::string folder = dir.path() + "/banks/";
  std::filesystem::create_directories(folder);
  std::vector<int16_t> tone(4000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(8000 * std::sin(double(i) * 2 * M_PI / 100)));
  ASSERT_TRUE(vrlp::test::write_file(folder + "tone.wav", vrlp::test::riff_wave({{"fmt ", vrlp::test::fmt_body(1, 1, 44100, 16)},
                                                                                 {"data", vrlp::test::pcm16(tone)}})));
  {
    std::ofstream sfz(folder + "goodloop.sfz");
    sfz << "<region> sample=tone.wav loop_mode=loop_continuous loop_start=1000 loop_end=3000\n";
  }
  f->SoundClick(f->Menu("Menu_Sfzet"));
  f->FExplorerPath = folder;
  f->RestoreExplorerPath();
  app().processEvents();
  ASSERT_EQ(f->ListBox1->Count(), 1);
  ASSERT_EQ(f->ListBox1->Item(0), "goodloop.sfz");
  f->ListBox1->SetItemIndex(0);
  f->ListBox1Click();
  ASSERT_EQ(f->FBankPath, folder + "goodloop.sfz");
  ASSERT_EQ(f->Bank().sample_count, 1u);
  // A loop edit of goodloop.sfz's sample, left as it is.
  f->FLoopBackup = looprec::format(0, 1000, 3000, 1);
  f->FLoopEdits = looprec::format(0, 1200, 3000, 1);

  vrlp::vst_folders().paths = {{std::string(VRLP_TEST_PLUGIN_DIR) + "/", 1}};
  open("Menu_VSTConverter");
  int32_t id = 0;
  for (int32_t i = 0; i < vc.plugin_count; ++i)
    if (vc.plugins[size_t(i)].name == "VrlpSynth") id = vc.plugins[size_t(i)].command;
  ASSERT_TRUE(vrlp::app::click_column_menu(w->Menu(1065)->Find("VstInstruments")->menu(), id));
  vc.fHold = 0.05f;
  vc.fRelease = 0.05f;
  vc.AutoTrim.store(0);
  vc.add_region(0, 127, 60);
  QTimer::singleShot(0, [] {
    Form21->PresetName->SetText("Pads");
    Form21->Button1Click();
  });
  command(1065, 1071);
  app().processEvents();
  vrlp::sampler_plugin_host().vst_close();
  ASSERT_EQ(get_text(f->Bank().presets[1].name), "Pads");
  // The take's loop read-outs are black: nothing of goodloop.sfz is an edit of it.
  ASSERT_GE(f->Bank().sample_count, 1u);
  const SAMPLEDATA& take = f->Bank().samples[0];
  const vrlp::panel::LoopChanges red =
      vrlp::panel::loop_changes(f->FLoopBackup, 0, take.loop_start, take.loop_end, take.loop_mode);
  EXPECT_FALSE(red.start || red.end || red.mode) << take.loop_start << ".." << take.loop_end << " " << f->FLoopBackup;
  EXPECT_EQ(f->FLoopBackup, "");
  EXPECT_EQ(f->FLoopEdits, "");
  const std::string sampled = vc.take_folder + "Sampling.sfz";
  EXPECT_EQ(f->FBankPath, sampled);
  ASSERT_EQ(f->ListBox1->Count(), 2);
  EXPECT_EQ(f->ListBox1->Item(0), "goodloop.sfz");
  EXPECT_EQ(f->ListBox1->Item(1), "Sampling.sfz");
  EXPECT_EQ(f->ListBox1->ItemIndex(), 1);
  EXPECT_EQ(f->FBankIndex, 1);
  EXPECT_EQ(f->Label3->Caption().substr(0, 1), "2") << f->Label3->Caption();
  EXPECT_NE(f->StatusBar1->PanelText(1).find("Sampling.sfz"), std::string::npos) << f->StatusBar1->PanelText(1);
  if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
    f->grab().save(QString::fromStdString(std::string(shots) + "/files_list_after_sampling.png"));

  f->ListBox1->SetItemIndex(0);
  f->ListBox1Click();
  EXPECT_EQ(f->FBankPath, folder + "goodloop.sfz");
  EXPECT_EQ(f->FBankIndex, 0);
  EXPECT_EQ(f->Bank().source_format, SOURCE_SFZ);
  ASSERT_EQ(f->Bank().sample_count, 1u);
  EXPECT_EQ(f->Bank().samples[0].loop_start, 1000);
  EXPECT_NE(f->StatusBar1->PanelText(1).find("goodloop.sfz"), std::string::npos) << f->StatusBar1->PanelText(1);
}

// The pitch of a take in hertz, judged apart from the program: sox turns
// its first channel into raw floats, whose autocorrelation peaks at the
// period of the note.
double take_pitch(const std::string& take, const std::string& raw) {
  run_tool("sox '" + take + "' -t raw -e floating-point -b 32 -c 1 '" + raw + "' remix 1");
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> x;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), 4)) x.push_back(v);
  const size_t start = 4410, n = 4410;  // 0.1 s, from 0.1 s in
  if (x.size() < start + n + 1000) return 0;
  auto corr = [&](size_t lag) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += double(x[start + i]) * x[start + i + lag];
    return s;
  };
  const size_t min_lag = 22, max_lag = 900;  // 2 kHz .. 49 Hz
  double best = 0;
  std::vector<double> c(max_lag + 1, 0.0);
  for (size_t lag = min_lag; lag <= max_lag; ++lag) best = std::max(best, c[lag] = corr(lag));
  // The first peak that comes near the highest is the period (later ones are its multiples).
  for (size_t lag = min_lag + 1; lag < max_lag; ++lag)
    if (c[lag] > 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) {
      // Between samples: the vertex of the parabola through the peak.
      const double a = c[lag - 1], b = c[lag], d = c[lag + 1];
      const double shift = (a - d) / (2 * (a - 2 * b + d));
      return 44100.0 / (double(lag) + (std::isfinite(shift) ? shift : 0.0));
    }
  return 0;
}

// Three notes of Debian's amsynth sampled offline from the window: the
// takes sound, each at the pitch of its key, and become the main window's bank.
TEST_F(ConverterWindowTest, SamplingAmsynthGivesTakesAtThePitchOfTheirKeys) {
  ASSERT_TRUE(tool_installed("sox"));
  const std::string amsynth = "/usr/lib/vst/amsynth_vst.so";
  ASSERT_TRUE(std::filesystem::exists(amsynth)) << "amsynth (scripts/deps.sh installs it)";
  // The library stays mapped after the host unloads it, so that the
  // sanitizer build's leak report can name the plug-in its own leaks come from.
  static void* const resident = dlopen(amsynth.c_str(), RTLD_NOW | RTLD_LOCAL);
  (void)resident;
  // amsynth keeps its presets and settings under the home folder: a home of its own.
  struct KeepHome {
    std::optional<std::string> saved;
    KeepHome() {
      if (const char* h = std::getenv("HOME")) saved = h;
    }
    ~KeepHome() {
      if (saved) ::setenv("HOME", saved->c_str(), 1);
      else ::unsetenv("HOME");
    }
  } keep_home;
  ::setenv("HOME", dir.path().c_str(), 1);
  std::filesystem::create_directories(dir.path() + "/.local/share");
  struct KeepFolders {
    std::vector<vrlp::VstFolderList::VSTPATH> saved = vrlp::vst_folders().paths;
    ~KeepFolders() { vrlp::vst_folders().paths = saved; }
  } keep;
  vrlp::vst_folders().paths = {{"/usr/lib/vst/", 1}};
  open("Menu_VSTConverter");
  int32_t id = 0;
  for (int32_t i = 0; i < vc.plugin_count; ++i)
    if (vc.plugins[size_t(i)].dll_path == amsynth) id = vc.plugins[size_t(i)].command;
  ASSERT_NE(id, 0);
  ASSERT_TRUE(vrlp::app::click_column_menu(w->Menu(1065)->Find("VstInstruments")->menu(), id));
  ASSERT_TRUE(vrlp::sampler_plugin_host().plugin.loaded());
  vc.fHold = 0.4f;
  vc.fRelease = 0.1f;
  vc.AutoTrim.store(0);
  vc.Bitrate = 16;
  vc.add_region(0, 54, 48);
  vc.add_region(55, 66, 60);
  vc.add_region(67, 127, 72);
  QTimer::singleShot(0, [] {
    Form21->PresetName->SetText("Ams");
    Form21->SampleName->SetText("ams");
    Form21->Button1Click();
  });
  command(1065, 1071);
  app().processEvents();

  for (const int key : {48, 60, 72}) {
    SCOPED_TRACE(key);
    char name[32];
    std::snprintf(name, sizeof name, "ams%c%03i.wav", f->FNameFillChar, key);
    const std::string take = vc.take_folder + name;
    ASSERT_TRUE(std::filesystem::exists(take)) << run_command("ls -la '" + vc.take_folder + "'");
    EXPECT_EQ(run_command("soxi -b '" + take + "'"), "16\n");
    const std::string stat = run_tool("sox '" + take + "' -n stat 2>&1");
    const size_t at = stat.find("Maximum amplitude");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_GT(std::stod(stat.substr(stat.find(':', at) + 1)), 0.01) << "the take sounds";
    const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    EXPECT_NEAR(take_pitch(take, dir.file("take.raw")), expected, expected * 0.02);
  }
  EXPECT_TRUE(std::filesystem::exists(vc.take_folder + "Sampling.sfz"));
  const SF2& bank = f->Document().bank();
  EXPECT_EQ(bank.source_format, SOURCE_SFZ);
  ASSERT_EQ(bank.preset_count, 1u);
  EXPECT_EQ(get_text(bank.presets[1].name), "Ams");
  EXPECT_EQ(bank.zone_count, 3u);
  EXPECT_EQ(bank.sample_count, 3u);
  EXPECT_EQ(f->Label1->Caption(), "SAMPLING");
  vrlp::sampler_plugin_host().vst_close();
  // The takes were in the program's private folder, which goes when the program ends.
  EXPECT_EQ(vc.take_folder, vrlp::private_temp_folder());
  f->FormClose();
  f->FormDestroy();
  EXPECT_FALSE(std::filesystem::exists(vc.take_folder));
}

TEST_F(ConverterWindowTest, TitleLineShowsTheRunningDevice) {
  open("Menu_HardwareConverter");
  for (int i = 0; i < 4; ++i) driver->step();
  w->timer_tick(33);
  EXPECT_EQ(w->Caption().rfind("HARDWARE Converter  :  Loopback  :  44100 Hz / ", 0), 0u) << w->Caption();
  vc.status_suffix = "  (Remaining time: 00:05)";
  w->timer_tick(33);
  const std::string caption = w->Caption();
  EXPECT_EQ(caption.substr(caption.size() - vc.status_suffix.size()), vc.status_suffix);
  // The Audio button off stops the device: the title alone.
  click(cv::kButtonX[cv::kAudio] + 30, cv::kButtonY[cv::kAudio] + 7);
  EXPECT_FALSE(vc.engine_running);
  w->timer_tick(33);
  EXPECT_EQ(w->Caption(), "HARDWARE Converter");
}

// With no audio device the hardware sampler's Audio button is out, the
// title and the driver menu say why, and Sampling... says it before any dialog.
TEST_F(ConverterWindowTest, HardwareSamplerWithoutAudioDeviceSaysWhyBeforeStart) {
  vrlp::asio::set_driver_source([] { return std::vector<vrlp::asio::DriverEntry>{}; });
  BoxesShown boxes;
  const auto& box = boxes.box;
  open("Menu_HardwareConverter");
  vc.asio_start();
  EXPECT_EQ(vc.buttons[cv::kAudio].state, 0);
  w->timer_tick(33);
  EXPECT_EQ(w->Caption(), "HARDWARE Converter  :  No audio driver found.");
  vcl::TMenuItem* drivers = w->Menu(1065)->Find("AsioDriver");
  ASSERT_NE(drivers, nullptr);
  w->Menu(1065)->OnPopup(w->Menu(1065));
  ASSERT_EQ(drivers->Count(), 1);
  EXPECT_EQ(drivers->Item(0)->Caption(), "No audio driver found");

  vc.add_region(0, 127, 60);
  bool dialog_shown = false;
  QTimer::singleShot(0, [&] {  // a dialog that should not be there is closed again
    dialog_shown = Form21->isVisible();
    if (dialog_shown) Form21->Button2Click();
  });
  command(1065, 1071);
  app().processEvents();
  EXPECT_FALSE(dialog_shown);
  EXPECT_EQ(vc.sampling_active, 0);
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].text, "The audio device is not running.\nNo audio driver found.");
}

// The real-time sampler on a JACK server of the test's own. The server
// killed during a run's second take ends the run with one box, under the
// program's name, and the takes recorded make the bank; the title no longer
// counts the time of the run that stopped. Once a server runs again, the
// next run started in the same window records through it, also when it
// starts while the server has not made its ports yet.
TEST_F(ConverterWindowTest, TheRealTimeSamplerRecordsThroughTheJackServerThatCameBack) {
  vrlp::test::JackServerName server_name;
  vrlp::test::JackProcess server;
  const std::string log = dir.file("jackd.log");
  ASSERT_EQ(server.start(server_name.name, log), "");
  // The device stops before the server that outlives the test body does.
  struct StopDevice {
    VSTCONVERTER& vc;
    ~StopDevice() { vc.asio_stop(); }
  } stop_device{vc};
  vrlp::asio::set_driver_source(vrlp::asio::sound_server_drivers);
  const std::vector<vrlp::asio::DriverEntry> drivers = vrlp::asio::sound_server_drivers();
  const auto jack = std::find_if(drivers.begin(), drivers.end(),
                                 [](const vrlp::asio::DriverEntry& d) { return d.name.rfind("Jack", 0) == 0; });
  ASSERT_NE(jack, drivers.end()) << "no JACK driver listed";
  vc.asioselDriver = int32_t(jack - drivers.begin());
  BoxesShown boxes;
  const auto& box = boxes.box;
  vc.AutoTrim.store(0);
  vc.fPause = 0.0f;
  vc.fHold = vc.fRelease = 0.05f;
  vc.add_region(0, 63, 48);
  vc.add_region(64, 127, 72);
  open("Menu_HardwareConverter_RealTime");
  ASSERT_TRUE(vc.engine_running);
  ASSERT_EQ(vc.driver_name, jack->name);

  // Runs the sampling command, Start pressed in the names dialog; during
  // runs every 5 ms while the run does. A run still going after 20 s is
  // cancelled.
  auto sample = [&](const char* name, const std::function<void()>& during) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!vc.sampling_active) return;
      during();
      if (std::chrono::steady_clock::now() > until) vc.abort_requested.store(1);
    });
    look.start(5);
    QTimer::singleShot(0, [name] {
      Form21->PresetName->SetText(name);
      Form21->Button1Click();
    });
    command(1066, 1071);
    app().processEvents();
  };
  // Killed once the second take is under way.
  sample("Keys", [&] {
    if (vc.run_progress >= 1000) server.stop(SIGKILL);
  });
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].text,
            "The audio output is lost: its sound server or driver has stopped.\r\n\r\n"
            "Sampling stopped: the samples recorded until then make the bank.");
  EXPECT_EQ(box.shown[0].caption, std::string(f->caption));
  // The first take, and the second as far as it came before the server went.
  EXPECT_GE(f->Document().bank().zone_count, 1u);
  EXPECT_EQ(get_text(f->Document().bank().presets[1].name), "Keys");
  w->timer_tick(33);
  EXPECT_EQ(w->Caption().find("Remaining"), std::string::npos) << w->Caption();

  ASSERT_EQ(server.start(server_name.name, log), "");
  sample("Keys again", [] {});
  EXPECT_EQ(box.shown.size(), 1u) << box.shown.back().text;
  EXPECT_FALSE(vrlp::engine::driver_lost());
  EXPECT_EQ(get_text(f->Document().bank().presets[1].name), "Keys again");
  EXPECT_EQ(f->Document().bank().zone_count, 2u);
}

// Top button 2 opens and closes the effects rack; a rack open when the
// window closes opens again with it.
TEST_F(ConverterWindowTest, TopButtonTwoTogglesTheRack) {
  open("Menu_VSTConverter");
  click(150, 20);
  ASSERT_NE(vrlp::app::rack_window(), nullptr);
  EXPECT_EQ(vrlp::app::rack_window()->owner(), w);
  EXPECT_EQ(vc.pressed_button, 1) << "the lamp stays on button 2";
  click(150, 20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(vrlp::app::rack_window(), nullptr);
  command(1065, 1080);
  ASSERT_NE(vrlp::app::rack_window(), nullptr);

  // Opened for the first time it leaves the converter's top buttons in
  // sight, their captions with them (centred on the screen it covered them).
  const QRect frame = vrlp::app::rack_window()->frameGeometry();
  for (int b = 0; b < 4; ++b) {
    const QRect button(w->Canvas()->mapToGlobal(QPoint(cv::kTopButtonX[b], 6)), QSize(79, 33));
    EXPECT_FALSE(frame.intersects(button)) << "top button " << b;
  }

  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(vrlp::app::rack_window(), nullptr) << "the rack closes with the window";
  EXPECT_EQ(vc.reopen_rack, 1);
  open("Menu_VSTConverter");
  EXPECT_NE(vrlp::app::rack_window(), nullptr);
  vrlp::app::rack_window()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  vc.reopen_rack = 0;
}

// ---- The window on a small screen and in Polish.

// On the 800 x 600 screen the window, 828 pixels wide inside, fits the work
// area frame and all: its close box and right edge are on the screen, its
// top buttons in view.
TEST_F(ConverterWindowTest, TheWindowFitsAnEightHundredBySixHundredScreen) {
  struct SmallScreen {
    SmallScreen() { vcl::Screen()->WorkAreaOverride = QRect(0, 0, 800, 600); }
    ~SmallScreen() { vcl::Screen()->WorkAreaOverride.reset(); }
  } small;
  f->setGeometry(0, 0, 800, 600);
  for (bool placed : {false, true}) {
    SCOPED_TRACE(placed ? "at the place it closed" : "centred");
    // A place kept from a larger screen is brought onto this one.
    if (placed) vc.window_x = 300, vc.window_y = 200;
    open("Menu_VSTConverter");
    app().processEvents();
    const QRect area = vcl::Screen()->WorkAreaOf(w->screen());
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    const QRect first_button(w->Canvas()->mapToGlobal(QPoint(cv::kTopButtonX[0], 6)), QSize(79, 33));
    EXPECT_TRUE(w->geometry().contains(first_button));
    EXPECT_TRUE(w->Canvas()->visibleRegion().contains(QRect(cv::kTopButtonX[0], 6, 79, 33)));
    EXPECT_EQ(w->ClientWidth(), cv::kClientWidth);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // In both languages and both modes the top buttons' captions and the knobs'
  // names are whole in their boxes, in a font still readable, and no two
  // knob names run into each other. With VRLP_SHOT_DIR set, each window is
  // saved there as a picture.
  struct English {
    panel_test::PanelWindow* t;
    ~English() { t->f->Jezyk_Click(t->f->Menu("Menu_English")); }
  } english{this};
  for (const char* language : {"Menu_English", "Menu_Polski"})
    for (const char* mode : {"Menu_VSTConverter", "Menu_HardwareConverter"}) {
      SCOPED_TRACE(std::string(language) + " " + mode);
      f->Jezyk_Click(f->Menu(language));
      open(mode);
      const std::vector<vrlp::sampler::ConverterWindow::DrawnCaption> drawn = w->DrawnCaptions();
      ASSERT_EQ(drawn.size(), size_t(4 + cv::kKnobs));
      std::vector<std::pair<int, int>> names;  // the columns each knob name inks
      for (size_t i = 0; i < drawn.size(); ++i) {
        const auto& d = drawn[i];
        const int width = QFontMetrics(d.font).horizontalAdvance(QString::fromStdString(d.text));
        EXPECT_LE(width, d.box.width()) << d.text;
        EXPECT_GE(d.font.pixelSize(), 8) << d.text;
        const int centre = d.box.x() + d.box.width() / 2;
        if (i >= 4) names.push_back({centre - width / 2, centre + (width + 1) / 2});
      }
      for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LE(names[i - 1].second + 2, names[i].first) << drawn[3 + i].text << " | " << drawn[4 + i].text;
      if (const char* shots = std::getenv("VRLP_SHOT_DIR"))
        w->grab().save(QString(shots) + "/converter_" + language + "_" + mode + ".png");
      w->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The columns a text inks drawn in font with no bounds: its ink's width.
int caption_ink_width(const std::string& text, const QFont& font) {
  QImage image(1200, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(100, 0, 1000, 60), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
               QString::fromStdString(text));
  }
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 160) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

// A caption too wide for its box at the window's size is drawn smaller until
// it fits, and never below 8 pixels: a box between the text's ink one pixel
// smaller and at the window's size takes a smaller font that fits; a box half
// the text's ink at 8 pixels, the 8-pixel font; a box wider than the text,
// the window's size. Judged by the ink the font draws.
TEST(ConverterCaptions, ACaptionTooWideShrinksToFitButNotBelowEightPixels) {
  app();
  using vrlp::sampler::ConverterWindow;
  auto bold = [](int pixels) {
    QFont f("Tahoma");
    f.setPixelSize(pixels);
    f.setBold(true);
    return f;
  };
  enum Expect { kShrinks, kFloor, kStays };
  struct Case {
    const char* text;
    int size;  // the window's size of the caption: 11 a top button's, 9 a knob's name
    Expect expect;
  };
  for (const Case& c : {Case{"Nagrywaj jeszcze", 11, kShrinks}, Case{"Wzmocnienie", 9, kShrinks},
                        Case{"Nagrywaj jeszcze", 11, kFloor}, Case{"Wzmocnienie", 9, kFloor},
                        Case{"Nagrywaj jeszcze", 11, kStays}}) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.size) + " px, case " + std::to_string(c.expect));
    const int ink = caption_ink_width(c.text, bold(c.size)), smaller = caption_ink_width(c.text, bold(c.size - 1));
    ASSERT_LT(smaller, ink);
    const int box = c.expect == kShrinks ? (smaller + ink) / 2
                    : c.expect == kFloor ? caption_ink_width(c.text, bold(8)) / 2
                                         : ink + ink / 5;
    const QFont f = ConverterWindow::CaptionFont(c.text, box, c.size, true);
    EXPECT_TRUE(f.bold());
    EXPECT_GE(f.pixelSize(), 8);
    if (c.expect == kStays) {
      EXPECT_EQ(f.pixelSize(), c.size);
    } else if (c.expect == kShrinks) {
      EXPECT_LT(f.pixelSize(), c.size);
      EXPECT_LE(caption_ink_width(c.text, f), box) << f.pixelSize() << " px";
    } else {
      EXPECT_EQ(f.pixelSize(), 8);
    }
  }
}

// With no audio driver the title says why the audio is out, and a language
// switch made while the window is open says it in the new language at once.
TEST_F(ConverterWindowTest, TheTitleSaysWhyTheAudioIsOutInTheLanguageChosenSince) {
  vrlp::asio::set_driver_source([] { return std::vector<vrlp::asio::DriverEntry>{}; });
  struct English {
    panel_test::PanelWindow* t;
    ~English() { t->f->Jezyk_Click(t->f->Menu("Menu_English")); }
  } english{this};
  f->Jezyk_Click(f->Menu("Menu_Polski"));
  open("Menu_VSTConverter");
  vc.asio_start();
  w->timer_tick(33);
  EXPECT_EQ(w->Caption(), "Konwerter VSTi  :  Brak sterownika audio.");
  f->Jezyk_Click(f->Menu("Menu_English"));
  EXPECT_EQ(w->Caption(), "VSTi Converter  :  No audio driver found.");
  w->timer_tick(33);
  EXPECT_EQ(w->Caption(), "VSTi Converter  :  No audio driver found.");
  f->Jezyk_Click(f->Menu("Menu_Polski"));
  EXPECT_EQ(w->Caption(), "Konwerter VSTi  :  Brak sterownika audio.");
}

// The menu items' captions by their place, leaving out the entries that
// name things (drivers, ports, plug-ins) and the temporary folder's path.
void sampler_menu_texts(vcl::TMenuItem* m, const std::string& path, std::map<std::string, std::string>& out) {
  for (int i = 0; i < m->Count(); ++i) {
    vcl::TMenuItem* c = m->Item(i);
    if (!c || (c->Tag >= 4000 && c->Tag < 6000) || c->Tag >= 9000 || c->Tag == 1061) continue;
    const std::string p = path + "/" + std::to_string(i);
    out[p] = c->Caption();
    sampler_menu_texts(c, p, out);
  }
}

// Whether a text may read the same in both languages: numbers and units
// (no run of more than three letters), and the words Polish shares.
bool same_in_both_languages(const std::string& t) {
  static const std::set<std::string> shared = {"Tempo", "Bank MSB", "Bank LSB", "Program"};
  if (shared.count(t)) return true;
  size_t run = 0;
  for (unsigned char c : t) {
    run = std::isalpha(c) ? run + 1 : 0;
    if (run > 3) return false;
  }
  return true;
}

// Every text of the converter window, its menus, the plug-in window's menu
// and the effects rack: what the English window says, the Polish one says
// in Polish, but for numbers, units and the words the two share.
TEST_F(ConverterWindowTest, ThePolishWindowSpeaksPolishInItsButtonsKnobsMenusAndTitle) {
  struct Keep {
    std::vector<vrlp::VstFolderList::VSTPATH> saved = vrlp::vst_folders().paths;
    panel_test::PanelWindow* t;
    ~Keep() {
      vrlp::vst_folders().paths = saved;
      t->f->Jezyk_Click(t->f->Menu("Menu_English"));
      vrlp::sampler_plugin_host().vst_close();  // the plug-in goes before the program does
    }
  } keep{vrlp::vst_folders().paths, this};
  vrlp::vst_folders().paths = {{std::string(VRLP_TEST_PLUGIN_DIR) + "/", 1}};
  auto texts = [&](const char* language) {
    f->Jezyk_Click(f->Menu(language));
    open("Menu_VSTConverter");
    std::map<std::string, std::string> out;
    if (!vrlp::sampler_plugin_host().plugin.loaded()) {
      int32_t synth = 0;
      for (int32_t i = 0; i < vc.plugin_count; ++i)
        if (vc.plugins[size_t(i)].name == "VrlpSynth") synth = vc.plugins[size_t(i)].command;
      EXPECT_TRUE(vrlp::app::click_column_menu(w->Menu(1065)->Find("VstInstruments")->menu(), synth));
      command(1065, 1080);
    }
    out["title"] = w->Caption();
    const std::vector<std::string> drawn = w->Captions();
    for (size_t i = 0; i < drawn.size(); ++i) out["drawn " + std::to_string(i)] = drawn[i];
    for (int32_t menu : {1065, 1066, 1100}) {
      w->Menu(menu)->OnPopup(w->Menu(menu));
      sampler_menu_texts(w->Menu(menu), "menu " + std::to_string(menu), out);
    }
    auto* plugin = dynamic_cast<vrlp::app::PluginWindow*>(
        vrlp::app::editor_widget(vrlp::sampler_plugin_host().plugin.window.get()));
    EXPECT_NE(plugin, nullptr) << "the plug-in's window";
    if (plugin) {
      int i = 0;
      for (QAction* a : plugin->menu_bar()->actions()) out["plug-in menu " + std::to_string(++i)] = a->text().toStdString();
    }
    vrlp::app::FxRackWindow* rack = vrlp::app::rack_window();
    EXPECT_NE(rack, nullptr) << "the rack";
    if (rack) {
      out["rack title"] = rack->windowTitle().toStdString();
      int i = 0;
      for (QAction* a : rack->menu_bar()->actions()) out["rack menu " + std::to_string(++i)] = a->text().toStdString();
      for (QAction* a : {rack->show_action(), rack->remove_action()}) out["rack slot " + std::to_string(++i)] = a->text().toStdString();
      out["rack empty slot"] = vrlp::app::rack_text(vrlp::app::RackText::Empty);
    }
    // Closed with its rack and plug-in window open, it opens them again with it.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
  };
  const std::map<std::string, std::string> en = texts("Menu_English");
  const std::map<std::string, std::string> pl = texts("Menu_Polski");
  ASSERT_GT(en.size(), 100u);
  EXPECT_EQ(en.at("title"), "VSTi Converter");
  EXPECT_EQ(en.at("drawn 0"), "Sampler");
  std::vector<std::string> english_left, missing;
  for (const auto& [where, text] : en) {
    auto it = pl.find(where);
    if (it == pl.end()) missing.push_back(where);
    else if (it->second == text && !same_in_both_languages(text)) english_left.push_back(where + " [" + text + "]");
  }
  EXPECT_EQ(english_left, std::vector<std::string>{});
  EXPECT_EQ(missing, std::vector<std::string>{});
  vc.reopen_rack = vc.reopen_editor = 0;
}

}  // namespace
