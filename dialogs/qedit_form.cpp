/*
 * Edits the sound parameters and MIDI numbers of one preset at a time, in six one-column grids
 * whose values apply to the selected regions and zones. List clicks set the selection inside
 * FRegions, ShowParameters reads the grids from it, and typed text waits in FEditText until
 * CommitEdit writes it through that same selection. BeginPreset snapshots the bank before
 * preparing it; EndPreset then applies the edits or restores the snapshot, depending on FChanged.
 * Program numbers take another path: they go to the bank at once and are kept in FPrograms. Host
 * has to be set, and the regions built, before the window is shown.
 */
#include "dialogs/qedit_form.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cctype>

#include "model/snapshot.h"
#include "model/source_format.h"

using namespace vcl;
namespace qe = vrlp::dialogs::qedit;

namespace {

std::string upper(std::string s) {
  // The cast matters because toupper is undefined for negative values, which a plain char above
  // 127 can be.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Fills the "%s", "%i" or "%03i" places of a UI text in order, without
// handing the text to printf.
std::string fill(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  // Index of the next unused value. Once it reaches the end of the list, the remaining "%" places
  // are copied to the output as they stand.
  size_t v = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && v < values.size()) {
      size_t j = i + 1;
      while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])))) ++j;
      if (j < format.size() && (format[j] == 's' || format[j] == 'i')) {
        std::string value = values[v++];
        const std::string width = format.substr(i + 1, j - i - 1);
        // The width counts for "%i" alone; a "%s" with digits is accepted but not padded. With
        // "%03i" and the value "7", width is "03", w becomes 3, and two zeros are put in front to
        // give "007".
        if (!width.empty() && format[j] == 'i') {
          size_t w = 0;
          // Capping at 32 on each digit keeps a long run of digits from overflowing w or asking
          // for a huge padding string.
          for (char d : width) w = std::min<size_t>(w * 10 + size_t(d - '0'), 32);
          if (value.size() < w) value = std::string(w - value.size(), width[0] == '0' ? '0' : ' ') + value;
        }
        out += value;
        // Skips to the letter that ends the place. The inserted value goes straight to the output,
        // so a "%" inside a preset name is not taken for another place.
        i = j;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// Draws a grid's cells: the value with its unit, or "<--->" for an empty
// cell; opens the in-place editor with the bare value.
class CellDelegate : public QStyledItemDelegate {
 public:
  // The grid is the delegate's QObject parent and so deletes it. The number is kept because
  // parameters are looked up by grid number and row.
  CellDelegate(TForm_Qedit* form, TStringGrid* grid, int number)
      : QStyledItemDelegate(grid), form_(form), grid_(grid), number_(number) {}

  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(o, index);
    // Takes the bare value from the edit role; the unit is added just for painting, so the stored
    // cell text stays what the user can edit and CommitEdit can compare.
    const std::string raw = us(index.data(Qt::EditRole).toString());
    o->text = qs(qe::cell_display(qe::parameter_at(number_, index.row()), raw));
    o->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    // A selected cell keeps the style's highlight colours. Others get a white background, with
    // grey text for an empty value and blue for a present one.
    if (!(o->state & QStyle::State_Selected)) {
      o->backgroundBrush = QBrush(Qt::white);
      o->palette.setColor(QPalette::Text, raw.empty() ? QColor(192, 192, 192) : QColor(0, 0, 255));
    }
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Records the starting text before any typing can arrive, since CommitEdit compares the final
    // text with it.
    form_->StringGrid1GetEditText(grid_, index.row());
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      TForm_Qedit* form = form_;
      TStringGrid* grid = grid_;
      const int row = index.row();
      // textEdited fires for the user's typing and not for setText, so loading the cell's value
      // into the editor does not mark an edit as pending. The row is captured because the current
      // row may differ by the time the signal arrives.
      QObject::connect(line, &QLineEdit::textEdited,
                       [form, grid, row](const QString& text) { form->StringGrid1SetEditText(grid, row, us(text)); });
    }
    return editor;
  }

 private:
  TForm_Qedit* form_;
  TStringGrid* grid_;
  int number_;
};

// The grids' focus, key and mouse events, and Tab out of the zone list.
class GridEvents : public QObject {
 public:
  GridEvents(TForm_Qedit* form) : QObject(form), form_(form) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == form_->ListBox2) {
      // Notes that focus is about to leave by Tab and returns false, so that Qt still moves the
      // focus. StringGrid1Enter uses up the flag.
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) form_->FTabEntered = 1;
      return false;
    }
    TStringGrid* grid = nullptr;
    // Both the grid and its viewport are matched because Qt delivers mouse events to the viewport
    // but key and focus events to the grid itself.
    for (int n = 1; n <= 6; ++n)
      if (o == form_->Grid(n) || o == form_->Grid(n)->viewport()) grid = form_->Grid(n);
    if (!grid) return false;
    switch (e->type()) {
      case QEvent::FocusIn:
        if (o == grid) form_->StringGrid1Enter(grid);
        break;
      case QEvent::FocusOut:
        if (o == grid) form_->StringGrid1Exit(grid);
        break;
      case QEvent::KeyPress: {
        bool handled = false;
        form_->StringGrid1KeyDown(grid, static_cast<QKeyEvent*>(e)->key(), handled);
        // Returning true swallows an arrow key that StringGrid1KeyDown has already acted on;
        // otherwise the grid would process it too and move again from the new cell.
        return handled;
      }
      case QEvent::MouseButtonRelease:
        form_->StringGrid1MouseUp(grid);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  TForm_Qedit* form_;
};

