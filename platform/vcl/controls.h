// Controls shaped like the forms expect them: placed by bounds, named,
// with plain callbacks for their events (the callback receives the sender).
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/graphics.h"

namespace vcl {

class TPopupMenu;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift state bits.
enum : int { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssDouble = 32 };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

using TNotifyEvent = std::function<void(QObject* sender)>;
using TMouseEvent = std::function<void(QObject* sender, TMouseButton, int shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(QObject* sender, int shift, int x, int y)>;
using TKeyPressEvent = std::function<void(QObject* sender, char& key)>;
using TKeyEvent = std::function<void(QObject* sender, int& key, int shift)>;

int shift_state(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
TMouseButton mouse_button(Qt::MouseButton b);
// "&File" -> "File": the text a VCL label shows for a caption with an access key.
std::string strip_accel(const std::string& caption);

// What every placed control has: name, bounds, visibility, hint, resize event.
template <class W>
class Ctl : public W {
 public:
  using W::W;
  std::string Name;
  int Tag = 0;
  TNotifyEvent OnResize;
  void SetBounds(int l, int t, int w, int h) { this->setGeometry(l, t, std::max(w, 0), std::max(h, 0)); }
  int Left() const { return this->x(); }
  int Top() const { return this->y(); }
  int Width() const { return this->width(); }
  int Height() const { return this->height(); }
  void SetLeft(int v) { this->move(v, this->y()); }
  void SetTop(int v) { this->move(this->x(), v); }
  void SetWidth(int v) { this->resize(std::max(v, 0), this->height()); }
  void SetHeight(int v) { this->resize(this->width(), std::max(v, 0)); }
  int ClientWidth() const { return this->contentsRect().width(); }
  int ClientHeight() const { return this->contentsRect().height(); }
  bool Visible() const { return !this->isHidden(); }
  void SetVisible(bool v) { this->setVisible(v); }
  void Show() { this->setVisible(true); }
  void Hide() { this->setVisible(false); }
  void SetHint(const std::string& h) { this->setToolTip(qs(h)); }
  std::string Hint() const { return us(this->toolTip()); }
  void Invalidate() { this->update(); }
  void Repaint() { this->repaint(); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    W::resizeEvent(e);
    if (OnResize) OnResize(this);
  }
};

// A panel: a filled rectangle with an optional bevel and a centred caption.
class TPanel : public Ctl<QFrame> {
 public:
  explicit TPanel(QWidget* parent, const std::string& name = {});
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool ParentColor = false;
  void SetBevel(bool raised);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  TFont Font;
  // Extra drawing after the panel has painted its face.
  std::function<void(QObject*, QPainter&)> OnPaint;
  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  TColor color_ = clBtnFace;
  std::string caption_;
  bool bevel_ = true;
};

// Label and static text: caption, font, colour; sizes itself to its text when AutoSize.
class TLabel : public Ctl<QLabel> {
 public:
  explicit TLabel(QWidget* parent, const std::string& name = {});
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool AutoSize = true;
  TFont Font;
  void ApplyFont();
  void SetColor(TColor c, bool transparent = false);
  void SetAlignment(TAlignment a);
  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  std::string caption_;
};
using TStaticText = TLabel;

class TButton : public Ctl<QPushButton> {
 public:
  explicit TButton(QWidget* parent, const std::string& name = {});
  std::string Caption() const { return us(text()); }
  void SetCaption(const std::string& c) { setText(qs(c)); }
  void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }
  bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
  int ModalResult = 0;
  // Enter in its form clicks the default button, Escape the cancel button.
  bool Default = false;
  bool Cancel = false;
  TNotifyEvent OnClick;
  TKeyPressEvent OnKeyPress;

 protected:
  void keyPressEvent(QKeyEvent*) override;
};

// A flat button with a picture; with a group index it stays down like a radio button.
class TSpeedButton : public Ctl<QToolButton> {
 public:
  explicit TSpeedButton(QWidget* parent, const std::string& name = {});
  void SetGlyph(const QImage& img, int num_glyphs = 1);
  std::string Caption() const { return us(text()); }
  void SetCaption(const std::string& c);
  bool Down() const { return isChecked(); }
  void SetDown(bool d);
  int GroupIndex = 0;
  bool AllowAllUp = false;
  void SetFontColor(TColor c);
  TNotifyEvent OnClick;
};

class TEdit : public Ctl<QLineEdit> {
 public:
  explicit TEdit(QWidget* parent, const std::string& name = {});
  std::string Text() const { return us(text()); }
  void SetText(const std::string& t) { setText(qs(t)); }
  TNotifyEvent OnChange;
};

class TMemo : public Ctl<QPlainTextEdit> {
 public:
  explicit TMemo(QWidget* parent, const std::string& name = {});
  void Add(const std::string& line) { appendPlainText(qs(line)); }
  void Clear() { clear(); }
  std::string Text() const { return us(toPlainText()); }
};

class TCheckBox : public Ctl<QCheckBox> {
 public:
  explicit TCheckBox(QWidget* parent, const std::string& name = {});
  bool Checked() const { return isChecked(); }
  void SetChecked(bool c) { setChecked(c); }
  void SetCaption(const std::string& c) { setText(qs(c)); }
  TNotifyEvent OnClick;
};

class TRadioButton : public Ctl<QRadioButton> {
 public:
  explicit TRadioButton(QWidget* parent, const std::string& name = {});
  bool Checked() const { return isChecked(); }
  void SetChecked(bool c) { setChecked(c); }
  void SetCaption(const std::string& c) { setText(qs(c)); }
  TNotifyEvent OnClick;
};

class TGroupBox : public Ctl<QGroupBox> {
 public:
  explicit TGroupBox(QWidget* parent, const std::string& name = {});
  void SetCaption(const std::string& c) { setTitle(qs(c)); }
};

class TComboBox : public Ctl<QComboBox> {
 public:
  explicit TComboBox(QWidget* parent, const std::string& name = {});
  void Add(const std::string& item) { addItem(qs(item)); }
  void Clear() { clear(); }
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int i) { setCurrentIndex(i); }
  int Count() const { return count(); }
  std::string Item(int i) const { return us(itemText(i)); }
  TNotifyEvent OnChange;
};

class TProgressBar : public Ctl<QProgressBar> {
 public:
  explicit TProgressBar(QWidget* parent, const std::string& name = {});
  void SetPosition(int v) { setValue(v); }
  int Position() const { return value(); }
};

class TTrackBar : public Ctl<QSlider> {
 public:
  explicit TTrackBar(QWidget* parent, const std::string& name = {});
  int Position() const { return value(); }
  void SetPosition(int v) { setValue(v); }
  void SetRange(int lo, int hi) { setRange(lo, hi); }
  bool SelectionRange = false;  // kept for the forms; Qt sliders show no selection range
  TNotifyEvent OnChange;
};

enum class TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

class TScrollBar : public Ctl<QScrollBar> {
 public:
  TScrollBar(QWidget* parent, Qt::Orientation o, const std::string& name = {});
  int Position() const { return value(); }
  void SetPosition(int v) { setValue(v); }
  // The scroll code and the new position, which the handler may change.
  std::function<void(QObject*, TScrollCode, int&)> OnScroll;
};

// Two arrow buttons; the click reports the direction.
class TUpDown : public Ctl<QWidget> {
 public:
  enum Direction { btNext, btPrev };
  explicit TUpDown(QWidget* parent, const std::string& name = {});
  std::function<void(QObject*, Direction)> OnClick;
};

// A paint box owns a backing image the size of the box. Painting goes into
// the image (through Canvas) and the widget shows it.
class TPaintBox : public Ctl<QWidget> {
 public:
  explicit TPaintBox(QWidget* parent, const std::string& name = {});
  TCanvas& Canvas() { return canvas_; }
  QImage& Backing() { return backing_; }
  // Gives the backing image the box's size (kept content), so it can be
  // drawn into before the first paint event.
  void EnsureBacking();
  void SetOpaque(bool on) { setAttribute(Qt::WA_OpaquePaintEvent, on); }
  TNotifyEvent OnPaint;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // Set: the second press of a double click calls it; unset: that press is a
  // mouse-down like any other.
  TNotifyEvent OnDblClick;
  TColor Color = clBtnFace;
  // Drawn on top of the backing image after it is shown (the XOR play cursor).
  std::function<void(QPainter&)> Overlay;
  // Shown on a right click when set.
  TPopupMenu* PopupMenu = nullptr;

