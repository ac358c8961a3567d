#include "app/vst/dx_editor_windows.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWidget>

namespace vrlp::app {

namespace {

class DxChildWindow final : public QWidget {
 public:
  explicit DxChildWindow(QWidget* parent) : QWidget(parent) {}
  ~DxChildWindow() override { TVstEditor::window_proc(this, kDxWmDestroy, 0, 0); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    TVstEditor::window_proc(this, kDxWmSize, e->size().width(), e->size().height());
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) TVstEditor::window_proc(this, kDxWmLButtonDown, 0, 0);
    QWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) TVstEditor::window_proc(this, kDxWmLButtonUp, 0, 0);
    QWidget::mouseReleaseEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    TVstEditor::window_proc(this, kDxWmClose, 0, 0);
    QWidget::closeEvent(e);
  }
};

DxChildWindow* child_of(void* window) { return static_cast<DxChildWindow*>(static_cast<QWidget*>(window)); }

}  // namespace

void* DxEditorWindows::create_child(void* parent, const std::string& class_name, const std::string& title,
                                    int32_t width, int32_t height) {
  QWidget* host = parent ? QWidget::find(WId(reinterpret_cast<uintptr_t>(parent))) : nullptr;
  if (!host) return nullptr;
  auto* child = new DxChildWindow(host);
  child->setObjectName(QString::fromStdString(class_name));
  child->setWindowTitle(QString::fromStdString(title));
  child->setGeometry(0, 0, width, height);
  child->show();
  return static_cast<QWidget*>(child);
}

void DxEditorWindows::show(void* window) {
  QWidget* w = child_of(window);
  w->show();
  w->update();
}

void DxEditorWindows::destroy(void* window) { delete child_of(window); }

void DxEditorWindows::capture_mouse(void* window, bool capture) {
  if (capture)
    child_of(window)->grabMouse();
  else
    child_of(window)->releaseMouse();
}

DxEditorWindows& dx_editor_windows() {
  static DxEditorWindows windows;
  return windows;
}

}  // namespace vrlp::app