constexpr int kRowHeight = 17;
constexpr QAbstractItemView::EditTriggers kEditing =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
    QAbstractItemView::SelectedClicked;

}  // namespace

// Builds the controls without touching Host, which can therefore be assigned after construction.
TForm_Qedit::TForm_Qedit(QWidget* owner) : TForm(owner, "Form_Qedit") { FormCreate(); }

TForm_Qedit::~TForm_Qedit() {
  // The controls go after this body; their last events must not reach the window's handlers.
  for (TStringGrid* g : grids_) {
    g->removeEventFilter(events_);
    g->viewport()->removeEventFilter(events_);
    g->OnSelectCell = nullptr;
    // Drops the closeEditor connection as well, whose lambda would otherwise call CommitEdit while
    // the window is being taken apart.
    QObject::disconnect(g->itemDelegate(), nullptr, nullptr, nullptr);
  }
  ListBox2->removeEventFilter(events_);
  ListBox1->OnClick = ListBox2->OnClick = nullptr;
  ComboBox1->OnChange = ComboBox2->OnChange = ComboBox3->OnChange = nullptr;
}

SF2& TForm_Qedit::bank() { return Host->bank(); }

void TForm_Qedit::FormCreate() {
  QWidget* c = Client();
  ComboBox1 = new TComboBox(c, "ComboBox1");
  ComboBox1->SetBounds(5, 4, 300, 22);
  ComboBox1->setMaxVisibleItems(16);
  Label37 = new TLabel(c, "Label37");
  Label37->SetCaption("MIDI Program:");
  Label37->move(318, 8);
  ComboBox2 = new TComboBox(c, "ComboBox2");
  ComboBox2->SetBounds(400, 4, 60, 22);
  // The items read 1 to 128 while the item index, 0 to 127, is what gets stored: choosing "5"
  // stores program 4. The bank list below starts at 0, so there text and index agree.
  for (int i = 1; i <= 128; ++i) ComboBox2->Add(std::to_string(i));
  Label38 = new TLabel(c, "Label38");
  Label38->SetCaption("MIDI Bank:");
  Label38->move(470, 8);
  ComboBox3 = new TComboBox(c, "ComboBox3");
  ComboBox3->SetBounds(535, 4, 60, 22);
  for (int i = 0; i <= 127; ++i) ComboBox3->Add(std::to_string(i));
  CheckBox1 = new TCheckBox(c, "CheckBox1");
  CheckBox1->SetCaption("Drum Mode:");
  CheckBox1->setLayoutDirection(Qt::RightToLeft);
  CheckBox1->SetBounds(605, 4, 110, 22);

  StaticText1 = new TStaticText(c, "StaticText1");
  StaticText1->SetCaption("Reg");
  StaticText1->move(5, 32);
  StaticText2 = new TStaticText(c, "StaticText2");
  StaticText2->SetCaption("Reg");
  StaticText2->move(120, 32);  // beside the region list, once its width is known
  ListBox1 = new TListBox(c, "ListBox1");
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Wide enough for the longest item, "99:  G#10 .. G#10", beside a scroll bar.
  const int list1_width = ListBox1->fontMetrics().horizontalAdvance("99:  G#10 .. G#10") + 2 * ListBox1->frameWidth() +
                          ListBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12;
  ListBox1->SetBounds(5, 50, std::max(110, list1_width), 300);
  ListBox2 = new TListBox(c, "ListBox2");
  ListBox2->SetBounds(ListBox1->Left() + ListBox1->Width() + 5, 50, 200, 300);
  ListBox2->setSelectionMode(QAbstractItemView::ExtendedSelection);
  StaticText2->move(ListBox2->Left(), 32);

  // The grids in two columns; rows that stand side by side are the ones the
  // arrow keys move between.
  Panel1 = new TPanel(c, "Panel1");
  Panel1->SetBevel(false);
  const int panel_width = 2 * (62 + 152) + 14;
  const int col_x[2] = {4, 4 + 62 + 152 + 6};
  // Odd grids go in the left column and even ones in the right, with each offset a whole number of
  // rows so that neighbouring rows line up. The third and fourth grids start at 19 + 7 * 17 = 138.
  const int grid_y[6] = {19, 19, 19 + 7 * kRowHeight, 19 + 7 * kRowHeight, 19 + 13 * kRowHeight,
                         19 + 15 * kRowHeight};
  auto* events = new GridEvents(this);
  events_ = events;
  for (int n = 1; n <= 6; ++n) {
    const int x = col_x[(n - 1) % 2], y = grid_y[n - 1], rows = qe::grid_rows(n);
    auto* caption = new TLabel(Panel1, "GroupLabel" + std::to_string(n));
    std::string group = qe::grid_caption(n);
    // Searching on from at + 2 steps over the pair just made. In "Filter & Effects:" the sign at 7
    // becomes two at 7 and 8, and the search resumes at 9; resuming any earlier would find the
    // second one and double it endlessly.
    for (size_t at = group.find('&'); at != std::string::npos; at = group.find('&', at + 2)) group.insert(at, "&");
    caption->SetCaption(group);  // a label's single "&" marks an access key
    caption->move(x, y - kRowHeight + 1);
    auto* g = new TStringGrid(Panel1, "StringGrid" + std::to_string(n));
    grids_[size_t(n - 1)] = g;
    g->SetColCount(1);
    g->SetRowCount(rows);
    g->setColumnWidth(0, 150);
    g->verticalHeader()->setMinimumSectionSize(10);
    g->verticalHeader()->setDefaultSectionSize(kRowHeight);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(kEditing);
    g->setShowGrid(true);
    g->SetBounds(x + 62, y, 152, rows * kRowHeight + 2);
    // SetCell takes the column first and then the row, the reverse of Qt's setCurrentCell used
    // further down.
    for (int r = 0; r < rows; ++r) g->SetCell(0, r, "");
    g->setItemDelegate(new CellDelegate(this, g, n));
    g->OnSelectCell = [this](TStringGrid* s, int, int row, bool&) { StringGrid1SelectCell(s, row); };
    g->installEventFilter(events);
    g->viewport()->installEventFilter(events);
    QObject::connect(g->itemDelegate(), &QAbstractItemDelegate::closeEditor, [this, g](QWidget*) {
      // Enter, leaving the cell and selecting another all end the in-place edit.
      bool handled = false;
      StringGrid1KeyDown(g, Qt::Key_Return, handled);
    });
    for (int r = 0; r < rows; ++r) {
      const qe::Parameter* p = qe::parameter_of(qe::parameter_at(n, r));
      auto* l = new TLabel(Panel1, "RowLabel" + std::to_string(n) + "_" + std::to_string(r));
      l->SetCaption(p ? p->label : "");
      l->move(x, y + r * kRowHeight + 2);
      // Stored grid by grid and row by row. ApplyLanguage walks the list with a running index in
      // this same order, so both loops have to change together.
      labels_.push_back(l);
    }
  }
  StringGrid1 = grids_[0], StringGrid2 = grids_[1], StringGrid3 = grids_[2];
  StringGrid4 = grids_[3], StringGrid5 = grids_[4], StringGrid6 = grids_[5];
  Panel1->SetBounds(325, 32, panel_width, 19 + 18 * kRowHeight + 8);
  ListBox2->installEventFilter(events);

  SpeedButton_Match = new TSpeedButton(c, "SpeedButton_Match");
  SpeedButton_Match->SetCaption("Set Hold -> Loop Start");
  SpeedButton_Match->resize(160, 24);
  BitBtn1 = new TButton(c, "BitBtn1");
  BitBtn1->SetCaption("OK");
  BitBtn1->resize(90, 26);
  StatusBar1 = new TStatusBar(c, "StatusBar1");
  StatusBar1->SetPanelCount(4);
  const int widths[4] = {113, 180, 200, 50};
  for (int i = 0; i < 4; ++i) StatusBar1->Panels[size_t(i)].Width = widths[i];
  StatusBar1->SetPanelText(3, "0 selected");

  // Filling the boxes from code can raise the same event as a user's choice. The filling_ test
  // keeps ShowProgram and FillProgramList from writing numbers back to the bank or switching
  // preset.
  ComboBox1->OnChange = [this](QObject*) {
    if (!filling_) ComboBox1Click();
  };
  ComboBox2->OnChange = [this](QObject*) {
    if (!filling_) ComboBox2Click();
  };
  ComboBox3->OnChange = [this](QObject*) {
    if (!filling_) ComboBox3Click();
  };
  CheckBox1->OnClick = [this](QObject*) {
    if (!filling_) CheckBox1Click();
  };
  ListBox1->OnClick = [this](QObject*) { ListBox1Click(); };
  ListBox2->OnClick = [this](QObject*) { ListBox2Click(); };
  ListBox1->OnKeyPress = [this](QObject*, char& key) { ListBox1KeyPress(key); };
  ListBox2->OnKeyPress = [this](QObject*, char& key) { ListBox1KeyPress(key); };
  SpeedButton_Match->OnClick = [this](QObject*) { SpeedButton_MatchClick(); };
  BitBtn1->OnClick = [this](QObject*) { BitBtn1Click(); };
  OnResize = [this](QObject*) { FormResize(); };
  OnShow = [this](QObject*) { FormShow(); };
  OnClose = [this](QObject*, TCloseAction&) { FormClose(); };
  OnShortCut = [this](int key, int, bool& handled) { FormShortCut(key, handled); };

  SetBounds(0, 0, 800, 430);
  // With the panel at 32 and 333 high this gives 460. At that client height the match button ends
  // at 394 and OK starts at 402, so they do not overlap.
  setMinimumSize(640, std::max(0, Panel1->Top() + Panel1->Height() + 95));
  BitBtn1->move(Panel1->Left() + StringGrid6->Left() + StringGrid6->Width() - BitBtn1->Width(), BitBtn1->y());
  FormResize();
}

