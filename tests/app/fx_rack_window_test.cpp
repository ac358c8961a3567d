// The rack window: its fixed client area, the slot popup built from the
// rack's lists, the clicks that open it, and the frames drawn around the
// area under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidgetAction>
#include <cstdio>
#include <functional>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>

#include "app/vst/column_menu.h"
#include "app/vst/fx_rack_window.h"
#include "app/vst/plugin_window.h"
#include "app/vst/vst_windows.h"
#include "tests/plugins/test_plugin/plugin_calls.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

void ensure_app() {
  static int argc = 1;
  static char name[] = "vrlp_app_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

std::vector<std::string> texts(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return out;
}

TEST(RackWindow, PopupHoldsTheListsAndOpensOnAnEmptyNameField) {
  ensure_app();
  FXRACK rack;
  rack.set_vst_effect = [](int32_t, ChainEffect*, int32_t) { return 1; };
  rack.dx_filters = [] {
    DxFilterInfo a;
    a.clsid[0] = 1;
    a.friendly_name = "Echo";
    return std::vector<DxFilterInfo>{a};
  };
  QPointer<app::FxRackWindow> window = new app::FxRackWindow(rack, nullptr);
  rack.show_rack();
  FXRACK::FXDATA loose, grouped;
  loose.name = "Loose";
  grouped.name = "Plate";
  grouped.folder = "Reverbs";
  rack.vst_list = {loose, grouped};
  rack.build_menus();
  window->rebuild_menus();
  window->rebuild_menus();  // a second build replaces the first
  EXPECT_EQ(window->canvas()->size(), QSize(588, 505));
  EXPECT_EQ(window->windowTitle().toStdString(), "VST Rack");
  EXPECT_EQ(texts(window->slot_menu()),
            (std::vector<std::string>{"Show", "Remove", "-", "DirectX", "-", "Reverbs", "Loose"}));
  EXPECT_EQ(texts(window->directx_menu()), std::vector<std::string>{"Echo"});
  std::vector<std::string> bar;
  for (QAction* a : window->menu_bar()->actions()) bar.push_back(a->text().toStdString());
  EXPECT_EQ(bar, (std::vector<std::string>{"Remove all", "Close", "Bypass effects"}));

  // A click on slot 2's empty left name field opens the popup.
  window->show();
  rack.on_left_click(150, 28 + 60 + 10);
  EXPECT_TRUE(window->slot_menu()->isVisible());
  EXPECT_EQ(rack.slots[1].area, 1);
  window->slot_menu()->hide();
  // "Bypass effects" shows highlighted while on.
  window->bypass_action()->trigger();
  EXPECT_TRUE(rack.bypassed());
  EXPECT_TRUE(window->bypass_action()->isChecked());

  // The frames around the area under the pointer: slot 1's right menu
  // button (543 .. 573, 28 .. 58).
  rack.on_mouse_move(560, 40);
  ASSERT_EQ(rack.slots[0].area, 4);
  const QImage img = window->canvas()->render();
  EXPECT_EQ(img.pixelColor(544, 40), QColor(0x1F, 0x1F, 0x1F));
  EXPECT_EQ(img.pixelColor(545, 40), QColor(0x5F, 0x5F, 0x5F));
  EXPECT_EQ(img.pixelColor(560, 30), QColor(0x5F, 0x5F, 0x5F));
  window->close();
  EXPECT_EQ(rack.view, nullptr);
  delete window.data();
}

// The slot popup ticks the plug-in loaded in the side it is for, and only
// that one, however often it is picked; nothing after "Remove all"; "Show"
// and "Remove" only for a loaded side. With "Bypass effects" on, every
// bypass button shows it and the item is drawn highlighted.
TEST(RackWindow, TicksAndBypassButtonsShowWhatIsLoadedAndBypassed) {
  ensure_app();
  HostFixture services;
  app::VstEditorWindows windows;
  {
    FXRACK rack;
    rack.set_vst_effect = [](int32_t, ChainEffect*, int32_t) { return 1; };
    rack.windows = &windows;
    QPointer<app::FxRackWindow> window = new app::FxRackWindow(rack, nullptr);
    struct Closer {  // the window goes before the rack, also when a check fails
      QPointer<app::FxRackWindow>& w;
      ~Closer() {
        if (w) {
          w->close();
          delete w.data();
        }
      }
    } closer{window};
    rack.show_rack();
    FXRACK::FXDATA a, b;
    a.name = "VrlpGeneric";
    a.path = std::string(VRLP_TEST_PLUGIN_DIR) + "/VrlpGeneric.so";
    b.name = "VrlpSynth";
    b.path = std::string(VRLP_TEST_PLUGIN_DIR) + "/VrlpSynth.so";
    rack.vst_list = {a, b};
    rack.build_menus();
    window->rebuild_menus();
    window->show();
    const int32_t generic = rack.vst_list[0].command, synth = rack.vst_list[1].command;
    auto ticks_for_slot_1_left = [&] {
      rack.on_right_click(100, 40);
      window->slot_menu()->hide();
      return app::checked_column_commands(window->slot_menu());
    };
    using Ids = std::vector<int32_t>;
    EXPECT_EQ(ticks_for_slot_1_left(), Ids{});
    for (int pick = 0; pick < 2; ++pick) {  // the same plug-in picked twice
      rack.on_right_click(100, 40);
      ASSERT_TRUE(app::click_column_menu(window->slot_menu(), generic));
      EXPECT_EQ(ticks_for_slot_1_left(), Ids{generic}) << pick;
    }
    rack.on_right_click(100, 40);
    ASSERT_TRUE(app::click_column_menu(window->slot_menu(), synth));
    EXPECT_EQ(ticks_for_slot_1_left(), Ids{synth});
    // "Show" and "Remove" act on the side the popup is for: nothing to do on an empty one.
    EXPECT_TRUE(window->show_action()->isEnabled());
    EXPECT_TRUE(window->remove_action()->isEnabled());
    rack.on_right_click(400, 40);  // slot 1 right: empty
    window->slot_menu()->hide();
    EXPECT_EQ(app::checked_column_commands(window->slot_menu()), Ids{});
    EXPECT_FALSE(window->show_action()->isEnabled());
    EXPECT_FALSE(window->remove_action()->isEnabled());

    // Loaded and playing: green; "Bypass effects": red, and the item drawn
    // highlighted in the menu bar.
    const QPoint left_bypass(12 + 18, 24 + 18);
    auto item_colour = [&] {
      const QRect r = window->menu_bar()->actionGeometry(window->bypass_action());
      return window->menu_bar()->grab().toImage().pixelColor(r.left() + 2, r.center().y());
    };
    const QColor highlight = window->menu_bar()->palette().color(QPalette::Highlight);
    EXPECT_EQ(window->canvas()->render().pixelColor(left_bypass), QColor(60, 150, 60));
    EXPECT_NE(item_colour(), highlight);
    window->bypass_action()->trigger();
    EXPECT_EQ(window->canvas()->render().pixelColor(left_bypass), QColor(180, 40, 30));
    EXPECT_EQ(item_colour(), highlight);
    window->bypass_action()->trigger();
    EXPECT_EQ(window->canvas()->render().pixelColor(left_bypass), QColor(60, 150, 60));
    EXPECT_NE(item_colour(), highlight);

    rack.on_command(FXRACK::cmRemoveAll);
    EXPECT_EQ(ticks_for_slot_1_left(), Ids{});
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A program list as long as amsynth's (3,584 programs in columns of 32) is
// split into submenus whose columns fit the screen side by side; every
// program stays reachable.
TEST(ColumnMenu, LongListsSplitIntoSubmenusThatFitTheScreen) {
  ensure_app();
  std::vector<app::ColumnMenuItem> items;
  for (int32_t n = 0; n < 3584; ++n) {
    char text[64];
    std::snprintf(text, sizeof text, "%03i: Program number %i", n + 1, n + 1);
    items.push_back({2000 + n, text, n == 7, n > 0 && n % 32 == 0, nullptr});
  }
  QMenu menu;
  int32_t chosen = -1;
  app::fill_column_menu(&menu, items, [&](int32_t id) { chosen = id; });
  const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
  int widest = 0, submenus = 0;
  std::function<void(QMenu*)> visit = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      if (auto* wa = qobject_cast<QWidgetAction*>(a)) widest = std::max(widest, wa->defaultWidget()->sizeHint().width());
      if (a->menu()) {
        ++submenus;
        visit(a->menu());
      }
    }
  };
  visit(&menu);
  EXPECT_GT(submenus, 1);
  EXPECT_GT(widest, 0);
  EXPECT_LE(widest, screen);
  EXPECT_EQ(app::checked_column_commands(&menu), std::vector<int32_t>{2007});
  app::check_column_menu(&menu, [](int32_t) { return true; });
  EXPECT_EQ(app::checked_column_commands(&menu).size(), 3584u);
  EXPECT_EQ(menu.actions().front()->text().toStdString().rfind("001: Program number 1 \u2026 ", 0), 0u);
  EXPECT_TRUE(app::click_column_menu(&menu, 2000 + 3583));
  EXPECT_EQ(chosen, 2000 + 3583);
  // A list that fits keeps its columns in the menu itself.
  items.resize(70);
  app::fill_column_menu(&menu, items, [](int32_t) {});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(app::column_menu_texts(&menu).size(), 3u);
}

// A plug-in without an editor in slot 1: its window is the shared parameter
// view with the rack's menu, and its programs retitle it.
TEST(RackWindow, PluginWindowPagesParametersAndListsProgramsInColumns) {
  ensure_app();
  HostFixture services;
  app::VstEditorWindows windows;
  {
    FXRACK rack;
    rack.set_vst_effect = [](int32_t, ChainEffect*, int32_t) { return 1; };
    rack.windows = &windows;
    FXRACK::FXDATA entry;
    entry.name = "VrlpGeneric";
    entry.path = std::string(VRLP_TEST_PLUGIN_DIR) + "/VrlpGeneric.so";
    rack.vst_list = {entry};
    rack.build_menus();
    rack.on_right_click(100, 40);
    rack.on_command(rack.vst_list[0].command);
    ASSERT_TRUE(rack.slots[0].inst[0].loaded());
    rack.on_left_click(100, 40);
    vst::PluginInstance& plugin = rack.slots[0].inst[0].plugin();
    auto* w = dynamic_cast<app::PluginWindow*>(app::editor_widget(plugin.window.get()));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "001 VrlpGeneric  [001: Init]");
    std::vector<std::string> items;
    for (QAction* a : w->menu_bar()->actions()) items.push_back(a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Programs", "<< Previous", "Next >>", "Close"}));

    // 252 pixels hold 10 rows; paging stops with the last parameter (of 30) at the bottom.
    w->set_client_size(500, 252);
    QCoreApplication::processEvents();
    EXPECT_EQ(plugin.params.param_page, 10);
    for (int i = 0; i < 3; ++i) w->scroll_bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(plugin.params.param_scroll, 20);

    const auto columns = app::column_menu_texts(w->programs_menu());
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].size(), 32u);
    EXPECT_EQ(columns[2].size(), 6u);
    EXPECT_TRUE(app::click_column_menu(w->programs_menu(), 2040));
    EXPECT_EQ(w->windowTitle().toStdString(), "001 VrlpGeneric  [041: Prog 41]");
    w->command(1088);  // "Next >>"
    EXPECT_EQ(plugin.current_program, 41);
    w->command(1089);  // "Close"
    EXPECT_EQ(plugin.window, nullptr);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace vrlp::test
