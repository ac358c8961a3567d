// The auto-loop options window: the two parameter sets of the automatic
// loop finder (short loop, long loop) on scroll bars in tenths, edited in
// place and used by the next search.
#pragma once
#include <cstdint>

#include "platform/vcl/vcl.h"

class TForm_AutoLoop : public vcl::TForm {
 public:
  explicit TForm_AutoLoop(QWidget* owner = nullptr);

  vcl::TRadioButton *RadioButton1, *RadioButton2;
  vcl::TGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
  vcl::TScrollBar *ScrollBar1, *ScrollBar2, *ScrollBar3, *ScrollBar4, *ScrollBar6;
  vcl::TLabel *Label1, *Label2, *Label3, *Label4, *Label6, *Label11, *Label12, *Label13, *Label14, *Label16;
  vcl::TImage* Image1;
  vcl::TButton* Button1;

  // Fills the controls from the selected set, in the current language.
  void FormShow();
  void RadioButton1Click(QObject* sender);
  void ScrollBar3Scroll(QObject* sender, vcl::TScrollCode code, int& pos);
  void Button1Click();

 private:
  uint8_t updating_ = 0;
  void UpdateValueLabels();
};

extern TForm_AutoLoop* Form_AutoLoop;
