#include "app/progress_windows.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>
#include <algorithm>
#include <cstring>

#include "app/placement.h"
#include "model/window_state.h"
#include "model/bank_model.h"

TForm4* Form4 = nullptr;
TForm2* Form2 = nullptr;
TForm_MsgBox* Form_MsgBox = nullptr;

ProgressLanguage& progress_language() {
  static ProgressLanguage language;
  return language;
}

using namespace vcl;

namespace {
// A status line wider than the list is shown cut; resting the pointer on it
// shows the whole line.
class WholeLineTip : public QObject {
 public:
  explicit WholeLineTip(TListBox* list) : QObject(list), list_(list) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(e);
    const QModelIndex at = list_->indexAt(help->pos());
    const QString line = at.data().toString();
    const QRect shown = list_->visualRect(at);
    // The room the list gives a line's text: its row less the item's margins.
    const int room = std::min(shown.right(), list_->viewport()->width()) - std::max(shown.left(), 0) - 6;
    if (at.isValid() && list_->fontMetrics().horizontalAdvance(line) > room)
      QToolTip::showText(help->globalPos(), line, list_->viewport(), shown);
    else
      QToolTip::hideText();
    return true;
  }

 private:
  TListBox* list_;
};

// A finished report stays on top until the user closes it; a modal dialog
// opened meanwhile (a save dialog) takes input alone, so the report closes
// as it opens rather than cover the dialog with a button that no longer
// answers. The program's own modal forms stand over the report instead
// (TForm::ShowModal), and a dialog the report itself owns (a question about
// the job) leaves it.
class FinishedReportCloser : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isWindow() || !w->isModal() || dynamic_cast<TForm*>(w)) return false;
    for (QWidget* owner = w->parentWidget(); owner; owner = owner->parentWidget())
      if (owner == Form4 || owner == Form2) return false;
    if (Form4 && Form4->isVisible() && Form4->FFinished == 1) Form4->Close();
    if (Form2 && Form2->isVisible() && Form2->FDone) Form2->Close();
    return false;
  }
};
void watch_modal_dialogs() {
  static FinishedReportCloser* closer = nullptr;
  if (closer || !qApp) return;
  closer = new FinishedReportCloser;
  qApp->installEventFilter(closer);
}

std::string slot_text(int slot) {
  const ProgressLanguage& l = progress_language();
  return l.text ? l.text(slot) : std::string();
}
// The captions the slot table does not hold, in the main window's language.
const char* say(const char* english, const char* polish) {
  const ProgressLanguage& l = progress_language();
  return l.polish && l.polish() ? polish : english;
}
}  // namespace

void paint_progress_bar(TCanvas& c, int W, int H, int v, bool inner_frame, int text_dx) {
  int fill = (W - 2) * v / 1000;
  if (fill == 0) fill = 2;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clWhite;
  c.FillRect(Rect(1, 1, W - 1, H - 1));
  c.Brush.Color = clHighlight;
  c.FillRect(Rect(2, 2, fill, H - 2));
  c.Brush.Color = clBlack;
  c.FrameRect(Rect(0, 0, W, H));
  if (inner_frame) {
    c.Brush.Color = clWhite;
    c.FrameRect(Rect(1, 1, W - 1, H - 1));
  }
  char text[16];
  std::snprintf(text, sizeof text, "%i%%", v / 10);
  c.Font.Bold = true;
  const int tw = c.TextWidth(text);
  const int x = (W - tw) / 2 + text_dx, y = H / 2 - 7;
  c.Brush.Style = TBrushStyle::bsClear;
  c.SetClipRect(Rect(2, 2, fill, H - 2));
  c.Font.Color = clWhite;
  c.TextOut(x, y, text);
  c.SetClipRect(Rect(fill, 2, W - 2, H - 2));
  c.Font.Color = clBlack;
  c.TextOut(x, y, text);
  c.ClearClip();
  c.Brush.Style = TBrushStyle::bsSolid;
}

// --- TForm4

