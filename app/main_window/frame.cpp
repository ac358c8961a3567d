// The main window's frame: the status bar, the keyboard shortcuts, the
// column splitters, the folder tree's keys and collapsing, the sample list's
// panel button, the menus that set their ticks when they open, the tools of
// the Tools menu and the external audio editor.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

#include "app/frame/layout.h"
#include "app/frame/menus.h"
#include "app/frame/shortcuts.h"
#include "app/frame/status_texts.h"
#include "app/edit/loop_panel.h"
#include "app/main_window/main_window.h"
#include "app/form_shells.h"
#include "app/progress_windows.h"
#include "app/dmusic.h"
#include "app/solton_forms.h"
#include "app/tools/editor_commands.h"
#include "app/tools/sample_tools.h"
#include "app/tools/test_samples.h"
#include "disks/disc_source.h"
#include "app/tools/audio_editor.h"
#include "formats/dls_giga/giga.h"
#include "model/bank_model.h"
#include "platform/reporter.h"

using namespace vcl;
namespace fr = vrlp::frame;
namespace tl = vrlp::tools;

namespace {
// The preset header's text stands right of the colour mark and left of the
// keyboard button: the column is this much wider than the text.
constexpr int kPresetHeaderMargins = 48;
// The status bar's "Location:" panel and path panel, and the least the path
// panel gives way to a message.
constexpr int kLocationPanel = 90, kPathPanel = 400, kMinPathPanel = 120;

// Keys of the main window (and of the preview's, which it does not use) as
// the shortcut table names them.
fr::Key key_of(const QKeyEvent* e) {
  // The keypad flag separates keys that share one key code. Keypad 1 arrives as Key_1 with Num
  // Lock on and as Key_End with it off, and both become Pad1, while the ordinary End key has no
  // flag and becomes Other.
  const bool pad = e->modifiers() & Qt::KeypadModifier;
  switch (e->key()) {
    case Qt::Key_Escape: return fr::Key::Escape;
    case Qt::Key_1: return pad ? fr::Key::Pad1 : fr::Key::Digit1;
    case Qt::Key_End: return pad ? fr::Key::Pad1 : fr::Key::Other;  // keypad 1 without Num Lock
    // Keypad 2, 3 and 4 are reported as Other, so they cannot set off what the digit row's keys
    // do. Only keypad 1 has a name of its own in the table.
    case Qt::Key_2: return pad ? fr::Key::Other : fr::Key::Digit2;
    case Qt::Key_3: return pad ? fr::Key::Other : fr::Key::Digit3;
    case Qt::Key_4: return pad ? fr::Key::Other : fr::Key::Digit4;
    case Qt::Key_A: return fr::Key::A;
    case Qt::Key_E: return fr::Key::E;
    case Qt::Key_X: return fr::Key::X;
    case Qt::Key_Z: return fr::Key::Z;
    // Plus and minus work the other way round from the digits: just the keypad's pair is named,
    // and the same signs typed on the main block fall through as Other.
    case Qt::Key_Plus: return pad ? fr::Key::PadPlus : fr::Key::Other;
    case Qt::Key_Minus: return pad ? fr::Key::PadMinus : fr::Key::Other;
    case Qt::Key_F5: return fr::Key::F5;
    case Qt::Key_QuoteLeft: return fr::Key::Grave;
    case Qt::Key_Up: return fr::Key::Up;
    case Qt::Key_Down: return fr::Key::Down;
    case Qt::Key_PageUp: return fr::Key::PageUp;
    case Qt::Key_PageDown: return fr::Key::PageDown;
    default: return fr::Key::Other;
  }
}

// A label editor is open in the tree: the focus is on a child of the tree's view.
bool editing(const QTreeWidget* tree) {
  // An open item editor is a child widget inside the tree, so the focus then lies below the tree
  // but is neither the tree nor its viewport. Focus on either of those two means plain browsing,
  // not editing.
  QWidget* f = QApplication::focusWidget();
  return tree->topLevelItemCount() > 0 && tree->currentItem() && f && f != tree && f != tree->viewport() &&
         tree->isAncestorOf(f);
}

// Checks both the bank's own count and the vector's real length, as either may be the smaller.
// Callers cast the current sample to uint16_t first, so -1 arrives as 65535 and is refused unless
// the bank really holds that many samples.
bool valid_sample(const SF2& bank, uint16_t i) { return i < bank.sample_count && i < bank.samples.size(); }

// Offers every key pressed in the main window to its shortcut table before
// the focused control sees it, as the form's shortcut event does.
class ShortcutFilter : public QObject {
 public:
  // The form is the filter's parent, so the filter is deleted with it, and Qt drops a deleted
  // object from the application's filter list. The stored reference therefore does not outlive the
  // form by way of this filter.
  explicit ShortcutFilter(TForm1& form) : QObject(&form), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // An application-wide filter sees the events of every object, including the native window
    // objects that receive a key before the widget does. Passing over non-widgets keeps such a key
    // from being counted twice and makes the cast below valid.
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // Propagation to the parents offers the same event again; only its first
    // receiver counts.
    QWidget* focus = QApplication::focusWidget();
    // When the focused widget ignores a key, Qt sends it to the parent and this filter runs again.
    // Such a repeat is recognised because its receiver is not the focus widget though both are in
    // one window. Without the test one press could run its action several times.
    if (focus && w != focus && focus->window() == w->window()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (FormDual && w->window() == FormDual) {
      // The preview's own keys first; the rest go on to the main window's table.
      const fr::Shortcut r = fr::preview_shortcut(key_of(k));
      // A key the preview's table consumes runs its action here and goes no further. One it does
      // not consume reaches FormShortCut below, just like a key pressed in the main window.
      if (r.consumed) {
        form_.RunShortcut(r.action);
        return true;
      }
    } else if (w->window() != &form_) {
      // Dialogs and other top-level windows keep their keys: neither table is asked about them.
      return false;
    }
    // The result decides whether the focused control still gets the key: true swallows it, false
    // lets it through.
    return form_.FormShortCut(k);
  }

 private:
  TForm1& form_;
};

// Mouse presses on the window's own surface, the gaps between the columns.
class SplitterFilter : public QObject {
 public:
  explicit SplitterFilter(TForm1& form) : QObject(&form), form_(form) {}
  // Translates mouse events into the three drag calls, of which only the x position matters. The
  // filter sits on the client widget, so x is in the same coordinates as the column widths. It
  // returns false so that the widget still handles the event itself.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress: form_.FormMouseDown(static_cast<QMouseEvent*>(e)->position().toPoint().x()); break;
      case QEvent::MouseMove: form_.FormMouseMove(static_cast<QMouseEvent*>(e)->position().toPoint().x()); break;
      case QEvent::MouseButtonRelease: form_.FormMouseUp(); break;
      default: break;
    }
    return false;
  }

 private:
  TForm1& form_;
};

// The folder tree's branches: dotted grey lines one pixel in two, and a
// 9 x 9 box with a minus (a plus when collapsed) on a folder that has
// subfolders. Top-level nodes have none.
class FolderTreeStyle : public QProxyStyle {
 public:
  // Draws only the branch indicator itself and leaves everything else to the base style.
  // State_Item marks the cell next to the node, State_Sibling says the vertical line goes on
  // below, and the last child, having no sibling, gets a line that stops at its own middle.
  void drawPrimitive(PrimitiveElement pe, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
    if (pe != PE_IndicatorBranch) return QProxyStyle::drawPrimitive(pe, o, p, w);
    const QRect r = o->rect;
    const int x0 = r.left() + r.width() / 2;
    int m = r.top() + r.height() / 2;
    // The middle is made even because the vertical dots stand on even rows. A row with top 17 and
    // height 17 gives 17 + 8 = 25, moved to 24, so the horizontal line meets a dot of the vertical
    // one.
    if (m & 1) --m;
    const QColor grey(0x80, 0x80, 0x80);
    p->save();
    p->setPen(grey);
    const bool item = o->state & State_Item, sibling = o->state & State_Sibling;
    if (item || sibling) {
      const int bottom = sibling ? r.bottom() : m;
      // Starting on the first even y of the row keeps the pattern unbroken from one tree row to
      // the next, whatever the row height: a row that begins at 17 puts its first dot at 18.
      for (int y = r.top() + (r.top() & 1); y <= bottom; y += 2) p->drawPoint(x0, y);
    }
    if (item)
      for (int x = x0; x <= r.right(); x += 2) p->drawPoint(x, m);
    if (item && (o->state & State_Children)) {
      p->setBrush(Qt::white);
      // A one-pixel pen outlines a rectangle one pixel larger than the size given, so 8 by 8 here
      // covers the 9 by 9 box centred on (x0, m). It is drawn after the dots, and its white brush
      // hides those that run beneath it.
      p->drawRect(x0 - 4, m - 4, 8, 8);
      p->setPen(Qt::black);
      p->drawLine(x0 - 2, m, x0 + 2, m);
      if (!(o->state & State_Open)) p->drawLine(x0, m - 2, x0, m + 2);
    }
    p->restore();
  }
};