 protected:
  void contextMenuEvent(QContextMenuEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  QImage backing_;
  TCanvas canvas_;
};

// A picture store that can also be shown.
class TImage : public Ctl<QLabel> {
 public:
  explicit TImage(QWidget* parent, const std::string& name = {});
  TBitmap& Picture() {
    with_alpha_ = QImage();  // drawn into: the bitmap is what is shown
    return picture_;
  }
  void SetPicture(const QImage& img);
  void Refresh();  // shows the current picture
  bool Transparent = false;

 private:
  TBitmap picture_;
  QImage with_alpha_;  // a picture given with transparent parts is shown with them
};

struct TStatusPanel {
  std::string Text;
  int Width = 50;
  TAlignment Alignment = TAlignment::taLeftJustify;
};

// A status bar of fixed-width panels; the last panel takes the rest.
class TStatusBar : public Ctl<QWidget> {
 public:
  explicit TStatusBar(QWidget* parent, const std::string& name = {});
  std::vector<TStatusPanel> Panels;
  void SetPanelText(int i, const std::string& t);
  std::string PanelText(int i) const;
  void SetPanelCount(int n) { Panels.resize(size_t(std::max(n, 0))); update(); }
  TFont Font;
  int TextWidth(const std::string& t) const;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TListBox;
using TDrawItemEvent = std::function<void(TListBox* sender, int index, TCanvas& canvas, const TRect& rect, bool selected, bool focused)>;

// A list of strings; owner-drawn when OnDrawItem is set.
class TListBox : public Ctl<QListWidget> {
 public:
  explicit TListBox(QWidget* parent, const std::string& name = {});
  void Add(const std::string& item) { addItem(qs(item)); }
  void Clear() { clear(); }
  int Count() const { return count(); }
  std::string Item(int i) const;
  void SetItem(int i, const std::string& t);
  void SetItemHint(int i, const std::string& hint);
  std::string ItemHint(int i) const;
  int ItemIndex() const { return currentRow(); }
  void SetItemIndex(int i);
  int ItemHeight = 16;
  void SetOwnerDraw(TDrawItemEvent handler);
  TDrawItemEvent OnDrawItem;
  TNotifyEvent OnClick, OnDblClick;
  TKeyPressEvent OnKeyPress;

