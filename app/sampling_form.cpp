#include "app/sampling_form.h"

#include <QFont>
#include <QPalette>

using namespace vcl;

TForm21::TForm21(QWidget* owner) : TForm(owner, "Form21") {
  QWidget* c = Client();
  SetCaption("Sampling...");
  SetClientSize(480, 163);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  Client()->setFixedSize(480, 163);
  QFont bold = font();
  bold.setBold(true);
  auto group = [&](const char* name, const char* caption, int top, TEdit*& edit, const char* edit_name,
                   const char* text) {
    auto* g = new TGroupBox(c, name);
    g->SetCaption(caption);
    g->setFont(bold);
    g->SetBounds(8, top, 465, 50);
    edit = new TEdit(g, edit_name);
    edit->SetBounds(8, 20, 449, 21);
    QFont f("Tahoma");
    f.setBold(false);
    edit->setFont(f);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, QColor(222, 255, 185));
    edit->setPalette(p);
    edit->SetText(text);
    return g;
  };
  GroupBox1 = group("GroupBox1", " Preset Name ", 4, PresetName, "PresetName", "Program");
  GroupBox2 = group("GroupBox2", " Sample Name ", 58, SampleName, "SampleName", "Sample");
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("Start");
  Button1->SetBounds(257, 128, 105, 25);
  Button2 = new TButton(c, "Button2");
  Button2->SetCaption("Cancel");
  Button2->SetBounds(368, 128, 105, 25);
  Button1->setDefault(true);
  // Enter starts, as the marked default button says; Escape is Cancel.
  Button1->Default = true;
  Button2->Cancel = true;
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  Button2->OnClick = [this](QObject*) { Button2Click(); };
  OnShow = [this](QObject*) { FormShow(); };
  OnKeyPress = [this](QObject*, char& key) {
    if (key == 27) {
      key = 0;
      Button2Click();
    }
  };
}

void TForm21::FormShow() {
  FResult = 0;
  // Each opening starts at the preset's name, not at the button last pressed.
  PresetName->setFocus();
}

void TForm21::Button1Click() {
  FResult = 1;
  SetModalResult(mrOk);
  Close();
}

void TForm21::Button2Click() {
  FResult = 0;
  SetModalResult(mrCancel);
  Close();
}
