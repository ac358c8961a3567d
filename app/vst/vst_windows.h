// The plug-in host's windows over Qt: editor windows, which give a plug-in's
// editor a native X11 window to open in where the program runs on an X11
// display, and the common dialogs of the file selector.
#pragma once
#include <memory>

#include "plugins/vst_host.h"

class QWidget;

namespace vrlp::app {

class VstEditorWindows : public vst::IEditorWindows {
 public:
  // Windows are owned by owner (the converter window), or stand alone.
  explicit VstEditorWindows(QWidget* owner = nullptr) : owner_(owner) {}
  bool can_embed() const override;
  std::unique_ptr<vst::IEditorWindow> create(const vst::EditorWindowRequest& request) override;

 private:
  QWidget* owner_;
};

class VstFileDialogs : public vst::IFileDialogs {
 public:
  explicit VstFileDialogs(QWidget* owner = nullptr) : owner_(owner) {}
  bool run(const vst::FileDialogRequest& request, std::vector<std::string>& chosen) override;

 private:
  QWidget* owner_;
};

// The widget behind an editor window made here, or null.
QWidget* editor_widget(vst::IEditorWindow* window);

}  // namespace vrlp::app
