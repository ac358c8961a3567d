#include "app/autoloop_form.h"

#include <cstdio>
#include <string>

#include "app/edit/autoloop.h"
#include "app/main_window/state.h"
#include "app/resources.h"
#include "model/bank_model.h"

using namespace vcl;

TForm_AutoLoop* Form_AutoLoop = nullptr;

namespace {

constexpr TColor kDarkRed = RGBColor(192, 0, 0);
constexpr TColor kDarkBlue = RGBColor(0, 0, 192);

std::string fixed1(const char* format, double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

int tenths(float v) { return SF2::round_int(double(v) * 10.0); }

TScrollBar* scroll_bar(QWidget* parent, const char* name, int x, int y, int w) {
  auto* s = new TScrollBar(parent, Qt::Horizontal, name);
  s->setRange(0, 1000);
  s->SetBounds(x, y, w, 16);
  return s;
}

TLabel* label(QWidget* parent, const char* name, int x, int y) {
  auto* l = new TLabel(parent, name);
  l->move(x, y);
  return l;
}

}  // namespace

TForm_AutoLoop::TForm_AutoLoop(QWidget* owner) : TForm(owner, "Form_AutoLoop") {
  QWidget* c = Client();
  SetClientSize(320, 306);
  SetStayOnTop(true);
  RadioButton1 = new TRadioButton(c, "RadioButton1");
  RadioButton1->SetBounds(12, 8, 140, 20);
  RadioButton2 = new TRadioButton(c, "RadioButton2");
  RadioButton2->SetBounds(160, 8, 140, 20);
  // Both buttons are handled here; Qt's own exclusivity would fight the handler.
  RadioButton1->setAutoExclusive(false);
  RadioButton2->setAutoExclusive(false);

  GroupBox1 = new TGroupBox(c, "GroupBox1");
  GroupBox1->SetBounds(8, 34, 304, 72);
  Label1 = label(GroupBox1, "Label1", 8, 22);
  ScrollBar1 = scroll_bar(GroupBox1, "ScrollBar1", 88, 22, 150);
  Label11 = label(GroupBox1, "Label11", 244, 22);
  Label2 = label(GroupBox1, "Label2", 8, 46);
  ScrollBar2 = scroll_bar(GroupBox1, "ScrollBar2", 88, 46, 150);
  Label12 = label(GroupBox1, "Label12", 244, 46);

  GroupBox2 = new TGroupBox(c, "GroupBox2");
  GroupBox2->SetBounds(8, 110, 304, 72);
  Label3 = label(GroupBox2, "Label3", 8, 22);
  ScrollBar3 = scroll_bar(GroupBox2, "ScrollBar3", 88, 22, 150);
  Label13 = label(GroupBox2, "Label13", 244, 22);
  Label4 = label(GroupBox2, "Label4", 8, 46);
  ScrollBar4 = scroll_bar(GroupBox2, "ScrollBar4", 88, 46, 150);
  Label14 = label(GroupBox2, "Label14", 244, 46);

  GroupBox3 = new TGroupBox(c, "GroupBox3");
  GroupBox3->SetBounds(8, 186, 304, 48);
  Label6 = label(GroupBox3, "Label6", 8, 22);
  ScrollBar6 = scroll_bar(GroupBox3, "ScrollBar6", 130, 22, 108);
  Label16 = label(GroupBox3, "Label16", 244, 22);

  Image1 = new TImage(c, "Image1");
  Image1->SetBounds(8, 240, 120, 60);
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("< OK >");
  Button1->SetBounds(222, 270, 90, 26);
  // The values are edited in place: Enter and Escape both close the window.
  Button1->Default = true;
  Button1->Cancel = true;

  RadioButton1->OnClick = [this](QObject* s) { RadioButton1Click(s); };
  RadioButton2->OnClick = [this](QObject* s) { RadioButton1Click(s); };
  for (TScrollBar* s : {ScrollBar1, ScrollBar2, ScrollBar3, ScrollBar4, ScrollBar6})
    s->OnScroll = [this](QObject* sender, TScrollCode code, int& pos) { ScrollBar3Scroll(sender, code, pos); };
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  OnShow = [this](QObject*) { FormShow(); };
}

void TForm_AutoLoop::FormShow() {
  updating_ = 1;
  const bool pl = main_state() && main_state()->FLanguage == 1;
  AutoLoopSettings& a = autoloop.sets;
  const int set = a.selQuick == 0 ? 0 : 1;
  SetCaption(pl ? "Opcje autozapętlania..." : "Autoloop options...");
  RadioButton1->SetCaption(pl ? "Krótki loop" : "Short loop");
  RadioButton2->SetCaption(pl ? "Długi loop" : "Long loop");
  Label6->SetCaption(pl ? "Interwał porównawczy:" : "Compare Time:");
  GroupBox1->SetCaption(pl ? " Zakres szukania " : " Search Region ");
  GroupBox3->SetCaption(pl ? " Dokładność " : " Accuracy ");
  Label1->SetCaption(pl ? "Początek:" : "Start:");
  Label2->SetCaption(pl ? "Koniec:" : "End:");

  for (QWidget* w : std::initializer_list<QWidget*>{Label4, Label14, ScrollBar4}) w->show();
  for (TLabel* l : {Label1, Label2, Label3, Label4}) {
    l->Font.Color = clBlack;
    l->ApplyFont();
  }
  if (set == 0) {
    ScrollBar3->setMaximum(100);
    ScrollBar1->SetPosition(tenths(a.fseekStart[0]));
    ScrollBar2->SetPosition(tenths(a.fseekEnd[0]));
    ScrollBar3->SetPosition(a.cycles[0]);
    ScrollBar6->SetPosition(tenths(a.compareTime[0]));
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Label14, ScrollBar4}) w->hide();
    GroupBox2->SetCaption(pl ? " Cykle " : " Cycles ");
    Label3->SetCaption(pl ? "Cykle:" : "Cycles:");
  } else {
    ScrollBar3->setMaximum(1000);
    ScrollBar1->SetPosition(tenths(a.fseekStart[1]));
    ScrollBar2->SetPosition(tenths(a.fseekEnd[1]));
    ScrollBar3->SetPosition(tenths(a.fminLoopLength[1]));
    ScrollBar4->SetPosition(tenths(a.fmaxLoopLength[1]));
    ScrollBar6->SetPosition(tenths(a.compareTime[1]));
    GroupBox2->SetCaption(pl ? " Długość loopa " : " Loop Length ");
    Label3->SetCaption(pl ? "Min. długość:" : "Min. Loop:");
    Label4->SetCaption(pl ? "Max. długość:" : "Max. Loop:");
    Label3->Font.Color = kDarkRed;
    Label3->ApplyFont();
    Label4->Font.Color = kDarkBlue;
    Label4->ApplyFont();
  }
  UpdateValueLabels();
  RadioButton1->SetChecked(false);
  RadioButton2->SetChecked(false);
  (set == 0 ? RadioButton1 : RadioButton2)->SetChecked(true);
  Image1->SetPicture(vrlp::resource_bitmap(set == 0 ? "BMP_AUTOLOOP_MODE4" : "BMP_AUTOLOOP_MODE3"));
  updating_ = 0;
}

