/*
 * Dresses Qt widgets in VCL-style controls whose On... members are the program's handlers. Qt
 * signals and overridden events are translated into handler arguments such as shift sets, key
 * characters and row numbers; where a handler receives a variable to alter, the control reads it
 * back to swallow a key, move a position or refuse a change. Code that changes a widget can raise
 * the same Qt signals as the user does, so the grid, the list view and the tree hold a flag
 * (setting_ or guard_) during their own updates. Pointers passed to handlers are the controls and
 * nodes themselves, not copies.
 */
#include "platform/vcl/controls.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <vector>

#include "platform/vcl/menus.h"

namespace vcl {

// Packs modifiers and held buttons into one bit set: Ctrl with the left button gives ssCtrl |
// ssLeft. The middle button has no bit here, so holding it alone gives 0.
int shift_state(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  int s = 0;
  if (mods & Qt::ShiftModifier) s |= ssShift;
  if (mods & Qt::AltModifier) s |= ssAlt;
  if (mods & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  return s;
}

// Whatever is neither right nor middle, including the extra side buttons, is reported as mbLeft.
TMouseButton mouse_button(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TMouseButton::mbRight;
  if (b == Qt::MiddleButton) return TMouseButton::mbMiddle;
  return TMouseButton::mbLeft;
}

// Removes accelerator marks: a single & vanishes and a doubled one becomes a literal &. "&Open"
// gives "Open", "A && B" gives "A & B", and a lone & at the end is dropped.
std::string strip_accel(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        // Step over the second & of the pair, or it would be read as a new mark: "&&&X" must give
        // "&X".
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// The name is kept twice, in the control's own field and as the Qt object name, so that Qt's
// lookups by name find the control too.
static void set_name(QObject* o, std::string* field, const std::string& name) {
  *field = name;
  o->setObjectName(qs(name));
}

// --- TPanel

TPanel::TPanel(QWidget* parent, const std::string& name) : Ctl<QFrame>(parent) {
  set_name(this, &Name, name);
  // paintEvent fills the whole rectangle itself, so Qt need not paint a background first.
  setAutoFillBackground(false);
}

void TPanel::SetColor(TColor c) {
  color_ = c;
  update();
}

void TPanel::SetBevel(bool raised) {
  bevel_ = raised;
  update();
}

void TPanel::SetCaption(const std::string& c) {
  caption_ = c;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // With ParentColor set, the parent's window colour is read at each paint and color_ is ignored.
  // It passes through TColor so that both branches have one type.
  QColor face = to_qcolor(ParentColor && parentWidget() ? from_qcolor(parentWidget()->palette().color(QPalette::Window)) : color_);
  p.fillRect(rect(), face);
  // The light edges are top and left, the dark ones bottom and right. The dark lines come second
  // and so own the two corners they share with the light ones.
  if (bevel_) {
    p.setPen(face.lighter(150));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(face.darker(150));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  }
  if (!caption_.empty()) {
    p.setFont(Font.qfont());
    p.setPen(to_qcolor(Font.Color));
    p.drawText(rect(), Qt::AlignCenter, qs(strip_accel(caption_)));
  }
  // The handler paints last, with the same painter, and so draws over face, bevel and caption.
  if (OnPaint) OnPaint(this, p);
}

void TPanel::mousePressEvent(QMouseEvent* e) {
  QFrame::mousePressEvent(e);
  // The click is raised on the press, without waiting for the release.
  if (OnClick && e->button() == Qt::LeftButton) OnClick(this);
}

void TPanel::mouseMoveEvent(QMouseEvent* e) {
  QFrame::mouseMoveEvent(e);
  if (OnMouseMove) OnMouseMove(this, shift_state(e->modifiers(), e->buttons()), int(e->position().x()), int(e->position().y()));
}

// --- TLabel

TLabel::TLabel(QWidget* parent, const std::string& name) : Ctl<QLabel>(parent) {
  set_name(this, &Name, name);
  ApplyFont();
}

// Copies Font and its colour onto the widget. A new font changes the extent of the text, hence the
// refit under AutoSize.
void TLabel::ApplyFont() {
  setFont(Font.qfont());
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, to_qcolor(Font.Color));
  setPalette(pal);
  if (AutoSize) adjustSize();
}

void TLabel::SetCaption(const std::string& c) {
  // The caption is stored with its & marks; only the text shown is stripped.
  caption_ = c;
  setText(qs(strip_accel(c)));
  if (AutoSize) adjustSize();
}

void TLabel::SetColor(TColor c, bool transparent) {
  // The colour goes into the palette even when transparent is set, but it fills the background
  // only while auto fill is on.
  setAutoFillBackground(!transparent);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, to_qcolor(c));
  setPalette(pal);
}

void TLabel::SetAlignment(TAlignment a) {
  // Each alignment is centred vertically, and anything other than centre or right counts as left.
  setAlignment(a == TAlignment::taCenter ? Qt::AlignCenter
               : a == TAlignment::taRightJustify ? (Qt::AlignRight | Qt::AlignVCenter)
                                                  : (Qt::AlignLeft | Qt::AlignVCenter));
}

void TLabel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  if (OnClick && e->button() == Qt::LeftButton) OnClick(this);
}

void TLabel::mouseMoveEvent(QMouseEvent* e) {
  QLabel::mouseMoveEvent(e);
  if (OnMouseMove) OnMouseMove(this, shift_state(e->modifiers(), e->buttons()), int(e->position().x()), int(e->position().y()));
}

// --- buttons