 protected:
  // As in a VCL list box, a selection moved by the keyboard (arrows, Home,
  // End, Page keys) is a click.
  void keyPressEvent(QKeyEvent*) override;
};

class TStringGrid : public Ctl<QTableWidget> {
 public:
  explicit TStringGrid(QWidget* parent, const std::string& name = {});
  void SetColCount(int n) { setColumnCount(n); }
  void SetRowCount(int n) { setRowCount(n); }
  int ColCount() const { return columnCount(); }
  int RowCount() const { return rowCount(); }
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const std::string& text);
  // Cells of the first FixedCols columns and FixedRows rows are headings: not edited.
  int FixedCols = 0, FixedRows = 0;
  // A cell is about to become the selected one; the handler may refuse it.
  std::function<void(TStringGrid*, int col, int row, bool& can_select)> OnSelectCell;
  // The user finished editing a cell (its text is in the cell).
  std::function<void(TStringGrid*, int col, int row)> OnEditDone;

 private:
  bool setting_ = false;
};

enum class TItemChange { ctText, ctImage, ctState };

// A report-style list: one row per item with a caption, sub-items, a check
// box and an image; single or multiple selection.
class TListView : public Ctl<QTreeWidget> {
 public:
  explicit TListView(QWidget* parent, const std::string& name = {});
  // Column captions and widths.
  void SetColumns(const std::vector<std::pair<std::string, int>>& columns);
  void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
  void SetCheckboxes(bool on) { checkboxes_ = on; }
  void SetMultiSelect(bool on);
  TImageList* SmallImages = nullptr;
  int Count() const { return topLevelItemCount(); }
  void Clear();
  // Appends an item; returns its index.
  int Add(const std::string& caption, const std::vector<std::string>& sub_items = {});
  std::string Caption(int i) const;
  std::string SubItem(int i, int k) const;
  bool Checked(int i) const;
  void SetChecked(int i, bool on);
  bool ItemSelected(int i) const;
  void SetItemSelected(int i, bool on);
  int ItemIndex() const;  // the focused item, -1 none
  void SetItemIndex(int i);
  int ImageIndex(int i) const;
  void SetImageIndex(int i, int image);
  // An item's check box or selection changed (ctState).
  std::function<void(TListView*, int item, TItemChange change)> OnChange;
  std::function<void(TListView*, int item, bool selected)> OnSelectItem;

