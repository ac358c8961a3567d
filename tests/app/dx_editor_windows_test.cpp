// The DX wrapper's editor inside a widget of the program: its child window,
// the size it reports back, and the window going with its parent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "app/vst/dx_editor_windows.h"
#include "tests/support/dx_filters.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

intptr_t host_callback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(DxEditorWindows, PageWindowLivesInsideTheEditorArea) {
  static int argc = 1;
  static char name[] = "vrlp_app_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  dx::RegistryFixture registry;
  HostFixture services;
  IDxEditorWindows* saved = set_dx_editor_windows(&app::dx_editor_windows());

  DxWrapperInit(nullptr);
  DxWrapperSetClsid(dx::kStereoGain);  // its page is 240 × 120
  vst::AEffect* e = DxWrapperMain(host_callback);
  ASSERT_NE(e, nullptr);
  auto* area = new QWidget;
  area->resize(500, 300);
  area->show();
  void* parent = reinterpret_cast<void*>(area->winId());
  ASSERT_EQ(e->dispatcher(e, vst::effEditOpen, 0, 0, parent, 0), 1);
  auto* editor = static_cast<TVstEditor*>(static_cast<vst::AudioEffectX*>(e->object)->getEditor());
  auto* child = static_cast<QWidget*>(editor->window());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parentWidget(), area);
  EXPECT_EQ(child->windowTitle().toStdString(), "DX Plugin Window");
  EXPECT_EQ(child->size(), QSize(240, 120));
  EXPECT_EQ(dx::page_log().parent, child);

  child->resize(320, 200);
  vst::ERect* rect = nullptr;
  ASSERT_EQ(e->dispatcher(e, vst::effEditGetRect, 0, 0, &rect, 0), 1);
  EXPECT_EQ(rect->right, 320);
  EXPECT_EQ(rect->bottom, 200);

  // The parent goes first: the editor forgets its window and pages.
  delete area;
  EXPECT_EQ(editor->window(), nullptr);
  EXPECT_EQ(dx::page_log().live, 0);
  // No widget of this program behind the parent: nothing is opened.
  EXPECT_EQ(e->dispatcher(e, vst::effEditOpen, 0, 0, nullptr, 0), 0);

  e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0);
  DxWrapperDone();
  set_dx_editor_windows(saved);
}

}  // namespace
}  // namespace vrlp::test
