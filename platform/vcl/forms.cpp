#include "platform/vcl/forms.h"

#include <QTimer>

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QSettings>
#include <QGridLayout>
#include <QDir>
#include <QMessageBox>
#include <QLineEdit>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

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
  design_ = QSize(w, h);
  if (scroll_) {
    FitToScreen();
    return;
  }
  const int extra = menuBar() && menuBar()->isVisible() ? menuBar()->sizeHint().height() : 0;
  resize(w, h + extra);
}

void TForm::SetStayOnTop(bool on) { setWindowFlag(Qt::WindowStaysOnTopHint, on); }

void TForm::CenterOnScreen() {
  const QRect area = Screen()->WorkArea();
  const QMargins frame = FrameMargins();
  const int w = width() + frame.left() + frame.right(), h = height() + frame.top() + frame.bottom();
  MoveFrameTo(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);
}

void TForm::MoveFrameTo(int left, int top) {
  // The window's own place, not its frame's: a window not framed yet would
  // take a position given for its frame as that of the frame the window
  // manager puts around it later, and stand lower by the title bar.
  const QMargins frame = FrameMargins();
  setGeometry(left + frame.left(), top + frame.top(), width(), height());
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
  placed_ = geometry();
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  modal_loop_ = &loop;
  if (modal_result_ == mrNone && isVisible()) loop.exec();
  modal_loop_ = nullptr;
  hide();
  if (scroll_) Unscroll();
  placed_ = QRect();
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
  if (e->spontaneous()) return;
  if (OnShow) OnShow(this);
  // What the form laid out as it showed decides the size it needs.
  if (isModal()) FitToScreen();
}

namespace {
// The frame a window manager put around w; none before it was shown.
QMargins frame_of(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}
}  // namespace

QMargins TForm::FrameMargins() const {
  const QMargins own = frame_of(this);
  if (!own.isNull()) return own;
  std::vector<const QWidget*> framed;
  if (parentWidget()) framed.push_back(parentWidget()->window());
  if (Application()->MainForm) framed.push_back(Application()->MainForm);
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<const TForm*>(w)) framed.push_back(w);
  for (const QWidget* w : framed) {
    if (w == this || !w->isVisible()) continue;
    const QMargins frame = frame_of(w);
    if (!frame.isNull()) return frame;
  }
  const int border = std::max(style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth), 1);
  return QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
}

void TForm::FitToScreen() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen* screen = owner && owner->isVisible() ? owner->screen() : this->screen();
  if (scroll_) Unscroll();
  if (layout()) layout()->activate();
  const QRect area = Screen()->WorkAreaOf(screen);
  const QMargins frame = FrameMargins();
  const QSize client = design_.isValid() ? design_ : client_->size();
  const QSize chrome(std::max(0, width() - client_->width()), std::max(0, height() - client_->height()));
  const int max_w = std::max(area.width() - frame.left() - frame.right(), 100);
  const int max_h = std::max(area.height() - frame.top() - frame.bottom(), 100);
  QSize size = client + chrome;
  if (size.width() > max_w || size.height() > max_h) {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool tall = size.height() > max_h;
    // The band of the controls kept in view: from the top of the highest, a little above it.
    int band_top = client.height();
    if (tall)
      for (QWidget* w : KeepInView)
        if (w && w->parentWidget() == client_) band_top = std::min(band_top, std::max(w->y() - 6, 0));
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* area_widget = new QScrollArea(holder);
    area_widget->setObjectName("FormScrollArea");
    area_widget->setFrameShape(QFrame::NoFrame);
    area_widget->setWidgetResizable(false);
    takeCentralWidget();
    client_->resize(client.width(), band_top);
    area_widget->setWidget(client_);
    column->addWidget(area_widget, 1);
    if (band_top < client.height()) {
      band_ = new QWidget(holder);
      band_->setObjectName("FormKeptBand");
      band_->setFixedHeight(client.height() - band_top);
      for (QWidget* w : KeepInView) {
        if (!w || w->parentWidget() != client_) continue;
        const bool shown = !w->isHidden();
        banded_.push_back({w, w->pos()});
        w->setParent(band_);
        w->move(w->x(), w->y() - band_top);
        if (shown) w->show();
      }
      column->addWidget(band_, 0);
    }
    setCentralWidget(holder);
    // Made while the window shows: shown now, not when the layout gets to it.
    client_->show();
    if (band_) band_->show();
    area_widget->show();
    holder->show();
    scroll_ = holder;
    design_ = client;
    const bool wide = client.width() + (tall ? bar : 0) > max_w - chrome.width();
    size.setWidth(std::min(client.width() + (tall ? bar : 0) + chrome.width(), max_w));
    size.setHeight(std::min(client.height() + (wide ? bar : 0) + chrome.height(), max_h));
  }
  // Centred where it was put (a form that grew as it showed stays centred
  // there), and inside the work area, frame and all.
  const QPoint centre = placed_.isValid() ? placed_.center() : geometry().center();
  int x = centre.x() - size.width() / 2, y = centre.y() - size.height() / 2;
  x = std::max(std::min(x, area.right() + 1 - frame.right() - size.width()), area.left() + frame.left());
  y = std::max(std::min(y, area.bottom() + 1 - frame.bottom() - size.height()), area.top() + frame.top());
  setGeometry(x, y, size.width(), size.height());
}