void TForm_AutoLoop::RadioButton1Click(QObject* sender) {
  if (updating_) return;
  if (sender == RadioButton1) autoloop.sets.selQuick = 0;
  if (sender == RadioButton2) autoloop.sets.selQuick = 1;
  FormShow();
}

void TForm_AutoLoop::ScrollBar3Scroll(QObject* sender, TScrollCode code, int& pos) {
  switch (code) {
    case TScrollCode::scLineUp:
    case TScrollCode::scLineDown:
    case TScrollCode::scPageUp:
    case TScrollCode::scPageDown:
    case TScrollCode::scTrack: break;
    default: return;
  }
  AutoLoopSettings& a = autoloop.sets;
  const int set = a.selQuick == 0 ? 0 : 1;
  const float v = float(pos) * 0.1f;
  if (sender == ScrollBar1) a.fseekStart[set] = v;
  if (sender == ScrollBar2) a.fseekEnd[set] = v;
  if (sender == ScrollBar6) a.compareTime[set] = v;
  if (sender == ScrollBar3) {
    if (set == 0)
      a.cycles[0] = pos;
    else
      a.fminLoopLength[1] = v;
  }
  if (sender == ScrollBar4 && set == 1) a.fmaxLoopLength[1] = v;
  UpdateValueLabels();
}

void TForm_AutoLoop::Button1Click() { Close(); }

void TForm_AutoLoop::UpdateValueLabels() {
  const AutoLoopSettings& a = autoloop.sets;
  const int set = a.selQuick == 0 ? 0 : 1;
  Label11->SetCaption(fixed1("%.1f %%", a.fseekStart[set]));
  Label12->SetCaption(fixed1("%.1f %%", a.fseekEnd[set]));
  if (set == 0) {
    Label13->SetCaption(std::to_string(a.cycles[0]) + " cycles");
  } else {
    Label13->SetCaption(fixed1("%.1f %%", a.fminLoopLength[1]));
    Label14->SetCaption(fixed1("%.1f %%", a.fmaxLoopLength[1]));
  }
  Label16->SetCaption(fixed1("%.1f ms", a.compareTime[set]));
}
