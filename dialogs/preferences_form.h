// The preferences window: the browser's display options, the playback
// device and volume, MIDI input, how presets are auditioned and the external
// audio editor. It edits a copy of the option block that the main window
// takes back only on OK; the MIDI input, the playback device, 24-bit
// playback, the volume and the buffer sizes act at once.
#pragma once
#include <cstdint>
#include <functional>

#include "dialogs/preferences_host.h"
#include "model/records.h"
#include "platform/vcl/vcl.h"

class TForm_Preferences : public vcl::TForm {
 public:
  explicit TForm_Preferences(QWidget* owner = nullptr);

  vcl::TCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox7, *CheckBox8,
      *CheckBox21, *CheckBox22, *CheckBox23, *CheckBox24bit;
  vcl::TRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
  vcl::TTrackBar *TrackBar1, *TrackBar2;
  vcl::TStaticText *StaticText1, *StaticText2;
  vcl::TComboBox *ComboBox1, *ComboBox2, *ComboBox3;
  vcl::TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
      *LabelMidiInput;
  vcl::TPanel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5;  // section headers; Panel5 is MIDI input's
  vcl::TMemo* Memo1;
  vcl::TSpeedButton *SpeedButton1, *SpeedButton2;
  vcl::TButton *Button1, *Button2;

  // The copy of the option block; its three driver fields carry the audio
  // output, the synthesizer port and the MIDI input.
  SETTINGS Settings;
  uint8_t FOk = 0;
  // The defaults button was pressed in this showing: OK then also resets the
  // export options (the editor path is in the copy); Esc keeps them.
  uint8_t FResetExportOptions = 0;
  // Set by whoever opens the window to point at the MIDI input: its header turns red.
  uint8_t FMidiHighlight = 0;
  // The program around the window: devices, MIDI and the bank's options.
  vrlp::dialogs::PreferencesHost* Host = nullptr;
  // Answers the program chooser instead of the user when set (tests).
  std::function<bool(vcl::TOpenDialog& dialog)> OpenDialogOverride;

  void FormCreate();
  void FormShow();
  void FormShortCut(int key, bool& handled);
  void FillControls();
  void Button1Click();
  void Button2Click();
  void CheckBox1Click(QObject* sender);
  void RadioButton1Click(QObject* sender);
  void TrackBar1Change();
  void TrackBar2Change();
  void ComboBox1Click();
  void ComboBox2Click();
  void ComboBox3Click();
  void SpeedButton1Click();
  void SpeedButton2Click();

 private:
  uint8_t updating_ = 0;
  int last_audio_entry_ = 0;
  void EnableSynthControls(bool on);
  // The text in the window's language.
  const char* pick(const char* english, const char* polish_text) const;
};

extern TForm_Preferences* Form_Preferences;
