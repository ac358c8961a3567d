// The window of a hosted plug-in, for the sampler and for the rack alike:
// the plug-in's own editor (a native area it opens in) or, without one, the
// parameter view with its scroll bar; above either the menu with the
// programs, "<< Previous", "Next >>", loading of programs and banks, and
// "Close". The window works on the host it was made for (the request's);
// the host's window_commands() number the menu.
#pragma once
#include <QPointer>
#include <QWidget>

#include "plugins/vst_host.h"

class QMenu;
class QMenuBar;
class QScrollBar;

namespace vrlp::app {

class ParameterPanel;

class PluginWindow : public QWidget {
 public:
  PluginWindow(QWidget* owner, const vst::EditorWindowRequest& request);
  ~PluginWindow() override;

  // The host's window object is going: the window no longer calls it.
  void detach() { host_ = nullptr; }
  vst::VstHost* host() const { return host_; }

  // Client area (below the menu, left of the scroll bar).
  void set_client_size(int32_t width, int32_t height);
  int32_t client_width() const;
  int32_t client_height() const;
  // The area a plug-in's editor opens in.
  QWidget* editor_area() const { return editor_area_; }
  ParameterPanel* panel() const { return panel_; }
  QScrollBar* scroll_bar() const { return bar_; }
  QMenu* programs_menu() const { return programs_; }
  QMenuBar* menu_bar() const { return menu_bar_; }

  // A menu command, as choosing it does.
  void command(int32_t id);
  // Rebuilds the programs menu from the host's program list.
  void refresh_programs();
  // After a change of the parameters: the scroll bar and the view.
  void refresh_parameters();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  bool live() const { return host_ && host_->plugin.loaded(); }
  void place_children();
  void key(QKeyEvent* e, bool down);

  vst::VstHost* host_;
  bool editor_;
  QMenuBar* menu_bar_;
  QMenu* programs_;
  QWidget* editor_area_ = nullptr;
  ParameterPanel* panel_ = nullptr;
  QScrollBar* bar_ = nullptr;
};

// The parameter view: rows of name, value text and value bar, painted at
// the fixed geometry; a press or drag on a bar sets the value.
class ParameterPanel : public QWidget {
 public:
  ParameterPanel(PluginWindow* window);
  // Paints the view of host's parameters into an image of the panel's size.
  static void paint_parameters(vst::VstHost& host, QPainter& painter, int32_t width, int32_t height);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  PluginWindow* window_;
};

// Windows virtual-key code of a Qt key event (0 when it has none).
int32_t windows_key_code(int key, bool keypad);

}  // namespace vrlp::app
