// The export options window: automatic sub-folders of a conversion, the
// naming of exported and recorded sample files with the note-name layout and
// octave numbering, the STS anti-pop fade, the Wusikstation copy and
// category, the global loop crossfade, GigaStudio empty samples and the
// Emulator X parent folder. The layout, octave numbering, crossfade length
// and fill character take effect at once and stay when the window is closed
// without OK (its close box, or Escape, which closes as the close box does);
// the rest is taken only by OK.
#pragma once
#include <cstdint>

#include "platform/vcl/vcl.h"

struct FormOptions;

class TForm_Opcje2 : public vcl::TForm {
 public:
  explicit TForm_Opcje2(QWidget* owner = nullptr);

  vcl::TPanel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7;  // section headers
  vcl::TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
      *LabelOctaveNumbers, *LabelEmuX;
  // Beside the crossfade length: when the global crossfade takes effect.
  vcl::TLabel* LabelXFadeNote;
  // Beside the folders' and the sample names' headers: which exports they govern.
  vcl::TLabel *LabelFoldersScope, *LabelNamesScope;
  vcl::TCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox10, *CheckBox12,
      *CheckBoxEmuX;
  vcl::TCheckBox* FillChar[6];  // FillChar1 .. FillChar6
  vcl::TRadioButton* MusicalLayout[4];  // MusicalLayout1 .. MusicalLayout4
  vcl::TRadioButton* RadioButtonKR[3];  // RadioButtonKR1 .. RadioButtonKR3
  vcl::TComboBox* ComboBox1;
  vcl::TEdit *Edit1, *Edit2;
  vcl::TUpDown* UpDown1;
  vcl::TImage* Image3;
  vcl::TButton* Button1;

  // Set while the window is opened from the Wusikstation "Folder..." item:
  // the Wusikstation section's header is red.
  uint8_t FHighlight = 0;
  // The options the window shows and changes: the main window's, handed
  // over when the windows are made.
  FormOptions* Options = nullptr;

  void FormShow();
  void Button1Click();
  void ComboBox1Change();
  void FillCharClick(QObject* sender);
  void MusicalLayoutClick(int layout);
  void RadioButtonKR1Click(QObject* sender);
  void CheckBox10Click();
  void UpDown1Click(vcl::TUpDown::Direction button);
  void Edit2Change();
  // Up and Down step the crossfade length by 1, by 100 with Alt held; true when the key was used.
  bool Edit2KeyDown(int key, int shift);

 private:
  uint8_t updating_ = 0;
  void RefreshFillChars();
  // Widens the window to the longest caption of the language shown.
  void FitWidth();
  void ShowXFadeLength();
  FormOptions& options();
};

extern TForm_Opcje2* Form_Opcje2;