// The folder tree's items: the hot item in blue and underlined, a selected
// item in silver while the tree has not the focus.
class FolderTreeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Changes just the style option, so the base delegate still does the painting. Hot colouring is
  // left out for an item that is selected while the tree has the focus, where the highlight
  // colours apply instead.
  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(o, index);
    const bool focused = o->state & QStyle::State_HasFocus || (o->widget && o->widget->hasFocus());
    if ((o->state & QStyle::State_MouseOver) && !(o->state & QStyle::State_Selected && focused)) {
      o->palette.setColor(QPalette::Text, QColor(0, 0, 255));
      o->font.setUnderline(true);
    }
    if ((o->state & QStyle::State_Selected) && !focused) {
      // The silver is set in the palette's Inactive group alone, together with a readable text
      // colour, so the highlight of the Active group stays as the system has it.
      o->palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xC0, 0xC0, 0xC0));
      o->palette.setColor(QPalette::Inactive, QPalette::HighlightedText, o->palette.color(QPalette::WindowText));
    }
  }
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, the same
// as a file of no length, so the caller has one test for both.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Connects the frame's controls and menus to their handlers. Several events already have a
// handler; it is copied and called from inside the new one. This must therefore run after those
// handlers are set, and only once, because a second run would wrap the wrappers and add a second
// set of event filters.
void TForm1::BindFrame() {
  // Taken before anything can switch to the dual view, since that switch repoints the panel
  // members at the preview's controls. This copy is the way back to the main window's own ones.
  FOwnPanelControls = PanelReferences();
  setMinimumSize(fr::min_window_size(false), fr::min_window_size(false));
  // Started with the dual view saved: the preview window takes the panel at once.
  auto shown = OnShow;
  // The flag lives inside the lambda, so the restoring is done on the first showing only. The
  // earlier handler runs first and on each showing.
  OnShow = [this, shown, first = true](QObject* s) mutable {
    if (shown) shown(s);
    if (!first) return;
    first = false;
    if (FDualView && FormDual) {
      FormDual->SetBounds(FDualBounds.left, FDualBounds.top, FDualBounds.width, FDualBounds.height);
      // Menu_DualClick toggles the view. The saved state is cleared first so that the call below
      // opens the preview instead of closing it.
      FDualView = 0;
      Menu_DualClick(nullptr);
    }
  };
  if (TMenuItem* m = Menu("Menu_Dual")) m->OnClick = [this](TMenuItem* s) { Menu_DualClick(s); };
  if (TMenuItem* m = Menu("Menu_Window")) m->OnClick = [this](TMenuItem* s) { Menu_WindowClick(s); };
  for (int i = 1; i <= kWindowMenuSlots; ++i)
    if (TMenuItem* m = Menu("Menu_WindowOpen" + std::to_string(i)))
      m->OnClick = [this, i](TMenuItem*) {
        // The list was filled when the Window menu opened, and a window may have closed or been
        // hidden since. The slot number, the pointer and the visibility are therefore all tested
        // before the window is brought forward.
        QWidget* w = size_t(i) <= FWindowMenuTargets.size() ? FWindowMenuTargets[size_t(i - 1)].data() : nullptr;
        if (!w || !w->isVisible()) return;
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
      };
  StatusBar1->Panels.resize(4);
  const int widths[4] = {kLocationPanel, kPathPanel, 70, 60};
  for (int i = 0; i < 4; ++i) {
    StatusBar1->Panels[size_t(i)].Width = widths[i];
    StatusBar1->Panels[size_t(i)].Alignment = TAlignment::taCenter;
  }
  // Three blanks: no disc status has touched the bar yet.
  StatusBar1->SetPanelText(2, "   ");

  // The volume slider: 0 dB at its loud end down to -60 dB. Code that moves it
  // blocks its signals, so only the user's moves change the setting.
  TrackBar1->setInvertedAppearance(true);
  // The slider counts attenuation upwards while the setting is negative: position 20 is stored as
  // -20, and position 0 as full volume.
  TrackBar1->OnChange = [this](QObject*) { settings.AudioVol = -TrackBar1->Position(); };

  // Installed on the application and not on the form, because a filter on the form would see only
  // those keys that the focused child had already turned down.
  qApp->installEventFilter(new ShortcutFilter(*this));
  // Without mouse tracking, moves arrive only while a button is held, and the cursor could not
  // change when the pointer merely passes over a gap between columns.
  Client()->setMouseTracking(true);
  Client()->installEventFilter(new SplitterFilter(*this));

  auto* style = new FolderTreeStyle();
  // QWidget::setStyle does not take ownership, so the tree is made the parent and deletes the
  // style with itself.
  style->setParent(TreeView1);
  TreeView1->setStyle(style);
  TreeView1->setItemDelegate(new FolderTreeDelegate(TreeView1));
  TreeView1->SetHotTrack(true);
  TreeView1->SetShowRoot(false);
  // The folder tree collapses only when asked; its subfolders are read anew on the next expansion.
  TreeView1->OnCollapsing = [this](TTreeView*, TTreeNode* node, bool& allow) { TreeView1Collapsing(node, allow); };
  auto mouse = TreeView1->OnMouseDown;
  TreeView1->OnMouseDown = [this, mouse](QObject* s, TMouseButton b, int shift, int x, int y) {
    // The browser's handler toggles a label with one click; it may collapse.
    FFolderAllowCollapse = !settings.TreeOneClick || b == TMouseButton::mbLeft;
    if (mouse) mouse(s, b, shift, x, y);
  };
  auto keys = TreeView1->OnKeyDown;
  TreeView1->OnKeyDown = [this, keys](QObject* s, int& key, int shift) {
    // Runs ahead of the earlier key handler, so the permission flags and the starting selection
    // are in place when that handler looks at the tree.
    TreeView1KeyDown(key);
    if (keys) keys(s, key, shift);
  };
  TreeView1->OnDblClick = [this](QObject*) {
    if (Bank().source_format == SOURCE_AKAI_CD) SpeedButton4Click();
  };
  SpeedButton5 = new TSpeedButton(Panel7, "SpeedButton5");
  SpeedButton5->SetBounds(0, 0, 17, 17);
  SpeedButton5->setAutoRaise(true);
  SpeedButton5->OnClick = [this](QObject*) { SpeedButton5Click(); };

  Speed_PL->OnClick = [this](QObject*) {
    if (FLists) Lists().Speed_PLClick();
  };

  // Binds a menu item to a member function by name and quietly skips a name the menus do not have.
  // The three grouping items share one handler, which tells them apart by the sender's name.
  auto on = [this](const char* name, void (TForm1::*handler)(TMenuItem*)) {
    if (TMenuItem* m = Menu(name)) m->OnClick = [this, handler](TMenuItem* s) { (this->*handler)(s); };
  };
  on("Menu_FindStereoSamples", &TForm1::Menu_FindStereoSamplesClick);
  on("Menu_RenameDuplicateSamples", &TForm1::Menu_RenameDuplicateSamplesClick);
  on("Menu_RemoveKeyCrossfade", &TForm1::Menu_RemoveKeyCrossfadeClick);
  on("Menu_WaveEditor", &TForm1::Menu_WaveEditorClick);
  on("Menu_WaveEditorAll", &TForm1::Menu_WaveEditorAllClick);
  on("Menu_WaveEditorDirectory", &TForm1::Menu_WaveEditorDirectoryClick);
  on("Menu_GroupByLayers", &TForm1::Menu_GroupByClick);
  on("Menu_GroupByKey", &TForm1::Menu_GroupByClick);
  on("Menu_GroupByVelocity", &TForm1::Menu_GroupByClick);
  on("Menu_KeepSampleReferences2", &TForm1::Menu_KeepSampleReferencesClick);
  if (SampleMenu) {
    SampleMenu->AddSeparator();
    Item(SampleMenu.get(), "SampleMenu_SendSampleToAudioEditor", "Send sample to Audio Editor...")->OnClick =
        [this](TMenuItem*) { Menu_WaveEditorClick(Menu("Menu_WaveEditor")); };
    // The earlier popup handler goes first, so captions and ticks set by SampleMenuPopup are the
    // ones the user sees.
    auto shown = SampleMenu->OnPopup;
    SampleMenu->OnPopup = [this, shown](TPopupMenu* m) {
      if (shown) shown(m);
      SampleMenuPopup();
    };
  }

  if (TMenuItem* cfg = Menu("Menu_Config")) {
    TMenuItem* keep = Item(cfg, "Menu_KeepSampleReferences", "Keep original sample references");
    keep->OnClick = [this](TMenuItem* s) { Menu_KeepSampleReferencesClick(s); };
    // The setting is also toggled by another menu item, Menu_KeepSampleReferences2, so the tick is
    // read from the setting at each opening instead of being kept in step by hand.
    if (cfg->menu())
      QObject::connect(cfg->menu(), &QMenu::aboutToShow, this, [this] {
        if (TMenuItem* k = Menu("Menu_KeepSampleReferences")) k->SetChecked(settings.KeepSampleReferences != 0);
      });
  }
  if (TMenuItem* tools = Menu("Menu_Tools")) {
    Item(tools, "CopyTestSamples", "Copy test samples")->OnClick = [this](TMenuItem*) { CopyTestSamplesClick(); };
    Item(tools, "CreateSineSamples", "Create sine samples")->OnClick = [this](TMenuItem*) { CreateSineSamplesClick(); };
    auto opened = tools->OnClick;
    // Visibility is worked out each time the Tools menu opens, so a change of FDebug shows at the
    // next opening. The loop further down hides the items until then.
    tools->OnClick = [this, opened](TMenuItem* s) {
      if (opened) opened(s);
      for (const char* n : fr::kDebugToolItems)
        if (TMenuItem* m = Menu(n)) m->SetVisible(FDebug != 0);
    };
    for (const char* n : fr::kDebugToolItems)
      if (TMenuItem* m = Menu(n)) m->SetVisible(false);
  }

  SpeedButton3->OnClick = [this](QObject*) { SpeedButton3Click(); };

  // The Solton MS sound editor turns the current preset into a sound.
  if (TMenuItem* dest = Menu("Menu_DestFormat")) {
    TMenuItem* snd = Item(dest, "Menu_Dest_Solton", "SND - Solton MS");
    Item(snd, "Menu_SoltonEditor", "Converter")->OnClick = [this](TMenuItem* s) { Menu_SoltonEditorClick(s); };
    // Among the instrument formats, after the SoundFont.
    TMenuItem* after = Menu("Menu_Dest_WusikGroup");
    // Item adds the new entry to the menu, and it is then moved. QMenu::removeAction only detaches
    // an action without deleting it, so the same one can be inserted again; insertAction places it
    // before the entry named by `after`.
    if (dest->menu() && after && snd->action() && after->action()) {
      dest->menu()->removeAction(snd->action());
      dest->menu()->insertAction(after->action(), snd->action());
    }
  }

  // The editors.
  if (TMenuItem* m = Menu("Menu_QEdit2")) m->OnClick = [this](TMenuItem* s) { Menu_QEdit2Click(s); };
  if (TMenuItem* m = Menu("Menu_SampleParameters")) m->OnClick = [this](TMenuItem* s) { Menu_SampleParametersClick(s); };
  if (TMenuItem* m = Menu("Editsampleparameters2")) m->OnClick = [this](TMenuItem* s) { Editsampleparameters2Click(s); };
  if (TMenuItem* m = Menu("Menu_DimensionViewer")) m->OnClick = [this](TMenuItem* s) { Menu_DimensionViewerClick(s); };

  // The instrument sampler's window in its three modes.
  if (TMenuItem* m = Menu("Menu_VSTConverter")) m->OnClick = [this](TMenuItem* s) { Menu_VSTConverterClick(s); };
  for (const char* n : {"Menu_HardwareConverter", "Menu_HardwareConverter_RealTime"})
    if (TMenuItem* m = Menu(n)) m->OnClick = [this](TMenuItem* s) { Menu_HardwareConverterClick(s); };

  // Samples handed to the external editor are read back whenever the program is active again.
  Application()->OnActivate = [this](QObject*) { ReloadEditedSamples(); };
  // A click into the main window never buries the preview window that
  // shows its sample panel.
  OnActivate = [this](QObject*) {
    if (FDualView && FormDual && FormDual->isVisible()) FormDual->raise();
  };
}

