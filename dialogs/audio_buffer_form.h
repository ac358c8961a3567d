// The playback-buffer window: the size in frames of the buffer of the output
// in use, one of eight sizes.
#pragma once
#include <cstdint>
#include <string>

#include "platform/vcl/vcl.h"

class TForm_AudioBuf : public vcl::TForm {
 public:
  explicit TForm_AudioBuf(QWidget* owner = nullptr);

  vcl::TRadioButton* RadioButton[8];  // RadioButton1 .. RadioButton8
  vcl::TButton *Button1, *Button2;

  // The size being edited, in frames.
  int32_t FFrames = 8192;
  // Set while the looping-buffer output's size is edited, clear for the wave player's.
  uint8_t FDirectSound = 1;
  // Set by OK; Cancel and the window's close box leave it clear.
  uint8_t FOk = 0;
  // The word after each size, in the language of the window that opens this one.
  std::string FSamplesWord = " samples";

  void FormShow();
  void RadioButton1Click(QObject* sender);
  void Button1Click();
  void Button2Click();
};

extern TForm_AudioBuf* Form_AudioBuf;
