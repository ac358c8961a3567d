#include "app/solton_forms.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "app/form_state.h"
#include "app/panel/readouts.h"
#include "app/placement.h"
#include "formats/wiring.h"
#include "model/file_names.h"
#include "model/text_printf.h"
#include "platform/host.h"

using namespace vcl;
namespace snd = vrlp::formats::snd;
using snd::SOLTON_REGION;

TFormSolton7* FormSolton7 = nullptr;
TFormSolton8* FormSolton8 = nullptr;

namespace {

constexpr TColor kGreen = RGBColor(0, 128, 0);
constexpr TColor kDarkRed = RGBColor(160, 0, 0);
constexpr TColor kRange = RGBColor(255, 200, 192);
constexpr TColor kLight = RGBColor(236, 236, 228);

// The two list pictures: 0 a sample, 16 the selected region.
void make_list_images(TImageList& images) {
  images.Clear();
  for (int i = 0; i <= 16; ++i) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    if (i == 0 || i == 16) {
      QPainter p(&img);
      p.setPen(Qt::black);
      p.setBrush(i == 16 ? QColor(220, 40, 40) : QColor(120, 160, 220));
      p.drawRect(3, 3, 9, 9);
    }
    images.Add(img);
  }
}

// One octave of keys, w pixels wide and h high, white keys white.
QImage octave_picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setPen(Qt::black);
  const double white = w / 7.0;
  for (int k = 0; k <= 7; ++k) p.drawLine(int(k * white), 0, int(k * white), h - 1);
  p.drawLine(0, h - 1, w - 1, h - 1);
  p.drawLine(0, 0, w - 1, 0);
  for (double x : {1.0, 2.0, 4.0, 5.0, 6.0}) p.fillRect(QRect(int((x - 0.3) * white), 0, int(0.6 * white), h * 5 / 8), Qt::black);
  return img;
}

std::string ui(const snd::EditorTexts& t, int slot) { return t[size_t(slot)]; }

// Step 2's key edges: step 1's keyboard stretched to 63 pixels an octave.
int map_left(int key) { return 63 * (key / 12) + (snd::KeyLeft(key % 12)) * 9 / 5; }
int map_right(int key) {
  if (key >= 127) return 675;
  return 63 * (key / 12) + snd::KeyRight(key % 12) * 9 / 5 - 1;
}

// The writer's sample audio: the program's pipeline, with a sample that the
// resampled loop view shows given back its own loop, length and rate while
// it is fetched.
class OriginalSamples : public vrlp::formats::SampleSource {
 public:
  OriginalSamples(SF2& bank, TForm1State& form) : bank_(bank), form_(form), model_(bank, form) {}
  bool fetch(uint16_t index, int channel_mode, int depth, SAMPLEBUFFERS& out) override {
    SAMPLEDATA* s = saved_record(index);
    if (!s) return model_.fetch(index, channel_mode, depth, out);
    const int32_t* v = saved_values_;
    const SAMPLEDATA shown = *s;
    s->loop_start = v[0], s->loop_end = v[1], s->data_bytes = v[2], s->rate = float(v[3]);
    const bool ok = model_.fetch(index, channel_mode, depth, out);
    s->loop_start = shown.loop_start, s->loop_end = shown.loop_end, s->data_bytes = shown.data_bytes;
    s->rate = shown.rate;
    return ok;
  }

 private:
  SAMPLEDATA* saved_record(uint16_t index) {
    if (!form_.FResampledActive || index >= bank_.sample_count) return nullptr;
    const uint16_t a = uint16_t(form_.FResampleSaved.index);
    if (a == index) {
      saved_values_ = form_.FResampleSaved.values;
      return &bank_.samples[index];
    }
    if (a < bank_.sample_count && bank_.samples[a].has_partner(bank_.sample_count) &&
        bank_.samples[a].partner_index() == index) {
      saved_values_ = form_.FResampleSaved.partner_values;
      return &bank_.samples[index];
    }
    return nullptr;
  }
  SF2& bank_;
  TForm1State& form_;
  vrlp::formats::ModelSamples model_;
  const int32_t* saved_values_ = nullptr;
};

}  // namespace

// ===========================================================================
// Step 1