// --- status bar

void TForm1::ShowStatusPanels(const vrlp::frame::StatusPanels& s) {
  // The texts go in before FitStatusPanels is called, because the fitting measures the message in
  // panel 3 to decide how much room the path gets.
  for (int i = 0; i < 4; ++i) StatusBar1->SetPanelText(i, s.text[i]);
  StatusBar1->Panels[1].Alignment = s.centre_path ? TAlignment::taCenter : TAlignment::taLeftJustify;
  StatusBar1->setToolTip(s.hint ? QString::fromStdString(s.hint_text) : QString());
  FitStatusPanels();
  StatusBar1->repaint();
}

// Changes the message alone. The fitting that follows may shorten or lengthen the path beside it,
// so a message should be set through this method and not directly on the bar.
void TForm1::ShowStatusMessage(const std::string& text) {
  StatusBar1->SetPanelText(3, text);
  FitStatusPanels();
}

// Shares the bar between label, path and message. Example: a bar 600 wide, panel 2 at 70 and a
// message 150 wide need 162, leaving 368. Less 90 for the label that is 278, at least 120, so the
// label stays and the path gets 278. On a bar 400 wide 168 remain, 78 would be too little, so the
// label goes and the path takes 168.
void TForm1::FitStatusPanels() {
  // The message panel takes what it needs of the path panel's 400 pixels,
  // down to 120, and then the "Location:" panel's room; the path is
  // shortened to the room left.
  const int before = StatusBar1->Panels[1].Width, label_before = StatusBar1->Panels[0].Width;
  const std::string message = StatusBar1->PanelText(3);
  // The 12 extra pixels are a margin round the text. An empty message claims nothing, which lets
  // the path grow back towards its full 400.
  const int need = message.empty() ? 0 : StatusBar1->TextWidth(message) + 12;
  const int room = StatusBar1->width() - StatusBar1->Panels[2].Width - need;  // for the label and the path
  // The label is shown whole or not at all.
  const bool labelled = room - kLocationPanel >= kMinPathPanel;
  const int label = labelled ? kLocationPanel : 0;
  const int path = std::clamp(room - label, kMinPathPanel, kPathPanel);
  // With both widths unchanged the path already fits as it stands, so neither the measuring nor
  // the repaint is needed.
  if (path == before && label == label_before) return;
  StatusBar1->Panels[0].Width = label;
  StatusBar1->Panels[1].Width = path;
  // The path is shortened afresh from the complete one in FStatusPath, not from the text on show,
  // so widening the bar brings back the parts that were cut. Panel 0 must still hold the file
  // label; otherwise panel 1 belongs to something else and is left alone.
  if (path != before && !FStatusPath.empty() && StatusBar1->PanelText(0) == Text(91)) {
    const fr::StatusPanels s = fr::file_status(
        FStatusPath, Bank().source_format == SOURCE_SAMPLETANK, path,
        [this](const std::string& t) { return StatusBar1->TextWidth(t); }, Text(91), Text(118));
    StatusBar1->SetPanelText(1, s.text[1]);
    StatusBar1->setToolTip(s.hint ? QString::fromStdString(s.hint_text) : QString());
  }
  StatusBar1->update();
}

