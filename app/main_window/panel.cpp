// The sample panel: which form it shows (sample, preset or the empty
// background), the sample form's read-outs, the snapshot shown while a
// progress window is open, zoom and level, the markers kept in the zones,
// the grid menu and the percent indicator of a decoding audio file.
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/main_window/main_window.h"
#include "app/panel/markers.h"
#include "app/panel/readouts.h"
#include "app/panel/wave_cache.h"
#include "app/panel/wave_math.h"
#include "app/progress_windows.h"
#include "app/resources.h"
#include "app/sample_search_ui.h"
#include "model/bank_model.h"
#include "model/edit_script.h"
#include "formats/audio/wave_bank.h"

using namespace vcl;
namespace pm = vrlp::panel;

namespace {

constexpr int kBoxTop = 13;  // PaintBox1's top in Panel1
constexpr TColor kHeaderBand = RGBColor(224, 240, 255);
constexpr TColor kCaptionBlue = RGBColor(0, 64, 128);
constexpr TColor kChanged = RGBColor(255, 0, 0);
// The line the empty panel shows at its foot, in English and in Polish.
const char* const kNoticeLine[2] = {"Vorlamp - sampler instrument converter",
                                    "Vorlamp - konwerter instrumentów samplerów"};

// The grid items of the sample menu and the values they stand for.
struct GridItem {
  const char* name;
  const char* caption;
  int32_t value;
};
const GridItem kGridItems[] = {
    {"SampleMenu_Grid_OFF", "Off", 0},       {"SampleMenu_Grid_AUTO", "Auto", 1},
    {"SampleMenu_Grid_50", "50 ms", 50},     {"SampleMenu_Grid_100", "100 ms", 100},
    {"SampleMenu_Grid_200", "200 ms", 200},  {"SampleMenu_Grid_250", "250 ms", 250},
    {"SampleMenu_Grid_500", "500 ms", 500},  {"SampleMenu_Grid_1000", "1 sec", 1000},
    {"SampleMenu_Grid_2000", "2 sec", 2000}, {"SampleMenu_Grid_5000", "5 sec", 5000},
    {"SampleMenu_Grid_10000", "10 sec", 10000},
};

}  // namespace

// --- binding

void TForm1::BindPanel() {
  Image5 = new TImage(Client(), "Image5");
  Image5->hide();
  PaintBox2 = new TPaintBox(Panel2, "PaintBox2");
  PaintBox2->SetOpaque(true);
  PaintBox2->hide();
  Panel2->OnResize = [this](QObject*) { PaintBox2->SetBounds(0, 0, Panel2->Width(), Panel2->Height()); };
  PaintBox2->OnPaint = [this](QObject* s) { PaintBox2Paint(s); };

  PaintBox1->OnPaint = [this](QObject* s) {
    // A form drawn outside the paint event is already in the backing image.
    if (showing_drawn_) return;
    in_panel_paint_ = true;
    PaintBox1Paint(s);
    in_panel_paint_ = false;
  };

  if (SampleMenu) {
    TMenuItem* grid = Item(SampleMenu.get(), "SampleMenu_Grid", "Grid");
    for (const GridItem& g : kGridItems)
      Item(grid, g.name, g.caption)->OnClick = [this](TMenuItem* s) { SampleMenu_Grid_OFFClick(s); };
    SampleMenu->OnPopup = [this](TPopupMenu*) { SetGridMenu(); };
  }

  // The audio-file loader shows its progress in the percent indicator.
  ogg_state().repaint = [this] {
    TForm1* f = this;
    if (ogg_state().decoding && !f->PaintBox2->Visible()) {
      f->PaintBox2->Show();
      f->HideDecodeProgressWhenDone();
    }
    f->PaintBox2->Repaint();
  };
}

