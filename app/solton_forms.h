// The two windows of the Solton MS sound editor on the VCL-like layer. Their
// logic lives in formats/solton/editor.h; these draw, take the user's input
// and run the save dialog.
#pragma once
#include <functional>
#include <string>

#include "app/form_state.h"
#include "formats/solton/editor.h"
#include "platform/vcl/vcl.h"

// Step 1: the regions of the current preset or layer, the channel, the
// velocity point, the key range and the two banks' totals.
class TFormSolton7 : public vcl::TForm, public vrlp::formats::snd::SoltonStep1 {
 public:
  explicit TFormSolton7(QWidget* owner = nullptr);

  vcl::TGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
  vcl::TRadioButton *RadioButton1, *RadioButton2;
  vcl::TScrollBar* ScrollBar1;
  vcl::TLabel *Label1, *Label3, *Label4, *Label5, *Label6, *Label7;
  vcl::TPaintBox* PaintBox1;
  vcl::TListView* ListView1;
  vcl::TStaticText *StaticText1, *StaticText2, *StaticText3;
  vcl::TCheckBox* CheckBox1;
  vcl::TButton *BitBtn1, *BitBtn2;
  vcl::TImageList Images;

  // The main window's state and bank the editor works with, and its texts.
  TForm1State* FMain = nullptr;
  SF2* FBank = nullptr;
  vrlp::formats::snd::EditorTexts FSoltonTexts;

  void FormCreate();
  void FormShow();
  void RadioButton1Click();
  void RadioButton2Click();
  void ScrollBar1Scroll(vcl::TScrollCode code, int& position);
  void PaintBox1Paint();
  void PaintBox1MouseDown(int x, int y);
  void PaintBox1MouseMove(int x, int y);
  void PaintBox1MouseUp();
  void ListView1Change(int item);
  void ListView1SelectItem(int item, bool selected);
  void CheckBox1Click();
  void BitBtn1Click();
  void BitBtn2Click();
  // Window parts of the logic's rebuild.
  void UpdateTotalsView();
  void FillRegionView();

 private:
  bool filling_ = false, showing_ = false;
  int drag_mode_ = 0, drag_x_ = 0, drag_low_ = 0, drag_high_ = 0;
  void ChannelChanged(bool right);
  void RangeChanged();
  TForm1State& main();
  SF2& bank();
};

// Step 2: the key map, one parameter record per region in three grids, the
// envelope pictures, and Save.
class TFormSolton8 : public vcl::TForm, public vrlp::formats::snd::SoltonStep2 {
 public:
  explicit TFormSolton8(QWidget* owner = nullptr);

  vcl::TGroupBox *GroupBox1, *GroupBox2;
  vcl::TPaintBox *PaintBox1, *PaintBox2, *PaintBox3;
  vcl::TListView* ListView1;
  vcl::TStaticText* StaticText1;
  vcl::TRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
  vcl::TStringGrid *StringGrid1, *StringGrid2, *StringGrid3;
  vcl::TSpeedButton *SpeedButton2, *SpeedButton3;
  vcl::TSaveDialog SaveDialog1;
  vcl::TImageList Images;

  TForm1State* FMain = nullptr;
  SF2* FBank = nullptr;
  vrlp::formats::snd::EditorTexts FSoltonTexts;
  // Answers the save dialog instead of showing it when set (tests).
  std::function<bool(vcl::TSaveDialog& dialog)> SaveDialogOverride;
  // The audio of the bank's samples for the writer; the program's pipeline when unset.
  vrlp::formats::SampleSource* Samples = nullptr;

  void FormCreate();
  void FormShow();
  void FormActivate();
  void ListView1Change(int item);
  void ListView1SelectItem(int item, bool selected);
  void RadioButton1Click();
  void RadioButton2Click();
  void RadioButton3Click();
  void StringGrid1SelectCell(int col, int row, bool& can_select);
  void StringGrid1Exit();
  void StringGrid2SelectCell(int col, int row, bool& can_select);
  void StringGrid2Exit();
  void StringGrid3SelectCell(int col, int row, bool& can_select);
  void StringGrid3Exit();
  void PaintBox1Paint();
  void PaintBox2Paint();
  void PaintBox3Paint();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void ShowRegionValues();
  void FillRegionView();
  void DrawKeyZones(vcl::TCanvas& canvas, int width, int height);
  // Writes the sound to path; false (after a message box) when it could not.
  // confirmed: the user confirmed replacing a file of that name. Once the
  // file is written, a box names what the sound cannot hold of the preset.
  bool SaveTo(const std::string& path, bool confirmed);

 private:
  bool filling_ = false, showing_values_ = false;
  int last_col_ = 1, last_row_ = 1;
  vcl::TStringGrid* last_grid_ = nullptr;
  void SetType(char type);
  void Commit(vcl::TStringGrid* grid);
  void PaintEnvelope(vcl::TPaintBox* box, const std::string& caption, char type, const int16_t* values, bool volume);
  TForm1State& main();
  SF2& bank();
};

extern TFormSolton7* FormSolton7;
extern TFormSolton8* FormSolton8;

// What the sound editor is given by the window that opens it: the loaded
// bank and the window's state, its UI texts by slot, the window the steps
// are centred over, and what it does for the editor (stopping playback,
// marking the preset for export, keeping the editor's texts in its table).
struct SoltonOpener {
  SF2& bank;
  TForm1State& state;
  std::function<std::string(int slot)> text{};
  const QWidget* owner = nullptr;
  std::function<void()> stop_playback{};
  std::function<void(uint16_t preset)> mark_preset_for_export{};
  std::function<void(const vrlp::formats::snd::EditorTexts& texts)> keep_texts{};
};

// Opens the sound editor for the loaded bank's current preset (or layer):
// step 1, then, when it ends with Enter, step 2. The main window's editor
// command calls it.
void open_solton_editor(const SoltonOpener& main);
