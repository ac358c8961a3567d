#include "dialogs/audio_buffer_form.h"

#include <string>

#include "dialogs/option_rules.h"

using namespace vcl;
namespace dl = vrlp::dialogs;

TForm_AudioBuf::TForm_AudioBuf(QWidget* owner) : TForm(owner, "Form_AudioBuf") {
  QWidget* c = Client();
  SetClientSize(236, 268);
  for (int i = 0; i < 8; ++i) {
    RadioButton[i] = new TRadioButton(c, "RadioButton" + std::to_string(i + 1));
    RadioButton[i]->SetBounds(24, 12 + i * 26, 190, 22);
    RadioButton[i]->SetCaption("  256 samples ");
    RadioButton[i]->OnClick = [this](QObject* s) { RadioButton1Click(s); };
  }
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("&OK");
  Button1->SetBounds(24, 230, 88, 26);
  Button2 = new TButton(c, "Button2");
  Button2->SetCaption("&Cancel");
  Button2->SetBounds(124, 230, 88, 26);
  Button1->Default = true;
  Button2->Cancel = true;
  KeepInView = {Button1, Button2};
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  Button2->OnClick = [this](QObject*) { Button2Click(); };
  OnShow = [this](QObject*) { FormShow(); };
}

void TForm_AudioBuf::FormShow() {
  FOk = 0;
  const int checked = dl::buffer_button(FFrames);
  FFrames = dl::kBufferSizes[size_t(checked)];
  for (int i = 0; i < 8; ++i) {
    const int32_t size = dl::kBufferSizes[size_t(i)];
    QFont f = RadioButton[i]->font();
    f.setBold(false);
    f.setItalic(false);
    RadioButton[i]->setFont(f);
    RadioButton[i]->SetCaption(std::to_string(size) + FSamplesWord);
    RadioButton[i]->SetHint(dl::buffer_hint(size, FDirectSound != 0));
    RadioButton[i]->SetChecked(i == checked);
  }
}

void TForm_AudioBuf::RadioButton1Click(QObject* sender) {
  for (int i = 0; i < 8; ++i)
    if (sender == RadioButton[i]) FFrames = dl::kBufferSizes[size_t(i)];
}

void TForm_AudioBuf::Button1Click() {
  FOk = 1;
  Close();
}

void TForm_AudioBuf::Button2Click() {
  FOk = 0;
  Close();
}