void TForm_Qedit::FormResize() {
  const int w = ClientWidth(), h = ClientHeight();
  StatusBar1->SetBounds(0, h - 22, w, 22);
  // The zone list takes what the panel leaves, up to 250. With the list at 120 and the panel 442
  // wide, a client width of 800 gives 228, while 900 would give 328 and is held to 250. The panel
  // and match button are placed from the result, so the list has to be sized first.
  const int list_width = std::min(250, w - ListBox2->Left() - Panel1->Width() - 10);
  ListBox2->SetWidth(list_width);
  StaticText2->setFixedWidth(std::max(list_width, 0));
  Panel1->SetLeft(ListBox2->Left() + ListBox2->Width() + 5);
  SpeedButton_Match->move(Panel1->Left() + 10, Panel1->Top() + Panel1->Height() + 5);
  BitBtn1->move(w - 10 - BitBtn1->Width(), h - 22 - 10 - BitBtn1->Height());
  ListBox1->SetHeight(h - 22 - 2 - ListBox1->Top());
  ListBox2->SetHeight(h - 22 - 2 - ListBox2->Top());
}

int TForm_Qedit::GridNumber(const TStringGrid* grid) const {
  for (int n = 1; n <= 6; ++n)
    if (grids_[size_t(n - 1)] == grid) return n;
  // 0 means the pointer is none of the six grids; real grid numbers start at 1.
  return 0;
}