void TForm1::HideDecodeProgressWhenDone() {
  // The loader says nothing when it is done; the indicator looks again while
  // the decode still runs (it pumps messages) and goes once it has ended.
  QTimer::singleShot(100, PaintBox2, [this] {
    if (ogg_state().decoding)
      HideDecodeProgressWhenDone();
    else
      PaintBox2->Hide();
  });
}

// --- offscreen surface (snapshot while a progress window is open)

void TForm1::CreateOffscreen() { FOffscreen.SetSize(Screen()->Width(), Screen()->Height()); }

void TForm1::FreeOffscreen() { FOffscreen = TBitmap(); }

void TForm1::CapturePanel() {
  FSnapshotWidth = PaintBox1->ClientWidth();
  FSnapshotHeight = PaintBox1->ClientHeight();
  PaintBox1->EnsureBacking();
  const QImage& shown = PaintBox1->Backing();
  if (FOffscreen.Empty() || shown.isNull()) return;
  TCanvas src(&PaintBox1->Backing());
  FOffscreen.Canvas().CopyRect(Rect(0, 0, FSnapshotWidth, FSnapshotHeight), src,
                               Rect(0, 0, FSnapshotWidth, FSnapshotHeight));
}

void TForm1::RestorePanel(TPaintBox*) {
  PaintBox1->EnsureBacking();
  PaintBox1->Canvas().CopyRect(Rect(0, 0, FSnapshotWidth, FSnapshotHeight), FOffscreen.Canvas(),
                               Rect(0, 0, FSnapshotWidth, FSnapshotHeight));
  PresentPaintBox();
}

void TForm1::ClearSamplePanel() {
  Panel3->SetColor(RGBColor(128, 128, 128));
  PaintBox1->EnsureBacking();
  const int width = Panel1->ClientWidth(), height = Panel1->ClientHeight() - PaintBox1->Top();
  TCanvas& c = PaintBox1->Canvas();
  c.ClearClip();
  TBitmap& tile = Image1->Picture();
  const int tw = tile.Width(), th = tile.Height();
  if (tw > 0 && th > 0)
    for (int x = 0; x < width; x += tw)
      for (int y = 0; y < height; y += th) c.CopyRect(Rect(x, y, x + tw, y + th), tile.Canvas(), Rect(0, 0, tw, th));
  c.Font = MakeFont("Tahoma", -9, false, 238);
  c.Font.Color = RGBColor(64, 64, 64);
  c.Brush.Style = TBrushStyle::bsClear;
  c.TextOut(5, height - 16, kNoticeLine[FLanguage == 1 ? 1 : 0]);
  c.Brush.Style = TBrushStyle::bsSolid;
  PresentPaintBox();
}

// --- showing what was drawn

void TForm1::PresentPaintBox() {
  if (in_panel_paint_) return;  // the paint event shows the backing itself
  // Drawn outside a paint event: shown at once, as drawing on the window would.
  showing_drawn_ = true;
  PaintBox1->repaint();
  showing_drawn_ = false;
}

TCanvas& TForm1::PanelSurface(int min_height) {
  const int w = std::max(Panel1->ClientWidth(), 1);
  const int h = std::max({Panel1->ClientHeight(), min_height, 1});
  if (FPanelImage.Width() != w || FPanelImage.Height() < h) FPanelImage.SetSize(w, h);
  TCanvas& dc = FPanelImage.Canvas();
  dc.ClearClip();
  return dc;
}

void TForm1::ShowPanelRows(int top, int height) {
  PaintBox1->EnsureBacking();
  const int w = FPanelImage.Width();
  height = std::min(height, FPanelImage.Height() - top);
  if (height > 0)
    PaintBox1->Canvas().CopyRect(Rect(0, top - kBoxTop, w, top - kBoxTop + height), FPanelImage.Canvas(),
                                 Rect(0, top, w, top + height));
  PresentPaintBox();
}