void TForm1::ShowFileSize(const std::string& path) {
  StatusBar1->setToolTip(QString());
  // Stored before the panels are shown, because FitStatusPanels, called from there, reads it when
  // the new message changes the room for the path.
  FStatusPath = path;
  // The three blanks set by BindFrame serve as a mark. Any other text in panel 2 means the bar has
  // been written since, so all four panels are emptied before the new status goes in.
  if (StatusBar1->PanelText(2) != "   ") {
    for (int i = 0; i < 4; ++i) StatusBar1->SetPanelText(i, "");
    StatusBar1->Panels[1].Alignment = TAlignment::taCenter;
  }
  // An empty path leaves no file status to show, but the widths are still fitted, since the
  // message may have just been cleared.
  if (path.empty()) return FitStatusPanels();
  ShowStatusPanels(fr::file_status(
      path, Bank().source_format == SOURCE_SAMPLETANK, StatusBar1->Panels[1].Width,
      [this](const std::string& t) { return StatusBar1->TextWidth(t); }, Text(91), Text(118)));
}

void TForm1::ShowDiscStatus() {
  // Forgetting the file path keeps a later FitStatusPanels from writing it over the disc's status.
  FStatusPath.clear();
  const vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
  fr::DiscStatusInput d;
  // An image counts as open only while the disc source is also in image mode.
  d.image_open = disc.image().is_open && disc.image_mode();
  d.image_path = disc.image().path;
  d.sectors = disc.capacity();
  // A block size of zero is replaced by 2048, so the status is never worked out with a sector size
  // of zero.
  d.sector_size = disc.block_size() ? disc.block_size() : 2048;
  const int drive = disc.current_drive();
  // The drive number is checked at both ends. A negative one, or one past the list, simply leaves
  // the drive name unset.
  if (drive >= 0 && size_t(drive) < disc.drives().size()) d.drive_name = disc.drives()[size_t(drive)].name;
  ShowStatusPanels(fr::disc_status(d, Text(119), Text(121), Text(123), Text(124)));
}

// --- shortcuts

bool TForm1::FormShortCut(const QKeyEvent* e) {
  // Collects all the state the shortcut table needs into one value, so the table can decide
  // without touching the window. The action is run whether or not the key is consumed; the return
  // value only tells the filter if the control should get the key as well.
  fr::ShortcutState s;
  s.loop_search_running = autoloop.running();
  s.sample_list_editing = editing(TreeList);
  s.preset_tree_editing = editing(TreeView2);
  s.progress_visible = Form4 && Form4->isVisible();
  s.parameter_editor_visible = Form20 && Form20->isVisible();
  s.modifier_down = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  s.sample_list_focused = TreeList->hasFocus();
  s.sample_valid = valid_sample(Bank(), uint16_t(FCurSample));
  // Being loaded requires a valid index as well, so sample data still held in the view buffers for
  // an index outside the bank does not count.
  s.sample_loaded = s.sample_valid && ViewBuffers().left_bytes > 0;
  const QWidget* focus = QApplication::focusWidget();
  // Read-only text views do not count as typing, so letter shortcuts can still work there. Line
  // edits and spin boxes count whatever their state.
  s.typing = qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
             (qobject_cast<const QPlainTextEdit*>(focus) && !static_cast<const QPlainTextEdit*>(focus)->isReadOnly()) ||
             (qobject_cast<const QTextEdit*>(focus) && !static_cast<const QTextEdit*>(focus)->isReadOnly());
  s.debug = FDebug != 0;
  const fr::Shortcut r = fr::main_shortcut(key_of(e), s);
  RunShortcut(r.action);
  return r.consumed;
}

void TForm1::RunShortcut(vrlp::frame::Action a) {
  // A key from the preview window focuses a list of the main window.
  auto focus = [](QWidget* w) {
    // Activating the window comes before setting the focus, because the key may have come from the
    // preview, and a widget gets the keyboard only once its window is active. Hidden lists are
    // passed over.
    if (!w->isVisible() || w->hasFocus()) return;
    w->window()->activateWindow();
    w->setFocus();
  };
  switch (a) {
    case fr::Action::EndLoopSearch: autoloop.cancel(); break;
    case fr::Action::FocusFolderTree:
      // A folder already selected is kept. Only when there is none does the search pick the node
      // with absolute index 2, so that the arrow keys have a place to start from.
      if (!TreeView1->Selected())
        for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
          if (static_cast<TTreeNode*>(*it)->AbsoluteIndex() == 2) {
            TreeView1->SetSelected(static_cast<TTreeNode*>(*it));
            break;
          }
      focus(TreeView1);
      break;
    case fr::Action::FocusBankOrFiles:
      if (Bank().source_format == SOURCE_WAVE)
        focus(TreeList);
      else
        focus(ListBox1);
      break;
    case fr::Action::FocusSampleList: focus(TreeList); break;
    case fr::Action::FocusPresetTree: focus(TreeView2); break;
    case fr::Action::ToggleKeyboard:
      // The on-screen keyboard's own button handler does the rest; without
      // one the button is left as it is.
      if (SpeedButton3->OnClick) {
        // The button must be switched before its handler is called: SpeedButton3Click reads Down()
        // to learn whether to show or hide the keyboard. A click by mouse reaches the handler with
        // the state already changed, and this imitates it.
        SpeedButton3->SetDown(!SpeedButton3->Down());
        SpeedButton3->OnClick(SpeedButton3);
      }
      break;
    case fr::Action::SelectAllSamples: SelectSamplesByKind(0); break;
    case fr::Action::ZoomIn:
    case fr::Action::ZoomOut:
      // The step stops at 0 on the way out, so zooming out at 0 leaves it at 0 and no negative
      // step has to be undone later. No upper limit is applied here.
      FZoomStep = a == fr::Action::ZoomIn ? FZoomStep + 1 : std::max(FZoomStep - 1, 0);
      ApplyZoomStep();
      RepaintWaveform();
      break;
    case fr::Action::LevelZoomIn:
    case fr::Action::LevelZoomOut:
      StepLevelZoom(a == fr::Action::LevelZoomIn ? 1 : -1);
      PaintBox1->Invalidate();
      break;
    case fr::Action::PlayFromLoopStart: PlayFromLoopStart(); break;
    case fr::Action::SendToAudioEditor: Menu_WaveEditorClick(Menu("Menu_WaveEditor")); break;
    case fr::Action::RefreshDrives: Refresh1Click(nullptr); break;
    case fr::Action::ToggleDualView: Menu_DualClick(nullptr); break;
    case fr::Action::NextSample:
    case fr::Action::PreviousSample:
      if (QTreeWidgetItem* cur = TreeList->currentItem()) {
        // At either end of the list the neighbour is null and the selection stays where it is; it
        // does not wrap round.
        QTreeWidgetItem* to = a == fr::Action::NextSample ? TreeList->itemBelow(cur) : TreeList->itemAbove(cur);
        if (to) TreeList->SetSelected(static_cast<TTreeNode*>(to));
      }
      break;
    // F8 has its own shortcut.
    default: break;
  }
}