TForm4::TForm4(QWidget* owner) : TForm(owner, "Form4") {
  QWidget* c = Client();
  SetClientSize(620, 452);
  setMinimumSize(316, 320);
  SetStayOnTop(true);
  Label1 = new TLabel(c, "Label1");
  Label1->SetCaption("Bank:");
  Label1->SetBounds(8, 8, 60, 14);
  Label2 = new TLabel(c, "Label2");
  Label2->Font.Bold = true;
  Label2->ApplyFont();
  Label2->move(70, 8);
  Panel1 = new TPanel(c, "Panel1");
  Panel1->SetColor(clWhite);
  Panel1->SetBevel(false);
  Panel1->SetBounds(8, 26, 604, 22);
  PaintBox1 = new TPaintBox(Panel1, "PaintBox1");
  PaintBox1->SetBounds(0, 0, 604, 22);
  PaintBox1->SetOpaque(true);
  Label3 = new TLabel(c, "Label3");
  Label3->SetCaption("Sample:");
  Label3->move(8, 56);
  Label4 = new TLabel(c, "Label4");
  Label4->Font.Bold = true;
  Label4->ApplyFont();
  Label4->move(70, 56);
  Panel2 = new TPanel(c, "Panel2");
  Panel2->SetColor(clWhite);
  Panel2->SetBevel(false);
  Panel2->SetBounds(8, 74, 604, 22);
  PaintBox2 = new TPaintBox(Panel2, "PaintBox2");
  PaintBox2->SetBounds(0, 0, 604, 22);
  PaintBox2->SetOpaque(true);
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("Cancel");
  Button1->SetBounds(272, 104, 75, 25);
  StaticText1 = new TStaticText(c, "StaticText1");
  StaticText1->AutoSize = false;
  StaticText1->Font.Bold = true;
  StaticText1->Font.Color = clWhite;
  StaticText1->ApplyFont();
  StaticText1->SetCaption("Status:");
  StaticText1->SetAlignment(TAlignment::taCenter);
  StaticText1->SetColor(RGBColor(96, 117, 240));
  StaticText1->SetBounds(0, 138, 620, 17);
  ListBoxStatus = new TListBox(c, "ListBoxStatus");
  ListBoxStatus->setStyleSheet("QListWidget { background: #e0e0e0; }");
  // Every line is one line of text: the list need not measure each.
  ListBoxStatus->setUniformItemSizes(true);
  ListBoxStatus->viewport()->installEventFilter(new WholeLineTip(ListBoxStatus));
  show_timer_ = new QTimer(this);
  show_timer_->setSingleShot(true);
  QObject::connect(show_timer_, &QTimer::timeout, this, [this] { ShowPending(); });
  StatusBar1 = new TStatusBar(c, "StatusBar1");
  StatusBar1->Panels = {{"File:", 30, TAlignment::taCenter}, {"", 50, TAlignment::taLeftJustify}};

  PaintBox1->OnPaint = [this](QObject*) {
    paint_progress_bar(PaintBox1->Canvas(), PaintBox1->Width(), PaintBox1->Height(), FBankProgress, true, 0);
  };
  PaintBox2->OnPaint = [this](QObject*) {
    paint_progress_bar(PaintBox2->Canvas(), PaintBox2->Width(), PaintBox2->Height(), FSampleProgress, true, 0);
  };
  Button1->OnClick = [this](QObject* s) { Button1Click(s); };
  Button1->OnKeyPress = [this](QObject*, char& k) { EscapeKey(k); };
  ListBoxStatus->OnKeyPress = [this](QObject*, char& k) { EscapeKey(k); };
  OnCloseQuery = [this](QObject*, bool& can_close) { can_close = FormCloseQuery(); };
  // Escape with no control of the window focused (its button takes no focus
  // while the job runs) reaches the window itself.
  OnShortCut = [this](int key, int shift, bool& handled) {
    if (key != Qt::Key_Escape || shift != 0) return;
    char k = 27;
    EscapeKey(k);
    handled = k == 0;
  };
  OnResize = [this](QObject*) { FormResize(); };
  OnShow = [this](QObject*) { FormShow(); };
  FormResize();
  watch_modal_dialogs();
}

void TForm4::FormShow() {
  if (KeepMainPanel) KeepMainPanel();
}

