// The effects rack's window "VST Rack": eight slots drawn from the rack skin
// at the rack's fixed geometry, the slot popup with the plug-in lists, and the
// window menu ("Remove all", "Close", "Bypass effects"). Mouse input and
// commands go to the rack (plugins/fx_rack.h), which does the work.
#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "plugins/fx_rack.h"

class QAction;
class QMenu;
class QMenuBar;

namespace vrlp::app {

class RackCanvas;

// The rack window's own texts in the language the sampler speaks.
enum class RackText { Title, RemoveAll, Close, Bypass, Show, Remove, Empty };
std::string rack_text(RackText t);

class FxRackWindow : public QWidget, public RackView {
 public:
  // keep_clear: a strip of the screen (the owner's own buttons) that the
  // rack, placed for the first time, does not cover.
  FxRackWindow(FXRACK& rack, QWidget* owner, const QRect& keep_clear = {});
  ~FxRackWindow() override;

  RackCanvas* canvas() const { return canvas_; }
  QWidget* owner() const { return owner_; }
  QMenu* slot_menu() const { return slot_menu_; }
  QMenu* directx_menu() const { return dx_menu_; }
  QMenuBar* menu_bar() const { return menu_bar_; }
  QAction* bypass_action() const { return bypass_; }
  QAction* show_action() const { return show_; }
  QAction* remove_action() const { return remove_; }
  // Refills the slot popup from the rack's menus.
  void rebuild_menus();

  // RackView
  void repaint() override;
  void set_busy_cursor(bool busy) override;
  void popup_slot_menu(int32_t x, int32_t y) override;
  void set_bypass_item(bool on) override;
  void process_messages() override;
  void sleep_ms(int32_t ms) override;
  void show_main_window() override;
  void close_rack() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  FXRACK& rack_;
  QPointer<QWidget> owner_;
  RackCanvas* canvas_;
  QMenuBar* menu_bar_;
  QMenu* slot_menu_;
  QMenu* dx_menu_;
  QAction* bypass_;
  QAction* show_;
  QAction* remove_;
  std::vector<QPointer<QMenu>> groups_;  // the group submenus of the popup
  bool cursor_overridden_ = false;
};

// The rack's client area: painting and the mouse.
class RackCanvas : public QWidget {
 public:
  explicit RackCanvas(FXRACK& rack, QWidget* parent);
  // The rack composed as the window shows it.
  QImage render() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  FXRACK& rack_;
};

// The skin the rack draws its pieces from.
const QImage& rack_skin();

// Shows the program's rack (made on first use), owned by owner; the owner is
// raised when the rack closes. The rack is wired to the program's sampler,
// its plug-in windows and dialogs, and its plug-in sources.
FxRackWindow* show_rack(QWidget* owner, const QRect& keep_clear = {});
// The rack window while it is open, else null.
FxRackWindow* rack_window();

}  // namespace vrlp::app