TButton::TButton(QWidget* parent, const std::string& name) : Ctl<QPushButton>(parent) {
  set_name(this, &Name, name);
  QObject::connect(this, &QPushButton::clicked, [this] {
    if (OnClick) OnClick(this);
  });
}

void TButton::keyPressEvent(QKeyEvent* e) {
  // Only keys that produce text reach the handler. It can set key to 0 to swallow the press;
  // otherwise the button handles the key as usual, for example Space as a click.
  if (OnKeyPress && !e->text().isEmpty()) {
    char key = e->key() == Qt::Key_Escape ? char(27) : (e->text().isEmpty() ? char(0) : e->text().toLatin1().at(0));
    OnKeyPress(this, key);
    if (key == 0) return;
  }
  QPushButton::keyPressEvent(e);
}

TSpeedButton::TSpeedButton(QWidget* parent, const std::string& name) : Ctl<QToolButton>(parent) {
  set_name(this, &Name, name);
  setAutoRaise(false);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QObject::connect(this, &QToolButton::clicked, [this] {
    // For a checkable button Qt has already toggled the state when clicked arrives, so an
    // unchecked state here means that the user pressed a button that was down.
    if (GroupIndex > 0) {
      // Pressing a grouped button keeps it down and releases the others of
      // its group; pressing it again lifts it only when AllowAllUp is set.
      if (!isChecked() && !AllowAllUp) setChecked(true);
      // A group is the set of speed buttons directly under one parent with an equal GroupIndex.
      // setChecked does not emit clicked, so the released buttons raise no OnClick.
      if (isChecked() && parentWidget()) {
        for (auto* other : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly))
          if (other != this && other->GroupIndex == GroupIndex) other->setChecked(false);
      }
    }
    if (OnClick) OnClick(this);
  });
}

void TSpeedButton::SetGlyph(const QImage& img, int num_glyphs) {
  if (img.isNull()) return;
  // The image can hold several equally wide pictures side by side, of which the first is used: 64
  // pixels with num_glyphs 4 gives a 16 pixel icon. A count of 1 or less takes the whole image.
  const int w = num_glyphs > 1 ? img.width() / num_glyphs : img.width();
  QImage first = img.copy(0, 0, w, img.height());
  setIcon(QIcon(QPixmap::fromImage(first)));
  setIconSize(first.size());
}

