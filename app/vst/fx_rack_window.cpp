#include "app/vst/fx_rack_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QThread>
#include <QVBoxLayout>

#include "app/vst/column_menu.h"
#include "app/vst/dx_editor_windows.h"
#include "app/vst/vst_windows.h"
#include "plugins/vst_converter.h"
#include "plugins/vst_folders.h"

namespace vrlp::app {

std::string rack_text(RackText t) {
  static const char* const kTexts[][2] = {{"VST Rack", "Efekty VST"},           {"Remove all", "Usuń wszystkie"},
                                          {"Close", "Zamknij"},                 {"Bypass effects", "Pomiń efekty"},
                                          {"Show", "Pokaż"},                    {"Remove", "Usuń"},
                                          {"empty", "pusty"}};
  return kTexts[int(t)][vst_converter().language == 1 ? 1 : 0];
}

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A colour given as the platform's 0x00BBGGRR value.
QColor colorref(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QPointer<FxRackWindow> g_window;

QFont skin_font() {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  f.setBold(true);
  return f;
}

// The items of one menu level; groups become submenus of parent, which
// keeps them in groups.
std::vector<ColumnMenuItem> column_items(const std::vector<RackMenuItem>& items, QMenu* parent, FXRACK& rack,
                                         std::vector<QPointer<QMenu>>& groups) {
  std::vector<ColumnMenuItem> out;
  for (const RackMenuItem& item : items) {
    ColumnMenuItem c;
    c.text = item.text;
    c.command = item.command;
    c.new_column = item.column_break;
    if (item.group) {
      c.submenu = new QMenu(parent);
      groups.emplace_back(c.submenu);
      fill_column_menu(c.submenu, column_items(item.items, c.submenu, rack, groups),
                       [&rack](int32_t command) { rack.on_command(command); });
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The rack's plug-in windows: owned by the rack's owner, placed over the
// rack window until they have a place of their own.
class RackPluginWindows : public vst::IEditorWindows {
 public:
  bool can_embed() const override { return VstEditorWindows().can_embed(); }
  std::unique_ptr<vst::IEditorWindow> create(const vst::EditorWindowRequest& request) override {
    vst::EditorWindowRequest r = request;
    QWidget* owner = g_window ? g_window->owner() : nullptr;
    if (!r.x && !r.y && g_window) {
      const QRect rack = g_window->frameGeometry();
      r.x = std::max(0, rack.center().x() - r.width / 2);
      r.y = std::max(0, rack.center().y() - r.height / 2);
    }
    return VstEditorWindows(owner).create(r);
  }
};

// The rack's menu bar. A menu bar draws no tick: a checked item is drawn
// highlighted, as an item is while its menu is open, so "Bypass effects"
// shows while the effects are bypassed.
class RackMenuBar : public QMenuBar {
 public:
  using QMenuBar::QMenuBar;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QMenuBar::paintEvent(e);
    QPainter p(this);
    for (QAction* a : actions()) {
      if (!a->isCheckable() || !a->isChecked() || actionGeometry(a).isEmpty()) continue;
      QStyleOptionMenuItem option;
      initStyleOption(&option, a);
      option.state |= QStyle::State_Selected | QStyle::State_Sunken;
      option.rect = actionGeometry(a);
      style()->drawControl(QStyle::CE_MenuBarItem, &option, &p, this);
    }
  }
};

}  // namespace

const QImage& rack_skin() {
  // The pieces at the places the rack copies them from: the background tile
  // at (0, 0), the connectors at (54, 4) and (54, 46), the slot halves at
  // (96, 6) loaded and (96, 48) empty, the bypass buttons at (336, y) off and
  // (372, y) on.
  static const QImage skin = [] {
    QImage img(408, 96, QImage::Format_RGB32);
    img.fill(QColor(24, 24, 24));
    QPainter p(&img);
    p.fillRect(0, 0, 48, 48, QColor(38, 38, 40));
    p.setPen(QColor(46, 46, 50));
    for (int y = 0; y < 48; y += 4) p.drawLine(0, y, 47, y);
    for (int y : {4, 46}) {
      const QColor c = y == 4 ? QColor(150, 120, 40) : QColor(70, 70, 70);
      p.fillRect(54, y, 36, 30, QColor(30, 30, 30));
      p.fillRect(60, y + 12, 24, 6, c);
    }
    for (int y : {6, 48}) {
      const bool loaded = y == 6;
      p.setPen(QColor(90, 90, 90));
      p.setBrush(loaded ? QColor(200, 196, 180) : QColor(120, 120, 120));
      p.drawRoundedRect(QRect(96, y, 239, 35), 4, 4);
      for (int x : {336, 372}) {
        const bool on = x == 372;
        p.setBrush(on ? QColor(180, 40, 30) : loaded ? QColor(60, 150, 60) : QColor(80, 80, 80));
        p.drawRoundedRect(QRect(x + 2, y + 2, 31, 31), 6, 6);
      }
    }
    return img;
  }();
  return skin;
}

// ---- the canvas ------------------------------------------------------------------

RackCanvas::RackCanvas(FXRACK& rack, QWidget* parent) : QWidget(parent), rack_(rack) {
  setFixedSize(FXRACK::kClientWidth, FXRACK::kClientHeight);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage RackCanvas::render() const {
  const QImage& skin = rack_skin();
  QImage img(FXRACK::kClientWidth + 50, FXRACK::kClientHeight + 50, QImage::Format_RGB32);
  QPainter p(&img);
  for (int y = 0; y < img.height(); y += 48)
    for (int x = 0; x < img.width(); x += 48) p.drawImage(x, y, skin, 0, 0, 48, 48);
  for (int32_t i = 0; i < FXRACK::kSlots; ++i) {
    const FXRACK::SLOT& s = rack_.slots[i];
    const int top = 24 + 60 * i;
    for (int side = 0; side < 2; ++side) {
      const bool loaded = s.loaded & (1u << side);
      const int sy = loaded ? 6 : 48;
      p.drawImage(side ? 336 : 48, top, skin, 96, sy, 240, 36);
      // "Bypass effects" bypasses every side: each button shows it.
      p.drawImage(side ? 300 : 12, top, skin, s.bypass[side] || rack_.bypass ? 372 : 336, sy, 36, 36);
    }
  }
  p.setFont(skin_font());
  for (int32_t i = 0; i < FXRACK::kSlots; ++i) {
    const FXRACK::SLOT& s = rack_.slots[i];
    const int y = 60 * i - 2;
    switch (s.loaded & 3) {
      case 0:
        p.drawImage(138, y, skin, 54, 46, 18, 30);
        p.drawImage(426, y, skin, 72, 46, 18, 30);
        break;
      case 1: p.drawImage(132, y, skin, 54, 4, 36, 30); break;
      case 2: p.drawImage(420, y, skin, 54, 4, 36, 30); break;
      default:
        p.drawImage(138, y, skin, 54, 4, 18, 30);
        p.drawImage(426, y, skin, 72, 4, 18, 30);
        break;
    }
    for (int side = 0; side < 2; ++side) {
      const RackRect& r = s.areas[side * 2];
      p.setPen(colorref((s.loaded & (1u << side)) ? 0x7F0000 : 0x606060));
      const bool empty = !(s.loaded & (1u << side));
      p.drawText(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::AlignCenter | Qt::TextSingleLine,
                 QString::fromStdString(empty ? rack_text(RackText::Empty) : s.names[side]));
    }
  }
  // The frames around the area under the pointer and the hovered bypass button.
  auto frame = [&](const RackRect& r) {
    p.setBrush(Qt::NoBrush);
    p.setPen(colorref(0x1F1F1F));
    p.drawRect(QRect(QPoint(r.left + 1, r.top + 1), QPoint(r.right - 1, r.bottom - 2)));
    p.setPen(colorref(0x5F5F5F));
    p.drawRect(QRect(QPoint(r.left + 2, r.top + 2), QPoint(r.right - 2, r.bottom - 3)));
  };
  for (const FXRACK::SLOT& s : rack_.slots) {
    if (s.area) frame(s.areas[s.area - 1]);
    if (s.bypass_hover) frame(s.bypass_rects[s.bypass_hover - 1]);
  }
  p.end();
  return img.copy(0, 0, FXRACK::kClientWidth, FXRACK::kClientHeight);
}

void RackCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, render());
}

void RackCanvas::mouseMoveEvent(QMouseEvent* e) {
  rack_.on_mouse_move(int32_t(e->position().x()), int32_t(e->position().y()));
}

void RackCanvas::mousePressEvent(QMouseEvent* e) {
  const int32_t x = int32_t(e->position().x()), y = int32_t(e->position().y());
  if (e->button() == Qt::LeftButton) rack_.on_left_click(x, y);
  if (e->button() == Qt::RightButton) rack_.on_right_click(x, y);
}

void RackCanvas::mouseReleaseEvent(QMouseEvent*) {
  if (rack_.busy && rack_.view) rack_.view->set_busy_cursor(true);
}

// ---- the window --------------------------------------------------------------------

FxRackWindow::FxRackWindow(FXRACK& rack, QWidget* owner, const QRect& keep_clear)
    : QWidget(owner, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      rack_(rack),
      owner_(owner) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(qs(rack_text(RackText::Title)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  menu_bar_ = new RackMenuBar(this);
  layout->setMenuBar(menu_bar_);
  menu_bar_->addAction(qs(rack_text(RackText::RemoveAll)), [this] { rack_.on_command(FXRACK::cmRemoveAll); });
  menu_bar_->addAction(qs(rack_text(RackText::Close)), [this] { rack_.on_command(FXRACK::cmClose); });
  bypass_ = menu_bar_->addAction(qs(rack_text(RackText::Bypass)), [this] { rack_.on_command(FXRACK::cmBypass); });
  bypass_->setCheckable(true);
  canvas_ = new RackCanvas(rack, this);
  layout->addWidget(canvas_);

  slot_menu_ = new QMenu(this);
  show_ = slot_menu_->addAction(qs(rack_text(RackText::Show)), [this] { rack_.on_command(FXRACK::cmShow); });
  remove_ = slot_menu_->addAction(qs(rack_text(RackText::Remove)), [this] { rack_.on_command(FXRACK::cmRemove); });
  slot_menu_->addSeparator();
  dx_menu_ = slot_menu_->addMenu(QStringLiteral("DirectX"));
  slot_menu_->addSeparator();

  // At the place it closed, else centred on the screen.
  adjustSize();
  if (rack.window_x || rack.window_y) {
    move(rack.window_x, rack.window_y);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    // Centred, it may cover the buttons of the window that opened it (the
    // converter's top buttons, one of which closes it again): it then goes
    // below them, or beside the strip where the screen has no room below.
    const QRect title_allowance(0, 0, 0, 32);
    QRect frame(pos(), size() + title_allowance.size());
    if (!keep_clear.isEmpty() && frame.intersects(keep_clear)) {
      if (keep_clear.bottom() + 1 + frame.height() <= area.bottom() + 1) {
        move(x(), keep_clear.bottom() + 1);
      } else if (keep_clear.right() + 1 + frame.width() <= area.right() + 1) {
        move(keep_clear.right() + 1, std::max(area.top(), keep_clear.top()));
      } else if (keep_clear.left() - frame.width() >= area.left()) {
        move(keep_clear.left() - frame.width(), std::max(area.top(), keep_clear.top()));
      }
    }
  }
  rack_.view = this;
}

FxRackWindow::~FxRackWindow() {
  if (rack_.view == this) rack_.view = nullptr;
  if (cursor_overridden_) QApplication::restoreOverrideCursor();
}

void FxRackWindow::rebuild_menus() {
  const QList<QAction*> actions = slot_menu_->actions();
  for (int i = 5; i < actions.size(); ++i) {
    slot_menu_->removeAction(actions[i]);
    if (actions[i]->parent() == slot_menu_) actions[i]->deleteLater();
  }
  for (const QPointer<QMenu>& m : groups_)
    if (m) m->deleteLater();
  groups_.clear();
  auto run = [this](int32_t command) { rack_.on_command(command); };
  fill_column_menu(dx_menu_, column_items(rack_.dx_menu, dx_menu_, rack_, groups_), run);
  append_column_menu(slot_menu_, column_items(rack_.popup_menu, slot_menu_, rack_, groups_), run);
}

void FxRackWindow::repaint() { canvas_->update(); }

void FxRackWindow::set_busy_cursor(bool busy) {
  if (busy && !cursor_overridden_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursor_overridden_ = true;
  } else if (!busy && cursor_overridden_) {
    QApplication::restoreOverrideCursor();
    cursor_overridden_ = false;
  }
}

void FxRackWindow::popup_slot_menu(int32_t x, int32_t y) {
  // The tick stands by the plug-in loaded in the side the menu is for. An
  // empty side has nothing to show or remove; one whose load failed can
  // still be emptied.
  int32_t loaded = 0;
  bool marked = false, running = false;
  for (int32_t i = 0; i < FXRACK::kSlots; ++i)
    if (const int32_t area = rack_.slots[i].area) {
      const int32_t side = area <= 2 ? 0 : 1;
      loaded = rack_.loaded_command(i, side);
      marked = rack_.slots[i].loaded & (1u << side);
      running = rack_.slots[i].inst[side].loaded();
      break;
    }
  show_->setEnabled(running);
  remove_->setEnabled(marked);
  check_column_menu(slot_menu_, [loaded](int32_t command) { return loaded != 0 && command == loaded; });
  slot_menu_->popup(canvas_->mapToGlobal(QPoint(x, y)));
}

void FxRackWindow::set_bypass_item(bool on) {
  bypass_->setChecked(on);
  menu_bar_->update();
  canvas_->update();
}

void FxRackWindow::process_messages() { QCoreApplication::processEvents(); }

void FxRackWindow::sleep_ms(int32_t ms) { QThread::msleep(ulong(ms)); }

void FxRackWindow::show_main_window() {
  if (QWidget* main = owner_ ? owner_->window() : nullptr) main->show();
}

void FxRackWindow::close_rack() { close(); }

void FxRackWindow::closeEvent(QCloseEvent* e) {
  rack_.close_rack(x(), y());
  if (rack_.view == this) rack_.view = nullptr;
  if (owner_) {
    owner_->raise();
    owner_->activateWindow();
  }
  e->accept();
}

// ---- the program's rack ----------------------------------------------------------

FxRackWindow* rack_window() { return g_window.data(); }

FxRackWindow* show_rack(QWidget* owner, const QRect& keep_clear) {
  FXRACK& rack = fx_rack();
  if (g_window) {
    g_window->showNormal();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
  }
  static RackPluginWindows windows;
  static VstFileDialogs dialogs(nullptr);
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    // The instances and their windows go while the application still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { fx_rack().release_all(); });
  }
  VSTCONVERTER& sampler = vst_converter();
  rack.sampler = &sampler;
  sampler.rack = &rack;
  rack.windows = &windows;
  rack.dialogs = &dialogs;
  rack.vst_folders = [] { return vst_folders().plugin_folders(); };
  set_dx_editor_windows(&dx_editor_windows());
  g_window = new FxRackWindow(rack, owner, keep_clear);
  g_window->set_bypass_item(rack.bypass != 0);
  g_window->show();
  rack.show_rack();
  g_window->rebuild_menus();
  return g_window;
}

}  // namespace vrlp::app
