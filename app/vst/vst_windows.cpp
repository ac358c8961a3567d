/*
 * Gives the plug-in host its editor windows and file choosers as Qt widgets.
 * VstEditorWindows::create hands out an EditorWindow, which follows its PluginWindow through a
 * QPointer, so either of the two can go first. A file request that names an editor window is
 * turned back into a widget by editor_widget and the dialog opens over it; otherwise it opens over
 * the owner given at construction.
 */
#include "app/vst/vst_windows.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/vst/plugin_window.h"
#include "platform/vcl/forms.h"

namespace vrlp::app {

namespace {

// The host's handle on a plug-in window. The window may be closed from
// inside its own handlers (its "Close" command, its close box), so it goes
// once they have returned.
class EditorWindow : public vst::IEditorWindow {
 public:
  EditorWindow(QWidget* owner, const vst::EditorWindowRequest& r) : widget_(new PluginWindow(owner, r)) {
    // A position of 0, 0 counts as none requested; one nonzero coordinate is enough for both to be
    // used as given.
    if (r.x || r.y) {
      widget_->move(r.x, r.y);
    } else {
      // Centred on the owner (or the screen), never at negative coordinates.
      QRect area = owner ? owner->frameGeometry()
                         : (widget_->screen() ? widget_->screen()->availableGeometry() : QRect(0, 0, 0, 0));
      // An owner 200 wide at x 0 has its centre at 99; a window 600 wide would start at -201, so
      // it goes to 0.
      widget_->move(std::max(0, area.center().x() - widget_->width() / 2),
                    std::max(0, area.center().y() - widget_->height() / 2));
    }
  }
  ~EditorWindow() override {
    // The QPointer turns null when the widget is destroyed elsewhere, for which every method here
    // has to allow.
    if (!widget_) return;
    widget_->detach();
    // Hidden at once, because deleteLater leaves the widget alive until the event loop runs.
    widget_->hide();
    widget_->deleteLater();
  }
  void* native_parent() override {
    // Only under xcb is winId() an X11 window; can_embed() makes the same test.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !widget_ || !widget_->editor_area()) return nullptr;
    return reinterpret_cast<void*>(widget_->editor_area()->winId());
  }
  void set_client_size(int32_t width, int32_t height) override {
    if (widget_) widget_->set_client_size(width, height);
  }
  int32_t client_width() const override { return widget_ ? widget_->client_width() : 0; }
  int32_t client_height() const override { return widget_ ? widget_->client_height() : 0; }
  int32_t left() const override { return widget_ ? widget_->x() : 0; }
  int32_t top() const override { return widget_ ? widget_->y() : 0; }
  void show() override {
    if (widget_) widget_->show();
  }
  void set_caption(const std::string& text) override {
    if (widget_) widget_->setWindowTitle(QString::fromStdString(text));
  }
  PluginWindow* widget() const { return widget_; }

 private:
  QPointer<PluginWindow> widget_;
};

}  // namespace

QWidget* editor_widget(vst::IEditorWindow* window) {
  auto* w = dynamic_cast<EditorWindow*>(window);
  return w ? w->widget() : nullptr;
}

bool VstEditorWindows::can_embed() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }

std::unique_ptr<vst::IEditorWindow> VstEditorWindows::create(const vst::EditorWindowRequest& request) {
  return std::make_unique<EditorWindow>(owner_, request);
}

bool VstFileDialogs::run(const vst::FileDialogRequest& request, std::vector<std::string>& chosen) {
  QWidget* owner = request.owner ? editor_widget(request.owner) : owner_;
  // editor_widget gives null for a window of another class or one whose widget is gone.
  if (!owner) owner = owner_;
  chosen.clear();
  if (request.kind == vst::FileDialogRequest::Folder) {
    QString folder = vcl::ChooseFolder(owner, QString::fromStdString(request.title),
                                       QString::fromStdString(request.initial_path));
    if (folder.isEmpty()) return false;
    chosen.push_back(folder.toStdString());
    return true;
  }
  vcl::TFileDialog dialog;
  dialog.Title = request.title;
  // The dialog adds each pattern to its label itself: labels lose theirs.
  QStringList parts = QString::fromStdString(request.filter).split('|');
  // Labels and patterns alternate, so steps of two touch labels only: "Sounds (*.wav)|*.wav"
  // becomes "Sounds|*.wav". A label that starts with " (" is kept whole, as cutting it would leave
  // nothing.
  for (int i = 0; i < parts.size(); i += 2) {
    int open = parts[i].lastIndexOf(QLatin1String(" ("));
    if (open > 0 && parts[i].endsWith(')')) parts[i].truncate(open);
  }
  dialog.Filter = parts.join('|').toStdString();
  dialog.InitialDir = request.initial_path;
  dialog.MultiSelect = request.kind == vst::FileDialogRequest::OpenMany;
  if (!dialog.Execute(owner, request.kind == vst::FileDialogRequest::Save)) return false;
  chosen = dialog.Files;
  // An accepted dialog without a usable first name is reported like a cancel.
  return !chosen.empty() && !chosen[0].empty();
}

}  // namespace vrlp::app