void TSpeedButton::SetCaption(const std::string& c) {
  setText(qs(c));
  // The style depends on the icon present at this moment, so set the glyph before the caption if
  // both are to show.
  setToolButtonStyle(c.empty() ? Qt::ToolButtonIconOnly : icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::SetDown(bool d) {
  // Qt ignores setChecked on a button that is not checkable, so this must come first. No click is
  // emitted, so neither OnClick nor the release of the group runs.
  setCheckable(true);
  setChecked(d);
}

void TSpeedButton::SetFontColor(TColor c) {
  QPalette pal = palette();
  pal.setColor(QPalette::ButtonText, to_qcolor(c));
  setPalette(pal);
}

// --- simple controls

TEdit::TEdit(QWidget* parent, const std::string& name) : Ctl<QLineEdit>(parent) {
  set_name(this, &Name, name);
  // textChanged also fires when code sets the text, so OnChange hears of both typing and
  // assignments.
  QObject::connect(this, &QLineEdit::textChanged, [this] {
    if (OnChange) OnChange(this);
  });
}

TMemo::TMemo(QWidget* parent, const std::string& name) : Ctl<QPlainTextEdit>(parent) { set_name(this, &Name, name); }

TCheckBox::TCheckBox(QWidget* parent, const std::string& name) : Ctl<QCheckBox>(parent) {
  set_name(this, &Name, name);
  // clicked is not emitted by setChecked, so code can set the state without running OnClick.
  QObject::connect(this, &QCheckBox::clicked, [this] {
    if (OnClick) OnClick(this);
  });
}

TRadioButton::TRadioButton(QWidget* parent, const std::string& name) : Ctl<QRadioButton>(parent) {
  set_name(this, &Name, name);
  // Only the button pressed reports; the one that loses its mark through this click raises no
  // OnClick.
  QObject::connect(this, &QRadioButton::clicked, [this] {
    if (OnClick) OnClick(this);
  });
}

TGroupBox::TGroupBox(QWidget* parent, const std::string& name) : Ctl<QGroupBox>(parent) { set_name(this, &Name, name); }

TComboBox::TComboBox(QWidget* parent, const std::string& name) : Ctl<QComboBox>(parent) {
  set_name(this, &Name, name);
  // This fires for changes by code as well, for example when the first item added to an empty box
  // becomes the current one.
  QObject::connect(this, &QComboBox::currentIndexChanged, [this] {
    if (OnChange) OnChange(this);
  });
}

TProgressBar::TProgressBar(QWidget* parent, const std::string& name) : Ctl<QProgressBar>(parent) {
  set_name(this, &Name, name);
  setTextVisible(false);
}

TTrackBar::TTrackBar(QWidget* parent, const std::string& name) : Ctl<QSlider>(Qt::Horizontal, parent) {
  set_name(this, &Name, name);
  setTickPosition(QSlider::TicksBelow);
  // Raised when the value really changes, whether by the user or by code; setting the value it
  // already has is silent.
  QObject::connect(this, &QSlider::valueChanged, [this] {
    if (OnChange) OnChange(this);
  });
}

TScrollBar::TScrollBar(QWidget* parent, Qt::Orientation o, const std::string& name) : Ctl<QScrollBar>(o, parent) {
  set_name(this, &Name, name);
  // Qt emits this after moving sliderPosition but before the value follows. The handler therefore
  // sees where the bar is about to go and can correct it through pos, which is written back before
  // the value changes.
  QObject::connect(this, &QScrollBar::actionTriggered, [this](int action) {
    if (!OnScroll) return;
    // Actions without a case below are reported as scPosition.
    TScrollCode code = TScrollCode::scPosition;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::scLineDown; break;
      case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::scLineUp; break;
      case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::scPageDown; break;
      case QAbstractSlider::SliderPageStepSub: code = TScrollCode::scPageUp; break;
      case QAbstractSlider::SliderToMinimum: code = TScrollCode::scTop; break;
      case QAbstractSlider::SliderToMaximum: code = TScrollCode::scBottom; break;
      case QAbstractSlider::SliderMove: code = TScrollCode::scTrack; break;
      default: break;
    }
    int pos = sliderPosition();
    OnScroll(this, code, pos);
    setSliderPosition(pos);
  });
}

// Two arrow buttons laid edge to edge. No position is counted here: each press only tells OnClick
// which arrow it was.
TUpDown::TUpDown(QWidget* parent, const std::string& name) : Ctl<QWidget>(parent) {
  set_name(this, &Name, name);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto* prev = new QToolButton(this);
  prev->setArrowType(Qt::LeftArrow);
  auto* next = new QToolButton(this);
  next->setArrowType(Qt::RightArrow);
  lay->addWidget(prev);
  lay->addWidget(next);
  QObject::connect(prev, &QToolButton::clicked, [this] {
    if (OnClick) OnClick(this, btPrev);
  });
  QObject::connect(next, &QToolButton::clicked, [this] {
    if (OnClick) OnClick(this, btNext);
  });
}

// --- TPaintBox

TPaintBox::TPaintBox(QWidget* parent, const std::string& name) : Ctl<QWidget>(parent), canvas_(&backing_) {
  set_name(this, &Name, name);
  // Without tracking, Qt sends moves only while a button is held; OnMouseMove is to hear of plain
  // hovering too.
  setMouseTracking(true);
}

// Makes the backing image match the widget's size and keeps the old picture at the top left.
// Growing from 100 to 200 pixels wide leaves the right 100 columns in Color; shrinking cuts the
// picture for good. A widget without area keeps the image it has.
void TPaintBox::EnsureBacking() {
  if (width() <= 0 || height() <= 0 || backing_.size() == size()) return;
  QImage n(size(), QImage::Format_RGB32);
  n.fill(to_qcolor(Color));
  if (!backing_.isNull()) {
    QPainter p(&n);
    p.drawImage(0, 0, backing_);
  }
  backing_ = n;
  // backing_ now has other pixels and another size, so the canvas is attached to it anew.
  canvas_.SetTarget(&backing_);
}

// The image grows at once, so drawing done between the resize and the next paint already has the
// full area.
void TPaintBox::resizeEvent(QResizeEvent* e) {
  EnsureBacking();
  Ctl<QWidget>::resizeEvent(e);
}

// OnPaint draws into the backing image, which is then copied to the widget. Overlay paints on the
// widget alone, so its marks do not stay in the image and are drawn afresh at each paint.
void TPaintBox::paintEvent(QPaintEvent*) {
  EnsureBacking();
  if (OnPaint) OnPaint(this);
  QPainter p(this);
  p.drawImage(0, 0, backing_);
  if (Overlay) Overlay(p);
}

void TPaintBox::contextMenuEvent(QContextMenuEvent* e) {
  // The menu takes screen coordinates, not the widget's own.
  if (PopupMenu) PopupMenu->Popup(e->globalPos().x(), e->globalPos().y());
}

// The base handler is left out on purpose in these mouse events: QWidget's own would ignore the
// event, and Qt would then offer it to the parent.
void TPaintBox::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(this, mouse_button(e->button()), shift_state(e->modifiers(), e->buttons()), int(e->position().x()), int(e->position().y()));
}
void TPaintBox::mouseReleaseEvent(QMouseEvent* e) {
  // On a release, Qt's buttons() no longer includes the button let go. After a plain left click
  // the shift state has no ssLeft, and only the button argument tells which one it was.
  if (OnMouseUp) OnMouseUp(this, mouse_button(e->button()), shift_state(e->modifiers(), e->buttons()), int(e->position().x()), int(e->position().y()));
}
void TPaintBox::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(this, shift_state(e->modifiers(), e->buttons()), int(e->position().x()), int(e->position().y()));
}
void TPaintBox::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a quick pair of clicks: a box that acts on double
  // clicks gets the double click, any other a press like the first one.
  if (OnDblClick) {
    OnDblClick(this);
    return;
  }
  mousePressEvent(e);
}

// --- TImage

TImage::TImage(QWidget* parent, const std::string& name) : Ctl<QLabel>(parent) { set_name(this, &Name, name); }

// Keeps the image in picture_ and, if it has an alpha channel, a second copy in ARGB32. An image
// without alpha empties that copy, so the previous picture's alpha does not linger.
void TImage::SetPicture(const QImage& img) {
  picture_.Assign(img);
  with_alpha_ = img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32) : QImage();
  Refresh();
}

// Rebuilds the pixmap shown. An image with its own alpha is shown as it is and others go through
// masked(). Transparent is read here, so a change to it shows after the next Refresh.
void TImage::Refresh() {
  picture_.Transparent = Transparent;
  setPixmap(QPixmap::fromImage(!with_alpha_.isNull() ? with_alpha_ : picture_.masked()));
}

// --- TStatusBar

TStatusBar::TStatusBar(QWidget* parent, const std::string& name) : Ctl<QWidget>(parent) {
  set_name(this, &Name, name);
  // One panel from the start; being the last, it fills the whole bar.
  Panels.resize(1);
}

