#include "dialogs/import_options_form.h"

#include <cstring>

#include "dialogs/option_rules.h"
#include "model/window_state.h"

using namespace vcl;
namespace dl = vrlp::dialogs;

TForm_Opcje1::TForm_Opcje1(QWidget* owner) : TForm(owner, "Form_Opcje1") {
  QWidget* c = Client();
  SetCaption("Opcje1");
  SetClientSize(470, 520);
  int y = 8;
  auto header = [&](TPanel*& panel, TLabel*& label, const char* pname, const char* lname, const char* text) {
    panel = new TPanel(c, pname);
    panel->SetColor(RGBColor(128, 128, 128));
    panel->SetBounds(8, y, 454, 20);
    label = new TLabel(panel, lname);
    label->SetCaption(text);
    label->Font.Color = clWhite;
    label->Font.Bold = true;
    label->ApplyFont();
    label->move(6, 2);
    y += 24;
  };
  auto box = [&](const char* name) {
    auto* b = new TCheckBox(c, name);
    b->SetBounds(16, y, 446, 20);
    y += 22;
    return b;
  };
  header(Panel1, Label1, "Panel1", "Label1", "AKAI CD:");
  CheckBox1 = box("CheckBox1");
  CheckBox2 = box("CheckBox2");
  CheckBox3 = box("CheckBox3");
  CheckBox4 = box("CheckBox4");
  CheckBox5 = box("CheckBox5");
  CheckBox8 = box("CheckBox8");
  y += 4;
  header(Panel2, Label2, "Panel2", "Label2", "GIGASAMPLER/GIGASTUDIO:");
  CheckBox6 = box("CheckBox6");
  CheckBox13 = box("CheckBox13");
  CheckBox14 = box("CheckBox14");
  y += 4;
  header(Panel3, Label3, "Panel3", "Label3", "AUDIO FILES:");
  CheckBox9 = box("CheckBox9");
  y += 4;
  header(Panel4, Label4, "Panel4", "Label4", "SAMPLETANK:");
  CheckBox10 = box("CheckBox10");
  CheckBox11 = box("CheckBox11");
  CheckBox12 = box("CheckBox12");
  y += 4;
  header(Panel5, Label5, "Panel5", "Label5", "EMULATORX:");
  CheckBox15 = box("CheckBox15");
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("<OK>");
  Button1->SetBounds(190, y + 10, 90, 26);
  Button1->Default = true;
  KeepInView = {Button1};
  SetClientSize(470, y + 46);
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  OnShow = [this](QObject*) { FormShow(); };
  // Escape closes as the window's close box does: the options stay as they were.
  OnShortCut = [this](int key, int, bool& handled) {
    if (key != Qt::Key_Escape) return;
    handled = true;
    Close();
  };
}

TCheckBox* TForm_Opcje1::Box(const char* control) const {
  for (TCheckBox* b : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox8, CheckBox9,
                       CheckBox10, CheckBox11, CheckBox12, CheckBox13, CheckBox14, CheckBox15})
    if (b->Name == control) return b;
  return nullptr;
}

SETTINGS& TForm_Opcje1::settings() {
  static FormOptions none;
  return (Options ? *Options : none).settings;
}

void TForm_Opcje1::FormShow() {
  const bool pl = Options && Options->FLanguage == 1;
  SetCaption(pl ? "Opcje importu" : "Import options");
  Label3->SetCaption(pl ? "PLIKI AUDIO:" : "AUDIO FILES:");
  for (const dl::ImportOption& o : dl::import_options()) {
    TCheckBox* b = Box(o.control);
    b->SetCaption(pl ? o.polish : o.english);
    b->SetChecked(settings().*o.field != 0);
  }
}

void TForm_Opcje1::Button1Click() {
  Screen()->SetCursor(crHourGlass);
  SETTINGS& s = settings();
  for (const dl::ImportOption& o : dl::import_options()) s.*o.field = Box(o.control)->Checked() ? 1 : 0;
  Close();
  Screen()->SetCursor(crDefault);
}