void TForm4::FormResize() {
  const int w = ClientWidth(), h = ClientHeight();
  Button1->SetLeft((w - Button1->Width()) / 2);
  StaticText1->SetBounds(0, 138, w, 17);
  ListBoxStatus->SetBounds(0, 155, w, std::max(h - 155 - 20, 0));
  StatusBar1->SetBounds(0, h - 20, w, 20);
  Panel1->SetWidth(w - 16);
  PaintBox1->SetWidth(w - 16);
  Panel2->SetWidth(w - 16);
  PaintBox2->SetWidth(w - 16);
  StaticText1->Repaint();
}

void TForm4::StartJob(const std::string& caption) {
  SetCaption(caption);
  Label3->SetCaption(say("Sample:", "Sampel:"));
  StaticText1->SetCaption(say("Status:", "Stan:"));
  Button1->SetCaption(slot_text(200).empty() ? "Cancel" : slot_text(200));
  StatusBar1->SetPanelText(0, slot_text(207).empty() ? "File:" : slot_text(207));
  ListBoxStatus->Clear();
  pending_lines_.clear();
  last_shown_.invalidate();
  FBankProgress = FSampleProgress = 0;
  FFinished = 0;
  FCancel = 0;
  Button1->SetTabStop(false);
  if (MainWindow) MainWindow->setEnabled(false);
  if (!isVisible()) CenterFormOver(MainWindow, this);
  Show();
}

void TForm4::EndJob() {
  ShowPending();
  FFinished = 1;
  Button1->SetCaption("OK");
  Button1->SetTabStop(true);
  // A job that ran to its end shows both bars full, whatever its last item
  // reported; a cancelled (or stopped) one keeps them where it stopped.
  if (!FCancel) {
    FBankProgress = 1000;
    FSampleProgress = 1000;
    PaintBox1->Invalidate();
    PaintBox2->Invalidate();
  }
  if (MainWindow) MainWindow->setEnabled(true);
  // The report takes the keys: Enter on its OK closes it, as Escape does.
  if (isVisible()) {
    raise();
    activateWindow();
    Button1->setFocus();
  }
}

void TForm4::Button1Click(QObject*) {
  FCancel = 1;
  if (FFinished == 1) Close();
}

bool TForm4::FormCloseQuery() {
  if (FFinished == 0) {
    FCancel = 1;
    return false;
  }
  return true;
}

void TForm4::EscapeKey(char& key) {
  // While the job runs Escape stops it as Cancel does; once it has ended,
  // Escape and Enter close the report.
  if (key == 27 && FFinished == 0) {
    key = 0;
    FCancel = 1;
  } else if ((key == 27 || key == '\r') && FFinished == 1) {
    key = 0;
    Close();
  }
}

void TForm4::set_bank_caption(const std::string& t) { Label2->SetCaption(t); }
void TForm4::set_item_caption(const std::string& t) { Label4->SetCaption(t); }
void TForm4::set_file_text(const std::string& t) {
  StatusBar1->SetPanelText(1, t);
  StatusBar1->repaint();
}
void TForm4::set_bank_progress(int v) {
  FBankProgress = v;
  bars_pending_ = true;
  ShowSoon();
}
void TForm4::set_sample_progress(int v) {
  // A job that ran to its end keeps its bar full, whatever is reported after its end.
  FSampleProgress = FFinished == 1 && !FCancel ? 1000 : v;
  bars_pending_ = true;
  ShowSoon();
}
void TForm4::add_status(const std::string& line) {
  pending_lines_.push_back(line);
  ShowSoon();
}
void TForm4::clear_status() {
  pending_lines_.clear();
  ListBoxStatus->Clear();
}
std::size_t TForm4::status_count() const { return std::size_t(ListBoxStatus->Count()) + pending_lines_.size(); }

void TForm4::ShowSoon() {
  // Outside a running job (the window hidden or finished) nothing waits.
  const bool running = isVisible() && FFinished == 0;
  if (!running || !last_shown_.isValid() || last_shown_.elapsed() >= kShowEveryMs) {
    ShowPending();
    return;
  }
  if (!show_timer_->isActive()) show_timer_->start(int(kShowEveryMs - last_shown_.elapsed()));
}

