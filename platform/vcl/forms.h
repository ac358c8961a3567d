// Forms, the application object, the screen and the file dialogs.
#pragma once
#include <QCursor>
#include <QScreen>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/events.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/menus.h"

namespace vcl {

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A message posted to a form; handled later on the GUI thread.
struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
};
constexpr uint32_t WM_USER = 0x0400;

// The client area of a form; controls are placed on it by bounds.
class TFormClient : public QWidget {
 public:
  explicit TFormClient(QWidget* parent) : QWidget(parent) {}
  std::function<void()> on_resize;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (on_resize) on_resize();
  }
};

class TForm : public QMainWindow {
 public:
  explicit TForm(QWidget* owner = nullptr, const std::string& name = {});
  ~TForm() override;

  std::string Name;
  QWidget* Client() const { return client_; }
  std::string Caption() const { return us(windowTitle()); }
  void SetCaption(const std::string& c) { setWindowTitle(qs(c)); }
  // Outer bounds of the window.
  void SetBounds(int l, int t, int w, int h);
  int Left() const { return frameGeometry().x(); }
  int Top() const { return frameGeometry().y(); }
  int Width() const { return frameGeometry().width(); }
  int Height() const { return frameGeometry().height(); }
  // While the client scrolls, the size it was laid out at.
  int ClientWidth() const { return scroll_ ? design_.width() : client_->width(); }
  int ClientHeight() const { return scroll_ ? design_.height() : client_->height(); }
  void SetClientSize(int w, int h);
  void SetStayOnTop(bool on);
  void CenterOnScreen();
  // The frame the window manager puts around the window: its own once it
  // was framed; before that the frame of a window of the program that is
  // framed (the owner, the main form, another form), which the window
  // manager draws alike; with none, a title bar of the style's height and
  // a thin border.
  QMargins FrameMargins() const;
  // Puts the window with the top left corner of its frame at (left, top),
  // the same whether or not it was framed before.
  void MoveFrameTo(int left, int top);
  TWindowState WindowState() const;
  void SetWindowState(TWindowState s);
  bool Visible() const { return isVisible(); }
  void Show();
  void Hide() { hide(); }
  void Close() { close(); }
  void SetEnabled(bool on) { setEnabled(on); }
  void Update() { repaint(); }

  // Runs a local event loop until ModalResult is set or the window closes.
  int ShowModal();
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int r);

  // Thread-safe: the message reaches HandleMessage on the GUI thread.
  void PostMessage(uint32_t msg, intptr_t wparam, intptr_t lparam);
  // A sink for the audio and MIDI layers that posts their messages to this
  // form. Close the devices before the form goes.
  vrlp::devices::EventSink DeviceEvents();
  virtual void HandleMessage(const TMessage&) {}

  TNotifyEvent OnShow, OnResize, OnActivate, OnDestroy;
  std::function<void(QObject*, TCloseAction&)> OnClose;
  std::function<void(QObject*, bool& can_close)> OnCloseQuery;
  TKeyPressEvent OnKeyPress;  // receives keys before the focused control
  std::function<void(int key, int shift, bool& handled)> OnShortCut;

  // Controls of the client that stay in view when the window is taller
  // than its screen: the band at the client's bottom from the top of the
  // highest of them stays below the scrolled part (the dialog's buttons).
  std::vector<QWidget*> KeepInView;
  // Sizes and places the window inside the work area of the screen it
  // opens on: a client larger than that area scrolls. Every window shown
  // modally is fitted as it shows; others call this themselves.
  void FitToScreen();
  bool Scrolled() const { return scroll_ != nullptr; }

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Enter clicks the focused button or the default one; Escape the cancel
  // button, or closes a window shown modally as its close box does.
  bool DialogKey(QKeyEvent* e);
  void Unscroll();
  TFormClient* client_;
  int modal_result_ = mrNone;
  QEventLoop* modal_loop_ = nullptr;
  // The client's size as the form laid it out; while the client scrolls it
  // is kept apart from the window's size.
  QSize design_;
  QWidget* scroll_ = nullptr;  // the scroll area and the band below it, while the client scrolls
  QWidget* band_ = nullptr;
  std::vector<std::pair<QWidget*, QPoint>> banded_;  // the controls moved into the band, with their places
  QRect placed_;  // where the window was put before it showed
};

class TApplication {
 public:
  std::string Title;
  std::string HelpFile;
  TForm* MainForm = nullptr;
  TNotifyEvent OnActivate;
  // Handles waiting events so windows repaint during a long job.
  void ProcessMessages();
  // True once when Escape was pressed since the last call (any window of the program).
  bool EscapePressed();
  void InstallHooks();  // Escape detection and the activation event
  bool escape_seen = false;
};
TApplication* Application();

// Cursor numbers as the forms use them.
enum : int { crDefault = 0, crArrow = -2, crHourGlass = -11, crIBeam = -4, crHSplit = -14, crHandPoint = -21 };

class TScreen {
 public:
  int Width() const;
  int Height() const;
  QRect WorkArea() const;
  // The work area of that screen (the primary one when none).
  QRect WorkAreaOf(const QScreen* screen) const;
  // Taken as every screen's work area when set (tests of small screens).
  std::optional<QRect> WorkAreaOverride;
  int Cursor() const { return cursor_; }
  void SetCursor(int c);
  // The program's own cursors by number.
  std::map<int, QCursor> Cursors;
  QCursor CursorFor(int c) const;

 private:
  int cursor_ = crDefault;
};
TScreen* Screen();

// The non-native file dialog, with a typed name taken as one name: Qt's own
// dialog reads a text with double quotes as a list of names and would save
// My "quoted" bank.sf2 as quoted.sf2. It draws a folder from what the file
// system says of each entry, never from its content (a FIFO, /proc/kmsg or
// a device would hold the program in a read), and opens in the folder it is
// given: the nearest folder of it that exists, the home folder when it is
// empty, never a folder Qt remembers from an earlier dialog or run.
class FileDialog : public QFileDialog {
 public:
  FileDialog(QWidget* owner, const QString& caption, const QString& folder);
  // Where a dialog asked to open in folder opens.
  static QString StartFolder(const QString& folder);
  // The file chosen, once the dialog was accepted.
  QString Chosen() const;
  // The name typed in the name field.
  QString TypedName() const;
  void SetTypedName(const QString& name);
  // The dialog's OK.
  void accept() override;

 private:
  QString typed_path_;
};

// A folder chosen in a FileDialog, starting in folder; empty when cancelled.
QString ChooseFolder(QWidget* owner, const QString& caption, const QString& folder);
// An existing file chosen in a FileDialog; empty when cancelled.
QString ChooseOpenFile(QWidget* owner, const QString& caption, const QString& folder, const QString& filter);

// Open and save dialogs. Filter: "Text|*.txt|All|*.*".
class TFileDialog {
 public:
  std::string FileName, InitialDir, Filter, DefaultExt, Title;
  bool MultiSelect = false;
  std::vector<std::string> Files;
  // Extra controls shown below the file list (a save-dialog option panel).
  QWidget* ExtraPanel = nullptr;
  bool Execute(QWidget* owner, bool save);
};
struct TOpenDialog : TFileDialog {
  bool Execute(QWidget* owner = nullptr) { return TFileDialog::Execute(owner, false); }
};
struct TSaveDialog : TFileDialog {
  bool Execute(QWidget* owner = nullptr) { return TFileDialog::Execute(owner, true); }
};

}  // namespace vcl
