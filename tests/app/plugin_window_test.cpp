// The plug-in window over Qt, offscreen: the parameter view of the test
// plug-in without an editor (its geometry, scroll bar and bar drags), its
// programs menu in columns, and what an editor window forwards to the plug-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "app/vst/column_menu.h"
#include "app/vst/plugin_window.h"
#include "app/vst/vst_windows.h"
#include "plugins/vst_converter.h"
#include "tests/plugins/test_plugin/plugin_calls.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

using Calls = std::vector<std::string>;

std::string plugin_dir_file(const std::string& name) { return std::string(VRLP_TEST_PLUGIN_DIR) + "/" + name + ".so"; }

Calls calls(const std::string& prefix) {
  Calls out;
  for (int i = 0; i < vrlp_plugin_call_count(); ++i) {
    std::string c = vrlp_plugin_call_at(i);
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  }
  return out;
}

// The windows' menus speak the sampler's language: English here, whatever
// an earlier test of the program chose, and that language again after.
class PluginWindowTest : public ::testing::Test {
 protected:
  const int saved_language_ = vst_converter().language;
  HostFixture services;
  app::VstEditorWindows windows;
  vst::VstHost host;

  PluginWindowTest() {
    static int argc = 1;
    static char name[] = "vrlp_app_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    vst_converter().language = 0;
    vrlp_plugin_calls_clear();
    host.windows = &windows;
  }
  ~PluginWindowTest() override {
    host.vst_close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vst_converter().language = saved_language_;
  }
  app::PluginWindow* open(const std::string& name) {
    host.plugin.path = plugin_dir_file(name);
    host.plugin.name = name;
    if (!host.vst_open()) return nullptr;
    return dynamic_cast<app::PluginWindow*>(app::editor_widget(host.plugin.window.get()));
  }
  static void mouse(QWidget* w, QEvent::Type type, int x, int y) {
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
};

TEST_F(PluginWindowTest, ParameterViewPagesScrollsAndDrags) {
  app::PluginWindow* w = open("VrlpGeneric");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->panel(), nullptr);
  EXPECT_EQ(w->editor_area(), nullptr);
  w->set_client_size(500, 252);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->panel()->width(), 500);
  EXPECT_EQ(w->panel()->height(), 252);
  EXPECT_EQ(host.plugin.params.param_page, 10);

  QScrollBar* bar = w->scroll_bar();
  for (int i = 0; i < 3; ++i) bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(host.plugin.params.param_scroll, 20);
  EXPECT_EQ(bar->value(), 20);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(host.plugin.params.param_scroll, 0);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(host.plugin.params.param_scroll, 20);

  // The painted rows: separator lines, name and value cells, the grey rest below parameter 29.
  QImage image(500, 252, QImage::Format_RGB32);
  {
    QPainter p(&image);
    app::ParameterPanel::paint_parameters(host, p, 500, 252);
  }
  const struct {
    int x, y;
    QRgb colour;
  } pixels[] = {{50, 0, qRgb(80, 80, 80)},  {50, 1, qRgb(80, 80, 80)},   {95, 20, qRgb(40, 40, 40)},
                {102, 3, qRgb(32, 32, 32)}, {50, 251, qRgb(80, 80, 80)}, {50, 240, qRgb(40, 40, 40)}};
  for (const auto& px : pixels) EXPECT_EQ(image.pixel(px.x, px.y), px.colour) << px.x << "," << px.y;

  // Row 2 shows parameter 22: dragged to the left end, then past the right end.
  vrlp_plugin_calls_clear();
  mouse(w->panel(), QEvent::MouseButtonPress, 205, 60);
  EXPECT_EQ(host.plugin.params.param_drag, 22);
  EXPECT_EQ(host.plugin.params.records[22].display, "0.00");
  mouse(w->panel(), QEvent::MouseMove, 5000, 60);
  EXPECT_FLOAT_EQ(host.plugin.params.records[22].value, 1.0f);
  EXPECT_EQ(host.plugin.params.records[22].display, "1.00");
  mouse(w->panel(), QEvent::MouseButtonRelease, 5000, 60);
  EXPECT_EQ(host.plugin.params.param_drag, -1);
  EXPECT_EQ(calls("setParameter"), (Calls{"setParameter 22 0.0000", "setParameter 22 1.0000"}));
}

