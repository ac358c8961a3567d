// The DX wrapper's editor windows over Qt: a child widget inside the plug-in
// window's editor area, reporting its size, mouse buttons, close and
// destruction to the wrapper's editor.
#pragma once
#include "plugins/dx_wrapper.h"

namespace vrlp::app {

class DxEditorWindows final : public IDxEditorWindows {
 public:
  // parent is the native id of a widget of this program (the editor area);
  // null when there is none.
  void* create_child(void* parent, const std::string& class_name, const std::string& title, int32_t width,
                     int32_t height) override;
  void show(void* window) override;
  void destroy(void* window) override;
  void capture_mouse(void* window, bool capture) override;
};

// The program's instance, installed by the rack window.
DxEditorWindows& dx_editor_windows();

}  // namespace vrlp::app