TFormSolton7::TFormSolton7(QWidget* owner) : TForm(owner, "FormSolton7") {
  QWidget* c = Client();
  SetClientSize(560, 488);
  GroupBox1 = new TGroupBox(c, "GroupBox1");
  GroupBox1->SetBounds(8, 4, 190, 70);
  RadioButton1 = new TRadioButton(GroupBox1, "RadioButton1");
  RadioButton1->SetBounds(10, 20, 170, 20);
  RadioButton2 = new TRadioButton(GroupBox1, "RadioButton2");
  RadioButton2->SetBounds(10, 42, 170, 20);
  GroupBox2 = new TGroupBox(c, "GroupBox2");
  GroupBox2->SetBounds(206, 4, 346, 70);
  ScrollBar1 = new TScrollBar(GroupBox2, Qt::Horizontal, "ScrollBar1");
  ScrollBar1->setRange(0, 127);
  ScrollBar1->SetBounds(10, 30, 280, 18);
  Label1 = new TLabel(GroupBox2, "Label1");
  Label1->SetBounds(300, 31, 40, 16);
  GroupBox3 = new TGroupBox(c, "GroupBox3");
  GroupBox3->SetBounds(8, 78, 544, 100);
  PaintBox1 = new TPaintBox(GroupBox3, "PaintBox1");
  PaintBox1->SetBounds(8, 18, 382, 60);
  Label3 = new TLabel(GroupBox3, "Label3");
  Label3->SetBounds(400, 24, 140, 16);
  Label4 = new TLabel(GroupBox3, "Label4");
  Label4->SetBounds(400, 44, 60, 16);
  Label5 = new TLabel(GroupBox3, "Label5");
  Label5->SetBounds(462, 44, 60, 16);
  StaticText1 = new TStaticText(c, "StaticText1");
  StaticText1->SetBounds(8, 184, 200, 16);
  ListView1 = new TListView(c, "ListView1");
  ListView1->SetBounds(8, 202, 330, 176);
  ListView1->SetColumns({{"Sample", 230}, {"Size", 80}});
  ListView1->SetCheckboxes(true);
  make_list_images(Images);
  ListView1->SmallImages = &Images;
  Label7 = new TLabel(c, "Label7");
  Label7->SetBounds(350, 202, 200, 16);
  StaticText2 = new TStaticText(c, "StaticText2");
  StaticText2->AutoSize = false;
  StaticText2->SetBounds(350, 222, 90, 16);
  StaticText3 = new TStaticText(c, "StaticText3");
  StaticText3->AutoSize = false;
  StaticText3->SetBounds(450, 222, 90, 16);
  CheckBox1 = new TCheckBox(c, "CheckBox1");
  CheckBox1->SetBounds(350, 250, 200, 36);
  Label6 = new TLabel(c, "Label6");
  Label6->AutoSize = false;
  Label6->setWordWrap(true);
  Label6->SetBounds(8, 382, 544, 68);
  BitBtn1 = new TButton(c, "BitBtn1");
  BitBtn1->SetBounds(386, 456, 80, 26);
  BitBtn2 = new TButton(c, "BitBtn2");
  BitBtn2->SetBounds(472, 456, 80, 26);

  RadioButton1->OnClick = [this](QObject*) { RadioButton1Click(); };
  RadioButton2->OnClick = [this](QObject*) { RadioButton2Click(); };
  ScrollBar1->OnScroll = [this](QObject*, TScrollCode code, int& pos) { ScrollBar1Scroll(code, pos); };
  PaintBox1->OnPaint = [this](QObject*) { PaintBox1Paint(); };
  PaintBox1->OnMouseDown = [this](QObject*, TMouseButton, int, int x, int y) { PaintBox1MouseDown(x, y); };
  PaintBox1->OnMouseMove = [this](QObject*, int, int x, int y) { PaintBox1MouseMove(x, y); };
  PaintBox1->OnMouseUp = [this](QObject*, TMouseButton, int, int, int) { PaintBox1MouseUp(); };
  PaintBox1->setMouseTracking(true);
  ListView1->OnChange = [this](TListView*, int item, TItemChange) { ListView1Change(item); };
  ListView1->OnSelectItem = [this](TListView*, int item, bool selected) { ListView1SelectItem(item, selected); };
  CheckBox1->OnClick = [this](QObject*) { CheckBox1Click(); };
  BitBtn1->OnClick = [this](QObject*) { BitBtn1Click(); };
  BitBtn2->OnClick = [this](QObject*) { BitBtn2Click(); };
  OnShow = [this](QObject*) { FormShow(); };
  FSoltonTexts = snd::editor_texts(0);
  FormCreate();
}

TForm1State& TFormSolton7::main() {
  static TForm1State none;
  return FMain ? *FMain : none;
}

SF2& TFormSolton7::bank() {
  static SF2 none;
  return FBank ? *FBank : none;
}

void TFormSolton7::FormCreate() { PaintBox1->SetOpaque(true); }

void TFormSolton7::FormShow() {
  showing_ = true;
  drag_mode_ = 0;
  BitBtn1->setEnabled(false);
  CheckBox1->SetChecked(false);
  const snd::EditorTexts& t = FSoltonTexts;
  SetCaption(vrlp::text_printf(t[0].c_str(), TitleName({bank(), main()}).c_str()));
  GroupBox1->SetCaption(" " + ui(t, 1) + " ");
  RadioButton1->SetCaption(ui(t, 2));
  RadioButton2->SetCaption(ui(t, 3));
  GroupBox2->SetCaption(" " + ui(t, 4) + " ");
  GroupBox3->SetCaption(" " + ui(t, 5) + " ");
  CheckBox1->SetCaption(ui(t, 8));
  BitBtn1->SetCaption(ui(t, 9));
  BitBtn2->SetCaption(ui(t, 10));
  Label7->SetCaption(ui(t, 11));
  Label6->SetCaption(ui(t, 12));

  ShowDefaults({bank(), main()});
  (FRightChannel ? RadioButton2 : RadioButton1)->SetChecked(true);
  ScrollBar1->SetPosition(FVelocityPoint);
  Label1->SetCaption(std::to_string(FVelocityPoint));
  UpdateTotalsView();
  FillRegionView();
  PaintBox1Paint();
  showing_ = false;
}

