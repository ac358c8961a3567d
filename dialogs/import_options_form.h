// The import options window: how sampler discs are listed and read, how
// GigaStudio files are read and named, whether compressed audio files are
// listed, how SampleTank samples are named and whether Emulator X voice
// layers get names. The options change only on OK.
#pragma once
#include "platform/vcl/vcl.h"

struct SETTINGS;
struct FormOptions;

class TForm_Opcje1 : public vcl::TForm {
 public:
  explicit TForm_Opcje1(QWidget* owner = nullptr);

  vcl::TCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox8, *CheckBox9,
      *CheckBox10, *CheckBox11, *CheckBox12, *CheckBox13, *CheckBox14, *CheckBox15;
  vcl::TPanel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5;  // section headers
  vcl::TLabel *Label1, *Label2, *Label3, *Label4, *Label5;
  vcl::TButton* Button1;
  // The options whose settings the window shows and changes, and whose
  // language it speaks: the main window's, handed over when the windows
  // are made.
  FormOptions* Options = nullptr;

  // The box of a control name ("CheckBox1" ..), nullptr when there is none.
  vcl::TCheckBox* Box(const char* control) const;

  void FormShow();
  void Button1Click();

 private:
  SETTINGS& settings();
};

extern TForm_Opcje1* Form_Opcje1;