 private:
  bool checkboxes_ = false;
  bool guard_ = false;
  std::vector<bool> selected_;  // each item's selection as last reported
  void selection_changed();
};

class TTreeView;

// A tree node with a 32-bit data value (never a pointer).
class TTreeNode : public QTreeWidgetItem {
 public:
  TTreeNode() = default;
  int32_t Data = 0;
  std::string Text() const { return us(text(0)); }
  void SetText(const std::string& t) { setText(0, qs(t)); }
  int ImageIndex = -1, SelectedIndex = -1;
  void SetImageIndex(TTreeView* tree, int image, int selected);
  bool HasChildren() const;
  void SetHasChildren(bool on);
  int Level() const;
  TTreeNode* Parent() const { return static_cast<TTreeNode*>(parent()); }
  TTreeNode* GetFirstChild() const { return childCount() ? static_cast<TTreeNode*>(child(0)) : nullptr; }
  TTreeNode* GetNextSibling() const;
  TTreeNode* Item(int i) const { return static_cast<TTreeNode*>(child(i)); }
  int Count() const { return childCount(); }
  int Index() const;  // position among its siblings
  int AbsoluteIndex() const;
  bool Expanded() const { return isExpanded(); }
  void Expand(bool recursive);
  void Collapse(bool recursive);
  void DeleteChildren();
  bool Selected() const { return isSelected(); }
};

enum : int { htOnButton = 1, htOnIcon = 2, htOnIndent = 4, htOnLabel = 8, htNowhere = 16 };

class TTreeView : public Ctl<QTreeWidget> {
 public:
  explicit TTreeView(QWidget* parent, const std::string& name = {});
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text, int32_t data = 0);
  void Clear();
  int Count() const;  // all nodes
  TTreeNode* TopItem(int i = 0) const;
  int RootCount() const { return topLevelItemCount(); }
  TTreeNode* Selected() const;
  void SetSelected(TTreeNode* node);  // nullptr selects none
  TTreeNode* GetNodeAt(int x, int y) const;
  TTreeNode* NodeOfIndex(const QModelIndex& index) const { return static_cast<TTreeNode*>(itemFromIndex(index)); }
  int GetHitTest(int x, int y) const;
  void AlphaSort();
  void FullExpand();
  void FullCollapse();
  TRect DisplayRect(TTreeNode* node) const;
  void SetRedraw(bool on) { setUpdatesEnabled(on); }
  TImageList* Images = nullptr;
  bool ReadOnly = true;
  void SetShowRoot(bool on) { setRootIsDecorated(on); }
  void SetHotTrack(bool on) { setMouseTracking(on); }
  void SetIndentWidth(int w) { setIndentation(w); }

  std::function<void(TTreeView*, TTreeNode*)> OnChange;
  std::function<void(TTreeView*, TTreeNode*, bool& allow)> OnChanging, OnExpanding, OnCollapsing;
  std::function<void(TTreeView*, TTreeNode*)> OnCollapsed, OnExpanded;
  std::function<void(TTreeView*, TTreeNode*, bool& allow)> OnEditing;
  std::function<void(TTreeView*, TTreeNode*, std::string& text)> OnEdited;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TKeyEvent OnKeyDown;
  // The custom-draw event, reduced to the one thing the program decides:
  // whether a node is drawn selected. selected comes in as the tree's own
  // state; a multi-selection kept outside the tree sets it for its members.
  std::function<void(TTreeView*, TTreeNode*, bool& selected)> OnCustomDrawItem;
  // Shown on a right click when set.
  TPopupMenu* PopupMenu = nullptr;

 protected:
  void contextMenuEvent(QContextMenuEvent*) override;
  bool viewportEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  bool guard_ = false;
  // A press on a node that was not yet selected only selects it: the slow
  // second click that edits a label needs a node selected before the press.
  bool press_selected_ = false;
  EditTriggers saved_triggers_;
  // A change the changing event refused during the event being handled.
  bool refused_ = false;
};

class TTimer : public QObject {
 public:
  explicit TTimer(QObject* parent = nullptr);
  void SetInterval(int ms);
  int Interval() const { return timer_.interval(); }
  void SetEnabled(bool on);
  bool Enabled() const { return timer_.isActive(); }
  TNotifyEvent OnTimer;

 private:
  QTimer timer_;
  bool enabled_ = false;
};

}  // namespace vcl