void TFormSolton7::ChannelChanged(bool right) {
  if (FRightChannel == right && !showing_) return;
  FRightChannel = right;
  Rebuild({bank(), main()});
  UpdateTotalsView();
  FillRegionView();
}

void TFormSolton7::RadioButton1Click() { ChannelChanged(false); }
void TFormSolton7::RadioButton2Click() { ChannelChanged(true); }

void TFormSolton7::ScrollBar1Scroll(TScrollCode, int& position) {
  if (position == FVelocityPoint) return;
  FVelocityPoint = std::clamp(position, 0, 127);
  Label1->SetCaption(std::to_string(FVelocityPoint));
  Rebuild({bank(), main()});
  UpdateTotalsView();
  FillRegionView();
}

void TFormSolton7::RangeChanged() {
  FKeyLow = std::clamp(FKeyLow, 0, 127);
  FKeyHigh = std::clamp(FKeyHigh, 0, 127);
  PaintBox1Paint();
  BuildRegionList({bank(), main()});
  LinkRegions(bank());
  UpdateTotals({bank(), main()});
  UpdateTotalsView();
}

void TFormSolton7::UpdateTotalsView() {
  StaticText1->SetCaption(vrlp::text_printf(FSoltonTexts[7].c_str(), FRegionCount));
  StaticText2->SetCaption(snd::size_text(FBank1));
  StaticText3->SetCaption(snd::size_text(FBank2));
  StaticText2->Font.Color = snd::bank_size_fits(FBank1) ? kGreen : kDarkRed;
  StaticText3->Font.Color = snd::bank_size_fits(FBank2) || (FBank2 == 0 && FBank1 != 0) ? kGreen : kDarkRed;
  StaticText2->ApplyFont();
  StaticText3->ApplyFont();
  BitBtn1->setEnabled(FEnterEnabled);
}

void TFormSolton7::FillRegionView() {
  filling_ = true;
  ListView1->Clear();
  for (size_t i = 0; i < snd::entry_count(FRegionList); ++i) {
    const int32_t size = EntrySize({bank(), main()}, i);
    const std::string text = size >= 1024 ? vrlp::text_printf("%i Kb", size >> 10)
                                          : vrlp::text_printf("0.%i Kb", int(int64_t(size) * 10 >> 10));
    const int item = ListView1->Add(EntryName(bank(), i), {text});
    ListView1->SetImageIndex(item, 0);
    ListView1->SetChecked(item, Included(i));
  }
  filling_ = false;
}

void TFormSolton7::ListView1Change(int item) {
  if (filling_ || item < 0 || size_t(item) >= snd::entry_count(FRegionList)) return;
  const bool checked = ListView1->Checked(item);
  if (checked == Included(size_t(item))) return;
  SetIncluded({bank(), main()}, size_t(item), checked);
  UpdateTotalsView();
}

void TFormSolton7::ListView1SelectItem(int item, bool selected) { ListView1->SetImageIndex(item, selected ? 16 : 0); }

void TFormSolton7::CheckBox1Click() {
  if (showing_) return;
  FLink = CheckBox1->Checked();
  if (FLink) {
    LinkRegions(bank());
    FillRegionView();
    UpdateTotals({bank(), main()});
  } else {
    BuildRegionList({bank(), main()});
    UpdateTotals({bank(), main()});
    FillRegionView();
  }
  UpdateTotalsView();
}

void TFormSolton7::BitBtn1Click() {
  FAccepted = 1;
  SetModalResult(mrOk);
  Close();
}

void TFormSolton7::BitBtn2Click() {
  FAccepted = 0;
  SetModalResult(mrCancel);
  Close();
}