std::vector<int> TForm_Qedit::SelectedItems(const TListBox* list) {
  std::vector<int> out;
  for (int i = 0; i < list->Count(); ++i)
    if (list->item(i)->isSelected()) out.push_back(i);
  return out;
}

std::string TForm_Qedit::CaptionFor(int32_t preset) const {
  std::string name;
  SF2& b = Host->bank();
  // Presets count from 1 here: index 0, a negative number or one past the end gives a caption with
  // an empty name.
  if (preset >= 1 && size_t(preset) < b.presets.size()) name = upper(trim_right(get_text(b.presets[size_t(preset)].name)));
  return fill(Host->text(397), {name});
}

// --- one preset's work

void TForm_Qedit::BeginPreset(int32_t preset) {
  ModelSnapshot& snapshot = Host->model_snapshot();
  // Releases what an earlier preset left, so that a bank skipped by the test below does not keep a
  // snapshot of a former state.
  discard_model_snapshot(snapshot);
  SF2& b = bank();
  const bool prepared = preset >= 1 && size_t(preset) < b.presets.size() && b.presets[size_t(preset)].merge_layers;
  // Banks from SampleTank and presets whose merge_layers is already set are edited as they are,
  // with no snapshot and no preparation.
  if (b.source_format != SOURCE_SAMPLETANK && !prepared) {
    // The snapshot has to come before prepare_quick_edit, so that EndPreset can return an unedited
    // bank to its state before the preparation.
    snapshot_model(snapshot, b, Host->bank_list());
    Host->prepare_quick_edit(preset);
  }
  FPreset = preset;
}

void TForm_Qedit::EndPreset() {
  ModelSnapshot& snapshot = Host->model_snapshot();
  // Works on FPreset and FRegions as they still stand for the old preset, so it has to run before
  // BeginPreset and BuildRegions replace them. A cell edit still pending must be committed first,
  // or FChanged may miss it and the edit would be lost with the restore.
  if (FChanged) {
    discard_model_snapshot(snapshot);
    ApplyEdits();
  } else {
    restore_model(snapshot, bank(), Host->bank_list());
    // Number edits do not set FChanged, and restoring the snapshot puts the old numbers back with
    // the rest of the bank. Writing FPrograms again keeps the user's program, bank and drum
    // choices.
    StoreProgramNumbers();
  }
}

// --- lists

void TForm_Qedit::ResetGrids() {
  ListBox1->Clear();
  ListBox2->Clear();
  for (int i = 0; i < 4; ++i) StatusBar1->SetPanelText(i, "");
  for (TStringGrid* g : grids_)
    for (int r = 0; r < g->RowCount(); ++r) g->SetCell(0, r, "");
}

