/*
 * Shows a hosted plug-in in a top-level window, as a native area for its own editor or as painted
 * parameter rows with a scroll bar, and passes the user's input to the host. State lives in the
 * host: menu choices, scrolling, keys and mouse input go to vst functions, and the window then
 * reads the results back into menu, scroll bar and panel. The panel reaches the host through its
 * window, so once detach() has cleared that pointer both stop calling it. Handlers therefore test
 * for a host, mostly with a loaded plug-in, before they act.
 */
#include "app/vst/plugin_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "app/vst/column_menu.h"
#include "plugins/plugin_window.h"
#include "plugins/vst_converter.h"

namespace vrlp::app {

namespace {

constexpr int kRow = vst::kParameterRowHeight;

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

// The value bar's art: a start cap, the filled part, the knob at its end
// and the empty track, each 23 pixels high.
void draw_bar(QPainter& p, int top, int length, int right) {
  // The row's first two pixels hold the separator lines, so the bar starts below them. With length
  // 200 and right 600, the fill takes pieces at 204 (150 wide) and 354 (50 wide), the knob stands
  // at 404, and the track runs from 421 in pieces of 100 and 79.
  const int h = kRow - 2, y = top + 2;
  p.fillRect(QRect(200, y, std::max(right - 200, 0), h), rgb(28, 28, 28));
  p.fillRect(QRect(200, y, 4, h), rgb(150, 150, 150));
  if (length > 0) {
    QLinearGradient fill(0, y, 0, y + h);
    fill.setColorAt(0, rgb(250, 176, 70));
    fill.setColorAt(1, rgb(190, 110, 20));
    // In pieces of at most 150 pixels, as the bar's picture is tiled.
    for (int x = 204; x < 204 + length; x += 150)
      p.fillRect(QRect(x, y + 3, std::min(150, 204 + length - x), h - 6), fill);
  }
  // The knob follows the fill directly; at length 0 it touches the start cap.
  const int knob = 204 + length;
  p.fillRect(QRect(knob, y, 17, h), rgb(210, 210, 210));
  p.fillRect(QRect(knob + 1, y + 1, 15, h - 2), rgb(120, 120, 120));
  for (int x = knob + 17; x < right; x += 100)
    p.fillRect(QRect(x, y + 8, std::min(100, right - x), h - 16), rgb(60, 60, 60));
}

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

int32_t windows_key_code(int key, bool keypad) {
  // Keypad digits and operators have codes of their own: 5 gives 101 here but 53 from the main
  // row. Other keypad keys, such as Enter or the arrows, fall through to the common tables below.
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk:
        return 106;
      case Qt::Key_Plus:
        return 107;
      case Qt::Key_Minus:
        return 109;
      case Qt::Key_Period:
        return 110;
      case Qt::Key_Slash:
        return 111;
      default:
        break;
    }
  }
  // For these keys Qt's values equal the Windows codes (both are the upper-case ASCII values), so
  // no table is needed.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
    return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Clear:
      return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Select:
      return 41;
    case Qt::Key_Print:
      return 42;
    case Qt::Key_Execute:
      return 43;
    case Qt::Key_SysReq:
      return 44;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_Help:
      return 47;
    case Qt::Key_NumLock:
      return 144;
    case Qt::Key_ScrollLock:
      return 145;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    default:
      return 0;
  }
}