void TFormSolton7::PaintBox1Paint() {
  PaintBox1->EnsureBacking();
  TCanvas& cv = PaintBox1->Canvas();
  const int w = PaintBox1->Width(), h = PaintBox1->Height();
  cv.Brush.Color = from_qcolor(palette().color(QPalette::Window));
  cv.Brush.Style = TBrushStyle::bsSolid;
  cv.FillRect(Rect(0, 0, w, h));
  static const QImage octave = octave_picture(36, 32);
  TBitmap key;
  key.Assign(octave);
  for (int i = 0; i < 10; ++i) cv.CopyRect(Rect(3 + 35 * i, 0, 39 + 35 * i, 32), key.Canvas(), Rect(0, 0, 36, 32));
  cv.CopyRect(Rect(353, 0, 379, 32), key.Canvas(), Rect(0, 0, 26, 32));
  cv.Pen.Color = clWhite;
  cv.MoveTo(377, 1);
  cv.LineTo(377, 21);
  cv.Pen.Color = clBlack;
  cv.Brush.Color = clBlack;
  cv.RoundRect(179, 23, 184, 28, 5, 5);
  const int low = std::clamp(FKeyLow, 0, 127), high = std::clamp(FKeyHigh, 0, 127);
  cv.Brush.Color = kRange;
  cv.Pen.Color = clBlack;
  cv.Rectangle(snd::KeyLeft(low) + 3, 31, snd::KeyRight(high) + 4, 56);
  PaintBox1->Invalidate();
  Label3->SetCaption(vrlp::text_printf(FSoltonTexts[6].c_str(), low, high));
  // Keys named as the main window names them, under its middle C.
  const TForm1State& m = main();
  Label4->SetCaption(vrlp::panel::note_name(m.FNoteNames, low, m.settings.MiddleC) + " -");
  Label5->SetCaption(vrlp::panel::note_name(m.FNoteNames, high, m.settings.MiddleC));
}

void TFormSolton7::PaintBox1MouseDown(int x, int y) {
  if (y < 30) return;
  const int a = snd::KeyLeft(FKeyLow), b = snd::KeyRight(FKeyHigh);
  drag_mode_ = x >= a && x <= a + 6 ? 1 : x >= b && x <= b + 6 ? 2 : (x > a + 3 && x < b + 3 ? 3 : 0);
  drag_x_ = x;
  drag_low_ = FKeyLow;
  drag_high_ = FKeyHigh;
}

void TFormSolton7::PaintBox1MouseMove(int x, int y) {
  const int a = snd::KeyLeft(FKeyLow), b = snd::KeyRight(FKeyHigh);
  if (y >= 30 && ((x >= a && x <= a + 6) || (x >= b && x <= b + 6)))
    PaintBox1->setCursor(Qt::SizeHorCursor);
  else if (y >= 30 && x > a + 3 && x < b + 3 && (FKeyLow > 0 || FKeyHigh < 127))
    PaintBox1->setCursor(Qt::SizeAllCursor);
  else
    PaintBox1->unsetCursor();
  if (drag_mode_ == 0) return;
  const int low = FKeyLow, high = FKeyHigh;
  if (drag_mode_ == 1) {
    FKeyLow = snd::KeyAt(x, false);
    FKeyHigh = std::max(FKeyHigh, FKeyLow);
  } else if (drag_mode_ == 2) {
    FKeyHigh = snd::KeyAt(x, false);
    FKeyLow = std::min(FKeyLow, FKeyHigh);
  } else {
    const int c = snd::KeyAt(drag_x_, true), d = snd::KeyAt(x, true);
    if (!(drag_low_ == 0 && drag_high_ == 127) && c != d) {
      const int width = drag_high_ - drag_low_;
      FKeyLow = std::clamp(drag_low_ + d - c, 0, 127 - width);
      FKeyHigh = FKeyLow + width;
    }
  }
  if (low != FKeyLow || high != FKeyHigh) RangeChanged();
}

void TFormSolton7::PaintBox1MouseUp() {
  drag_mode_ = 0;
  FillRegionView();
}

// ===========================================================================
// Step 2

