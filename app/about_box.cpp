#include "app/about_box.h"

#include <QFontMetrics>

#include <QDesktopServices>
#include <QUrl>

#include "app/resources.h"
#include "app/placement.h"
#include "platform/version.h"

using namespace vcl;

TForm_About* Form_About = nullptr;

const char* const TForm_About::kWebAddress = "https://vorlamp.example.org";
const char* const TForm_About::kInfoAddress = "info@vorlamp.example.org";
const char* const TForm_About::kSupportAddress = "support@vorlamp.example.org";

namespace {
TLabel* centred(QWidget* parent, const char* name, int top, TColor color, bool link) {
  auto* l = new TLabel(parent, name);
  l->AutoSize = false;
  l->Font.Name = "Tahoma";
  l->Font.Bold = true;
  l->Font.Underline = link;
  l->Font.Color = color;
  l->ApplyFont();
  l->SetAlignment(TAlignment::taCenter);
  l->SetBounds(4, top, 258, 16);
  if (link) l->setCursor(Qt::PointingHandCursor);
  l->setMouseTracking(true);
  return l;
}

// A text wider than its label (a longer notice, a wider desktop font) is set
// smaller until it fits, rather than clipped.
void fit(TLabel* l) {
  QFont f = l->font();
  const QString text = l->text();
  while (QFontMetrics(f).horizontalAdvance(text) > l->width() - 4 && f.pointSizeF() > 6)
    f.setPointSizeF(f.pointSizeF() - 0.5);
  l->setFont(f);
}
}  // namespace

TForm_About::TForm_About(QWidget* owner) : TForm(owner, "Form_About") {
  QWidget* c = Client();
  SetClientSize(266, 378);
  SetStayOnTop(true);
  Panel1 = new TPanel(c, "Panel1");
  Panel1->SetColor(clSkyBlue);
  Panel1->SetBounds(0, 0, 266, 140);
  Panel1->setMouseTracking(true);
  Panel2 = new TPanel(Panel1, "Panel2");
  Panel2->SetBounds(11, 9, 244, 124);
  Image1 = new TImage(Panel2, "Image1");
  Image1->SetBounds(2, 2, 240, 120);
  Label1 = centred(c, "Label1", 148, clBlack, false);
  LabelBuild = centred(c, "LabelBuild", 166, clBlack, false);
  Label8 = centred(c, "Label8", 184, clBlack, false);
  Shape1 = new TPanel(c, "Shape1");
  Shape1->SetColor(RGBColor(224, 224, 224));
  Shape1->SetBevel(false);
  Shape1->SetBounds(8, 206, 250, 130);
  Shape1->setMouseTracking(true);
  Label2 = centred(Shape1, "Label2", 6, clBlack, false);
  Label4 = centred(Shape1, "Label4", 30, clNavy, true);
  Label6 = centred(Shape1, "Label6", 50, clNavy, true);
  Label10 = centred(Shape1, "Label10", 70, clNavy, true);
  Label7 = centred(Shape1, "Label7", 100, clBlack, false);
  for (TLabel* l : {Label2, Label4, Label6, Label10, Label7}) l->SetWidth(242);
  Label4->SetCaption(kWebAddress);
  Label6->SetCaption(kInfoAddress);
  Label10->SetCaption(kSupportAddress);
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("OK");
  Button1->SetBounds(95, 344, 75, 25);
  Button1->OnClick = [this](QObject*) { SetModalResult(mrOk); };
  Label4->OnClick = [this](QObject*) { Label4Click(); };
  Label6->OnClick = [this](QObject*) { Label6Click(); };
  Label10->OnClick = [this](QObject*) { Label10Click(); };
  for (TLabel* l : {Label4, Label6, Label10}) l->OnMouseMove = [this](QObject* s, int, int, int) { Label4MouseMove(s); };
  Panel1->OnMouseMove = [this](QObject*, int, int, int) { Panel1MouseMove(); };
  Shape1->OnMouseMove = [this](QObject*, int, int, int) { Panel1MouseMove(); };
}

void TForm_About::Fill(const Content& content) {
  auto text = [&content](int slot) { return content.text ? content.text(slot) : std::string(); };
  Image1->SetPicture(vrlp::resource_bitmap(250));
  SetCaption(text(278));
  Label2->SetCaption(text(275));
  Label7->SetCaption(text(276));
  Label8->SetCaption(text(277));
  // The version reads as the window title gives it ("0.1.0"); the fourth
  // number of the build's version is the build, shown on the next line.
  const size_t dot = content.version.rfind('.');
  Label1->SetCaption(text(279) + " " + content.version.substr(0, dot));
  std::string build = content.build;
  if (const size_t b = build.rfind('.'); b != std::string::npos) build.erase(0, b + 1);
  LabelBuild->SetCaption((content.language == 1 ? "Kompilacja: " : "Build: ") + build);
  for (TLabel* l : {Label1, LabelBuild, Label8, Label2, Label7}) {
    l->ApplyFont();
    fit(l);
  }
}

void TForm_About::Open(const Content& content, const QWidget* owner) {
  Fill(content);
  CenterFormOver(owner, this);
  ShowModal();
}

void TForm_About::Label4Click() { QDesktopServices::openUrl(QUrl(kWebAddress)); }
void TForm_About::Label6Click() { QDesktopServices::openUrl(QUrl(QString("mailto:") + kInfoAddress)); }
void TForm_About::Label10Click() { QDesktopServices::openUrl(QUrl(QString("mailto:") + kSupportAddress)); }

void TForm_About::Label4MouseMove(QObject* sender) {
  for (TLabel* l : {Label4, Label6, Label10}) {
    l->Font.Color = l == sender ? clRed : clNavy;
    l->ApplyFont();
  }
}

void TForm_About::Panel1MouseMove() {
  for (TLabel* l : {Label4, Label6, Label10}) {
    l->Font.Color = clNavy;
    l->ApplyFont();
  }
}
