// The sample parameter editor window: play range, loop, root key and tune
// of the current sample and, for a stereo pair, of its partner. Every change
// of a field goes into the samples at once; OK passes loops and markers on
// to the zones, Cancel puts back what the samples had when it was filled.
// Its logic is in dialogs/sample_params.h.
#pragma once
#include <string>

#include "dialogs/editor_host.h"
#include "dialogs/sample_params.h"
#include "platform/vcl/vcl.h"

class TForm20 : public vcl::TForm {
 public:
  explicit TForm20(QWidget* owner = nullptr);

  vrlp::dialogs::EditorHost* Host = nullptr;

  vcl::TGroupBox *GroupBox1, *GroupBox2;
  vcl::TEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6;
  vcl::TEdit *Edit7, *Edit8, *Edit9, *Edit10, *Edit11, *Edit12;
  vcl::TCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4;
  vcl::TMemo* Memo13;
  vcl::TButton *Button1, *Button2;

  uint8_t FUpdating = 0;
  int32_t FFirstSample = -1, FSecondSample = -1;
  vrlp::dialogs::sampleparams::SampleBackup FFirstBackup, FSecondBackup;
  // The two samples' loop records when the window was filled, for Cancel.
  vrlp::dialogs::sampleparams::LoopRecords FFirstLoopRecords, FSecondLoopRecords;
  // Every sample's tune when the window was filled, and whether a tune was
  // since given to all samples: Cancel then puts every tune back.
  std::vector<float> FTunes;
  uint8_t FTunesForAll = 0;

  void FormCreate();
  void FormShortCut(int key, bool& handled);
  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Edit7Change();
  void Edit8Change();
  void Edit9Change();
  void Edit10Change();
  void CheckBox1Click();
  void CheckBox2Click();
  void Button1Click();
  void Button2Click();

  // Fills the window from the main window's values of the current sample.
  void Fill(const vrlp::dialogs::SampleParameters& values);
  void ApplyFields();
  void RestoreSamples();
  void RecordLoopEdit(uint16_t sample, int32_t loop_start, int32_t loop_end, int32_t loop_mode);

  vcl::TEdit* EditN(int n) const { return edits_[size_t(n - 1)]; }

 private:
  vcl::TEdit* edits_[12] = {};
  // The current sample and, for a pair, its partner.
  bool Pair(uint16_t& partner) const;
};

extern TForm20* Form20;