// Rebuilds FRegions from the bank as it is now, so it belongs after BeginPreset, whose preparation
// comes first.
void TForm_Qedit::BuildRegions(int32_t preset) { qe::build_regions(bank(), preset, FRegions); }

void TForm_Qedit::FillRegionList() {
  ListBox1->setUpdatesEnabled(false);
  ListBox1->Clear();
  const FormOptions& options = Host->options();
  for (int i = 0; i < qe::region_count(FRegions); ++i)
    ListBox1->Add(qe::region_item(FRegions, i, options.FNoteNames, options.settings.MiddleC));
  ListBox1->setUpdatesEnabled(true);
}

void TForm_Qedit::FillZoneList(int32_t region) {
  ListBox2->Clear();
  // Clears the selection count in the last panel too; ListBox1Click fills it again through
  // ShowParameters.
  for (int i = 0; i < 4; ++i) StatusBar1->SetPanelText(i, "");
  for (const std::string& item : qe::zone_items(bank(), FRegions, region)) ListBox2->Add(item);
  int low, high;
  // The span comes from the selection stored in FRegions, not from the list box, so select_regions
  // has to run before this. Without a span the first panel stays blank.
  if (qe::selected_key_span(FRegions, low, high)) {
    const std::string keys = fill(Host->text(398), {std::to_string(low), std::to_string(high)});
    // The key span whole in either language: its cell widens to the text.
    StatusBar1->Panels[0].Width = std::max(113, StatusBar1->TextWidth(keys) + 12);
    StatusBar1->SetPanelText(0, keys);
  }
}

void TForm_Qedit::ListBox1Click() {
  // The pending edit belongs to the old selection. Committing after select_regions would write it
  // to the regions just clicked.
  CommitEdit();
  // ItemIndex is negative when no item is current; 0 keeps the value usable as an index into
  // FRegions.
  FCurRegion = std::max(ListBox1->ItemIndex(), 0);
  FCurZoneItem = 0;
  qe::select_regions(FRegions, SelectedItems(ListBox1));
  FillZoneList(FCurRegion);
  ListBox2->update();
  ShowParameters();
}

void TForm_Qedit::ListBox2Click() {
  // Committed first for the same reason as in ListBox1Click: the edit is written through the zone
  // selection that is about to change.
  CommitEdit();
  FCurZoneItem = std::max(ListBox2->ItemIndex(), 0);
  qe::select_zone_items(FRegions, FCurRegion, SelectedItems(ListBox2));
  SF2& b = bank();
  // An empty region has a zone_count of 0, so the test fails for item 0 and the sample and layer
  // panels are left alone.
  if (FCurRegion >= 0 && FCurRegion < qe::kRegionSlots && FCurZoneItem < FRegions[size_t(FCurRegion)].zone_count()) {
    const qe::REGION_ZONE& e = FRegions[size_t(FCurRegion)].zones[size_t(FCurZoneItem)];
    std::string sample = "---";
    // The sample number is checked against both the bank's count and the vector's real size; if
    // either fails, the panel shows "---".
    if (e.zone >= 0 && size_t(e.zone) < b.zones.size() && b.zones[size_t(e.zone)].sample < b.sample_count &&
        b.zones[size_t(e.zone)].sample < b.samples.size())
      sample = upper(trim_right(get_text(b.samples[b.zones[size_t(e.zone)].sample].output_name)));
    StatusBar1->SetPanelText(2, std::string(FPolish ? "   Sampel: " : "   Sample: ") + sample);
    if (e.layer >= 0 && size_t(e.layer) < b.layers.size()) {
      const std::string name = upper(get_text(b.layers[size_t(e.layer)].name));
      const std::string word = FPolish ? "Warstwa" : "Layer";
      std::string text = word + ": " + name;
      if (FPreset >= 1 && size_t(FPreset) < b.presets.size()) {
        const std::vector<int> layers = reflist::layers(b.presets[size_t(FPreset)].layer_list);
        const auto it = std::find(layers.begin(), layers.end(), e.layer);
        // Shows the layer's position within this preset, counted from 1, not its index in the
        // bank. If the preset lists layers 4 and 7, layer 7 reads "Layer 2: NAME"; a layer missing
        // from the list is shown without a number.
        if (it != layers.end()) text = word + " " + std::to_string(it - layers.begin() + 1) + ": " + name;
      }
      StatusBar1->SetPanelText(1, text);
    }
  }
  ShowParameters();
}

void TForm_Qedit::ListBox1KeyPress(char& key) {
  if (key == 27 || key == 'E' || key == 'e') {
    // Zeroing the key marks it as used, so the list does not also act on the letter. Serves both
    // lists.
    key = 0;
    Close();
  }
}

void TForm_Qedit::SelectFirstRegion() {
  // Clears the selection held in FRegions before the empty-list return, so a preset without
  // regions leaves nothing selected for later edits to reach.
  qe::select_regions(FRegions, {});
  if (ListBox1->Count() == 0) return;
  ListBox1->clearSelection();
  ListBox1->SetItemIndex(0);
  ListBox1->item(0)->setSelected(true);
  // Called directly so that the zone list and the grids are filled whether or not selecting from
  // code raises a click.
  ListBox1Click();
}

