// The "Sampling..." dialog of the converter window: the preset's name and
// the stem of the sample names, then Start or Cancel.
#pragma once
#include <cstdint>

#include "platform/vcl/vcl.h"

class TForm21 : public vcl::TForm {
 public:
  explicit TForm21(QWidget* owner = nullptr);

  vcl::TGroupBox *GroupBox1, *GroupBox2;
  vcl::TEdit *PresetName, *SampleName;
  vcl::TButton *Button1, *Button2;  // "Start", "Cancel"

  // Set by "Start", cleared when the dialog shows and by "Cancel" or Escape.
  uint8_t FResult = 0;

  void FormShow();
  void Button1Click();
  void Button2Click();
};

extern TForm21* Form21;
