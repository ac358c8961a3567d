// The sample parameter editor window: play range, loop, root key and tune
// of the current sample and, for a stereo pair, of its partner. Every change
// of a field goes into the samples at once; OK passes loops and markers on
// to the zones, Cancel puts back what the samples had when it was filled.
// Its logic is in dialogs/sample_params.h.
#pragma once
#include <map>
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
  // Tells why a start typed past its end was not taken.
  vcl::TLabel* LabelRefused;

  uint8_t FUpdating = 0;
  // The pairs the last change refused (sampleparams::Refused): OK waits
  // until they run forwards again.
  uint8_t FRefused = 0;
  bool FPlaced = false;  // placed over the main window at its first opening
  int32_t FFirstSample = -1, FSecondSample = -1;
  vrlp::dialogs::sampleparams::SampleBackup FFirstBackup, FSecondBackup;
  // Every sample's tune when the window was opened, and whether a tune was
  // since given to all samples: Cancel then puts every tune back.
  std::vector<float> FTunes;
  uint8_t FTunesForAll = 0;
  // Every sample the window was filled for since it opened, with its values
  // and loop records from before the window first showed it: Cancel puts
  // them all back, whichever sample is current by then.
  struct Kept {
    vrlp::dialogs::sampleparams::SampleBackup values;
    vrlp::dialogs::sampleparams::LoopRecords loops;
  };
  std::map<int32_t, Kept> FKept;
  // The bank they were kept of: nothing is put back into another bank.
  uint32_t FKeptGeneration = 0;
  // The fields as they were filled: a change of one field writes that field
  // alone; the others keep the values the samples had.
  std::string FFilledTexts[12];
  bool FFilledLooped[2] = {};

  void FormCreate();
  // The labels, boxes and buttons in the window's language.
  void ApplyLanguage(bool polish);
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
  // Filled while it is shown (another sample was clicked), it keeps what
  // Cancel puts back of the samples shown before.
  void Fill(const vrlp::dialogs::SampleParameters& values);
  void ApplyFields();
  void RestoreSamples();
  void RecordLoopEdit(uint16_t sample, int32_t loop_start, int32_t loop_end, int32_t loop_mode);

  vcl::TEdit* EditN(int n) const { return edits_[size_t(n - 1)]; }

 private:
  vcl::TEdit* edits_[12] = {};
  // The current sample and, for a pair, its partner.
  bool Pair(uint16_t& partner) const;
  // Keeps a sample's values for Cancel unless they are kept already.
  void Keep(int32_t sample, const vrlp::dialogs::sampleparams::SampleBackup& values);
};

extern TForm20* Form20;