PluginWindow::PluginWindow(QWidget* owner, const vst::EditorWindowRequest& r)
    : QWidget(owner, Qt::Window), host_(r.host), editor_(r.editor) {
  setWindowTitle(qs(r.caption));
  menu_bar_ = new QMenuBar(this);
  // The menu speaks the sampler's language.
  const bool pl = vst_converter().language == 1;
  // The title changes with the language but the object name set next does not, so the menu can be
  // found by name in either.
  programs_ = menu_bar_->addMenu(QString::fromUtf8(pl ? "Programy" : "Programs"));
  programs_->setObjectName(QStringLiteral("Programs"));
  // Without a host the entries are still built, from default command numbers; command() then
  // ignores them.
  const vst::VstHost::WindowCommands c = host_ ? host_->window_commands() : vst::VstHost::WindowCommands{};
  for (auto [id, text] : {std::pair{c.previous, pl ? "<< Poprzedni" : "<< Previous"},
                          std::pair{c.next, pl ? "Następny >>" : "Next >>"},
                          std::pair{c.load_program, pl ? "Wczytaj program FXP" : "Load FXP Program"},
                          std::pair{c.load_bank, pl ? "Wczytaj bank FXB" : "Load FXB Bank"},
                          std::pair{c.close, pl ? "Zamknij" : "Close"}}) {
    // The two loading entries appear only when the host's commands say that files can be listed.
    if (!c.list_files && (id == c.load_program || id == c.load_bank)) continue;
    QAction* a = menu_bar_->addAction(QString::fromUtf8(text));
    a->setProperty("vrlp_command", id);
    // A plain copy, because a lambda cannot capture a structured binding before C++20.
    const int32_t command_id = id;
    connect(a, &QAction::triggered, this, [this, command_id] { command(command_id); });
  }
  // Either editor_area_ is set, or panel_ and bar_ together; the other side stays null. Later code
  // relies on this when it tests only one of them.
  if (editor_) {
    editor_area_ = new QWidget(this);
    editor_area_->setAttribute(Qt::WA_NativeWindow, true);
  } else {
    panel_ = new ParameterPanel(this);
    bar_ = new QScrollBar(Qt::Vertical, this);
    // The range counts positions of the view's top, not its end: with a maximum of 99 and a page
    // of 20 the last position is 80. If everything fits, it collapses to 0.
    bar_->setRange(0, std::max(r.scroll_max - r.scroll_page + 1, 0));
    bar_->setPageStep(r.scroll_page);
    bar_->setValue(r.scroll_pos);
    // Qt emits this signal after moving the slider but before taking the position over as the
    // value, so the slot can still replace it.
    connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
      if (!live()) return;
      vst::ParameterView& view = host_->plugin.params;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
          vst::scroll_parameter_view(view, vst::ScrollCode::LineUp);
          break;
        case QAbstractSlider::SliderSingleStepAdd:
          vst::scroll_parameter_view(view, vst::ScrollCode::LineDown);
          break;
        case QAbstractSlider::SliderPageStepSub:
          vst::scroll_parameter_view(view, vst::ScrollCode::PageUp);
          break;
        case QAbstractSlider::SliderPageStepAdd:
          vst::scroll_parameter_view(view, vst::ScrollCode::PageDown);
          break;
        case QAbstractSlider::SliderMove:
          vst::scroll_parameter_view(view, vst::ScrollCode::Track, bar_->sliderPosition());
          break;
        case QAbstractSlider::SliderToMinimum:
          vst::scroll_parameter_view(view, vst::ScrollCode::Track, 0);
          break;
        case QAbstractSlider::SliderToMaximum:
          vst::scroll_parameter_view(view, vst::ScrollCode::Track, view.param_count());
          break;
        default:
          return;
      }
      // The view has the last word on the position; without this write the slider could disagree
      // with the rows painted.
      bar_->setSliderPosition(view.param_scroll);
      panel_->update();
    });
  }
  refresh_programs();
  // Must come last: the size is worked out from the menu bar's and scroll bar's size hints, so
  // both must exist.
  set_client_size(r.width, r.height);
}

PluginWindow::~PluginWindow() = default;

// Adds the menu's height and the scroll bar's width around the wanted client area; negative sizes
// count as 0. The children are placed at once, since a hidden widget gets its resize event only
// when shown.
void PluginWindow::set_client_size(int32_t width, int32_t height) {
  const int menu = menu_bar_->sizeHint().height();
  const int bar = bar_ ? bar_->sizeHint().width() : 0;
  resize(std::max(width, 0) + bar, std::max(height, 0) + menu);
  place_children();
}