// The on-screen keyboard's button: shows or hides the keyboard and loads or
// releases the current preset's audition.
void TForm1::SpeedButton3Click() {
  // Everything below follows from this flag, so it is set first. FormResize then lays the window
  // out for the keyboard's new state before any sound is loaded, which may take a while.
  FActiveKeyboard = SpeedButton3->Down() ? 1 : 0;
  // Preset 0 locks the keyboard and marks no keys; any other value unlocks it and marks that
  // preset's keys.
  if (FCurPreset == 0) {
    FKeyboardLocked = 1;
  } else {
    FKeyboardLocked = 0;
    MarkPresetKeys(FCurPreset);
  }
  FormResize();
  update();
  if (!DirectMusicMode()) {
    FSfCardAudition = FActiveKeyboard;
    // Loading needs a known SoundFont device and a chosen one, -1 meaning none. If the keyboard is
    // switched on without them, nothing is loaded, and the unloading branch is kept for switching
    // it off.
    if (FActiveKeyboard && !FSoundFontDevices.empty() && FSynthDevice != -1)
      AuditionOnSoundFontCard();
    else if (!FActiveKeyboard)
      UnloadSoundFontBank();
  } else if (!FActiveKeyboard) {
    // The key states are cleared along with the release, so no key is still taken as held down
    // when the keyboard comes back.
    dmusic.release();
    FKeysDown.fill(0);
  } else if (FCurPreset > 0) {
    SetBusyCursor(crHourGlass);
    dmusic.load_instrument(FCurPreset);
    SetBusyCursor(crDefault);
  }
  PaintBox3->Invalidate();
}

void TForm1::PlaceEdgeControls() {
  // The lamp may not exist yet when the layout runs. It is kept 13 pixels from the right edge and
  // 140 above the bottom line: with 680 pixels above the status bar in the dual view, that line is
  // 678 and the lamp's top is at 538.
  if (!LampkaIn) return;
  const int h = ClientHeight() - StatusBar1->Height();
  const int bottom = FDualView ? h - 2 : h - FPanelMargin;
  LampkaIn->move(ClientWidth() - 16 + 3, bottom - 140);
  LampkaIn->raise();
}

void TForm1::PlayFromLoopStart() {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  // For a stereo pair playback begins at the earlier of the two loop starts, so neither side
  // misses the beginning of its loop: 1200 and 1150 give 1150. A negative partner index means
  // there is no second side to look at.
  uint32_t start = uint32_t(Bank().samples[cur].loop_start);
  const int p = CurrentPartner();
  if (p >= 0 && uint32_t(Bank().samples[size_t(p)].loop_start) < start)
    start = uint32_t(Bank().samples[size_t(p)].loop_start);
  PlayFromClick(int32_t(start), int32_t(start));
}

// --- splitters


std::array<int32_t, 3> TForm1::ShownColumnWidths() const {
  // Computes the widths to display without altering the stored ones, so a window made narrow and
  // wide again gets its old columns back. A wave source shows two columns. In the dual view no
  // room is reserved for the sample panel, as it is in the other window.
  const bool third = Bank().source_format != SOURCE_WAVE;
  // In a narrow window the preset tree keeps the width its header needs
  // beside the colour mark and the keyboard button, while the room allows.
  const int header = StaticText3->fontMetrics().horizontalAdvance(StaticText3->text());
  return fr::shown_widths({FSplitWidths[0], FSplitWidths[1], FSplitWidths[2]}, ClientWidth(), third ? 3 : 2,
                          FDualView ? 0 : fr::kMinSamplePanel, {0, 0, header + kPresetHeaderMargins});
}

void TForm1::FormMouseDown(int x) {
  const bool third = Bank().source_format != SOURCE_WAVE;
  const std::array<int32_t, 3> w = ShownColumnWidths();
  // Clearing the old drag first means that a press away from any border leaves no drag active,
  // even if an earlier release never arrived.
  FColumnDrag = {};
  const int i = fr::splitter_at(x, w, third);
  if (i < 0) return;
  // The drag starts from the columns as they are shown: in a narrow window
  // those become the stored widths, so the border stays under the pointer.
  for (size_t k = 0; k < w.size(); ++k) FSplitWidths[k] = w[k];
  FColumnDrag.active = i;
  FColumnDrag.x = x;
  // The width at the press is kept as a fixed base, so each later move is measured from the press
  // and rounding or limits met on the way do not add up.
  FColumnDrag.width_at_press = w[size_t(i)];
  // Hiding the panel saves laying it out and painting it at each move; FormMouseUp shows it again.
  // In the dual view Panel1 points into the preview, which the drag does not concern.
  if (!FDualView) Panel1->Hide();
}

void TForm1::FormMouseMove(int x) {
  const bool third = Bank().source_format != SOURCE_WAVE;
  const std::array<int32_t, 3> w = ShownColumnWidths();
  if (!third && FColumnDrag.active == 2) FColumnDrag.active = -1;
  const int i = FColumnDrag.active;
  // During a drag the split cursor stays even if the pointer runs off the border, as happens when
  // a column has reached its limit. With no drag it depends on the position alone.
  const bool split = i >= 0 || fr::splitter_at(x, w, third) >= 0;
  if (split != (Client()->cursor().shape() == Qt::SplitHCursor))
    Client()->setCursor(split ? Qt::SplitHCursor : Qt::ArrowCursor);
  if (i < 0) return;
  // The offset is the whole distance since the press. A column 200 wide gripped at x = 200 and
  // pulled to 230 passes 200 and 30, whatever happened in between.
  const int32_t nw = fr::dragged_width(i, FColumnDrag.width_at_press, x - FColumnDrag.x, w, ClientWidth(),
                                       FDualView ? 0 : fr::kMinSamplePanel);
  // Nothing is laid out again unless the width really changed, which spares the work for moves
  // beyond a limit.
  if (nw == FSplitWidths[i]) return;
  FSplitWidths[i] = nw;
  FormResize();
  StaticText3->Repaint();
  StaticText4->Repaint();
  // The headers keep their counts: only the bank list's header is centred again.
  SetBrowserLabels(false);
}

void TForm1::FormMouseUp() {
  // Releases without a drag come here too. Leaving early keeps them from showing a panel that
  // something else has hidden.
  if (FColumnDrag.active < 0) return;
  FColumnDrag = {};
  if (!FDualView) Panel1->Show();
}

// --- folder tree

void TForm1::TreeView1Collapsing(TTreeNode* node, bool& allow) {
  // A collapse needs a permission given beforehand by a mouse press or the Left key; without it
  // the request is refused. Each permission is good for one collapse and is spent in the next
  // step, so a later collapse nobody asked for cannot use it.
  if (!FFolderAllowCollapse) {
    allow = false;
    return;
  }
  FFolderAllowCollapse = 0;
  if (node && node->Parent() && node->Count() > 0) {
    node->DeleteChildren();
    // Deleting the children would take away the expand box, so the node is told it still has some.
    // Top-level nodes are left out and keep their children while collapsed.
    node->SetHasChildren(true);
  }
}

void TForm1::TreeView1KeyDown(int key) {
  // Applies only while nothing is selected, and not for an Akai CD source. With fewer than two
  // roots the selection is left empty.
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && !TreeView1->Selected() && Bank().source_format != SOURCE_AKAI_CD) {
    // Browsing starts at the second root.
    if (TTreeNode* first = TreeView1->TopItem(0))
      if (TTreeNode* second = first->GetNextSibling()) TreeView1->SetSelected(second);
  }
  // The key gives the permission that TreeView1Collapsing asks for; the Right key does the same
  // for expanding through its own flag.
  if (key == Qt::Key_Left) FFolderAllowCollapse = 1;
  if (key == Qt::Key_Right) FExpandAllowed = 1;
}

void TForm1::SpeedButton5Click() {
  for (int32_t& w : FSplitWidths) w = 200;
  FormResize();
  SetBrowserLabels(false);
}

// --- menus

void TForm1::SampleMenuPopup() {
  // The table decides what each entry shows. An empty caption means the present one stays, and
  // set_check tells entries whose tick is to be changed from those it leaves alone.
  for (const fr::ItemState& i : fr::sample_menu(FLanguage, settings.KeepZoomSettings != 0,
                                                settings.AutoPlayOnClick != 0, FXFadeEqualPower))
    if (TMenuItem* m = Menu(i.item)) {
      if (!i.caption.empty()) m->SetCaption(i.caption);
      if (i.set_check) m->SetChecked(i.checked);
    }
}