void TStatusBar::SetPanelText(int i, const std::string& t) {
  if (i < 0) return;
  // Writing beyond the end adds the panels in between: index 3 on a bar with one panel leaves
  // four.
  if (size_t(i) >= Panels.size()) Panels.resize(size_t(i) + 1);
  Panels[size_t(i)].Text = t;
  update();
}

std::string TStatusBar::PanelText(int i) const {
  return i >= 0 && size_t(i) < Panels.size() ? Panels[size_t(i)].Text : std::string();
}

// Measures with the font that paintEvent uses. A panel loses 2 pixels to the gap and 3 on each
// side of the text, so it needs this width plus 8 to show the text whole.
int TStatusBar::TextWidth(const std::string& t) const { return QFontMetrics(Font.qfont()).horizontalAdvance(qs(t)); }

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), to_qcolor(clBtnFace));
  p.setFont(Font.qfont());
  int x = 0;
  for (size_t i = 0; i < Panels.size(); ++i) {
    const bool last = i + 1 == Panels.size();
    // The last panel ignores its own Width and takes what is left: on a bar 300 wide, after panels
    // of 100 and 50, it gets 150. Negative widths count as 0.
    const int w = last ? std::max(width() - x, 0) : std::max(Panels[i].Width, 0);
    if (w <= 4) {  // a panel given no room is not drawn
      x += w;
      continue;
    }
    QRect r(x, 1, w - 2, height() - 2);
    p.setPen(to_qcolor(clGray));
    // drawRect with a thin pen covers one pixel more than the rectangle's size each way, so it is
    // shrunk to keep the frame inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(to_qcolor(Font.Color));
    const auto align = Panels[i].Alignment == TAlignment::taCenter         ? Qt::AlignCenter
                       : Panels[i].Alignment == TAlignment::taRightJustify ? (Qt::AlignRight | Qt::AlignVCenter)
                                                                           : (Qt::AlignLeft | Qt::AlignVCenter);
    p.drawText(r.adjusted(3, 0, -3, 0), int(align), qs(Panels[i].Text));
    x += w;
  }
}

// --- TListBox

namespace {
// Draws list rows through the box's OnDrawItem, or as Qt does while no handler is set. The handler
// paints on a TCanvas over an image, so each row is drawn into an image of its own, with
// coordinates from 0,0, and then copied into place.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  explicit OwnerDrawDelegate(TListBox* box) : QStyledItemDelegate(box), box_(box) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!box_->OnDrawItem) return QStyledItemDelegate::paint(painter, option, index);
    QImage img(option.rect.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas canvas(&img);
    const bool selected = option.state & QStyle::State_Selected;
    // The colours are only preset for the handler. The image itself is white, so the highlight
    // appears just where the handler fills with the brush.
    canvas.Brush.Color = selected ? clHighlight : clWhite;
    canvas.Font.Color = selected ? clWhite : clBlack;
    box_->OnDrawItem(box_, index.row(), canvas, Rect(0, 0, img.width(), img.height()), selected,
                     option.state & QStyle::State_HasFocus);
    painter->drawImage(option.rect.topLeft(), img);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // The height is ItemHeight whatever the font needs; only the width is Qt's estimate.
    return QSize(s.width(), box_->ItemHeight);
  }

 private:
  TListBox* box_;
};
}  // namespace

TListBox::TListBox(QWidget* parent, const std::string& name) : Ctl<QListWidget>(parent) {
  set_name(this, &Name, name);
  // itemClicked comes from the mouse alone; moves by keyboard raise OnClick from keyPressEvent.
  QObject::connect(this, &QListWidget::itemClicked, [this] {
    if (OnClick) OnClick(this);
  });
  QObject::connect(this, &QListWidget::itemDoubleClicked, [this] {
    if (OnDblClick) OnDblClick(this);
  });
}

std::string TListBox::Item(int i) const {
  // item() gives null for a row out of range, so the getters here return an empty string and the
  // setters do nothing.
  auto* it = item(i);
  return it ? us(it->text()) : std::string();
}

void TListBox::SetItem(int i, const std::string& t) {
  if (auto* it = item(i)) it->setText(qs(t));
}

void TListBox::SetItemHint(int i, const std::string& hint) {
  if (auto* it = item(i)) it->setToolTip(qs(hint));
}

std::string TListBox::ItemHint(int i) const {
  const QListWidgetItem* it = item(i);
  return it ? us(it->toolTip()) : std::string();
}

// An index of -1 leaves no current row. OnClick is not raised, since no item was clicked.
void TListBox::SetItemIndex(int i) { setCurrentRow(i); }

void TListBox::SetOwnerDraw(TDrawItemEvent handler) {
  OnDrawItem = std::move(handler);
  // setItemDelegate takes no ownership; the delegate is a child of the box and is deleted with it.
  setItemDelegate(new OwnerDrawDelegate(this));
}

void TListBox::keyPressEvent(QKeyEvent* e) {
  if (OnKeyPress) {
    char key = e->key() == Qt::Key_Escape ? char(27) : (e->text().isEmpty() ? char(0) : e->text().toLatin1().at(0));
    // Arrow keys and others without text give 0 here and skip the handler. A handler that sets key
    // to 0 keeps the list from seeing the press.
    if (key) {
      OnKeyPress(this, key);
      if (key == 0) return;
    }
  }
  // A key that moves to another row counts as a click, so the row is compared before and after Qt
  // handles the key. A key that leaves the row unchanged raises nothing.
  const int before = currentRow();
  QListWidget::keyPressEvent(e);
  if (currentRow() != before && currentRow() >= 0 && OnClick) OnClick(this);
}