void TForm::Unscroll() {
  if (!scroll_) return;
  QWidget* holder = takeCentralWidget();
  if (auto* area = holder->findChild<QScrollArea*>("FormScrollArea")) area->takeWidget();
  client_->setParent(this);
  for (auto& [w, at] : banded_) {
    const bool shown = !w->isHidden();
    w->setParent(client_);
    w->move(at);
    if (shown) w->show();
  }
  banded_.clear();
  setCentralWidget(client_);
  client_->show();
  delete holder;
  scroll_ = band_ = nullptr;
  const int extra = menuWidget() && menuWidget()->isVisible() ? menuWidget()->sizeHint().height() : 0;
  resize(design_.width(), design_.height() + extra);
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
  if (DialogKey(e)) return;
  QMainWindow::keyPressEvent(e);
}

bool TForm::DialogKey(QKeyEvent* e) {
  const int key = e->key();
  const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier);
  const bool escape = key == Qt::Key_Escape && e->modifiers() == Qt::NoModifier;
  if (!enter && !escape) return false;
  auto usable = [](const QPushButton* b) { return b && b->isVisible() && b->isEnabled(); };
  const QList<TButton*> buttons = findChildren<TButton*>();
  TButton *default_button = nullptr, *cancel_button = nullptr;
  for (TButton* b : buttons) {
    if (b->Default && !default_button && usable(b)) default_button = b;
    if (b->Cancel && !cancel_button && usable(b)) cancel_button = b;
  }
  // Only a dialog: a window shown modally, or one with a default or cancel button.
  const bool dialog = modal_loop_ || std::any_of(buttons.begin(), buttons.end(), [](TButton* b) {
                        return b->Default || b->Cancel;
                      });
  if (!dialog) return false;
  if (enter) {
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (focused && focused->window() == this && usable(focused)) {
      focused->click();
      return true;
    }
    if (!default_button) return false;
    default_button->click();
    return true;
  }
  if (cancel_button) {
    cancel_button->click();
    return true;
  }
  if (!modal_loop_) return false;
  close();
  return true;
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

QRect TScreen::WorkArea() const { return WorkAreaOf(nullptr); }

QRect TScreen::WorkAreaOf(const QScreen* screen) const {
  if (WorkAreaOverride) return *WorkAreaOverride;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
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

namespace {

// Icons and type names by the kind of entry alone. Qt's own provider asks the
// MIME database, which reads the start of every file whose name it cannot
// place: a FIFO or /proc/kmsg blocks that read, and the dialog with it.
class PlainFileIcons : public QAbstractFileIconProvider {
 public:
  PlainFileIcons() { setOptions(DontUseCustomDirectoryIcons); }
  QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return QFileDialog::tr("Drive");
    if (info.isDir()) return QFileDialog::tr("Folder");
    if (info.isSymLink() && !info.exists()) return QFileDialog::tr("Shortcut");
    if (info.isFile()) {
      const QString suffix = info.suffix();
      return suffix.isEmpty() ? QFileDialog::tr("File") : suffix.toUpper() + " " + QFileDialog::tr("File");
    }
    return QFileDialog::tr("Unknown");
  }
};

PlainFileIcons& plain_file_icons() {
  static PlainFileIcons icons;
  return icons;
}

// Qt's file dialog reads its last folder, history, places and view from the
// user's QtProject.conf when it is made, and writes them there when it goes.
// The program's dialogs open where the program says: Qt's per-user settings
// are placed where no file can be, so none is read and none is written.
void keep_qt_dialog_state_away() {
  static const bool placed = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    return true;
  }();
  (void)placed;
}

}  // namespace

QString FileDialog::StartFolder(const QString& folder) {
  keep_qt_dialog_state_away();
  // A relative name would be taken from wherever the program was started.
  if (!folder.isEmpty() && QDir::isAbsolutePath(folder)) {
    QFileInfo at(QDir::cleanPath(folder));
    while (!at.isRoot() && !at.isDir()) at = QFileInfo(at.absolutePath());
    if (at.isDir()) return at.absoluteFilePath();
  }
  return QDir::homePath();
}

FileDialog::FileDialog(QWidget* owner, const QString& caption, const QString& folder)
    : QFileDialog(owner, caption, StartFolder(folder)) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setIconProvider(&plain_file_icons());
}

QString ChooseFolder(QWidget* owner, const QString& caption, const QString& folder) {
  FileDialog dlg(owner, caption, folder);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (dlg.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dlg.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString ChooseOpenFile(QWidget* owner, const QString& caption, const QString& folder, const QString& filter) {
  FileDialog dlg(owner, caption, folder);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (!filter.isEmpty()) dlg.setNameFilter(filter);
  if (dlg.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dlg.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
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
  if (acceptMode() == AcceptSave && !typed.isEmpty()) {
    // A name typed into a folder that does not exist is refused here: every
    // file of the save would fail there.
    const QString path = QFileInfo(typed).isAbsolute() ? typed : directory().absoluteFilePath(typed);
    const QFileInfo info(path);
    if (!info.isDir() && !info.dir().exists()) {
      QMessageBox::warning(this, windowTitle(),
                           QFileDialog::tr("%1\nDirectory not found.\nPlease verify the correct directory name was given.")
                               .arg(QDir::toNativeSeparators(info.absolutePath())));
      return;
    }
  }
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