void TForm1::Menu_KeepSampleReferencesClick(TMenuItem*) {
  // Any value other than zero counts as on and turns into 0, so the setting holds just 0 or 1
  // after a click.
  settings.KeepSampleReferences = settings.KeepSampleReferences ? 0 : 1;
  SyncDestMenus();
}

void TForm1::Menu_GroupByClick(TMenuItem* sender) {
  if (!sender) return;
  // The numbers match the order of the array below: velocity 0, key 1, layers 2. Both must be
  // changed together, or the tick will stand on a different entry from the grouping stored.
  const int32_t by = sender->Name == "Menu_GroupByVelocity" ? 0 : sender->Name == "Menu_GroupByKey" ? 1 : 2;
  settings.SfzGroupBy = by;
  // Choosing a grouping also selects the format it belongs to. The setting is stored first so that
  // the handler already finds the new value.
  Menu_DestClick(Menu("Menu_Dest_Sfzet_Wave"));
  const char* items[3] = {"Menu_GroupByVelocity", "Menu_GroupByKey", "Menu_GroupByLayers"};
  for (int i = 0; i < 3; ++i)
    if (TMenuItem* m = Menu(items[i])) m->SetChecked(i == by);
}

// --- sample tools

void TForm1::ShowToolMessage(const std::string& text) {
  // Handling the waiting events first lets the refilled list be painted before the message box
  // covers it.
  vrlp::pump_messages();
  vrlp::message_box(text, caption, vrlp::MB_OK);
  // Ends the skip that RefillAfterTool may have set, so it does not carry over to the user's next
  // choice of a sample.
  if (FLists) Lists().state().FSkipAutoPlayOnce = 0;
}

void TForm1::RefillAfterTool() {
  if (!FLists) return;
  // Filling the list selects a sample, which could start playback by itself. The flag is raised
  // before the filling to prevent that.
  Lists().state().FSkipAutoPlayOnce = 1;
  FillSampleList();
}

void TForm1::Menu_FindStereoSamplesClick(TMenuItem*) {
  if (TreeList->Count() == 0) return;
  // Playback stops before the tool runs, because the tool works on the bank the sound comes from.
  // The list is refilled only if something was changed, but the result is reported either way.
  StopPlayback(true);
  const tl::ToolResult r = tl::find_stereo_samples(Bank(), *this);
  if (r.count > 0) RefillAfterTool();
  UpdateListHeaders(3, false);
  ShowToolMessage(r.message);
}

void TForm1::Menu_RenameDuplicateSamplesClick(TMenuItem*) {
  if (TreeList->Count() == 0) return;
  StopPlayback(true);
  const tl::ToolResult r = tl::rename_duplicate_samples(Bank(), *this);
  if (r.count > 0) RefillAfterTool();
  ShowToolMessage(r.message);
}

void TForm1::Menu_RemoveKeyCrossfadeClick(TMenuItem*) {
  if (!FLists) return;
  // The tool gets its side effects as callbacks: one marks a changed preset for export, the other
  // handles a GigaStudio bank. An empty message means there is nothing to tell, and then the
  // waveform is not repainted either.
  const tl::ToolResult r = tl::remove_key_crossfades(
      Bank(), *this, [this](uint16_t p) { Lists().MarkPresetForExport(p, 1); },
      [this] { return GIGA::remove_key_crossfade(Bank(), *this, vrlp::host_reporter()); });
  if (r.message.empty()) return;
  PaintBox1->Invalidate();
  vrlp::message_box(r.message, caption, vrlp::MB_OK);
}

// --- external audio editor

std::vector<int32_t> TForm1::ListedSamples() const {
  // Walks the items in tree order, children included, and collects the number each one carries in
  // Data. An empty tree gives an empty list.
  std::vector<int32_t> list;
  for (QTreeWidgetItemIterator it(TreeList); *it; ++it) list.push_back(static_cast<TTreeNode*>(*it)->Data);
  return list;
}

void TForm1::ShowEditorOutcome(tl::EditorOutcome o, const std::string& error) {
  // Outcomes without a text need no box. The system's error is added only when the editor could
  // not be started, and only if there is one.
  std::string text = tl::editor_message(o, FLanguage);
  if (text.empty()) return;
  if (o == tl::EditorOutcome::StartFailed && !error.empty()) text += "\n\n" + error;
  vrlp::message_box(text, caption, vrlp::MB_OK);
}

void TForm1::Menu_WaveEditorClick(TMenuItem*) {
  StopPlayback(true);
  std::string error;
  // WatchEditorFiles is handed over as a callback, so the tool itself picks the moment when the
  // files are ready to be watched. The list is repainted before any message appears.
  const tl::EditorOutcome o =
      tl::send_current_sample(Bank(), *this, FCurSample, &error, &document_.flac_damage_said(),
                              [this] { WatchEditorFiles(); });
  RepaintSampleList();
  ShowEditorOutcome(o, error);
}

void TForm1::Menu_WaveEditorAllClick(TMenuItem*) {
  StopPlayback(true);
  std::string error;
  const tl::EditorOutcome o =
      tl::send_listed_samples(Bank(), *this, ListedSamples(), &error, &document_.flac_damage_said(),
                              [this] { WatchEditorFiles(); });
  RepaintSampleList();
  ShowEditorOutcome(o, error);
}

void TForm1::Menu_WaveEditorDirectoryClick(TMenuItem*) {
  StopPlayback(true);
  // The list is taken before the folder dialog opens, so the export covers what was listed at the
  // click. With nothing to export the dialog is not opened at all.
  const std::vector<int32_t> list = ListedSamples();
  if (Bank().sample_count == 0 || list.empty()) return;
  const QString folder =
      vcl::ChooseFolder(this, QString::fromStdString(FLanguage == 1 ? "Wybierz katalog" : "Select folder"), QString());
  repaint();
  if (folder.isEmpty()) return;
  SetBusyCursor(crHourGlass);
  // Centres a panel of 400 by 90: in a client area of 1000 by 700 it stands at (300, 305).
  PanelDLSprogress->SetBounds((ClientWidth() - 400) / 2, (ClientHeight() - 90) / 2, 400, 90);
  StaticTextDLSloading->SetCaption(FLanguage == 1 ? "Eksportowanie sampli..." : "Sample exporting...");
  auto* bar = new TProgressBar(PanelDLSprogress, "ProgressBarExport");
  bar->setGeometry(10, 50, 380, 16);
  bar->setRange(0, int(list.size()));
  bar->setValue(0);
  bar->show();
  PanelDLSprogress->Show();
  PanelDLSprogress->raise();
  tl::export_listed_samples(
      Bank(), *this, list, folder.toStdString(),
      [bar](int done) {
        // The export runs in this thread, so the window is painted only when events are handled
        // here, once for each progress report.
        vrlp::pump_messages();
        bar->setValue(done);
      },
      &document_.flac_damage_said());
  // The bar is made anew for each export, so it must be deleted here; otherwise each run would
  // leave another one on the panel. It goes only after the export has returned, as the callback
  // above holds a plain pointer to it.
  delete bar;
  PanelDLSprogress->Hide();
  RepaintSampleList();
  SetBusyCursor(crDefault);
}