TFormSolton8::TFormSolton8(QWidget* owner) : TForm(owner, "FormSolton8") {
  QWidget* c = Client();
  GroupBox1 = new TGroupBox(c, "GroupBox1");
  PaintBox1 = new TPaintBox(GroupBox1, "PaintBox1");
  StaticText1 = new TStaticText(c, "StaticText1");
  ListView1 = new TListView(c, "ListView1");
  StringGrid1 = new TStringGrid(c, "StringGrid1");
  StringGrid2 = new TStringGrid(c, "StringGrid2");
  StringGrid3 = new TStringGrid(c, "StringGrid3");
  PaintBox2 = new TPaintBox(c, "PaintBox2");
  PaintBox3 = new TPaintBox(c, "PaintBox3");
  GroupBox2 = new TGroupBox(c, "GroupBox2");
  RadioButton1 = new TRadioButton(GroupBox2, "RadioButton1");
  RadioButton2 = new TRadioButton(GroupBox2, "RadioButton2");
  RadioButton3 = new TRadioButton(GroupBox2, "RadioButton3");
  SpeedButton2 = new TSpeedButton(c, "SpeedButton2");
  SpeedButton3 = new TSpeedButton(c, "SpeedButton3");
  make_list_images(Images);
  ListView1->SmallImages = &Images;
  ListView1->SetMultiSelect(true);
  for (TStringGrid* g : {StringGrid1, StringGrid2, StringGrid3}) {
    g->FixedCols = 1;
    g->FixedRows = 1;
    g->SetColCount(2);
  }
  StringGrid1->SetRowCount(7);
  StringGrid2->SetRowCount(7);
  StringGrid3->SetRowCount(6);

  ListView1->OnChange = [this](TListView*, int item, TItemChange) { ListView1Change(item); };
  ListView1->OnSelectItem = [this](TListView*, int item, bool selected) { ListView1SelectItem(item, selected); };
  RadioButton1->OnClick = [this](QObject*) { RadioButton1Click(); };
  RadioButton2->OnClick = [this](QObject*) { RadioButton2Click(); };
  RadioButton3->OnClick = [this](QObject*) { RadioButton3Click(); };
  StringGrid1->OnSelectCell = [this](TStringGrid*, int col, int row, bool& can) { StringGrid1SelectCell(col, row, can); };
  StringGrid2->OnSelectCell = [this](TStringGrid*, int col, int row, bool& can) { StringGrid2SelectCell(col, row, can); };
  StringGrid3->OnSelectCell = [this](TStringGrid*, int col, int row, bool& can) { StringGrid3SelectCell(col, row, can); };
  StringGrid1->OnEditDone = [this](TStringGrid*, int, int) { StringGrid1Exit(); };
  StringGrid2->OnEditDone = [this](TStringGrid*, int, int) { StringGrid2Exit(); };
  StringGrid3->OnEditDone = [this](TStringGrid*, int, int) { StringGrid3Exit(); };
  PaintBox1->OnPaint = [this](QObject*) { PaintBox1Paint(); };
  PaintBox2->OnPaint = [this](QObject*) { PaintBox2Paint(); };
  PaintBox3->OnPaint = [this](QObject*) { PaintBox3Paint(); };
  SpeedButton2->OnClick = [this](QObject*) { SpeedButton2Click(); };
  SpeedButton3->OnClick = [this](QObject*) { SpeedButton3Click(); };
  OnShow = [this](QObject*) {
    FormShow();
    FormActivate();
  };
  FSoltonTexts = snd::editor_texts(0);
  FormCreate();
}

TForm1State& TFormSolton8::main() {
  static TForm1State none;
  return FMain ? *FMain : none;
}

SF2& TFormSolton8::bank() {
  static SF2 none;
  return FBank ? *FBank : none;
}

void TFormSolton8::FormCreate() {
  const int W = 704, H = 380;
  SetClientSize(W, H);
  GroupBox1->SetBounds(4, 0, W - 8, 105);
  PaintBox1->SetBounds(8, 16, 680, 86);
  StaticText1->SetBounds(4, 105 + 4, 160, 16);
  const int top = 105 + 22, list_w = 170;
  ListView1->SetBounds(4, top, list_w, 221);
  ListView1->SetColumns({{"", list_w - 20}});
  ListView1->setHeaderHidden(true);
  const int col_w = (W - 4 - list_w - 4 - 3 * 5) / 3;
  int x = 4 + list_w + 5;
  for (TStringGrid* g : {StringGrid2, StringGrid3, StringGrid1}) {
    g->SetBounds(x, top, col_w, 136);
    g->setColumnWidth(0, 110);
    g->setColumnWidth(1, col_w - 114);
    for (int r = 0; r < g->RowCount(); ++r) g->setRowHeight(r, 18);
    x += col_w + 5;
  }
  PaintBox2->SetBounds(StringGrid2->Left(), top + 143, col_w, 100);
  PaintBox3->SetBounds(StringGrid3->Left(), top + 143, col_w, 100);
  GroupBox2->SetBounds(StringGrid1->Left(), top + 143, col_w, 72);
  RadioButton1->SetBounds(8, 16, col_w - 12, 18);
  RadioButton2->SetBounds(8, 33, col_w - 12, 18);
  RadioButton3->SetBounds(8, 50, col_w - 12, 18);
  SpeedButton2->SetBounds(W - 170, H - 32, 80, 26);
  SpeedButton3->SetBounds(W - 170 + 85, H - 32, 80, 26);
  RadioButton1->SetCaption("Release ");
  RadioButton2->SetCaption("Attack + Release ");
  RadioButton3->SetCaption("Attack + Decay + Sustain ");
  SaveDialog1.Filter = "SND File  (*.snd)|*.snd";
  SaveDialog1.DefaultExt = "snd";
}

