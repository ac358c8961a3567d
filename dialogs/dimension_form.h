// The dimension viewer window: the nodes selected in the preset tree as
// items, and for the chosen item its crossfades and up to 20 dimension rows,
// built at run time; Apply writes them into every zone of the item. Its
// logic is in dialogs/dimensions.h.
#pragma once
#include <array>
#include <vector>

#include "dialogs/dimensions.h"
#include "dialogs/editor_host.h"
#include "platform/vcl/vcl.h"

class QScrollArea;

class TForm_DimensionEditor : public vcl::TForm {
 public:
  explicit TForm_DimensionEditor(QWidget* owner = nullptr);
  ~TForm_DimensionEditor() override;

  vrlp::dialogs::EditorHost* Host = nullptr;
  vcl::TButton* Button1;

  std::vector<vrlp::dialogs::dims::ITEM> FItems;
  int32_t FItemCount = 0;
  uint8_t FUpdating = 0;
  uint8_t FKeyFadesEdited = 0, FVelFadesEdited = 0;

  // Run-time controls: the item list, and per row (0 the crossfades, 1..20
  // the dimensions) its panel, caption and fields.
  struct RowControls {
    vcl::TPanel* panel = nullptr;
    vcl::TLabel* caption = nullptr;
    vcl::TCheckBox* check = nullptr;
    vcl::TComboBox* dimension = nullptr;
    std::vector<vcl::TLabel*> labels;
    std::vector<vcl::TEdit*> fields;  // row 0: eight fade fields; rows 1..20: range low, high, four fades
  };
  vcl::TComboBox* ComboItems = nullptr;
  std::array<RowControls, vrlp::dialogs::dims::kRows + 1> FRows{};

  void CollectItems();
  void BuildControls();
  void ShowLayer(QObject* sender);
  void RowTicked(QObject* sender);
  void FieldChanged(QObject* sender);
  void Button1Click();
  void ApplyToZone(int zone);
  void FreeControls();
  void FormShortCut(int key, bool& handled);

  // The values shown in a dimension row (1..20).
  vrlp::dialogs::dims::Row RowValues(int row) const;
  // What the chosen item showed when it was shown: Apply writes only what
  // differs from it.
  vrlp::dialogs::dims::Shown FShown;
  // Per fade (key in, key out, velocity in, velocity out): some zone of the item fades.
  std::array<bool, 4> FFading{};

 private:
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  void ColourRow(int row, bool active, vcl::TColor colour);
  void ColourFades();
  std::array<std::string, 8> FadeTexts() const;
};

extern TForm_DimensionEditor* Form_DimensionEditor;