void TForm1::WatchEditorFiles() {
  // Watcher and timer are created at the first use and then kept. Later calls only add the paths
  // that are new.
  if (!FEditorWatch) {
    FEditorWatch = new QFileSystemWatcher(this);
    FEditorWatchTimer = new QTimer(this);
    FEditorWatchTimer->setSingleShot(true);
    FEditorWatchTimer->setInterval(250);
    QObject::connect(FEditorWatchTimer, &QTimer::timeout, this, [this] { ReloadEditedSamples(); });
    QObject::connect(FEditorWatch, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
      // A file written beside and renamed over the old one leaves the watch.
      if (!FEditorWatch->files().contains(path) && QFileInfo::exists(path)) FEditorWatch->addPath(path);
      // Starting a running timer begins its 250 ms again. An editor that saves in several writes
      // thus causes a single reload, a quarter of a second after the last of them.
      FEditorWatchTimer->start();
    });
  }
  const SF2& bank = Bank();
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  const QStringList watched = FEditorWatch->files();
  for (uint32_t i = 0; i < n; ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    // Only samples that carry both marks are watched; the rest have no file of their own at the
    // editor.
    if (!s.editor_file || !s.own_file) continue;
    const QString path = QString::fromStdString(s.source_path);
    // Missing files are left out because the watcher cannot take a path that does not exist. A
    // sample whose file appears later is picked up by a later call.
    if (!watched.contains(path) && QFileInfo::exists(path)) FEditorWatch->addPath(path);
  }
}

void TForm1::ReloadEditedSamples() {
  // This runs at each activation of the program as well as after a file change, so it leaves at
  // once when no sample is out for editing.
  if (!tl::has_edited_samples(Bank())) return;
  // The hold is saved and put back instead of being cleared, because the caller may already have
  // it set.
  const uint8_t hold = FCursorHold;
  FCursorHold = 1;
  SetBusyCursor(crHourGlass);
  if (tl::reload_edited_samples(Bank(), *this)) {
    if (valid_sample(Bank(), uint16_t(FCurSample))) {
      const uint8_t dither = FDither;
      // Dithering is switched off just while the current sample is read again, and the user's
      // choice is restored straight after. Both lines have to enclose the reload.
      FDither = 0;
      ReloadCurrentSample();
      FDither = dither;
      PaintBox_XFade->Invalidate();
    }
  }
  SetBusyCursor(crDefault);
  FCursorHold = hold;
}

// --- Solton MS sound editor

void TForm1::Menu_SoltonEditorClick(TMenuItem*) {
  // The editor stops playback itself; the preset's audition goes quiet too.
  dmusic.all_sound_off();
  // The editor receives the bank and the window's services as callbacks and so needs no knowledge
  // of this form. Text and playback requests come back through them while it is open.
  open_solton_editor({.bank = Document().bank(),
                      .state = *this,
                      .text = [this](int slot) { return Text(slot); },
                      .owner = this,
                      .stop_playback = [this] { StopPlayback(true); },
                      .mark_preset_for_export = [this](uint16_t preset) { Lists().MarkPresetForExport(preset, 1); },
                      .keep_texts =
                          [this](const vrlp::formats::snd::EditorTexts& texts) {
                            // The edited texts occupy consecutive slots from 436 on, so the third
                            // one lands in slot 438.
                            for (size_t i = 0; i < texts.size(); ++i) FTexts[436 + i] = texts[i];
                          }});
}

// --- test-sample tools (debug mode)

void TForm1::CopyTestSamplesClick() {
  // The test sound is a file the user picks, and replacing the bank's
  // sample files with it is confirmed first.
  const QString picked = vcl::ChooseOpenFile(this, "Test sample", QString(), "WAVE (*.wav)");
  if (picked.isEmpty()) return;
  const std::vector<uint8_t> test = file_bytes(picked.toStdString());
  // A file that is empty or cannot be read ends the command here, before the question is asked and
  // before any sample file is touched.
  if (test.empty()) return;
  const std::string question =
      "Caution:\r\n\r\nThis option will replace every sample file of the bank on disk with \"" +
      picked.toStdString() + "\".\r\n\r\nDo you want to do it ?";
  // The second button is made the default, so pressing Enter by reflex answers No. Any answer
  // other than Yes leaves the files as they are.
  if (vrlp::message_box(question, caption, vrlp::MB_YESNO | vrlp::MB_DEFBUTTON2 | vrlp::MB_ICONWARNING) !=
      vrlp::IDYES)
    return;
  SetBusyCursor(crHourGlass);
  tl::copy_test_samples(Bank(), test, {[this](const std::string& c) { SetCaption(c); }, nullptr});
  SetBusyCursor(crDefault);
}

void TForm1::CreateSineSamplesClick() {
  // Asks the tool first whether it can work on this bank, so the user does not confirm something
  // that would then not happen.
  if (!tl::sine_tool_applies(Bank(), *this)) return;
  if (vrlp::message_box("Caution:\r\n\r\nThis option will replace all samples in the source file on disk.\r\nAll "
                        "samples will be lost !!!\r\n\r\nDo you want to do it ?",
                        caption, vrlp::MB_YESNO | vrlp::MB_DEFBUTTON2 | vrlp::MB_ICONWARNING) != vrlp::IDYES)
    return;
  SetBusyCursor(crHourGlass);
  tl::create_sine_samples(Bank(), *this,
                          {[this](const std::string& c) { SetCaption(c); }, [] { vrlp::pump_messages(); }});
  SetBusyCursor(crDefault);
}

// --- the dual view

PanelControls TForm1::PanelReferences() const {
  // Collects pointers, not copies of the controls. PointPanelAt restores the same fields, and a
  // control added to one list must be added to the other, or it stays with the wrong window after
  // a switch.
  PanelControls c;
  c.Label1 = Label1;
  c.Label4 = Label4;
  c.Label_XFade = Label_XFade;
  c.Panel1 = Panel1;
  c.Panel3 = Panel3;
  c.Panel_play = Panel_play;
  c.PaintBox1 = PaintBox1;
  c.PaintBox_XFade = PaintBox_XFade;
  c.SpeedButton7 = SpeedButton7;
  c.SpeedButton6 = SpeedButton6;
  c.Loops_Zoom = Loops_Zoom;
  c.Loops_Scale = Loops_Scale;
  c.SpeedButton1 = SpeedButton1;
  c.SpeedButton2 = SpeedButton2;
  c.SpeedButton_Loops = SpeedButton_Loops;
  c.Loops_Undo = Loops_Undo;
  c.SpeedButton_AutoLoop = SpeedButton_AutoLoop;
  c.XFade_Zoom = XFade_Zoom;
  return c;
}

// Redirects the form's panel members to one set of controls. Code that paints or reads the panel
// goes through these members and so works on whichever window shows it.
void TForm1::PointPanelAt(const PanelControls& c) {
  Label1 = c.Label1;
  Label4 = c.Label4;
  Label_XFade = c.Label_XFade;
  Panel1 = c.Panel1;
  Panel3 = c.Panel3;
  Panel_play = c.Panel_play;
  PaintBox1 = c.PaintBox1;
  PaintBox_XFade = c.PaintBox_XFade;
  SpeedButton7 = c.SpeedButton7;
  SpeedButton6 = c.SpeedButton6;
  Loops_Zoom = c.Loops_Zoom;
  Loops_Scale = c.Loops_Scale;
  SpeedButton1 = c.SpeedButton1;
  SpeedButton2 = c.SpeedButton2;
  SpeedButton_Loops = c.SpeedButton_Loops;
  Loops_Undo = c.Loops_Undo;
  SpeedButton_AutoLoop = c.SpeedButton_AutoLoop;
  XFade_Zoom = c.XFade_Zoom;
}

void TForm1::SetButtonHints() {
  const bool pl = FLanguage == 1;
  auto say = [pl](QWidget* w, const char* english, const char* polish) {
    // Controls that a window lacks are skipped. The texts are read as UTF-8 because the Polish
    // ones contain letters outside ASCII.
    if (w) w->setToolTip(QString::fromUtf8(pl ? polish : english));
  };
  say(SpeedButton3, "On-screen keyboard  [A]", "Klawiatura ekranowa  [A]");
  say(Speed_PL, "Samples of the current preset / all samples of the bank",
      "Sample bieżącego presetu / wszystkie sample banku");
  say(SpeedButton4, "Convert the selected banks to the destination format",
      "Konwertuj zaznaczone banki do formatu docelowego");
  // The sample panel's buttons, wherever the panel is shown.
  std::vector<const PanelControls*> panels{&FOwnPanelControls};
  // Both sets get their hints, because the members point to one set at a time and the other would
  // miss a change of language.
  if (FormDual) panels.push_back(&FormDual->controls);
  for (const PanelControls* c : panels) {
    say(c->SpeedButton1, "Play / stop", "Odtwarzaj / zatrzymaj");
    say(c->SpeedButton_Loops, "Loop view", "Widok pętli");
    say(c->SpeedButton_AutoLoop, "Find a loop automatically", "Znajdź pętlę automatycznie");
    say(c->Loops_Undo, "Undo the loop change", "Cofnij zmianę pętli");
    say(c->SpeedButton2, "Export the sample (WAV, AIFF, FLAC, MPC)", "Eksportuj sampel (WAV, AIFF, FLAC, MPC)");
    say(c->Loops_Zoom, "Zoom the loop view in / out", "Powiększ / pomniejsz widok pętli");
    say(c->Loops_Scale, "Scale of the loop view", "Skala widoku pętli");
    say(c->XFade_Zoom, "Shorter / longer loop crossfade", "Krótsze / dłuższe przenikanie pętli");
  }
}