// --- TStringGrid

TStringGrid::TStringGrid(QWidget* parent, const std::string& name) : Ctl<QTableWidget>(parent) {
  set_name(this, &Name, name);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Qt reports the move after it was made, so a refusal moves back to the previous cell, with
  // signals blocked to keep the handler from being asked again. With no previous cell (-1) there
  // is nowhere to return to. The handler takes column before row, the reverse of Qt.
  QObject::connect(this, &QTableWidget::currentCellChanged, [this](int row, int col, int prev_row, int prev_col) {
    if (!OnSelectCell || row < 0 || col < 0) return;
    bool can = true;
    OnSelectCell(this, col, row, can);
    if (!can && prev_row >= 0 && prev_col >= 0) {
      QSignalBlocker block(this);
      setCurrentCell(prev_row, prev_col);
    }
  });
  QObject::connect(this, &QTableWidget::itemChanged, [this](QTableWidgetItem* it) {
    // SetCell changes items too; setting_ keeps those changes from passing as finished edits.
    if (setting_ || !OnEditDone) return;
    OnEditDone(this, it->column(), it->row());
  });
}

std::string TStringGrid::Cell(int col, int row) const {
  auto* it = item(row, col);
  return it ? us(it->text()) : std::string();
}

// Grows the grid as needed: column 4, row 2 in a 2 by 2 grid makes it 5 columns by 3 rows. A cell
// without an item gets one, which the table then owns.
void TStringGrid::SetCell(int col, int row, const std::string& text) {
  if (row >= rowCount()) setRowCount(row + 1);
  if (col >= columnCount()) setColumnCount(col + 1);
  setting_ = true;
  auto* it = item(row, col);
  if (it) {
    it->setText(qs(text));
  } else {
    it = new QTableWidgetItem(qs(text));
    // Fixed cells get their look and lose editing only when their item is created, so FixedCols
    // and FixedRows must be set before the first text goes in.
    if (col < FixedCols || row < FixedRows) {
      it->setFlags(it->flags() & ~Qt::ItemIsEditable);
      it->setBackground(palette().button());
    }
    setItem(row, col, it);
  }
  setting_ = false;
}

// --- TListView

TListView::TListView(QWidget* parent, const std::string& name) : Ctl<QTreeWidget>(parent) {
  set_name(this, &Name, name);
  // The tree widget serves as a flat list, with each row a top-level item and no expand marks.
  setRootIsDecorated(false);
  setColumnCount(1);
  setHeaderHidden(true);
  QObject::connect(this, &QTreeWidget::itemChanged, [this](QTreeWidgetItem* it, int column) {
    // itemChanged tells of any change to an item, such as a tick or a new caption; only column 0
    // is passed on, and not while the view fills itself.
    if (guard_ || column != 0) return;
    if (OnChange) OnChange(this, indexOfTopLevelItem(it), TItemChange::ctState);
  });
  QObject::connect(this, &QTreeWidget::itemSelectionChanged, [this] { selection_changed(); });
  // The focused item changes after the selection; handlers that follow it hear of it then.
  QObject::connect(this, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
    if (guard_ || !cur) return;
    if (OnChange) OnChange(this, indexOfTopLevelItem(cur), TItemChange::ctState);
  });
}

void TListView::SetColumns(const std::vector<std::pair<std::string, int>>& columns) {
  // The columns must exist before their widths are set. Each pair holds a caption and a width in
  // pixels.
  setColumnCount(int(columns.size()));
  QStringList captions;
  for (size_t k = 0; k < columns.size(); ++k) {
    captions << qs(columns[k].first);
    setColumnWidth(int(k), columns[k].second);
  }
  setHeaderLabels(captions);
  setHeaderHidden(false);
}