TEST_F(PluginWindowTest, ProgramsMenuStandsInColumnsAndSelects) {
  app::PluginWindow* w = open("VrlpGeneric");
  ASSERT_NE(w, nullptr);
  std::vector<std::vector<std::string>> columns = app::column_menu_texts(w->programs_menu());
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].size(), 32u);
  EXPECT_EQ(columns[1].size(), 32u);
  EXPECT_EQ(columns[2].size(), 6u);
  EXPECT_EQ(columns[1][0], "033: Prog 33");

  vrlp_plugin_calls_clear();
  EXPECT_TRUE(app::click_column_menu(w->programs_menu(), 2040));
  EXPECT_EQ(host.plugin.current_program, 40);
  EXPECT_EQ(calls("effSetProgram"), (Calls{"effSetProgram 40"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(app::column_menu_texts(w->programs_menu()).size(), 3u);

  // "Close" closes the window through the host, which keeps its place.
  w->move(40, 50);
  for (QAction* a : w->menu_bar()->actions())
    if (a->text() == "Close") a->trigger();
  EXPECT_EQ(host.plugin.window, nullptr);
  EXPECT_EQ(host.plugin.window_x, 40);
  EXPECT_EQ(host.plugin.window_y, 50);
  EXPECT_TRUE(host.plugin.loaded());
}

TEST_F(PluginWindowTest, EditorWindowForwardsWheelAndKeys) {
  vst::VstHost editor_host;  // the window is made here by hand: offscreen no editor embeds
  editor_host.plugin.path = plugin_dir_file("VrlpSynth");
  ASSERT_TRUE(editor_host.vst_open());
  vst::EditorWindowRequest request;
  request.editor = true;
  request.host = &editor_host;
  request.width = 200;
  request.height = 300;
  app::PluginWindow w(nullptr, request);
  ASSERT_NE(w.editor_area(), nullptr);
  vrlp_plugin_calls_clear();

  for (int delta : {120, -120, 240}) {
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &e);
  }
  // index "stCA" (1936999233), value "Whee" (1466459493), one call per wheel message.
  EXPECT_EQ(calls("effVendorSpecific"),
            (Calls{"effVendorSpecific 1936999233 1466459493 1.00", "effVendorSpecific 1936999233 1466459493 -1.00",
                   "effVendorSpecific 1936999233 1466459493 1.00"}));

  QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
  QCoreApplication::sendEvent(&w, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Left, Qt::ControlModifier);
  QCoreApplication::sendEvent(&w, &up);
  EXPECT_EQ(calls("effEditKey"), (Calls{"effEditKeyDown 97 0 1.00", "effEditKeyUp 37 11 8.00"}));
  editor_host.vst_close();
}

// The bank and program items of the menu open dialogs titled by what they load.
TEST_F(PluginWindowTest, FileDialogsAreTitledByWhatTheyLoad) {
  app::VstFileDialogs dialogs;
  host.dialogs = &dialogs;
  app::PluginWindow* w = open("VrlpGeneric");
  ASSERT_NE(w, nullptr);
  std::vector<std::string> titles;
  for (const char* item : {"Load FXB Bank", "Load FXP Program"}) {
    QTimer::singleShot(0, [&] {
      if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        titles.push_back(d->windowTitle().toStdString());
        d->reject();
      }
    });
    for (QAction* a : w->menu_bar()->actions())
      if (a->text() == QLatin1String(item)) a->trigger();
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Load FXB Bank", "Load FXP Program"}));
}

// A program chosen from a list as long as amsynth's, whose columns stand in
// submenus, closes its submenu and the Programs menu it opened from.
TEST_F(PluginWindowTest, AChosenProgramClosesTheProgramsMenu) {
  QMenuBar bar;
  QMenu* programs = bar.addMenu(QStringLiteral("Programs"));
  std::vector<app::ColumnMenuItem> items;
  for (int32_t n = 0; n < 3584; ++n)
    items.push_back({2000 + n, "Program " + std::to_string(n + 1), n == 0, n > 0 && n % 32 == 0, nullptr});
  int32_t chosen = -1;
  app::fill_column_menu(programs, items, [&](int32_t id) { chosen = id; });
  bar.show();
  programs->popup(QPoint(0, 30));
  QMenu* last = programs->actions().back()->menu();
  ASSERT_NE(last, nullptr);
  last->popup(QPoint(200, 30));
  ASSERT_TRUE(programs->isVisible());
  ASSERT_TRUE(last->isVisible());
  ASSERT_TRUE(app::click_column_menu(programs, 2000 + 3583));
  EXPECT_EQ(chosen, 2000 + 3583);
  EXPECT_FALSE(last->isVisible());
  EXPECT_FALSE(programs->isVisible());
}

}  // namespace
}  // namespace vrlp::test