namespace {
// The Polish of the window's labels; the envelope stages and "Chorus:"
// are said the same in both languages.
const char* polish_label(const std::string& english) {
  static const std::pair<const char*, const char*> table[] = {
      {"General:", "Ogólne:"},          {"Filter & Effects:", "Filtr i efekty:"},
      {"VCA Envelope:", "Obwiednia VCA:"}, {"VCF Envelope:", "Obwiednia VCF:"},
      {"Modulation LFO:", "LFO modulacji:"}, {"Vibrato LFO:", "LFO vibrato:"},
      {"Coarse:", "Transpoz.:"},        {"Tune:", "Strojenie:"},
      {"ScaleTune:", "Skala:"},         {"Pan:", "Panorama:"},
      {"Volume:", "Głośność:"},         {"Group:", "Grupa:"},
      {"Cutoff:", "Odcięcie:"},         {"Filter Q:", "Rezonans:"},
      {"Reverb:", "Pogłos:"},           {"ToPitch:", "Do wysok.:"},
      {"ToFilter:", "Do filtra:"},      {"ToVolume:", "Do głośn.:"},
      {"Delay:", "Opóźn.:"},            {"Speed:", "Szybkość:"},
  };
  for (const auto& [en, pl] : table)
    if (english == en) return pl;
  // Matching is exact, colon included. Callers take null as "keep the English text", so a label
  // missing from the table still shows.
  return nullptr;
}
}  // namespace

void TForm_Qedit::ApplyLanguage(bool polish) {
  FPolish = polish;
  Label37->SetCaption(polish ? "Program MIDI:" : "MIDI Program:");
  Label38->SetCaption(polish ? "Bank MIDI:" : "MIDI Bank:");
  CheckBox1->SetCaption(polish ? "Perkusja:" : "Drum Mode:");
  SpeedButton_Match->SetCaption(polish ? "Hold = początek pętli" : "Set Hold -> Loop Start");
  for (int n = 1; n <= 6; ++n)
    if (auto* caption = Panel1->findChild<TLabel*>(qs("GroupLabel" + std::to_string(n)))) {
      // Starts from the English caption each time, not from what the label shows, so switching
      // back from Polish works.
      std::string group = qe::grid_caption(n);
      if (const char* pl = polish ? polish_label(group) : nullptr) group = pl;
      // A label's single "&" marks an access key.
      for (size_t at = group.find('&'); at != std::string::npos; at = group.find('&', at + 2)) group.insert(at, "&");
      caption->SetCaption(group);
    }
  size_t k = 0;
  for (int n = 1; n <= 6; ++n)
    for (int r = 0; r < qe::grid_rows(n) && k < labels_.size(); ++r, ++k) {
      const qe::Parameter* p = qe::parameter_of(qe::parameter_at(n, r));
      const char* pl = p && polish ? polish_label(p->label) : nullptr;
      labels_[k]->SetCaption(pl ? pl : p ? p->label : "");
    }
}

void TForm_Qedit::FormShow() {
  // The language is applied at each showing, since it may have changed while the window was
  // closed. FRegions is not built here: the list below shows it as the opener left it.
  ApplyLanguage(Host && Host->options().FLanguage == 1);
  FEditPending = 0;
  FCurRegion = 0;
  FCurZoneItem = 0;
  FillRegionList();
  ListBox1->setFocus();
  // A preset without regions shows none selected, in the window's language.
  if (Host) StatusBar1->SetPanelText(3, fill(Host->text(403), {"0"}));
  SelectFirstRegion();
}

void TForm_Qedit::FormClose() {
  // Saves the cell being typed in, but does not end the preset: applying or restoring the bank is
  // left to EndPreset.
  CommitEdit();
  FEditPending = 0;
}

void TForm_Qedit::FormShortCut(int key, bool& handled) {
  // handled stays false for Tab, so the normal focus move goes on.
  if (key == Qt::Key_Tab && ListBox2->hasFocus()) FTabEntered = 1;
  if (key == Qt::Key_Escape) {
    handled = true;
    Close();
  }
}

void TForm_Qedit::BitBtn1Click() {
  // Closing commits again through FormClose, which is harmless because the pending flag is already
  // cleared.
  CommitEdit();
  SetModalResult(mrOk);
  Close();
}

// --- grids

void TForm_Qedit::ShowParameters() {
  int count = 0;
  const std::array<std::string, qe::kSlots> texts = qe::parameter_texts(bank(), FRegions, count);
  StatusBar1->SetPanelText(3, fill(Host->text(403), {std::to_string(count)}));
  // The texts are indexed by the parameter's gen, while grid and row say where each belongs. The
  // number of selected zones comes back through count in the same call.
  for (const qe::Parameter& p : qe::parameters()) Grid(p.grid)->SetCell(0, p.row, texts[size_t(p.gen)]);
}