void TListView::SetMultiSelect(bool on) {
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TListView::Clear() {
  // Clearing alters the selection and the current item, which would otherwise reach the handlers
  // row by row. selected_ is emptied along with the rows it mirrors.
  guard_ = true;
  clear();
  selected_.clear();
  guard_ = false;
}

// Appends a row and returns its index. The caption is column 0, so sub_items[0] goes to column 1.
// selected_ gets an entry for each row, so its indexes stay equal to row numbers.
int TListView::Add(const std::string& caption, const std::vector<std::string>& sub_items) {
  guard_ = true;
  auto* it = new QTreeWidgetItem(this);
  it->setText(0, qs(caption));
  for (size_t k = 0; k < sub_items.size(); ++k) it->setText(int(k) + 1, qs(sub_items[k]));
  if (checkboxes_) it->setCheckState(0, Qt::Unchecked);
  selected_.push_back(false);
  guard_ = false;
  return topLevelItemCount() - 1;
}

std::string TListView::Caption(int i) const {
  auto* it = topLevelItem(i);
  return it ? us(it->text(0)) : std::string();
}

std::string TListView::SubItem(int i, int k) const {
  auto* it = topLevelItem(i);
  // Sub-items count from 0 after the caption, hence the shift by one column.
  return it ? us(it->text(k + 1)) : std::string();
}

bool TListView::Checked(int i) const {
  auto* it = topLevelItem(i);
  return it && it->checkState(0) == Qt::Checked;
}

void TListView::SetChecked(int i, bool on) {
  // Not guarded: a tick changed by code reaches OnChange just as one made by the user does.
  if (auto* it = topLevelItem(i)) it->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

bool TListView::ItemSelected(int i) const {
  auto* it = topLevelItem(i);
  return it && it->isSelected();
}

void TListView::SetItemSelected(int i, bool on) {
  if (auto* it = topLevelItem(i)) it->setSelected(on);
}

// This is the row with the focus, which need not be among the selected rows; -1 when there is
// none.
int TListView::ItemIndex() const { return currentItem() ? indexOfTopLevelItem(currentItem()) : -1; }

void TListView::SetItemIndex(int i) {
  if (auto* it = topLevelItem(i)) setCurrentItem(it);
}

int TListView::ImageIndex(int i) const {
  auto* it = topLevelItem(i);
  // The image number lives in the item's user data. A row that was never given one reads as 0, a
  // row that does not exist as -1.
  return it ? it->data(0, Qt::UserRole).toInt() : -1;
}

void TListView::SetImageIndex(int i, int image) {
  auto* it = topLevelItem(i);
  if (!it) return;
  // The earlier guard is restored, not simply cleared, so a call made while the view is already
  // guarded leaves it so. Without the guard, storing the number would raise OnChange.
  const bool was = guard_;
  guard_ = true;
  it->setData(0, Qt::UserRole, image);
  // A number outside the image list is still stored, but the icon stays as it was.
  if (SmallImages && image >= 0 && image < SmallImages->Count())
    it->setIcon(0, QIcon(QPixmap::fromImage(SmallImages->At(image))));
  guard_ = was;
}

// Qt says only that the selection changed, not where, so each row is compared with the state last
// reported. Moving from row 1 to row 3 reports row 1 as off, then row 3 as on.
void TListView::selection_changed() {
  if (guard_) return;
  selected_.resize(size_t(topLevelItemCount()), false);
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const bool now = topLevelItem(i)->isSelected();
    if (now == selected_[size_t(i)]) continue;
    // Recorded before the handlers run: if one of them changes the selection, the nested call does
    // not report this row a second time.
    selected_[size_t(i)] = now;
    if (OnChange) OnChange(this, i, TItemChange::ctState);
    if (OnSelectItem) OnSelectItem(this, i, now);
  }
}

// --- TTreeNode / TTreeView

namespace {
// Lets the tree's owner decide which nodes are drawn selected.
class TreeDrawDelegate : public QStyledItemDelegate {
 public:
  explicit TreeDrawDelegate(TTreeView* tree) : QStyledItemDelegate(tree), tree_(tree) {}

 protected:
  // The handler receives the real selection state and can flip it. The answer goes only into the
  // drawing option, so the node looks selected or not while the tree's selection stays as it is.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!tree_->OnCustomDrawItem) return;
    TTreeNode* node = tree_->NodeOfIndex(index);
    if (!node) return;
    bool selected = option->state & QStyle::State_Selected;
    tree_->OnCustomDrawItem(tree_, node, selected);
    if (selected)
      option->state |= QStyle::State_Selected;
    else
      option->state &= ~QStyle::State_Selected;
  }

 private:
  TTreeView* tree_;
};
}  // namespace

// Both numbers are kept, but the icon is made from image alone. Without a tree, an image list or a
// number within its range, the icon is left unchanged.
void TTreeNode::SetImageIndex(TTreeView* tree, int image, int selected) {
  ImageIndex = image;
  SelectedIndex = selected;
  if (tree && tree->Images && image >= 0 && image < tree->Images->Count())
    setIcon(0, QIcon(QPixmap::fromImage(tree->Images->At(image))));
}