void TForm1::ReadoutPair(TCanvas& dc, int label_x, int value_x, int y, const std::string& label,
                         const std::string& value, TColor colour) {
  dc.Font.Color = colour;
  dc.TextOut(label_x, y, label);
  dc.TextOut(std::max(value_x, label_x + dc.TextWidth(label) + 4), y, value);
}

// --- paint dispatch

void TForm1::PaintBox1Paint(QObject*) {
  enum class Form { Nothing, Preset, Sample } form = Form::Nothing;
  if (FEmptyPanelNode == -1) {
    if (FCurPreset > 0) form = Form::Preset;
    if (uint16_t(FCurSample) < Bank().sample_count) form = Form::Sample;
  }
  // While a job runs the panel keeps how it looked when the job began (the
  // job may change the model meanwhile); a finished job's report shows what
  // the job left.
  const bool progress_shown = Form4 && Form4->Visible() && Form4->FFinished == 0;
  if (progress_shown) form = Form::Nothing;
  // No sample is drawn while a reader asks for its sample folder.
  if (sample_folder_dialog_open()) form = Form::Nothing;
  PaintBox1->PopupMenu = nullptr;
  switch (form) {
    case Form::Nothing:
      if (progress_shown)
        RestorePanel(PaintBox1);
      else
        ClearSamplePanel();
      break;
    case Form::Preset:
      Panel3->SetColor(kCaptionBlue);
      PaintPresetInfo();
      PaintKeyMap();
      if (!FKeyboardLocked && FActiveKeyboard && (dmusic.loaded || FCardBankLoaded)) PaintVelocityMeter();
      break;
    case Form::Sample:
      Panel3->SetColor(kCaptionBlue);
      PaintBox1->PopupMenu = SampleMenu.get();
      SetSplitHeight(FSplitRatio);
      PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
      break;
  }
}

// --- the sample form