void TForm_Qedit::CommitEdit() {
  if (FEditPending) {
    // Cleared before the work, so that a nested call, such as one caused by a cell or focus
    // change, finds nothing to commit twice.
    FEditPending = 0;
    // Typing "5" and then "50" again over a starting "50" leaves the bank and FChanged untouched.
    // Rows without a parameter are skipped too.
    if (FEditText != FEditStartText && FEditParam < qe::kNoParam) {
      if (qe::commit_edit(bank(), FRegions, FEditParam, FEditText)) FChanged = 1;
      // Runs even when commit_edit reports no change, so the cell goes back to the value the bank
      // holds instead of the typed text.
      ShowParameters();
    }
  }
  FInCellEdit = 0;
}

void TForm_Qedit::ApplyEdits() { qe::apply_edits(bank(), FPreset, FRegions); }

void TForm_Qedit::StringGrid1GetEditText(TStringGrid* grid, int row) {
  FEditStartText = FLastText = grid->Cell(0, row);
  FInCellEdit = 1;
}

void TForm_Qedit::StringGrid1SetEditText(TStringGrid* grid, int row, const std::string& text) {
  // Repeats of the last text are dropped, so an editor that reports its starting value unchanged
  // does not set the pending flag.
  if (text == FLastText) return;
  FLastText = FEditText = text;
  FEditPending = 1;
  // The target parameter is fixed while typing, so CommitEdit still writes to the right one after
  // the current cell has moved on.
  FEditParam = uint16_t(qe::parameter_at(GridNumber(grid), row));
}

void TForm_Qedit::StringGrid1SelectCell(TStringGrid* grid, int row) {
  // Ends the edit of the cell being left before the new one is recorded.
  CommitEdit();
  FSelRow = row;
  FSelGrid = grid;
}

void TForm_Qedit::StringGrid1Exit(TStringGrid*) { CommitEdit(); }

void TForm_Qedit::ResetGridOptions(TStringGrid* grid) { grid->setEditTriggers(kEditing); }

void TForm_Qedit::SetTabStop(TStringGrid* grid) {
  // Only the grid the user is in shows a selected cell: a highlight left in
  // the other grids would read as a cell still chosen.
  for (TStringGrid* g : grids_) {
    // Tab thus reaches one grid of the six; the others can still take the focus by a click.
    g->setFocusPolicy(g == grid ? Qt::StrongFocus : Qt::ClickFocus);
    if (g != grid) g->clearSelection();
  }
}

void TForm_Qedit::ResetGridFocus() {
  SetTabStop(StringGrid1);
  // Keeps the move to the first cell from reaching whatever is connected to the grid's signals.
  const QSignalBlocker block(StringGrid1);
  StringGrid1->setCurrentCell(0, 0);
}

void TForm_Qedit::StringGrid1Enter(TStringGrid* grid) {
  // The Tab flag is good for one entry: it is cleared here, and the next entry resets the edit
  // triggers again.
  if (FTabEntered) FTabEntered = 0;
  else ResetGridOptions(grid);
  SetTabStop(grid);
}

void TForm_Qedit::StringGrid1MouseUp(TStringGrid* grid) {
  // During an in-place edit the triggers are left as they are.
  if (!FInCellEdit) ResetGridOptions(grid);
}

void TForm_Qedit::StringGrid1KeyDown(TStringGrid* grid, int key, bool& handled) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Also reached from the delegate's closeEditor signal, which passes a Return. handled stays
    // false, so the grid still gets a real Enter.
    CommitEdit();
    return;
  }
  qe::Arrow arrow;
  switch (key) {
    case Qt::Key_Left: arrow = qe::Arrow::Left; break;
    case Qt::Key_Right: arrow = qe::Arrow::Right; break;
    case Qt::Key_Up: arrow = qe::Arrow::Up; break;
    case Qt::Key_Down: arrow = qe::Arrow::Down; break;
    default: return;
  }
  int to_grid = 0, to_row = 0;
  // When grid_move finds no move of its own, handled stays false and the grid treats the arrow in
  // its usual way.
  if (!qe::grid_move(GridNumber(grid), grid->currentRow(), arrow, FInCellEdit != 0, to_grid, to_row)) return;
  TStringGrid* target = Grid(to_grid);
  target->setCurrentCell(to_row, 0);
  target->setFocus();
  ResetGridOptions(target);
  handled = true;
}

// --- program table

