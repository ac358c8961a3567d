// The rack window: its fixed client area, the slot popup built from the
// rack's lists, the clicks that open it, and the frames drawn around the
// area under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/vst/fx_rack_window.h"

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

}  // namespace
}  // namespace vrlp::test