bool TTreeNode::HasChildren() const {
  // A node marked as having children counts as such before any are added, so it can be filled when
  // it is first expanded.
  return childCount() > 0 || childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TTreeNode::SetHasChildren(bool on) {
  // Turning the mark off does not hide real children: this policy still shows the button when
  // there are some.
  setChildIndicatorPolicy(on ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Counts the ancestors: 0 for a top-level node, 2 for a grandchild.
int TTreeNode::Level() const {
  int l = 0;
  for (auto* p = parent(); p; p = p->parent()) ++l;
  return l;
}

// Position among the siblings, or -1 for a node in no tree. The const_cast is needed because Qt's
// lookup takes a non-const pointer; the node is not changed.
int TTreeNode::Index() const {
  if (parent()) return parent()->indexOfChild(const_cast<TTreeNode*>(this));
  return treeWidget() ? treeWidget()->indexOfTopLevelItem(const_cast<TTreeNode*>(this)) : -1;
}

TTreeNode* TTreeNode::GetNextSibling() const {
  const int i = Index();
  if (i < 0) return nullptr;
  // These casts hold because the tree's items are made as TTreeNode by AddChild; plain
  // QTreeWidgetItems must not be mixed in.
  if (parent()) return i + 1 < parent()->childCount() ? static_cast<TTreeNode*>(parent()->child(i + 1)) : nullptr;
  auto* t = treeWidget();
  return t && i + 1 < t->topLevelItemCount() ? static_cast<TTreeNode*>(t->topLevelItem(i + 1)) : nullptr;
}

// Position in a walk that visits each parent before its children, collapsed branches included:
// with root A, its child B and then root C, they are 0, 1 and 2. The walk starts at the top each
// time, so the cost grows with the tree.
int TTreeNode::AbsoluteIndex() const {
  auto* t = treeWidget();
  if (!t) return -1;
  int n = 0;
  for (QTreeWidgetItemIterator it(t); *it; ++it, ++n)
    if (*it == this) return n;
  return -1;
}

void TTreeNode::Expand(bool recursive) {
  // The node opens before its children are counted, because OnExpanding can add them at this
  // moment and the loop is to reach them too.
  setExpanded(true);
  if (recursive)
    for (int i = 0; i < childCount(); ++i) static_cast<TTreeNode*>(child(i))->Expand(true);
}

void TTreeNode::Collapse(bool recursive) {
  // Works from the deepest level up, so the node itself closes last.
  if (recursive)
    for (int i = 0; i < childCount(); ++i) static_cast<TTreeNode*>(child(i))->Collapse(true);
  setExpanded(false);
}

// Detaches the children, then deletes them with their subtrees; pointers kept to those nodes are
// invalid afterwards.
void TTreeNode::DeleteChildren() { qDeleteAll(takeChildren()); }

TTreeView::TTreeView(QWidget* parent, const std::string& name) : Ctl<QTreeWidget>(parent) {
  set_name(this, &Name, name);
  setHeaderHidden(true);
  setColumnCount(1);
  setItemDelegate(new TreeDrawDelegate(this));
  // Qt has already moved when this runs, so a refusal moves back to prev, guarded so that the way
  // back raises no events. refused_ lets mousePressEvent put the highlight right. cur is null when
  // no node is current any more, and handlers must allow for that.
  QObject::connect(this, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* cur, QTreeWidgetItem* prev) {
    if (guard_) return;
    if (OnChanging) {
      bool allow = true;
      OnChanging(this, static_cast<TTreeNode*>(cur), allow);
      if (!allow) {
        guard_ = true;
        setCurrentItem(prev);
        guard_ = false;
        refused_ = true;
        return;
      }
    }
    if (OnChange) OnChange(this, static_cast<TTreeNode*>(cur));
  });
  // The node is already open when the handler is asked; a refusal closes it again under the guard,
  // so neither OnCollapsing nor OnCollapsed hears of it.
  QObject::connect(this, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) {
    if (guard_) return;
    if (OnExpanding) {
      bool allow = true;
      OnExpanding(this, static_cast<TTreeNode*>(item), allow);
      if (!allow) {
        guard_ = true;
        item->setExpanded(false);
        guard_ = false;
        return;
      }
    }
    if (OnExpanded) OnExpanded(this, static_cast<TTreeNode*>(item));
  });
  // The mirror of expanding: a refused collapse reopens the node without raising the expanding
  // events.
  QObject::connect(this, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* item) {
    if (guard_) return;
    if (OnCollapsing) {
      bool allow = true;
      OnCollapsing(this, static_cast<TTreeNode*>(item), allow);
      if (!allow) {
        guard_ = true;
        item->setExpanded(true);
        guard_ = false;
        return;
      }
    }
    if (OnCollapsed) OnCollapsed(this, static_cast<TTreeNode*>(item));
  });
  // The handler can replace the text the user typed. It is written back under the guard, because
  // setText raises itemChanged again and would otherwise call OnEdited in a loop.
  QObject::connect(this, &QTreeWidget::itemChanged, [this](QTreeWidgetItem* item, int) {
    if (guard_ || !OnEdited) return;
    std::string text = us(item->text(0));
    OnEdited(this, static_cast<TTreeNode*>(item), text);
    guard_ = true;
    item->setText(0, qs(text));
    guard_ = false;
  });
}

// Adds a node last under parent, or at the top level when parent is null; the tree owns it from
// then on. ReadOnly is read at this point, so changing it later does not alter existing nodes. The
// guard keeps the insertion from raising events.
TTreeNode* TTreeView::AddChild(TTreeNode* parent, const std::string& text, int32_t data) {
  auto* node = new TTreeNode();
  node->Data = data;
  guard_ = true;
  node->setText(0, qs(text));
  if (!ReadOnly) node->setFlags(node->flags() | Qt::ItemIsEditable);
  if (parent)
    parent->addChild(node);
  else
    addTopLevelItem(node);
  guard_ = false;
  return node;
}

void TTreeView::Clear() {
  // Otherwise removing the current node would go through OnChanging and OnChange while the tree is
  // being emptied.
  guard_ = true;
  clear();
  guard_ = false;
}

int TTreeView::Count() const {
  int n = 0;
  for (QTreeWidgetItemIterator it(const_cast<TTreeView*>(this)); *it; ++it) ++n;
  return n;
}

TTreeNode* TTreeView::TopItem(int i) const {
  return i >= 0 && i < topLevelItemCount() ? static_cast<TTreeNode*>(topLevelItem(i)) : nullptr;
}

// Returns the current node, which Qt tracks apart from the highlighted ones.
TTreeNode* TTreeView::Selected() const { return static_cast<TTreeNode*>(currentItem()); }

void TTreeView::SetSelected(TTreeNode* node) {
  if (node)
    setCurrentItem(node);
  else {
    // Current node and highlight are separate in Qt, so selecting nothing has to clear both.
    setCurrentItem(nullptr);
    clearSelection();
  }
}

TTreeNode* TTreeView::GetNodeAt(int x, int y) const {
  return static_cast<TTreeNode*>(itemAt(QPoint(x, y)));
}

// Tells which part of a row lies under the point, testing from left to right. With an indentation
// of 20, a 16 pixel icon and a row starting at 40, x = 10 is indent, 30 the button (indent if
// childless), 45 the icon and 60 the label.
int TTreeView::GetHitTest(int x, int y) const {
  auto* node = GetNodeAt(x, y);
  if (!node) return htNowhere;
  QRect r = visualItemRect(node);
  const int depth = static_cast<TTreeNode*>(node)->Level() + (rootIsDecorated() ? 1 : 0);
  const int indent_end = r.left();
  if (x < indent_end - indentation()) return htOnIndent;
  if (x < indent_end) return node->HasChildren() ? htOnButton : htOnIndent;
  (void)depth;
  if (!node->icon(0).isNull() && x < indent_end + iconSize().width()) return htOnIcon;
  return htOnLabel;
}