void TForm4::ShowPending() {
  show_timer_->stop();
  last_shown_.start();
  if (!pending_lines_.empty()) {
    QStringList lines;
    lines.reserve(qsizetype(pending_lines_.size()));
    for (const std::string& l : pending_lines_) lines.append(QString::fromStdString(l));
    pending_lines_.clear();
    ListBoxStatus->addItems(lines);
    ListBoxStatus->SetItemIndex(ListBoxStatus->Count() - 1);
  }
  if (bars_pending_) {
    bars_pending_ = false;
    PaintBox1->Invalidate();
    PaintBox2->Invalidate();
  }
}
void TForm4::set_finished(bool finished) {
  if (finished)
    EndJob();
  else
    FFinished = 0;
}

// --- TForm2

TForm2::TForm2(QWidget* owner) : TForm(owner, "Form2") {
  QWidget* c = Client();
  SetCaption("Export to ...");
  SetClientSize(307, 111);
  SetStayOnTop(true);
  Label1 = new TLabel(c, "Label1");
  Label1->SetCaption("Sample:");
  Label1->move(8, 8);
  Label2 = new TLabel(c, "Label2");
  Label2->Font.Bold = true;
  Label2->ApplyFont();
  Label2->move(60, 8);
  Panel1 = new TPanel(c, "Panel1");
  Panel1->SetColor(clWhite);
  Panel1->SetBevel(false);
  Panel1->SetBounds(8, 28, 291, 20);
  PaintBox1 = new TPaintBox(Panel1, "PaintBox1");
  PaintBox1->SetBounds(0, 0, 291, 20);
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("Cancel");
  Button1->SetBounds(116, 56, 75, 25);
  Button1->ModalResult = mrCancel;
  StatusBar1 = new TStatusBar(c, "StatusBar1");
  StatusBar1->SetBounds(0, 91, 307, 20);
  StatusBar1->Panels = {{"File:", 30, TAlignment::taCenter}, {"", 50, TAlignment::taLeftJustify}};
  PaintBox1->OnPaint = [this](QObject*) {
    paint_progress_bar(PaintBox1->Canvas(), PaintBox1->Width(), PaintBox1->Height(), FProgress, false, 5);
  };
  Button1->OnClick = [this](QObject*) {
    FCancel = 1;
    SetModalResult(mrCancel);
    // The window is shown, not run modally: its OK closes it itself.
    if (FDone) close();
  };
  OnClose = [this](QObject*, TCloseAction&) { FCancel = 1; };
}

void TForm2::FormActivate() {
  FCancel = 0;
  FDone = 0;
  // Escape is Cancel while the export runs; Enter closes only the finished
  // report (the button takes no focus meanwhile, so Enter cannot press it).
  Button1->Cancel = true;
  Button1->Default = false;
  Button1->SetTabStop(false);
  Label1->SetCaption(say("Sample:", "Sampel:"));
  Button1->SetCaption(slot_text(206));
  StatusBar1->SetPanelText(0, slot_text(207));
  FCount = Job.count;
  if (Env && ExportBank) vrlp::convert::run_export_job(*Env, *ExportBank, Job, this);
}

void TForm2::set_caption(const std::string& text) { SetCaption(text); }
void TForm2::set_sample_text(const std::string& text) { Label2->SetCaption(text); }
void TForm2::set_progress(int per_mille) {
  FProgress = per_mille;
  PaintBox1->Invalidate();
  Update();
}
void TForm2::set_file_text(const std::string& text) { StatusBar1->SetPanelText(1, text); }
void TForm2::show_summary(const std::string& text) {
  Label1->SetCaption(text);
  Label2->SetCaption("");
}
void TForm2::finish() {
  Button1->SetCaption("OK");
  FDone = 1;
  // The report takes the keys: Enter on its OK closes it, as Escape does.
  Button1->Default = true;
  Button1->SetTabStop(true);
  if (isVisible()) {
    raise();
    activateWindow();
    Button1->setFocus();
  }
}

// --- TForm_MsgBox