// Inverse of set_client_size(): with a scroll bar 16 wide, a request for 400 makes the window 416
// wide, and this gives 400 again.
int32_t PluginWindow::client_width() const { return width() - (bar_ ? bar_->sizeHint().width() : 0); }
int32_t PluginWindow::client_height() const { return height() - menu_bar_->sizeHint().height(); }

void PluginWindow::place_children() {
  const int menu = menu_bar_->sizeHint().height();
  menu_bar_->setGeometry(0, 0, width(), menu);
  const int w = client_width(), h = client_height();
  if (editor_area_) editor_area_->setGeometry(0, menu, w, h);
  if (panel_) panel_->setGeometry(0, menu, w, h);
  if (bar_) bar_->setGeometry(w, menu, width() - w, h);
}

void PluginWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place_children();
}

// Also runs without a host, which leaves the menu with no items. Program entries go through
// command() like the fixed ones.
void PluginWindow::refresh_programs() {
  std::vector<ColumnMenuItem> items;
  if (host_)
    for (const vst::ProgramMenuItem& p : vst::program_menu_items(host_->plugin))
      items.push_back({p.command, p.text, p.checked, p.new_column, nullptr});
  fill_column_menu(programs_, items, [this](int32_t id) { command(id); });
}

void PluginWindow::refresh_parameters() {
  if (!panel_ || !host_) return;
  vst::ParameterView& view = host_->plugin.params;
  // The view must learn the panel's height before its scroll range is asked for.
  vst::size_parameter_view(view, panel_->height());
  const vst::ScrollRange range = vst::parameter_scroll_range(view);
  // The range is set before the value, because Qt clamps a value to the current range: position 30
  // would be cut to 10 under an old range of 0 to 10. Setting the value does not trigger the
  // scroll slot.
  bar_->setRange(0, std::max(range.max - range.page + 1, 0));
  bar_->setPageStep(std::max(range.page, 1));
  bar_->setValue(range.pos);
  panel_->update();
}

// A command can change the program and with it the parameters, so both are reread when the host
// reports it handled. The window object must outlive the host's call, since host_ is read again
// after it.
void PluginWindow::command(int32_t id) {
  if (!live()) return;
  if (!vst::plugin_window_command(*host_, id)) return;
  if (!host_) return;  // the window was closed
  refresh_programs();
  refresh_parameters();
}

void PluginWindow::closeEvent(QCloseEvent* e) {
  // With no host or no loaded plug-in there is nobody to close the window, so Qt closes it in the
  // usual way.
  if (!live()) {
    QWidget::closeEvent(e);
    return;
  }
  // The host closes the window; its position is kept for the next opening.
  e->ignore();
  host_->vst_close_window();
}

// Only a plug-in's own editor receives keys. A key without a Windows code is still sent, as 0.
void PluginWindow::key(QKeyEvent* e, bool down) {
  if (!live() || !editor_) return;
  vst::KeyModifiers m;
  m.shift = e->modifiers() & Qt::ShiftModifier;
  m.control = e->modifiers() & Qt::ControlModifier;
  m.alt = e->modifiers() & Qt::AltModifier;
  vst::send_key(*host_, down, windows_key_code(e->key(), e->modifiers() & Qt::KeypadModifier), m);
}

void PluginWindow::keyPressEvent(QKeyEvent* e) {
  key(e, true);
  QWidget::keyPressEvent(e);
}

void PluginWindow::keyReleaseEvent(QKeyEvent* e) {
  key(e, false);
  QWidget::keyReleaseEvent(e);
}

void PluginWindow::wheelEvent(QWheelEvent* e) {
  // Qt's angle delta is 120 for a usual wheel notch, the same unit Windows uses, so it is passed
  // on unscaled.
  if (live() && editor_) vst::send_wheel(*host_, e->angleDelta().y());
  QWidget::wheelEvent(e);
}

