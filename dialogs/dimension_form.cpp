#include "dialogs/dimension_form.h"

#include <QScrollArea>
#include <algorithm>

#include "model/text_printf.h"

using namespace vcl;
namespace dm = vrlp::dialogs::dims;

namespace {

constexpr TColor kWindow = clWhite;
constexpr TColor kGreyText = RGBColor(128, 128, 128);
constexpr TColor kFadeRow = RGBColor(224, 224, 255);
constexpr TColor kDimRow = RGBColor(192, 255, 192);

TLabel* label(QWidget* parent, const std::string& caption, int x, int y) {
  auto* l = new TLabel(parent, "");
  l->SetCaption(caption);
  l->move(x, y);
  return l;
}

TEdit* field(QWidget* parent, int x, int y, int w) {
  auto* e = new TEdit(parent, "");
  e->SetBounds(x, y, w, 21);
  return e;
}

}  // namespace

TForm_DimensionEditor::TForm_DimensionEditor(QWidget* owner) : TForm(owner, "Form_DimensionEditor") {
  SetCaption("Dimension Viewer");
  SetClientSize(825, 400);
  Button1 = new TButton(Client(), "Button1");
  Button1->SetCaption("Apply");
  Button1->SetHint("Experimental function");
  Button1->resize(80, 24);
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  OnShortCut = [this](int key, int, bool& handled) { FormShortCut(key, handled); };
  OnResize = [this](QObject*) {
    if (scroll_) scroll_->setGeometry(0, 0, ClientWidth(), ClientHeight());
    Button1->move(ClientWidth() - 30 - Button1->Width(), 5);
  };
}

TForm_DimensionEditor::~TForm_DimensionEditor() { FreeControls(); }

void TForm_DimensionEditor::CollectItems() {
  FItems = dm::collect_items(Host->bank(), Host->preset_tree(), Host->cursor().FPresetSelection);
  FItemCount = int32_t(FItems.size());
}

void TForm_DimensionEditor::BuildControls() {
  FreeControls();
  const bool pl = Host->options().FLanguage == 1;
  Button1->SetCaption(pl ? "Zastosuj" : "Apply");
  Button1->move(ClientWidth() - 30 - Button1->Width(), 5);
  Button1->setEnabled(false);

  scroll_ = new QScrollArea(Client());
  scroll_->setGeometry(0, 0, ClientWidth(), ClientHeight());
  // The rows scroll up and down; they fit the width beside the scroll bar.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget();
  content_->resize(4 + 800 + 4, 34 + 50 * (dm::kRows + 1));
  scroll_->setWidget(content_);
  scroll_->show();
  Button1->raise();

  ComboItems = new TComboBox(content_, "ComboItems");
  ComboItems->SetBounds(4, 4, 400, 22);
  ComboItems->setMaxVisibleItems(32);
  for (const dm::ITEM& it : FItems) ComboItems->Add(it.text);

  const std::vector<std::string>& dims = dm::dimension_items();
  for (int r = 0; r <= dm::kRows; ++r) {
    RowControls& rc = FRows[size_t(r)];
    rc.panel = new TPanel(content_, "Panel" + std::to_string(r));
    rc.panel->SetBounds(4, 34 + 50 * r, 800, 45);
    rc.caption = label(rc.panel,
                       r == 0 ? (pl ? " Przenikanie " : " Crossfade ")
                              : (pl ? " Wymiar " : " Dimension ") + std::to_string(r) + " ",
                       4, 2);
    rc.caption->Font.Name = "Tahoma";
    if (r == 0) {
      const char* const names[2][4] = {{"Key Fade In:", "Key Fade Out:", "Vel Fade In:", "Vel Fade Out:"},
                                       {"Klaw. wejście:", "Klaw. wyjście:", "Dyn. wejście:", "Dyn. wyjście:"}};
      for (int i = 0; i < 4; ++i) {
        const int x = 80 + i * 180;
        rc.labels.push_back(label(rc.panel, names[pl ? 1 : 0][i], x, 18));
        rc.fields.push_back(field(rc.panel, x + 84, 15, 30));
        rc.fields.push_back(field(rc.panel, x + 118, 15, 30));
      }
    } else {
      rc.check = new TCheckBox(rc.panel, "");
      rc.check->SetBounds(80, 14, 18, 18);
      rc.dimension = new TComboBox(rc.panel, "");
      rc.dimension->SetBounds(80 + 18 + 20, 12, 200, 22);
      rc.dimension->setMaxVisibleItems(32);
      for (const std::string& d : dims) rc.dimension->Add(d);
      rc.dimension->SetItemIndex(-1);
      rc.labels.push_back(label(rc.panel, pl ? "Zakres:" : "Range:", 330, 16));
      rc.fields.push_back(field(rc.panel, 380, 13, 50));
      rc.fields.push_back(field(rc.panel, 434, 13, 50));
      rc.labels.push_back(label(rc.panel, pl ? "Zanik:" : "Fade:", 500, 16));
      for (int i = 0; i < 4; ++i) rc.fields.push_back(field(rc.panel, 540 + i * 34, 13, 30));
      rc.check->OnClick = [this](QObject* s) { RowTicked(s); };
      rc.dimension->OnChange = [this](QObject* s) { ShowLayer(s); };
    }
    for (TEdit* e : rc.fields) e->OnChange = [this](QObject* s) { FieldChanged(s); };
  }
  ComboItems->OnChange = [this](QObject* s) { ShowLayer(s); };
  FUpdating = 1;
  ComboItems->SetItemIndex(FItemCount > 0 ? 0 : -1);
  FUpdating = 0;
  ShowLayer(ComboItems);
}

