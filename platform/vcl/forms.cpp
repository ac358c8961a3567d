#include "platform/vcl/forms.h"

#include <QTimer>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QDir>
#include <QMessageBox>
#include <QLineEdit>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>

namespace vcl {

namespace {
const QEvent::Type kPostedMessage = QEvent::Type(QEvent::registerEventType());

class PostedMessageEvent : public QEvent {
 public:
  explicit PostedMessageEvent(const TMessage& m) : QEvent(kPostedMessage), msg(m) {}
  TMessage msg;
};

// Watches every key press of the program for Escape and follows activation.
class AppHooks : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
      Application()->escape_seen = true;
    return QObject::eventFilter(o, e);
  }
};
}  // namespace

TForm::TForm(QWidget* owner, const std::string& name) : QMainWindow(owner, Qt::Window), Name(name) {
  setObjectName(qs(name));
  client_ = new TFormClient(this);
  setCentralWidget(client_);
  client_->on_resize = [this] {
    if (OnResize) OnResize(this);
  };
  client_->installEventFilter(this);
}

TForm::~TForm() = default;

void TForm::SetBounds(int l, int t, int w, int h) {
  // The bounds are those of the whole window; the frame is added by the
  // window manager, so the inner size is taken as the whole for simplicity.
  setGeometry(l, t, std::max(w, 1), std::max(h, 1));
}

void TForm::SetClientSize(int w, int h) {
  const int extra = menuBar() && menuBar()->isVisible() ? menuBar()->sizeHint().height() : 0;
  resize(w, h + extra);
}

void TForm::SetStayOnTop(bool on) { setWindowFlag(Qt::WindowStaysOnTopHint, on); }

void TForm::CenterOnScreen() {
  QRect area = Screen()->WorkArea();
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

TWindowState TForm::WindowState() const {
  if (isMaximized()) return TWindowState::wsMaximized;
  if (isMinimized()) return TWindowState::wsMinimized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState s) {
  switch (s) {
    case TWindowState::wsMaximized: setWindowState(Qt::WindowMaximized); break;
    case TWindowState::wsMinimized: setWindowState(Qt::WindowMinimized); break;
    default: setWindowState(Qt::WindowNoState); break;
  }
}

void TForm::Show() {
  show();
  raise();
}

int TForm::ShowModal() {
  modal_result_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  // While it is modal it alone takes input, so it stands over the program's
  // windows that stay on top (a finished progress report, an editor left
  // open), never under one whose buttons no longer answer.
  bool raised_on_top = false;
  if (!(windowFlags() & Qt::WindowStaysOnTopHint))
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != this && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) {
        const QRect placed = geometry();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        setGeometry(placed);
        raised_on_top = true;
        break;
      }
  show();
  raise();
  QEventLoop loop;
  modal_loop_ = &loop;
  if (modal_result_ == mrNone && isVisible()) loop.exec();
  modal_loop_ = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  if (raised_on_top) {
    const QRect placed = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    setGeometry(placed);
  }
  // As the modal window closes its owner comes to the front; the windows
  // the program's main window owns (a converter, an options window) stay
  // over it, as they stood before.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->isModal() && w->parentWidget() && dynamic_cast<TForm*>(w)) w->raise();
  });
  return modal_result_;
}

void TForm::SetModalResult(int r) {
  modal_result_ = r;
  if (r != mrNone && modal_loop_) modal_loop_->quit();
}

void TForm::PostMessage(uint32_t msg, intptr_t wparam, intptr_t lparam) {
  QCoreApplication::postEvent(this, new PostedMessageEvent(TMessage{msg, wparam, lparam}));
}

vrlp::devices::EventSink TForm::DeviceEvents() {
  return [this](const vrlp::devices::DeviceEvent& e) { PostMessage(e.msg, e.wparam, e.lparam); };
}

bool TForm::event(QEvent* e) {
  if (e->type() == kPostedMessage) {
    HandleMessage(static_cast<PostedMessageEvent*>(e)->msg);
    return true;
  }
  if (e->type() == QEvent::WindowActivate && OnActivate) OnActivate(this);
  return QMainWindow::event(e);
}

void TForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!e->spontaneous() && OnShow) OnShow(this);
}

void TForm::closeEvent(QCloseEvent* e) {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  TCloseAction action = TCloseAction::caHide;
  if (can_close && OnClose) OnClose(this, action);
  if (!can_close || action == TCloseAction::caNone) {
    e->ignore();
    return;
  }
  e->accept();
  if (modal_loop_) {
    if (modal_result_ == mrNone) modal_result_ = mrCancel;
    modal_loop_->quit();
  }
}

