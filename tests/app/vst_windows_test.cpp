// The plug-in host's Qt windows: without an X11 display (the tests run
// offscreen) editors are not embedded and the window shows the parameter view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "app/vst/vst_windows.h"

namespace vrlp::test {
namespace {

TEST(VstWindows, EditorWindowTakesCaptionSizeAndPlace) {
  static int argc = 1;
  static char name[] = "vrlp_app_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);

  app::VstEditorWindows windows;
  EXPECT_FALSE(windows.can_embed());
  vst::EditorWindowRequest request;
  request.caption = "Kars-vst";
  request.x = 30;
  request.y = 40;
  request.width = 500;
  request.height = 252;
  request.scroll_max = 29;  // 30 parameters, 10 to a page
  request.scroll_page = 10;
  auto window = windows.create(request);
  QWidget* widget = app::editor_widget(window.get());
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->windowTitle().toStdString(), "Kars-vst");
  EXPECT_EQ(window->native_parent(), nullptr);
  EXPECT_EQ(window->client_width(), 500);
  EXPECT_EQ(window->client_height(), 252);
  auto* bar = widget->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 20);
  EXPECT_EQ(bar->pageStep(), 10);
  window->show();
  window->set_client_size(640, 480);
  EXPECT_EQ(window->client_width(), 640);
  EXPECT_EQ(window->client_height(), 480);
  EXPECT_EQ(window->left(), 30);
  EXPECT_EQ(window->top(), 40);

  // With no kept position the window is centred, never at negative coordinates.
  request.x = request.y = 0;
  request.width = 5000;
  auto centred = windows.create(request);
  EXPECT_GE(centred->left(), 0);
  EXPECT_GE(centred->top(), 0);
}

}  // namespace
}  // namespace vrlp::test