void TForm_DimensionEditor::FreeControls() {
  if (scroll_) {
    // The rows' handlers are dropped first: deleting the controls must not run them.
    for (RowControls& rc : FRows) {
      if (rc.check) rc.check->OnClick = nullptr;
      if (rc.dimension) rc.dimension->OnChange = nullptr;
      for (TEdit* e : rc.fields) e->OnChange = nullptr;
    }
    if (ComboItems) ComboItems->OnChange = nullptr;
    delete scroll_;  // with the item list and every row
    scroll_ = nullptr;
    content_ = nullptr;
  }
  ComboItems = nullptr;
  FRows = {};
}

void TForm_DimensionEditor::ColourRow(int row, bool active, TColor colour) {
  RowControls& rc = FRows[size_t(row)];
  rc.panel->SetColor(active ? colour : kWindow);
  rc.caption->Font.Color = active ? clBlack : kGreyText;
  rc.caption->ApplyFont();
}

void TForm_DimensionEditor::ColourFades() { ColourRow(0, !dm::fades_flat(FadeTexts(), FFading), kFadeRow); }

std::array<std::string, 8> TForm_DimensionEditor::FadeTexts() const {
  std::array<std::string, 8> t;
  for (int i = 0; i < 8; ++i) t[size_t(i)] = FRows[0].fields[size_t(i)]->Text();
  return t;
}