void TFormSolton8::FormShow() {
  const snd::EditorTexts& t = FSoltonTexts;
  const bool pl = main().FLanguage == 1;
  SetCaption(FTitle.empty() ? ui(t, 13) : FTitle);
  GroupBox1->SetCaption(" " + ui(t, 14) + " ");
  GroupBox2->SetCaption(" " + ui(t, 19) + " ");
  StringGrid2->SetCell(0, 0, ui(t, 15));
  StringGrid3->SetCell(0, 0, ui(t, 16));
  StringGrid1->SetCell(0, 0, ui(t, 17));
  for (TStringGrid* g : {StringGrid1, StringGrid2, StringGrid3}) g->SetCell(1, 0, ui(t, 18));
  for (int r = 0; r < 6; ++r) StringGrid1->SetCell(0, r + 1, ui(t, 20 + r));
  for (int r = 0; r < 6; ++r) StringGrid2->SetCell(0, r + 1, ui(t, 26 + r));
  for (int r = 0; r < 5; ++r) StringGrid3->SetCell(0, r + 1, ui(t, 26 + r));
  SpeedButton2->SetCaption(pl ? "&Zapisz" : "&Save");
  SpeedButton3->SetCaption(pl ? "&Anuluj" : "&Cancel");
}

void TFormSolton8::FormActivate() {
  SelectOnly(0);
  FillRegionView();
  ShowRegionValues();
  PaintBox1Paint();
}

void TFormSolton8::FillRegionView() {
  filling_ = true;
  ListView1->Clear();
  for (int i = 0; i < FRegionCount && i < REGIONS; ++i) {
    const int32_t s = FRegions[i].sample;
    const SF2& b = bank();
    std::string name = s >= 0 && uint32_t(s) < b.sample_count ? get_text(b.samples[size_t(s)].output_name) : "";
    ListView1->Add(name);
    ListView1->SetItemSelected(i, FSelected[i] != 0);
    ListView1->SetImageIndex(i, FSelected[i] ? 16 : 0);
  }
  ListView1->SetItemIndex(FCurrent);
  StaticText1->SetCaption(vrlp::text_printf(FSoltonTexts[7].c_str(), FRegionCount));
  filling_ = false;
}

void TFormSolton8::ListView1Change(int item) {
  if (filling_ || item < 0 || item >= REGIONS) return;
  FSelected[item] = ListView1->ItemSelected(item) ? 1 : 0;
  const int focused = ListView1->ItemIndex();
  if (focused >= 0 && focused < FRegionCount && focused != FCurrent) {
    FCurrent = focused;
    ShowRegionValues();
    PaintBox1Paint();
  }
}

void TFormSolton8::ListView1SelectItem(int item, bool selected) { ListView1->SetImageIndex(item, selected ? 16 : 0); }

void TFormSolton8::SetType(char type) {
  if (showing_values_) return;
  SetEnvelopeType(type);
  ShowRegionValues();
}

void TFormSolton8::RadioButton1Click() { SetType('r'); }
void TFormSolton8::RadioButton2Click() { SetType('z'); }
void TFormSolton8::RadioButton3Click() { SetType('x'); }

void TFormSolton8::ShowRegionValues() {
  if (FCurrent < 0 || FCurrent >= REGIONS) return;
  showing_values_ = true;
  const std::vector<std::string> g = GeneralTexts(FCurrent), v = VolumeEnvelopeTexts(FCurrent),
                                 f = FilterEnvelopeTexts(FCurrent);
  for (size_t r = 0; r < g.size(); ++r) StringGrid1->SetCell(1, int(r) + 1, g[r]);
  for (size_t r = 0; r < v.size(); ++r) StringGrid2->SetCell(1, int(r) + 1, v[r]);
  for (size_t r = 0; r < f.size(); ++r) StringGrid3->SetCell(1, int(r) + 1, f[r]);
  const char type = FRegions[FCurrent].type;
  (type == 'r' ? RadioButton1 : type == 'z' ? RadioButton2 : RadioButton3)->SetChecked(true);
  showing_values_ = false;
  PaintBox2Paint();
  PaintBox3Paint();
}

void TFormSolton8::Commit(TStringGrid* grid) {
  if (showing_values_ || !grid || grid != last_grid_) return;
  const std::string text = grid->Cell(last_col_, last_row_);
  if (grid == StringGrid1) SetGeneralValue(last_row_, text);
  else if (grid == StringGrid2) SetVolumeEnvelopeValue(last_row_, text);
  else SetFilterEnvelopeValue(last_row_, text);
  ShowRegionValues();
}

void TFormSolton8::StringGrid1SelectCell(int col, int row, bool& can) {
  can = col != 0;
  if (!can) return;
  last_grid_ = StringGrid1, last_col_ = col, last_row_ = row;
}
void TFormSolton8::StringGrid2SelectCell(int col, int row, bool& can) {
  can = col != 0;
  if (!can) return;
  last_grid_ = StringGrid2, last_col_ = col, last_row_ = row;
}
void TFormSolton8::StringGrid3SelectCell(int col, int row, bool& can) {
  can = col != 0;
  if (!can) return;
  last_grid_ = StringGrid3, last_col_ = col, last_row_ = row;
}
void TFormSolton8::StringGrid1Exit() { Commit(StringGrid1); }
void TFormSolton8::StringGrid2Exit() { Commit(StringGrid2); }
void TFormSolton8::StringGrid3Exit() { Commit(StringGrid3); }

