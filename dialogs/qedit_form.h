// The quick zone editor window: the key regions of one preset, their zones
// by velocity, six grids of zone parameters and the preset's program, bank
// and drum flag. Its logic is in dialogs/quick_edit.h; the window reaches
// the loaded bank through its host.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "dialogs/editor_host.h"
#include "dialogs/quick_edit.h"
#include "platform/vcl/vcl.h"

class TForm_Qedit : public vcl::TForm {
 public:
  explicit TForm_Qedit(QWidget* owner = nullptr);
  ~TForm_Qedit() override;

  vrlp::dialogs::EditorHost* Host = nullptr;

  vcl::TComboBox *ComboBox1, *ComboBox2, *ComboBox3;
  vcl::TCheckBox* CheckBox1;
  vcl::TLabel *Label37, *Label38;
  vcl::TStaticText *StaticText1, *StaticText2;
  vcl::TListBox *ListBox1, *ListBox2;
  vcl::TPanel* Panel1;
  vcl::TStringGrid *StringGrid1, *StringGrid2, *StringGrid3, *StringGrid4, *StringGrid5, *StringGrid6;
  vcl::TSpeedButton* SpeedButton_Match;
  vcl::TButton* BitBtn1;
  vcl::TStatusBar* StatusBar1;

  vrlp::dialogs::qedit::Regions FRegions;
  std::vector<vrlp::dialogs::qedit::PROGRAM_ENTRY> FPrograms;
  int32_t FPreset = 0;
  int32_t FCurRegion = 0, FCurZoneItem = 0;
  uint8_t FChanged = 0;
  uint8_t FEditPending = 0;
  uint16_t FEditParam = vrlp::dialogs::qedit::kNoParam;
  std::string FEditStartText, FEditText, FLastText;
  int32_t FSelRow = 0;
  vcl::TStringGrid* FSelGrid = nullptr;
  uint8_t FTabEntered = 0;
  uint8_t FInCellEdit = 0;
  // The window was centred over the main window once.
  bool FPlaced = false;

  // Published handlers.
  void FormCreate();
  void FormResize();
  void FormShow();
  // The labels in the window's language.
  void ApplyLanguage(bool polish);
  void FormClose();
  void FormShortCut(int key, bool& handled);
  void BitBtn1Click();
  void ListBox1Click();
  void ListBox2Click();
  void ListBox1KeyPress(char& key);
  void StringGrid1KeyDown(vcl::TStringGrid* grid, int key, bool& handled);
  void StringGrid1Enter(vcl::TStringGrid* grid);
  void StringGrid1Exit(vcl::TStringGrid* grid);
  void StringGrid1MouseUp(vcl::TStringGrid* grid);
  void StringGrid1SelectCell(vcl::TStringGrid* grid, int row);
  void StringGrid1GetEditText(vcl::TStringGrid* grid, int row);
  void StringGrid1SetEditText(vcl::TStringGrid* grid, int row, const std::string& text);
  void ComboBox1Click();
  void ComboBox2Click();
  void ComboBox3Click();
  void CheckBox1Click();
  void SpeedButton_MatchClick();

  // Operations.
  void FillProgramList();
  void ResetGrids();
  void BuildRegions(int32_t preset);
  void FillRegionList();
  void FillZoneList(int32_t region);
  void StoreProgramNumbers();
  void CommitEdit();
  void ShowParameters();
  void ApplyEdits();

  // One preset's work: the snapshot and preparation before it, and applying
  // or restoring after it (program numbers survive a restore).
  void BeginPreset(int32_t preset);
  void EndPreset();
  // Before any cell was selected: StringGrid1 alone takes the focus by Tab, its row 0 selected.
  void ResetGridFocus();
  // The caption of the window for a preset.
  std::string CaptionFor(int32_t preset) const;
  // The six grids, StringGrid1 first, and the grid number (1..6) of one.
  vcl::TStringGrid* Grid(int n) const { return grids_[size_t(n - 1)]; }
  int GridNumber(const vcl::TStringGrid* grid) const;
  // Selected items of a list in order.
  static std::vector<int> SelectedItems(const vcl::TListBox* list);

 private:
  std::array<vcl::TStringGrid*, 6> grids_{};
  std::vector<vcl::TLabel*> labels_;
  bool FPolish = false;
  bool filling_ = false;
  QObject* events_ = nullptr;
  void SetTabStop(vcl::TStringGrid* grid);
  void ResetGridOptions(vcl::TStringGrid* grid);
  void ShowProgram(int index);
  void AfterProgramEdit();
  void SelectFirstRegion();
  SF2& bank();
};

extern TForm_Qedit* Form_Qedit;