void TForm_DimensionEditor::ShowLayer(QObject* sender) {
  if (FItemCount == 0 || !ComboItems) return;
  const uint8_t was_updating = FUpdating;
  FUpdating = 1;
  SF2& bank = Host->bank();
  if (sender == ComboItems) {
    dm::clear_zone_marks(bank);
    Button1->setEnabled(false);
    FKeyFadesEdited = FVelFadesEdited = 0;
    const int i = ComboItems->ItemIndex();
    if (i >= 0 && i < FItemCount) {
      const dm::ITEM& item = FItems[size_t(i)];
      if (item.preset >= 0) Host->mark_preset_for_export(uint16_t(item.preset));
      else dm::mark_item_zones(bank, item);
    }
    const std::vector<int> zones = dm::marked_zones(bank);
    const dm::Gathered g = dm::gather(bank, zones);
    FShown = dm::Shown{};
    FFading = g.fading;
    for (int r = 0; r <= dm::kRows; ++r) {
      RowControls& rc = FRows[size_t(r)];
      for (TEdit* e : rc.fields) e->SetText("");
      if (r > 0) {
        rc.dimension->SetItemIndex(-1);
        rc.check->SetChecked(false);
        rc.fields[1]->Show();
      }
      ColourRow(r, false, kWindow);
    }
    if (Host->options().FLanguage == 1)
      SetCaption("Przeglądarka wymiarów (" + std::to_string(zones.size()) + " " +
                 vrlp::polish_count_noun(int64_t(zones.size()), "strefa", "strefy", "stref") + ")");
    else
      SetCaption(zones.size() == 1 ? "Dimension Viewer (1 zone)"
                                   : "Dimension Viewer (" + std::to_string(zones.size()) + " zones)");
    if (!zones.empty()) {
      // Values the item's zones share; a blank where they differ.
      FShown.crossfade = dm::fade_texts(g);
      for (int k = 0; k < 8; ++k) FRows[0].fields[size_t(k)]->SetText(FShown.crossfade[size_t(k)]);
      ColourFades();
      int r = 1;
      for (const dm::Entry& e : g.entries) {
        dm::Row row;
        if (r > dm::kRows || !dm::row_from_entry(e, row)) continue;
        const int shown = r++;
        RowControls& rc = FRows[size_t(shown)];
        ColourRow(shown, true, kDimRow);
        rc.check->SetChecked(true);
        rc.dimension->SetItemIndex(row.item);
        rc.fields[0]->SetText(row.range_low);
        rc.fields[1]->SetText(row.range_high);
        rc.fields[1]->SetVisible(row.high_visible);
        for (int k = 0; k < 4; ++k) rc.fields[size_t(2 + k)]->SetText(row.fade[k]);
        FShown.rows[size_t(shown - 1)] = row;
      }
    }
  } else if (!was_updating) {
    for (int r = 1; r <= dm::kRows; ++r) {
      RowControls& rc = FRows[size_t(r)];
      if (sender != rc.dimension) continue;
      Button1->setEnabled(true);
      rc.fields[1]->SetVisible(rc.dimension->ItemIndex() != dm::kPolyItem);
    }
  }
  FUpdating = was_updating;
}

void TForm_DimensionEditor::RowTicked(QObject* sender) {
  if (FUpdating) return;
  Button1->setEnabled(true);
  for (int r = 1; r <= dm::kRows; ++r) {
    RowControls& rc = FRows[size_t(r)];
    if (sender != rc.check) continue;
    if (rc.check->Checked()) {
      ColourRow(r, true, kDimRow);
      if (rc.dimension->ItemIndex() < 0) rc.dimension->SetItemIndex(0);
      for (TEdit* e : rc.fields)
        if (e->Text().empty()) e->SetText("0");
    } else {
      ColourRow(r, false, kWindow);
    }
  }
}

void TForm_DimensionEditor::FieldChanged(QObject* sender) {
  if (FUpdating || !ComboItems) return;
  for (int k = 0; k < 8; ++k) {
    if (sender != FRows[0].fields[size_t(k)]) continue;
    Button1->setEnabled(true);
    (k < 4 ? FKeyFadesEdited : FVelFadesEdited) = 1;
    ColourFades();
    return;
  }
  Button1->setEnabled(true);
}

dm::Row TForm_DimensionEditor::RowValues(int r) const {
  const RowControls& rc = FRows[size_t(r)];
  dm::Row row;
  row.ticked = rc.check->Checked();
  row.item = rc.dimension->ItemIndex();
  row.range_low = rc.fields[0]->Text();
  row.range_high = rc.fields[1]->Text();
  for (int k = 0; k < 4; ++k) row.fade[k] = rc.fields[size_t(2 + k)]->Text();
  row.high_visible = rc.fields[1]->Visible();
  return row;
}

void TForm_DimensionEditor::ApplyToZone(int zone) {
  SF2& bank = Host->bank();
  if (zone < 0 || size_t(zone) >= bank.zones.size()) return;
  dm::Shown now;
  now.crossfade = FadeTexts();
  for (int r = 1; r <= dm::kRows; ++r) now.rows[size_t(r - 1)] = RowValues(r);
  dm::apply_to_zone(bank.zones[size_t(zone)], FShown, now, FKeyFadesEdited != 0, FVelFadesEdited != 0);
  Host->repaint_wave();
}

void TForm_DimensionEditor::Button1Click() {
  if (!ComboItems) return;
  Button1->setEnabled(false);
  for (int z : dm::marked_zones(Host->bank())) ApplyToZone(z);
  ShowLayer(ComboItems);
}

void TForm_DimensionEditor::FormShortCut(int key, bool& handled) {
  if (key != Qt::Key_Escape) return;
  handled = true;
  Close();
}