void TForm_Qedit::FillProgramList() {
  std::vector<qe::TreePreset> nodes;
  const vrlp::dialogs::PresetNodes& tree = Host->preset_tree();
  // Takes the top-level nodes of the tree, each kept with its data so that a table entry can later
  // be traced back to its node.
  for (vrlp::dialogs::PresetNodes::Node n : tree.children(vrlp::dialogs::PresetNodes::NONE)) nodes.push_back({n, tree.data(n)});
  FPrograms = qe::build_program_table(bank(), nodes);
  filling_ = true;
  ComboBox1->Clear();
  for (int i = 0; i < int(FPrograms.size()); ++i) ComboBox1->Add(qe::program_item(FPrograms, i));
  // filling_ is a plain flag, not a counter: ShowProgram sets and clears it itself, so it is
  // called after this block and not inside it.
  filling_ = false;
  ShowProgram(qe::program_index(FPrograms, Host->cursor().FCurPreset));
}

void TForm_Qedit::ShowProgram(int index) {
  filling_ = true;
  ComboBox1->SetItemIndex(index < int(FPrograms.size()) ? index : -1);
  if (index >= 0 && index < int(FPrograms.size())) {
    const qe::PROGRAM_ENTRY& e = FPrograms[size_t(index)];
    // A number beyond the end of the list shows as no choice, and the stored value is left alone.
    // An invalid index leaves these three controls as they were.
    ComboBox2->SetItemIndex(e.program < ComboBox2->Count() ? e.program : -1);
    ComboBox3->SetItemIndex(e.bank < ComboBox3->Count() ? e.bank : -1);
    CheckBox1->SetChecked(e.drum != 0);
    // A drum preset has its bank box disabled, while the entry keeps its bank number for when drum
    // mode is switched off.
    ComboBox3->setEnabled(!e.drum);
    Label38->setEnabled(!e.drum);
  }
  filling_ = false;
}

void TForm_Qedit::StoreProgramNumbers() { qe::store_program_numbers(bank(), FPrograms); }

void TForm_Qedit::AfterProgramEdit() {
  const int i = ComboBox1->ItemIndex();
  // Tells the host which preset changed, by preset number; show_drum_preset takes the tree node
  // instead.
  if (i >= 0 && i < int(FPrograms.size())) Host->preset_numbers_changed(FPrograms[size_t(i)].preset);
}

void TForm_Qedit::ComboBox2Click() {
  const int i = ComboBox1->ItemIndex(), v = ComboBox2->ItemIndex();
  // v is -1 when nothing is chosen; converted to uint16_t it would be stored as 65535.
  if (i < 0 || i >= int(FPrograms.size()) || v < 0) return;
  FPrograms[size_t(i)].program = uint16_t(v);
  // Writes this one entry to the bank at once. FPrograms is updated first because EndPreset may
  // later rewrite the bank's numbers from it.
  qe::store_program_numbers(bank(), {FPrograms[size_t(i)]});
  AfterProgramEdit();
}

void TForm_Qedit::ComboBox3Click() {
  const int i = ComboBox1->ItemIndex(), v = ComboBox3->ItemIndex();
  if (i < 0 || i >= int(FPrograms.size()) || v < 0) return;
  FPrograms[size_t(i)].bank = uint16_t(v);
  qe::store_program_numbers(bank(), {FPrograms[size_t(i)]});
  AfterProgramEdit();
}

void TForm_Qedit::CheckBox1Click() {
  const int i = ComboBox1->ItemIndex();
  if (i < 0 || i >= int(FPrograms.size())) return;
  qe::PROGRAM_ENTRY& e = FPrograms[size_t(i)];
  e.drum = CheckBox1->Checked() ? 1 : 0;
  qe::store_program_numbers(bank(), {e});
  ComboBox3->setEnabled(!e.drum);
  Label38->setEnabled(!e.drum);
  Host->show_drum_preset(e.node, e.drum != 0);
  AfterProgramEdit();
}

void TForm_Qedit::ComboBox1Click() {
  const int i = ComboBox1->ItemIndex();
  if (i < 0 || i >= int(FPrograms.size())) return;
  const int32_t preset = FPrograms[size_t(i)].preset;
  // Has to come before EndPreset, which reads FChanged to choose between applying and restoring.
  CommitEdit();
  ShowProgram(i);
  SetCaption(CaptionFor(preset));
  Host->set_busy(true);
  // The old preset is finished before the new one begins, because BeginPreset discards the
  // snapshot and overwrites FPreset, and EndPreset needs both.
  EndPreset();
  BeginPreset(preset);
  FCurRegion = FCurZoneItem = 0;
  // Cleared once EndPreset has used it, so that edits to the old preset do not count as edits to
  // the new one.
  FChanged = 0;
  FEditPending = 0;
  BuildRegions(FPreset);
  // FSelGrid is null until a cell has been selected; the first grid then becomes the starting
  // point.
  if (!FSelGrid) ResetGridFocus();
  ResetGrids();
  FillRegionList();
  SelectFirstRegion();
  update();
  Host->set_busy(false);
}

void TForm_Qedit::SpeedButton_MatchClick() {
  // FChanged is set but not cleared here, so earlier edits still count when nothing needed
  // changing.
  if (qe::hold_from_loop_start(bank(), FRegions, Host->edits().FLoopEdits)) FChanged = 1;
  ShowParameters();
}