void TForm1::PaintSamplePanel(int16_t channel) {
  if (FLists) Lists().state().FLoopPanelChannel = channel;
  const uint16_t si = uint16_t(FCurSample);
  if (si >= Bank().sample_count || si >= Bank().samples.size()) return;
  const SAMPLEDATA& s = Bank().samples[si];
  const bool has_partner = s.has_partner(Bank().sample_count) && size_t(s.partner_index()) < Bank().samples.size();
  const SAMPLEDATA* partner = has_partner ? &Bank().samples[size_t(s.partner_index())] : nullptr;
  const bool partner_mode = channel == 2 && partner;
  const SAMPLEDATA& d = partner_mode ? *partner : s;  // the record the read-outs describe
  const uint32_t di = partner_mode ? uint32_t(s.partner_index()) : si;

  if (auto caption = pm::format_caption(Bank().source_format, s, ogg_state().bitrate)) Label1->SetCaption(*caption);
  Label4->SetCaption(pm::sample_caption(Bank().source_format, s, partner, partner_mode ? 2 : channel, FLanguage == 1));

  const SAMPLEBUFFERS& vb = ViewBuffers();
  const uint32_t L = vb.left_bytes / 2, R = vb.right_bytes / 2;
  const int W = Panel1->ClientWidth();
  const int band = Panel_play->Top() - PaintBox1->Top() + 14;
  TCanvas& dc = PanelSurface(kBoxTop + band);

  // Header band.
  dc.Pen = TPen{};
  dc.Brush = TBrush{kHeaderBand, TBrushStyle::bsSolid};
  dc.Rectangle(0, kBoxTop, W, pm::kWaveTop + 1);

  // Read-outs.
  dc.Brush.Style = TBrushStyle::bsClear;
  dc.Font = MakeFont("Tahoma", -11, false, 238);
  const int c = std::max({55, dc.TextWidth(Text(109)), dc.TextWidth(Text(110)), dc.TextWidth(Text(111))}) + 10;
  auto pair = [&dc](int xl, int xv, int y, const std::string& label, const std::string& value, bool red = false) {
    ReadoutPair(dc, xl, xv, y, label, value, red ? kChanged : clBlack);
  };
  const bool resampled = FResampledActive != 0;
  pair(5, c, 15, Text(109), pm::frequency_text(d.rate), resampled);
  pair(5, c, 30, Text(110), pm::time_text(partner_mode ? R : L, d.rate));
  const SAMPLEDATA& lane2 = partner ? *partner : s;
  pair(5, c, 45, Text(111), pm::size_text(pm::lane_bytes(s.bits, L, lane2.bits, R), FLanguage == 1));
  const std::string mode = pm::mode_text(s.bits, s.encoding, s.interleaved != 0, s.channels);
  const std::string mode_label = Say("Mode:", "Tryb:");
  pair(5, c, 60, mode_label, mode);
  const int mode_right = pm::readout_right({5, c, 60}, {dc.TextWidth(mode_label), dc.TextWidth(mode)});

  const bool preset_keys = FLists && Lists().state().FPresetSamplesOnly;
  pair(160, 195, 15,
       Say("Root:", "Nuta:"), pm::root_text(FNoteNames, preset_keys ? d.sort_key : d.root_key, settings.MiddleC));
  const pm::TuneTexts tune = pm::tune_texts(Bank().source_format, d.fine_tune, Text(112), Text(113));
  dc.Font.Color = clBlack;
  dc.TextOut(160, 30, tune.tune);
  if (!tune.pitch.empty()) dc.TextOut(160, 45, tune.pitch);

  // The loop column starts right of the tune read-out, however long its
  // label is in the window's language.
  const int tune_right =
      160 + std::max(dc.TextWidth(tune.tune), tune.pitch.empty() ? 0 : dc.TextWidth(tune.pitch)) + 10;
  const int lx = std::max(FLanguage <= 0 ? 280 : 255, tune_right);
  const pm::LoopChanges changed = pm::loop_changes(FLoopBackup, di, d.loop_start, d.loop_end, d.loop_mode);
  pair(lx, lx + 40, 15, Text(114), pm::loop_mode_text(d.loop_mode), changed.mode);
  pair(lx, lx + 40, 30, Text(96), std::to_string(d.loop_start), changed.start);
  pair(lx, lx + 40, 45, Text(97), std::to_string(d.loop_end), changed.end);

  const int32_t end_shown =
      d.end_marker == 0 && d.end_marker_at_load == 0 ? int32_t(partner_mode ? R : L) : d.end_marker;
  const std::string start_text = std::to_string(d.start_marker), end_text = std::to_string(end_shown);
  const std::string start_label = Say("Sample Start:", "Sampel od:"),
                    end_label = Say("Sample End:", "Sampel do:");
  const pm::MarkerPlaces at =
      pm::marker_places(W, {dc.TextWidth(start_label), dc.TextWidth(start_text)},
                        {dc.TextWidth(end_label), dc.TextWidth(end_text)}, mode_right, lx);
  pair(at.start.label_x, at.start.value_x, at.start.y, start_label, start_text,
       d.start_marker != d.start_marker_at_load);
  pair(at.end.label_x, at.end.value_x, at.end.y, end_label, end_text, d.end_marker != d.end_marker_at_load);
  dc.Font.Color = clBlack;
  dc.Brush.Style = TBrushStyle::bsSolid;

  PaintControlStrip(dc);
  if (L != 0 || R != 0) PaintWaveArea(dc, L, R);

  // The panel is drawn anew without the play cursor, and the tick draws none
  // while the band is shown. Lines that were on screen go with it: the band
  // shown here covers them, except when this paint shows only part of the
  // box (a control over it was repainted), where their columns are shown
  // again afterwards.
  const int32_t shown[2] = {FCursorX[0], FCursorX[1]};
  FCursorX[0] = FCursorX[1] = -1;
  FResizeHold = 1;
  ShowPanelRows(kBoxTop, band);
  FResizeHold = 0;
  if (in_panel_paint_)
    for (int32_t x : shown)
      if (x >= 0) PaintBox1->update(QRect(int(x), 0, 2, PaintBox1->height()));
}