void TForm::keyPressEvent(QKeyEvent* e) {
  if (OnShortCut) {
    bool handled = false;
    OnShortCut(e->key(), shift_state(e->modifiers()), handled);
    if (handled) return;
  }
  QMainWindow::keyPressEvent(e);
}

bool TForm::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && OnKeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    char key = k->key() == Qt::Key_Escape ? char(27) : (k->text().isEmpty() ? char(0) : k->text().toLatin1().at(0));
    if (key) {
      OnKeyPress(this, key);
      if (key == 0) return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

// --- application and screen

TApplication* Application() {
  static TApplication app;
  return &app;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool TApplication::EscapePressed() {
  const bool seen = escape_seen;
  escape_seen = false;
  return seen;
}

void TApplication::InstallHooks() {
  static AppHooks* hooks = nullptr;
  if (hooks || !qApp) return;
  hooks = new AppHooks();
  qApp->installEventFilter(hooks);
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive && Application()->OnActivate) Application()->OnActivate(nullptr);
  });
}

TScreen* Screen() {
  static TScreen screen;
  return &screen;
}

int TScreen::Width() const {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1024;
}

int TScreen::Height() const {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 768;
}

QRect TScreen::WorkArea() const {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QCursor TScreen::CursorFor(int c) const {
  auto it = Cursors.find(c);
  if (it != Cursors.end()) return it->second;
  switch (c) {
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crHSplit: return QCursor(Qt::SplitHCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

void TScreen::SetCursor(int c) {
  if (!qApp) return;
  if (cursor_ != crDefault) QApplication::restoreOverrideCursor();
  cursor_ = c;
  if (c != crDefault) QApplication::setOverrideCursor(CursorFor(c));
}

// --- dialogs

FileDialog::FileDialog(QWidget* owner, const QString& caption, const QString& folder)
    : QFileDialog(owner, caption, folder) {
  setOption(QFileDialog::DontUseNativeDialog, true);
}

QString FileDialog::TypedName() const {
  auto* edit = findChild<QLineEdit*>("fileNameEdit");
  return edit ? edit->text() : QString();
}

void FileDialog::SetTypedName(const QString& name) {
  if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->setText(name);
}

void FileDialog::accept() {
  typed_path_.clear();
  const QString typed = TypedName();
  // Without quotes Qt's reading of the name is the right one.
  if (acceptMode() != AcceptSave || !typed.contains('"')) return QFileDialog::accept();
  QString path = QFileInfo(typed).isAbsolute() ? typed : directory().absoluteFilePath(typed);
  if (!defaultSuffix().isEmpty() && QFileInfo(path).suffix().isEmpty()) path += "." + defaultSuffix();
  const QFileInfo info(path);
  if (info.isDir() || !info.dir().exists()) return;  // nothing to save into: the dialog stays
  if (info.exists() && !testOption(DontConfirmOverwrite) &&
      QMessageBox::warning(this, windowTitle(),
                           QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  typed_path_ = path;
  QDialog::accept();
}

QString FileDialog::Chosen() const {
  if (!typed_path_.isEmpty()) return typed_path_;
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

bool TFileDialog::Execute(QWidget* owner, bool save) {
  FileDialog dlg(owner, qs(Title), qs(InitialDir));
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!DefaultExt.empty()) dlg.setDefaultSuffix(qs(DefaultExt));
  QStringList filters;
  const QStringList parts = qs(Filter).split('|');
  // A description that already names its patterns ("Program (*.exe)") is
  // shown as it is; the patterns are added to one that does not.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = "(" + QString(parts[i + 1]).replace(';', ' ') + ")";
    filters << (parts[i].trimmed().endsWith(patterns) ? parts[i].trimmed() : parts[i] + " " + patterns);
  }
  if (!filters.isEmpty()) dlg.setNameFilters(filters);
  if (!FileName.empty()) dlg.selectFile(qs(FileName));
  if (ExtraPanel) {
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) grid->addWidget(ExtraPanel, grid->rowCount(), 0, 1, -1);
  }
  const bool ok = dlg.exec() == QDialog::Accepted;
  if (ExtraPanel) ExtraPanel->setParent(nullptr);
  if (!ok) return false;
  Files.clear();
  if (save) {
    Files.push_back(us(dlg.Chosen()));
  } else {
    for (const auto& f : dlg.selectedFiles()) Files.push_back(us(f));
  }
  FileName = Files.empty() ? std::string() : Files.front();
  return true;
}

}  // namespace vcl