void PluginWindow::changeEvent(QEvent* e) {
  // Qt sends this event on losing activation too; isActiveWindow() leaves only the gain.
  if (e->type() == QEvent::ActivationChange && live() && isActiveWindow()) raise();
  QWidget::changeEvent(e);
}

ParameterPanel::ParameterPanel(PluginWindow* window) : QWidget(window), window_(window) {
  // Qt no longer clears the background, so each paint has to cover the whole panel; both branches
  // of paintEvent() do.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Columns are fixed: name from 0, value text from 100, bar from 200 to the right edge. The font
// size is in pixels, so the text fits the fixed row height whatever the screen's resolution.
void ParameterPanel::paint_parameters(vst::VstHost& host, QPainter& p, int32_t width, int32_t height) {
  vst::ParameterView& view = host.plugin.params;
  QFont font(QStringLiteral("Tahoma"));
  font.setBold(true);
  font.setPixelSize(11);
  p.setFont(font);
  p.fillRect(QRect(0, 0, width, height), rgb(96, 96, 96));
  for (const vst::ParameterRow& row : vst::layout_parameter_rows(view, width, height)) {
    const int t = row.top;
    p.setPen(rgb(80, 80, 80));
    p.drawLine(0, t, width - 1, t);
    p.drawLine(0, t + 1, width - 1, t + 1);
    // A negative parameter marks the end of the list: the rest of the panel is filled and the loop
    // stops before the number could be used as an index. At top 100 and height 110 the fill covers
    // the 8 pixels from 102.
    if (row.parameter < 0) {
      p.fillRect(QRect(0, t + 2, width, std::max(height - t - 2, 0)), rgb(96, 96, 96));
      break;
    }
    const vst::ParameterRecord& rec = view.records[size_t(row.parameter)];
    p.fillRect(QRect(0, t + 2, 100, kRow - 2), rgb(40, 40, 40));
    p.fillRect(QRect(100, t + 2, 100, kRow - 2), rgb(32, 32, 32));
    p.setPen(rgb(224, 224, 224));
    p.drawText(QRect(10, t + 5, 90, kRow - 5), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, qs(rec.name));
    p.drawText(QRect(100, t + 5, 100, kRow - 5), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
               qs(rec.display + " " + rec.label));
    draw_bar(p, t, row.bar_length, width);
  }
}

void ParameterPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!window_->host() || !window_->host()->plugin.loaded()) {
    p.fillRect(rect(), rgb(96, 96, 96));
    return;
  }
  paint_parameters(*window_->host(), p, width(), height());
}

void ParameterPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Another height shows another number of rows, so the scroll range is worked out anew;
  // refresh_parameters() also repaints.
  if (window_->host() && window_->host()->plugin.loaded()) window_->refresh_parameters();
}

void ParameterPanel::mousePressEvent(QMouseEvent* e) {
  vst::VstHost* host = window_->host();
  if (!host || !host->plugin.loaded() || e->button() != Qt::LeftButton) return;
  // Qt keeps the mouse with this panel until the button is let go.
  if (vst::press_parameter(*host, int32_t(e->position().x()), int32_t(e->position().y()))) update();
}

void ParameterPanel::mouseMoveEvent(QMouseEvent* e) {
  vst::VstHost* host = window_->host();
  if (!host || !host->plugin.loaded()) return;
  // Only x is passed, so moving up or down during a drag changes nothing. Mouse tracking is off by
  // default, so moves arrive only while a button is held.
  if (vst::drag_parameter(*host, int32_t(e->position().x()))) update();
}

void ParameterPanel::mouseReleaseEvent(QMouseEvent* e) {
  vst::VstHost* host = window_->host();
  // Unlike press and drag, this does not ask for a loaded plug-in, so a drag is ended even if the
  // plug-in was unloaded while the button was down.
  if (host && e->button() == Qt::LeftButton) vst::release_parameter(*host);
}

}  // namespace vrlp::app