void TFormSolton8::PaintBox1Paint() {
  PaintBox1->EnsureBacking();
  DrawKeyZones(PaintBox1->Canvas(), PaintBox1->Width(), PaintBox1->Height());
  PaintBox1->Invalidate();
}

void TFormSolton8::DrawKeyZones(TCanvas& cv, int width, int height) {
  cv.Brush.Style = TBrushStyle::bsSolid;
  cv.Brush.Color = from_qcolor(palette().color(QPalette::Window));
  cv.FillRect(Rect(0, 0, width, height));
  static const QImage octave = octave_picture(63, 46);
  TBitmap key;
  key.Assign(octave);
  for (int i = 0; i < 10; ++i) cv.CopyRect(Rect(63 * i, 0, 63 * i + 63, 46), key.Canvas(), Rect(0, 0, 63, 46));
  cv.CopyRect(Rect(630, 0, 676, 46), key.Canvas(), Rect(0, 0, 46, 46));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < FRegionCount && i < REGIONS; ++i) {
      const SOLTON_REGION& r = FRegions[i];
      const bool marked = i == FCurrent || FSelected[i];
      if (marked != (pass == 1)) continue;  // the marked regions on top
      const int m = 2 * ((r.low + r.high) / 2);
      const int left = map_left(r.low), right = map_right(r.high);
      cv.Brush.Color = RGBColor(std::min(m, 255), 160, std::min(m + 127, 255));
      cv.Pen.Color = clBlack;
      cv.Rectangle(left, 49, right + 1, 76);
      if (marked) {
        cv.Brush.Style = TBrushStyle::bsClear;
        cv.Pen.Color = clWhite;
        cv.Rectangle(left + 1, 50, right, 75);
        cv.Brush.Style = TBrushStyle::bsSolid;
      }
      std::string name = r.name;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      cv.Font.Color = RGBColor(255, 255, 0);
      cv.Brush.Style = TBrushStyle::bsClear;
      const int tw = cv.TextWidth(name);
      cv.TextRect(Rect(left + 1, 50, right, 75), tw < right - left - 2 ? (left + right - tw) / 2 : left + 2, 55, name);
      cv.Brush.Style = TBrushStyle::bsSolid;
      const int centre = (map_left(r.root) + map_right(r.root)) / 2;
      cv.Brush.Color = marked ? clRed : RGBColor(255, 255, 0);
      cv.Pen.Color = clBlack;
      cv.Polygon({QPoint(centre, 75), QPoint(centre - 4, 84), QPoint(centre + 4, 84)});
    }
  }
}

void TFormSolton8::PaintEnvelope(TPaintBox* box, const std::string& caption, char type, const int16_t* v, bool volume) {
  box->EnsureBacking();
  const int w = box->Width(), h = box->Height();
  TBitmap off(w, h);
  TCanvas& cv = off.Canvas();
  cv.Brush.Color = kLight;
  cv.FillRect(Rect(0, 0, w, h));
  cv.Brush.Color = RGBColor(64, 64, 128);
  cv.FillRect(Rect(0, 0, w, 14));
  cv.Font.Bold = true;
  cv.Font.Color = clWhite;
  std::string upper = caption;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  cv.Brush.Style = TBrushStyle::bsClear;
  cv.TextOut(4, 0, upper);
  cv.Brush.Style = TBrushStyle::bsSolid;

  const int bottom = h - 4, scale = volume ? bottom - 18 : h - 22;
  auto y = [&](int level) { return bottom - level * scale / 127; };
  const int initial = v[0], attack = v[1], decay_level = v[2], decay = v[3], sustain = v[4];
  const int release = volume ? v[5] : 127;
  const int attack_x = (w - 7) * (127 - attack) / 400 + 3;
  const int decay_x = (w - 7) * (254 - attack - decay) / 400 + 3;
  const int release_x = w - (w - 7) * (127 - release) / 400 - 4;
  std::vector<QPoint> pts = {QPoint(3, bottom)};
  if (type == 'r') {
    pts.insert(pts.end(), {QPoint(3, y(127)), QPoint(release_x, y(127)), QPoint(w - 4, bottom)});
  } else if (type == 'z') {
    pts.insert(pts.end(), {QPoint(3, y(initial)), QPoint(attack_x, y(127)), QPoint(release_x, y(127)), QPoint(w - 4, bottom)});
  } else {
    pts.insert(pts.end(), {QPoint(3, y(initial)), QPoint(attack_x, y(127)), QPoint(decay_x, y(decay_level)),
                           QPoint(w - 4, y(sustain)), QPoint(w - 4, bottom)});
  }
  cv.Brush.Color = RGBColor(150, 180, 230);
  cv.Pen.Color = RGBColor(40, 60, 120);
  cv.Polygon(pts);
  if (type == 'x') {
    cv.Pen.Style = TPenStyle::psDot;
    cv.Pen.Color = clBlack;
    cv.MoveTo(decay_x, y(sustain));
    cv.LineTo(w - 4, y(sustain));
    cv.Pen.Style = TPenStyle::psSolid;
  }
  cv.Brush.Color = clBlack;
  for (size_t k = 1; k + 1 < pts.size(); ++k) cv.FillRect(Rect(pts[k].x() - 1, pts[k].y() - 1, pts[k].x() + 2, pts[k].y() + 2));
  box->Canvas().CopyRect(Rect(0, 0, w, h), cv, Rect(0, 0, w, h));
  box->Invalidate();
}