void TForm1::PaintBox2Paint(QObject*) {
  const OggDecodeState& st = ogg_state();
  if (!st.decoding) {
    PaintBox2->Hide();
    return;
  }
  PaintBox2->EnsureBacking();
  TCanvas& c = PaintBox2->Canvas();
  const int w = PaintBox2->ClientWidth(), h = PaintBox2->ClientHeight();
  const int p = std::clamp(st.progress, 0, 1000);
  const std::string t = pm::percent_text(p);
  c.ClearClip();
  c.Font = MakeFont("Tahoma", -11, true, 238);
  c.Font.Color = clWhite;
  const int tx = (w - c.TextWidth(t)) / 2;
  const int done = p * w / 1000;
  c.Pen.Style = TPenStyle::psClear;
  c.Brush = TBrush{RGBColor(0, 0, 255), TBrushStyle::bsSolid};
  c.FillRect(Rect(0, 0, done, h));
  c.Brush = TBrush{Panel2->Color(), TBrushStyle::bsSolid};
  c.FillRect(Rect(done, 0, w, h));
  c.Brush.Style = TBrushStyle::bsClear;
  c.SetClipRect(Rect(0, 0, done, h));
  c.TextOut(tx, -2, t);
  c.SetClipRect(Rect(done, 0, w, h));
  c.TextOut(tx, -2, t);
  c.ClearClip();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Pen = TPen{};
}

// --- zoom, level and split

void TForm1::ApplyZoomStep() {
  pm::apply_zoom_step(ViewBuffers().left_bytes / 2, Panel1->ClientWidth(), FZoomStep, FZoomFactor);
}

void TForm1::StepLevelZoom(int32_t direction) {
  FLevelZoom = pm::step_level_zoom(FLevelZoom, direction, uint16_t(FCurSample) < Bank().sample_count);
}

void TForm1::LevelToPeak() {
  const SAMPLEBUFFERS& vb = ViewBuffers();
  FLevelZoom = pm::level_for_peak(pm::display_peak(vb, vb.left_bytes / 2, vb.right_bytes / 2));
  FZoomStep = 0;
  FScrollPos = 0.0f;
}

void TForm1::SetSplitHeight(float ratio) {
  if (!FLoopViewShown) return;
  FSplitRatio = ratio;
  FSplitHeight = pm::split_height(ratio, Panel_play->Top() - PaintBox1->Top());
}

void TForm1::InvalidateWaveCache() { pm::invalidate_wave_cache(FWaveCacheKey); }

void TForm1::ResetZoom() {
  FZoomStep = 0;
  FLevelZoom = 1.0f;
  FScrollPos = 0.0f;
}

// --- markers

void TForm1::LoadMarkersFromZones() { pm::load_markers_from_zones(Bank(), *this); }

void TForm1::CopyMarkersToZones(uint16_t sample) {
  pm::copy_markers_to_zones(Bank(), FHandles, FStereoLink != 0, sample);
}

// --- the grid menu

void TForm1::SampleMenu_Grid_OFFClick(TMenuItem* sender) {
  for (const GridItem& g : kGridItems)
    if (sender && sender->Name == g.name) nowe.grid = g.value;
  FWaveGrid = nowe.grid;
  PaintBox1->Repaint();
}

void TForm1::SetGridMenu() {
  if (TMenuItem* grid = Menu("SampleMenu_Grid")) grid->SetCaption(FLanguage == 1 ? "Siatka" : "Grid");
  for (const GridItem& g : kGridItems) {
    if (g.value == 1) continue;  // the automatic item keeps its tick
    if (TMenuItem* item = Menu(g.name)) item->SetChecked(nowe.grid == g.value);
  }
}