TForm_MsgBox::TForm_MsgBox(QWidget* owner) : TForm(owner, "Form_MsgBox") {
  QWidget* c = Client();
  SetClientSize(441, 116);
  Image1 = new TImage(c, "Image1");
  Image1->SetBounds(12, 12, 32, 32);
  QImage pic(32, 32, QImage::Format_RGB32);
  pic.fill(QColor(255, 0, 255));
  {
    QPainter p(&pic);
    p.setBrush(QColor(255, 200, 0));
    p.setPen(Qt::black);
    p.drawPolygon(QPolygon({QPoint(16, 2), QPoint(30, 29), QPoint(2, 29)}));
    p.drawText(QRect(0, 8, 32, 22), Qt::AlignCenter, "!");
  }
  Image1->Transparent = true;
  Image1->SetPicture(pic);
  Label1 = new TLabel(c, "Label1");
  Label1->AutoSize = false;
  Label1->setWordWrap(true);
  Label1->SetBounds(56, 12, 372, 56);
  TButton** buttons[4] = {&Button1, &Button2, &Button3, &Button4};
  for (int i = 0; i < 4; ++i) {
    *buttons[i] = new TButton(c, "Button" + std::to_string(i + 1));
    (*buttons[i])->SetBounds(12 + i * 106, 80, 98, 25);
    (*buttons[i])->Tag = i + 1;
    (*buttons[i])->OnClick = [this](QObject* s) { ButtonClick(s); };
  }
  QFont bold = Button1->font();
  bold.setBold(true);
  Button1->setFont(bold);
  Button1->setDefault(true);
  OnShow = [this](QObject*) { FormShow(); };
  OnCloseQuery = [this](QObject*, bool& can_close) { can_close = FAnswered != 0; };
}

void TForm_MsgBox::FormShow() {
  Button1->SetCaption(slot_text(331));
  Button2->SetCaption(slot_text(332));
  Button3->SetCaption(slot_text(333));
  Button4->SetCaption(slot_text(334));
  Button1->setFocus();
  FResult = 0;
  FAnswered = 0;
}

void TForm_MsgBox::ButtonClick(QObject* sender) {
  auto* b = dynamic_cast<TButton*>(sender);
  FResult = b ? b->Tag : 0;
  FAnswered = 1;
  SetModalResult(FResult);
  Close();
}

int TForm_MsgBox::show(const std::string& text, const std::string& caption, int flags) {
  using namespace vrlp;
  QWidget* owner = Progress && Progress->isVisible() ? static_cast<QWidget*>(Progress) : MainWindow;
  QMessageBox box(owner);
  box.setWindowTitle(qs(caption));
  box.setText(qs(text));
  switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct B {
    QMessageBox::StandardButton b;
    int id;
  };
  std::vector<B> bs;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: bs = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: bs = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}}; break;
    case MB_YESNOCANCEL: bs = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: bs = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: bs = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: bs = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons all;
  for (auto& b : bs) all |= b.b;
  box.setStandardButtons(all);
  box.setDefaultButton(bs[(flags & MB_DEFBUTTON2) && bs.size() > 1 ? 1 : 0].b);
  const int r = box.exec();
  for (auto& b : bs)
    if (r == b.b) return b.id;
  return bs.size() > 1 ? IDCANCEL : IDOK;
}

int TForm_MsgBox::choose(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons) {
  QWidget* owner = Progress && Progress->isVisible() ? static_cast<QWidget*>(Progress) : MainWindow;
  QMessageBox box(owner);
  box.setWindowTitle(qs(caption));
  box.setText(qs(text));
  box.setIcon(QMessageBox::Warning);
  std::vector<QAbstractButton*> added;
  for (const std::string& b : buttons) added.push_back(box.addButton(qs(b), QMessageBox::AcceptRole));
  if (!added.empty()) {
    box.setDefaultButton(static_cast<QPushButton*>(added.front()));
    box.setEscapeButton(added.front());
  }
  box.exec();
  for (size_t i = 0; i < added.size(); ++i)
    if (box.clickedButton() == added[i]) return int(i) + 1;
  return 1;
}