void TFormSolton8::PaintBox2Paint() {
  if (FCurrent < 0 || FCurrent >= REGIONS) return;
  const SOLTON_REGION& r = FRegions[FCurrent];
  PaintEnvelope(PaintBox2, ui(FSoltonTexts, 15), r.type, r.volume_envelope, true);
}

void TFormSolton8::PaintBox3Paint() {
  if (FCurrent < 0 || FCurrent >= REGIONS) return;
  const SOLTON_REGION& r = FRegions[FCurrent];
  PaintEnvelope(PaintBox3, ui(FSoltonTexts, 16), 'x', r.filter_envelope, false);
}

bool TFormSolton8::SaveTo(const std::string& path, bool confirmed) {
  TForm1State& m = main();
  SF2& b = bank();
  OriginalSamples model(b, m);
  vrlp::formats::SampleSource& samples = Samples ? *Samples : static_cast<vrlp::formats::SampleSource&>(model);
  const snd::SoltonWriteInputs in{b, samples, m.FResampledActive ? &m.FResampleSaved : nullptr, b.source_format,
                                  m.FLanguage, path, confirmed};
  Screen()->SetCursor(crHourGlass);
  const snd::SoltonWriteResult r = WriteSndFile(in);
  Screen()->SetCursor(crDefault);
  if (!r.ok) {
    vrlp::message_box(r.error, FSourceName, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return false;
  }
  // The save runs without the progress window: what the sound cannot hold
  // of the preset is told in one box once the file is written.
  if (!r.losses.empty()) {
    std::string text;
    for (const std::string& line : r.losses) text += (text.empty() ? "" : "\n") + line;
    vrlp::message_box(text, FSourceName, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  }
  return true;
}

void TFormSolton8::SpeedButton2Click() {
  TForm1State& m = main();
  SaveDialog1.Title = ui(FSoltonTexts, 32);
  SaveDialog1.InitialDir = m.FLastSavedDir;
  SaveDialog1.FileName = FSoundName + ".snd";
  const bool chosen = SaveDialogOverride ? SaveDialogOverride(SaveDialog1) : SaveDialog1.Execute(this);
  if (!chosen) return;
  std::string path = SaveDialog1.FileName;
  if (path.size() < 4 || vrlp::ascii_lower(path.substr(path.size() - 4)) != ".snd") path += ".snd";
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) m.FLastSavedDir = path.substr(0, slash + 1);
  // The dialog asked before naming a file that is there; a name it did not
  // see (the extension added here) replaces nothing.
  SaveTo(path, path == SaveDialog1.FileName);
}

void TFormSolton8::SpeedButton3Click() {
  SetModalResult(mrCancel);
  Close();
}

// ===========================================================================
// The editor command

void open_solton_editor(const SoltonOpener& main) {
  SF2& bank = main.bank;
  TForm1State& state = main.state;
  const snd::EditorTexts texts = snd::editor_texts(state.FLanguage);
  if (main.keep_texts) main.keep_texts(texts);
  if (main.stop_playback) main.stop_playback();
  auto text = [&main](int slot) { return main.text ? main.text(slot) : std::string(); };
  if (state.FCurPreset < 1) {
    vrlp::message_box(text(154), state.caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  if (bank.sample_count == 0) {
    vrlp::message_box(text(155), state.caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  TFormSolton7& step1 = *FormSolton7;
  step1.FMain = &state;
  step1.FBank = &bank;
  step1.FSoltonTexts = texts;
  step1.FRegionCount = step1.FBank1 = step1.FBank2 = 0;
  step1.FAccepted = 0;
  if (bank.source_format == SOURCE_AKAI_CD && main.mark_preset_for_export) {
    Screen()->SetCursor(crHourGlass);
    main.mark_preset_for_export(uint16_t(state.FCurPreset));
    Screen()->SetCursor(crDefault);
  }
  CenterFormOver(main.owner, &step1);
  step1.ShowModal();

  TFormSolton8& step2 = *FormSolton8;
  step2.FRegionList = step1.FRegionList;
  if (!step1.FAccepted) return;
  step2.FMain = &state;
  step2.FBank = &bank;
  step2.FSoltonTexts = texts;
  step2.Prepare({bank, state}, step1, texts[13]);
  step2.FSourceName = state.caption;
  CenterFormOver(main.owner, &step2);
  step2.ShowModal();
}
