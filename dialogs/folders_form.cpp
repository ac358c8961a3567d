#include "dialogs/folders_form.h"

#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QStandardPaths>

#include "dialogs/option_rules.h"
#include "model/window_state.h"
#include "platform/host.h"

using namespace vcl;
namespace dl = vrlp::dialogs;

bool TForm7::polish() const { return Options && Options->FLanguage == 1; }

void TForm7::TLayoutImage::mousePressEvent(QMouseEvent*) {
  if (OnClick) OnClick(this);
}

TForm7::TShape::TShape(QWidget* parent, const std::string& name) : Ctl<QWidget>(parent) {
  Name = name;
  setObjectName(qs(name));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TForm7::TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPen pen(to_qcolor(PenColor));
  pen.setWidth(PenWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  const int h = PenWidth / 2;
  p.drawRect(QRect(h, h, width() - PenWidth, height() - PenWidth));
}

TForm7::TForm7(QWidget* owner) : TForm(owner, "Form7") {
  QWidget* c = Client();
  SetClientSize(431, 452);
  Label1 = new TLabel(c, "Label1");
  Label1->move(16, 10);
  auto image = [&](const char* name, int x, int y) {
    auto* i = new TLayoutImage(c, name);
    i->SetBounds(x, y, 120, 120);
    i->setCursor(Qt::PointingHandCursor);
    i->OnClick = [this](QObject* s) { Image1Click(s); };
    return i;
  };
  Image1 = image("Image1", 24, 40);
  Image2 = image("Image2", 156, 40);
  Image3 = image("Image3", 288, 40);
  Image5 = image("Image5", 24, 180);
  Image6 = image("Image6", 156, 180);
  Image7 = image("Image7", 288, 180);
  Shape1 = new TShape(c, "Shape1");
  Shape1->PenWidth = 2;
  Shape1->SetBounds(18, 34, 132, 132);
  CheckBox1 = new TCheckBox(c, "CheckBox1");
  CheckBox1->SetBounds(16, 320, 407, 22);
  Button2 = new TButton(c, "Button2");
  Button2->SetBounds(16, 350, 90, 26);
  Shape2 = new TShape(c, "Shape2");
  Shape2->SetBounds(112, 350, 304, 26);
  LabelAbsPath = new TLabel(Shape2, "LabelAbsPath");
  LabelAbsPath->AutoSize = false;
  LabelAbsPath->SetBounds(2, 2, 300, 22);
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("< OK >");
  Button1->SetBounds(170, 410, 90, 28);
  Button1->Default = true;
  KeepInView = {Button1};

  CheckBox1->OnClick = [this](QObject*) { CheckBox1Click(); };
  Button2->OnClick = [this](QObject*) { Button2Click(); };
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  OnShow = [this](QObject*) { FormShow(); };
  OnCloseQuery = [this](QObject*, bool& can_close) { can_close = FormCloseQuery(); };
  FormCreate();
}

void TForm7::FormCreate() { FLayout = 1; }

void TForm7::SetLayoutPictures(const std::function<QImage(int32_t layout)>& picture) {
  for (int32_t l : dl::kFolderLayouts) ImageOf(l)->SetPicture(picture(l));
}

TForm7::TLayoutImage* TForm7::ImageOf(int32_t layout) const {
  switch (layout) {
    case 2: return Image2;
    case 3: return Image3;
    case 5: return Image5;
    case 6: return Image6;
    case 7: return Image7;
    default: return Image1;
  }
}

void TForm7::FormShow() {
  FLayout = dl::shown_folder_layout(FLayout);
  Refresh();
}

void TForm7::Image1Click(QObject* sender) {
  for (int32_t l : dl::kFolderLayouts)
    if (sender == ImageOf(l)) FLayout = l;
  Refresh();
}

SETTINGS& TForm7::settings() {
  static FormOptions none;
  return (Options ? *Options : none).settings;
}

void TForm7::Refresh() {
  const TLayoutImage* chosen = ImageOf(FLayout);
  Shape1->move(chosen->Left() - 6, chosen->Top() - 6);
  Shape1->raise();
  const bool pl = polish();
  // The SFZ writer follows the option too: its samples go there, named by full paths.
  CheckBox1->SetCaption(pl ? " Zapisz sample w wybranym katalogu [SFZ, Kontakt, HALion] "
                           : " Save samples into specified folder [SFZ, Kontakt, HALion] ");
  Button2->SetCaption(pl ? "Katalog..." : "Folder...");
  LabelAbsPath->SetCaption(" " + get_text(settings().AbsolutePath));
  ShowAbsolutePathState();
  Shape1->update();
}

void TForm7::ShowAbsolutePathState() {
  const bool on = settings().UseAbsolutePath != 0;
  CheckBox1->SetChecked(on);
  Button2->setEnabled(on);
  LabelAbsPath->setEnabled(on);
  LabelAbsPath->SetColor(on ? RGBColor(209, 207, 175) : clBtnFace);
  Shape2->PenColor = on ? clBlack : RGBColor(128, 128, 128);
  Shape2->update();
}

void TForm7::CheckBox1Click() {
  settings().UseAbsolutePath = CheckBox1->Checked() ? 1 : 0;
  ShowAbsolutePathState();
}

void TForm7::Button2Click() {
  std::string folder;
  bool chosen = false;
  if (FolderDialogOverride) {
    chosen = FolderDialogOverride(folder);
  } else {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(start).exists()) start = QDir::homePath();
    const QString picked = vcl::ChooseFolder(this, qs(polish() ? "Ustaw pełną ścieżkę" : "Set absolute path"), start);
    chosen = !picked.isEmpty();
    folder = us(picked);
  }
  SETTINGS& s = settings();
  if (chosen) set_text(s.AbsolutePath, folder);
  set_text(s.AbsolutePath, dl::absolute_path_setting(get_text(s.AbsolutePath)));
  LabelAbsPath->SetCaption(" " + get_text(s.AbsolutePath));
}

void TForm7::Button1Click() { Close(); }

bool TForm7::FormCloseQuery() {
  const SETTINGS& s = settings();
  if (dl::folder_dialog_may_close(s.UseAbsolutePath, get_text(s.AbsolutePath))) return true;
  vrlp::message_box(polish() ? "Wybrany katalog pełnej ścieżki nie istnieje !"
                             : "Selected folder of absolute path does not exist !",
                    vrlp::host().caption, vrlp::MB_OK);
  return false;
}