void TForm1::RememberPreviewBounds() {
  // A hidden preview is ignored, so this must be called before the window is hidden. When it is
  // maximized only the flag is stored, and the last normal bounds remain for later.
  if (!FormDual || !FormDual->isVisible()) return;
  if (FormDual->WindowState() != TWindowState::wsMaximized)
    FDualBounds = {FormDual->Left(), FormDual->Top(), FormDual->Width(), FormDual->Height()};
  FDualMaximized = FormDual->WindowState() == TWindowState::wsMaximized;
}

void TForm1::Menu_WindowClick(TMenuItem*) {
  FWindowMenuTargets.clear();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Left out are the main window itself, hidden and modal windows, and top-level widgets that
    // are not forms, such as popup menus.
    if (w == this || !w->isVisible() || w->isModal() || !dynamic_cast<TForm*>(w)) continue;
    if (int(FWindowMenuTargets.size()) == kWindowMenuSlots) break;
    FWindowMenuTargets.emplace_back(w);
  }
  for (int i = 1; i <= kWindowMenuSlots; ++i)
    if (TMenuItem* m = Menu("Menu_WindowOpen" + std::to_string(i))) {
      // Slots beyond the number of windows are hidden: with two windows found, slots 1 and 2 are
      // shown and the others vanish. The separator goes too when there are none.
      const bool used = size_t(i) <= FWindowMenuTargets.size();
      m->SetVisible(used);
      if (used) m->SetCaption(FWindowMenuTargets[size_t(i - 1)]->windowTitle().toStdString());
    }
  if (TMenuItem* m = Menu("Menu_WindowSeparator")) m->SetVisible(!FWindowMenuTargets.empty());
}

void TForm1::Menu_DualClick(TMenuItem*) {
  if (!FormDual) return;
  const PanelControls& own = FOwnPanelControls;
  const PanelControls& twin = FormDual->controls;
  const bool sample = valid_sample(Bank(), uint16_t(FCurSample));
  // Writes through the form's members, so it has to be called after PointPanelAt, or the buttons
  // of the window being left would be updated.
  auto mode_buttons = [this] {
    Loops_Scale->SetCaption(vrlp::edit::scale_text(FLoopViewScale));
    SpeedButton7->SetDown(FLockLength != 0);
    SpeedButton7->SetFontColor(FLockLength ? clRed : clBlack);
    SpeedButton6->SetDown(FStereoLink == 0);
    SpeedButton6->SetFontColor(FStereoLink == 0 ? clRed : clBlack);
  };
  // The panel moves to the other window: it shows the same play glyph and
  // loop panel there, or no loop panel without a sample.
  auto take_over = [sample](const PanelControls& from, const PanelControls& to) {
    if (sample) {
      to.SpeedButton1->setIcon(from.SpeedButton1->icon());
      to.Panel_play->SetHeight(from.Panel_play->Height());
      to.Panel_play->Show();
      to.Panel_play->Repaint();
    } else {
      to.Panel_play->Hide();
    }
    for (auto [f, t] : {std::pair{from.Label1, to.Label1}, std::pair{from.Label4, to.Label4}}) {
      t->SetCaption(f->Caption());
      // isHidden tells whether the label itself was hidden. isVisible would also be false because
      // the surrounding panel or window is hidden, and would lose the label on the way.
      t->setVisible(!f->isHidden());
    }
  };
  FCursorHold = 1;
  if (!FDualView) {
    // The flag is changed before anything else is rearranged, because the layout code called
    // further on reads it to tell which window has the panel.
    FDualView = 1;
    setMinimumSize(fr::min_window_size(true), fr::min_window_size(true));
    SetWindowMenuCaptions();
    own.Panel1->Hide();
    PointPanelAt(twin);
    // The one member taken back after the switch: it keeps pointing to the main window's button
    // while the preview is open.
    SpeedButton_AutoLoop = own.SpeedButton_AutoLoop;
    if (own.SpeedButton_Loops->Down() != twin.SpeedButton_Loops->Down()) {
      twin.SpeedButton_Loops->SetDown(own.SpeedButton_Loops->Down());
      // Called only if the two loop buttons differ, and after the members have been redirected, so
      // the loop view changes in the preview and not in the panel just left.
      SpeedButton_LoopsClick();
    }
    take_over(own, twin);
    const QPoint at = own.Panel1->mapToGlobal(QPoint(0, 0));
    const QRect area = screen()->availableGeometry();
    const QRect menus(menuBar()->mapToGlobal(QPoint(0, 0)), menuBar()->size());
    const Bounds b = preview_bounds(FDualBounds, {at.x(), at.y(), own.Panel1->Width(), own.Panel1->Height()},
                                    {area.x(), area.y(), area.width(), area.height()},
                                    {menus.x(), menus.y(), menus.width(), menus.height()});
    // The bounds are the whole window's, as they are saved: its frame goes
    // at (left, top), so its title bar never covers what lies above.
    const QMargins frame = FormDual->frameGeometry().size() == FormDual->size()
                               ? QMargins()
                               : QMargins(FormDual->geometry().left() - FormDual->frameGeometry().left(),
                                          FormDual->geometry().top() - FormDual->frameGeometry().top(), 0, 0);
    // resize counts the area inside the frame, so the borders are taken off. With a left border of
    // 8 and a title bar of 31, bounds of 400 by 300 give 400 - 16 = 384 by 300 - 31 - 8 = 261; the
    // left border stands in for the right and the bottom one. At least one pixel is kept each way.
    FormDual->resize(std::max(b.width - frame.left() * 2, 1), std::max(b.height - frame.top() - frame.left(), 1));
    // move, unlike resize, places the outer corner of the frame, so the bounds are used here
    // without a correction.
    FormDual->move(b.left, b.top);
    mode_buttons();
    FormDual->Show();
    FormDual->raise();
    FormDual->FormResize();
  } else {
    FDualView = 0;
    setMinimumSize(fr::min_window_size(false), fr::min_window_size(false));
    // The order matters: the bounds can be read only while the preview is still visible, and they
    // must be remembered before the layout is saved.
    RememberPreviewBounds();
    SaveWindowLayout();
    SetWindowMenuCaptions();
    // From here on the members mean the main window's controls again, which the button update, the
    // resize and the loop view below depend on.
    PointPanelAt(own);
    mode_buttons();
    FormDual->Hide();
    FormResize();
    if (twin.SpeedButton_Loops->Down() != own.SpeedButton_Loops->Down()) {
      own.SpeedButton_Loops->SetDown(twin.SpeedButton_Loops->Down());
      SpeedButton_LoopsClick();
    }
    if (twin.SpeedButton_AutoLoop->Down() != own.SpeedButton_AutoLoop->Down())
      own.SpeedButton_AutoLoop->SetDown(twin.SpeedButton_AutoLoop->Down());
    take_over(twin, own);
    // The panel appears last, after its loop view, labels and icon have been brought up to date,
    // so no old state is seen in between.
    own.Panel1->Show();
  }
  ArrangePanels();
  PaintBox1->Invalidate();
  FCursorHold = 0;
}