void TTreeView::AlphaSort() { sortItems(0, Qt::AscendingOrder); }
// Node by node, as the VCL does, so that each expansion passes the
// expanding event and can be refused (the view's own expandAll would open
// nodes without asking and leave them expanded, empty and without a button).
void TTreeView::FullExpand() {
  // The nodes are collected first because handlers can add more while one expands, which would
  // disturb a running iterator. Nodes added that way are not opened in this pass, and the ones
  // collected must not be deleted by a handler.
  std::vector<QTreeWidgetItem*> nodes;
  for (QTreeWidgetItemIterator it(this); *it; ++it) nodes.push_back(*it);
  for (QTreeWidgetItem* n : nodes) n->setExpanded(true);
}
void TTreeView::FullCollapse() { collapseAll(); }

TRect TTreeView::DisplayRect(TTreeNode* node) const {
  QRect r = visualItemRect(node);
  // QRect's right and bottom are the last pixel inside, while this rectangle ends one past it:
  // left 10 and width 5 give right() 14, returned as 15.
  return Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

// A name cut off at the tree's edge (or by its column) shows whole in a
// tooltip, whichever delegate draws the items.
bool TTreeView::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid()) {
      // Rebuilds what a delegate would hand to the style, with text, icon and icon size, so that
      // the style can say where the text lies in this row.
      QStyleOptionViewItem opt;
      initViewItemOption(&opt);
      opt.rect = visualRect(index);
      const QString text = index.data(Qt::DisplayRole).toString();
      opt.text = text;
      opt.features |= QStyleOptionViewItem::HasDisplay;
      opt.icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
      if (!opt.icon.isNull()) opt.features |= QStyleOptionViewItem::HasDecoration;
      opt.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
      // Only the part of the text area inside the viewport counts, so a name scrolled partly out
      // of view is cut off as well.
      const QRect room =
          style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this).intersected(viewport()->rect());
      // The style keeps its focus margin plus one pixel free on both sides: a margin of 2 makes 6.
      // A text 120 wide then needs 126 and gets the tooltip if there is room for only 110.
      const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
      if (!text.isEmpty() && opt.fontMetrics.horizontalAdvance(text) + margin > room.width()) {
        // Passing the row's rectangle makes the tooltip vanish once the mouse leaves that row.
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        return true;
      }
    }
  }
  return Ctl<QTreeWidget>::viewportEvent(e);
}

void TTreeView::contextMenuEvent(QContextMenuEvent* e) {
  if (PopupMenu) PopupMenu->Popup(e->globalPos().x(), e->globalPos().y());
}

void TTreeView::mousePressEvent(QMouseEvent* e) {
  QTreeWidgetItem* hit = itemAt(e->position().toPoint());
  // Taken before OnMouseDown runs, since the handler can change the selection.
  const bool was_selected = hit && hit == currentItem() && hit->isSelected();
  if (OnMouseDown)
    OnMouseDown(this, mouse_button(e->button()), shift_state(e->modifiers(), e->buttons()), int(e->position().x()),
                int(e->position().y()));
  // The mouse-down handler may have selected the node under the mouse; to
  // the view it then looks clicked while selected, which starts the label
  // editor on release. A node that was not selected before this press is
  // only selected.
  if (!was_selected && !press_selected_) {
    // press_selected_ marks that the triggers are saved. A second press before the release must
    // not save the reduced set over the real one.
    press_selected_ = true;
    saved_triggers_ = editTriggers();
    setEditTriggers(saved_triggers_ & ~QAbstractItemView::SelectedClicked);
  }
  // Reset just before the base call, so that only a refusal caused by this press is acted on
  // below.
  refused_ = false;
  QTreeWidget::mousePressEvent(e);
  // A press moves the current node first and selects the node pressed after:
  // when the move was refused, the node kept is the one highlighted.
  if (refused_) {
    refused_ = false;
    guard_ = true;
    clearSelection();
    if (QTreeWidgetItem* kept = currentItem()) kept->setSelected(true);
    guard_ = false;
  }
}

void TTreeView::mouseReleaseEvent(QMouseEvent* e) {
  QTreeWidget::mouseReleaseEvent(e);
  // Restored only after the base has handled the release, which is where the label editor would
  // start.
  if (press_selected_) {
    press_selected_ = false;
    setEditTriggers(saved_triggers_);
  }
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent* e) {
  QTreeWidget::mouseDoubleClickEvent(e);
  // The view reacts first, for example by expanding the node, so the handler sees the result.
  if (OnDblClick) OnDblClick(this);
}

void TTreeView::keyPressEvent(QKeyEvent* e) {
  if (OnKeyDown) {
    // The handler gets Qt's key code, not a character, and sets it to 0 to keep the tree from
    // acting on the key.
    int key = e->key();
    OnKeyDown(this, key, shift_state(e->modifiers()));
    if (key == 0) return;
  }
  QTreeWidget::keyPressEvent(e);
}

// --- TTimer

TTimer::TTimer(QObject* parent) : QObject(parent) {
  // One second until told otherwise; the timer does not run before SetEnabled(true).
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (OnTimer) OnTimer(this);
  });
}

void TTimer::SetInterval(int ms) {
  timer_.setInterval(ms);
  // Restarting makes the new interval count in full from now. A disabled timer only remembers it.
  if (enabled_) timer_.start();
}

// Enabling a timer that already runs starts its current interval over.
void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  if (on)
    timer_.start();
  else
    timer_.stop();
}

}  // namespace vcl
