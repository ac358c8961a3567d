// The loop view under the waveform (how the loop joins, with its quality
// figure), the loop panel's buttons (show, scale, undo, resampled view,
// "Lock Length" and "Stereo") and the crossfade box with its curve menu.
// The arithmetic lives in app/edit/loop_panel.
#include <algorithm>
#include <cstdio>

#include "app/edit/loop_panel.h"
#include "app/main_window/main_window.h"
#include "app/panel/wave_math.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "model/sample_loader.h"

using namespace vcl;
namespace ed = vrlp::edit;
namespace pm = vrlp::panel;

namespace {

constexpr TColor kViewBack = RGBColor(255, 255, 240);
constexpr TColor kZeroDash = RGBColor(159, 159, 255);
constexpr TColor kCentre = RGBColor(181, 181, 181);
// Both pairs are indexed by lane colour: 0 for the single or upper lane, 1 for the lower one.
// PaintLoopViewChannel takes the strong or the pale shade from the flag of each sequence it draws.
constexpr TColor kPale[2] = {RGBColor(191, 223, 175), RGBColor(255, 211, 211)};
constexpr TColor kStrong[2] = {RGBColor(0, 20, 127), RGBColor(191, 20, 0)};
constexpr TColor kEndMark = RGBColor(191, 191, 191);
constexpr TColor kTimeText = RGBColor(0, 0, 191);
constexpr TColor kQualityText = RGBColor(0, 0, 192);
constexpr TColor kBoxFace = RGBColor(240, 240, 240);
constexpr TColor kBoxEdge = RGBColor(144, 144, 144);
constexpr TColor kBoxText = RGBColor(176, 176, 176);
constexpr TColor kBoxTextSet = RGBColor(255, 0, 0);

// Both limits are needed: the bank's count and the vector's real size are held separately, and
// callers index the vector straight after this test. Callers narrow FCurSample to 16 bits first,
// so -1 arrives as 65535 and fails unless the bank really holds that many samples.
bool valid_sample(const SF2& bank, int64_t i) {
  return i >= 0 && uint64_t(i) < bank.sample_count && uint64_t(i) < bank.samples.size();
}

// "%is%ims" of a frame at a rate.
std::string time_of(int64_t frame, double rate) {
  // Frame 66150 at 44100 Hz gives 1500 ms and reads "1s500ms". The milliseconds are not padded, so
  // 1005 ms reads "1s5ms". A rate of zero or less gives "0s0ms" instead of a division by zero.
  const int32_t ms = rate > 0 ? SF2::round_int(double(frame) * 1000.0 / rate) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%is%ims", int(ms / 1000), int(ms % 1000));
  return buf;
}

// A vertical dotted line: `on` pixels drawn, `off` skipped.
void dotted(TCanvas& dc, int x, int top, int bottom, int on, int off) {
  // The segments are gathered first and drawn in one call. The last one is cut at bottom + 1: from
  // 10 to 16 with 3 on and 2 off, the segments run 10 to 13 and 15 to 17.
  std::vector<std::pair<QPoint, QPoint>> lines;
  for (int y = top; y <= bottom; y += on + off) lines.push_back({QPoint(x, y), QPoint(x, std::min(y + on, bottom + 1))});
  dc.Lines(lines);
}

void right_aligned(TCanvas& dc, int x, int y, const std::string& t) { dc.TextOut(x - dc.TextWidth(t), y, t); }

}  // namespace

// --- binding

void TForm1::BindLoopPanel() {
  // A group index of its own makes each button a toggle, and AllowAllUp lets a button that is
  // alone in its group be released again. The indices 10, 2 and 1 differ so that pressing one does
  // not release another.
  SpeedButton_Loops->GroupIndex = 10;
  SpeedButton_Loops->AllowAllUp = true;
  SpeedButton_Loops->setCheckable(true);
  SpeedButton_Loops->OnClick = [this](QObject*) { SpeedButton_LoopsClick(); };
  SpeedButton7->GroupIndex = 2;
  SpeedButton7->AllowAllUp = true;
  SpeedButton7->OnClick = [this](QObject*) { SpeedButton7Click(); };
  SpeedButton6->GroupIndex = 1;
  SpeedButton6->AllowAllUp = true;
  SpeedButton6->OnClick = [this](QObject*) { SpeedButton6Click(); };
  Loops_Undo->OnClick = [this](QObject*) { Loops_UndoClick(); };
  Loops_Scale->SetCaption("1:1");
  Loops_Scale->AutoSize = false;
  Loops_Scale->SetAlignment(TAlignment::taCenter);
  Loops_Scale->OnClick = [this](QObject*) { Loops_ScaleClick(); };
  Loops_Zoom->OnClick = [this](QObject*, TUpDown::Direction d) { Loops_ZoomClick(d); };
  XFade_Zoom->OnClick = [this](QObject*, TUpDown::Direction d) { XFade_ZoomClick(d); };
  // These controls belong to the loop view and start hidden. ShowPlayPanel shows them once
  // FLoopViewShown is set.
  for (QWidget* w : std::initializer_list<QWidget*>{Loops_Undo, SpeedButton7, SpeedButton6, Loops_Zoom, XFade_Zoom,
                                                    Loops_Scale})
    w->hide();

  Label_XFade->SetCaption("XFade:");
  Label_XFade->Font.Color = clWhite;
  Label_XFade->Font.Bold = true;
  Label_XFade->ApplyFont();
  PaintBox_XFade->setCursor(Screen()->CursorFor(crHandPoint));
  PaintBox_XFade->OnPaint = [this](QObject*) {
    // PaintBox_XFadePaint is also called directly after a crossfade change. The flag lets it tell
    // such a call from a real paint event.
    in_xfade_paint_ = true;
    PaintBox_XFadePaint();
    in_xfade_paint_ = false;
  };
  PaintBox_XFade->OnMouseDown = [this](QObject*, TMouseButton b, int shift, int x, int y) {
    PaintBox_XFadeMouseDown(b, shift, x, y);
  };
  PaintBox_XFade->OnMouseMove = [this](QObject*, int shift, int x, int y) { PaintBox_XFadeMouseMove(shift, x, y); };
  PaintBox_XFade->OnMouseUp = [this](QObject*, TMouseButton b, int shift, int x, int y) {
    PaintBox_XFadeMouseUp(b, shift, x, y);
  };

  if (TMenuItem* m = Menu("Menu_ShowResampled")) m->OnClick = [this](TMenuItem* s) { Menu_ShowResampledClick(s); };
  if (TMenuItem* m = Menu("Menu_ResetLooping")) m->OnClick = [this](TMenuItem* s) { Menu_ResetLoopingClick(s); };
  // All eleven items share one handler, which tells them apart by the sender's name. An item the
  // menu lacks is skipped.
  for (int v = 0; v <= 100; v += 10)
    if (TMenuItem* m = Menu("Menu_xfade_" + std::to_string(v)))
      m->OnClick = [this](TMenuItem* s) { Menu_xfade_0Click(s); };
  if (SampleMenu) {
    // The handler already in place is copied and run first, so whatever it does for the menu still
    // happens. The captions and check marks set afterwards therefore win over its own.
    auto shown = SampleMenu->OnPopup;
    SampleMenu->OnPopup = [this, shown](TPopupMenu* menu) {
      if (shown) shown(menu);
      // The curve items read the same in both languages.
      for (int v = 0; v <= 100; v += 10) {
        TMenuItem* m = Menu("Menu_xfade_" + std::to_string(v));
        if (!m) continue;
        m->SetCaption(v == 0 ? std::string("Linear : 0%") : "Equal Power : " + std::to_string(v) + "%");
        m->SetChecked(FXFadeEqualPower == v);
      }
    };
  }
}

// The caller must keep the returned lock in a local variable for as long as it changes the sample,
// because a discarded result releases the lock at once. When the looping buffer is not playing,
// the lock is empty and costs nothing.
std::unique_lock<std::mutex> TForm1::HoldAudio() {
  // Only the looping buffer refills on the audio thread; the wave player's
  // ring is refilled here, on the window's thread.
  if (FPlaying && !FWaveOut && DSound.opened()) return DSound.hold();
  return {};
}

void TForm1::ShowPlayPanel() {
  // The panel is fixed to the bottom of Panel1. PaintLoopView takes its lower edge from the
  // panel's top, so the panel has to be placed before the loop view is painted.
  const int h = PlayPanelHeight();
  Panel_play->SetBounds(0, Panel1->ClientHeight() - h, Panel1->ClientWidth(), h);
  for (QWidget* w : std::initializer_list<QWidget*>{Loops_Undo, SpeedButton7, SpeedButton6, Loops_Zoom, XFade_Zoom,
                                                    Loops_Scale})
    w->setVisible(FLoopViewShown != 0);
  SpeedButton7->SetDown(FLockLength != 0);
  // This button works in reverse: down means that the stereo link is off. SpeedButton6Click stores
  // it the same way round.
  SpeedButton6->SetDown(!FStereoLink);
  SpeedButton7->SetFontColor(SpeedButton7->Down() ? clRed : clBlack);
  SpeedButton6->SetFontColor(SpeedButton6->Down() ? clRed : clBlack);
  Loops_Scale->SetCaption(ed::scale_text(FLoopViewScale));
  Panel_play->SetVisible(true);
  Panel_play->Repaint();
}

// --- the loop view

void TForm1::PaintLoopView(TCanvas* given) {
  // Draws the frame, the zero lines and the seam in the middle, then the lanes, and the texts last
  // so that they lie over the curves. Without a given canvas it draws on the panel's own surface
  // and shows the changed rows itself; with one, showing the result is left to the caller.
  if (!FLoopViewShown) return;
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  const SAMPLEDATA& s = Bank().samples[cur];
  const int partner = CurrentPartner();
  const SAMPLEDATA* p = partner >= 0 ? &Bank().samples[size_t(partner)] : nullptr;
  const SAMPLEBUFFERS& vb = ViewBuffers();
  // The number of lanes depends on the view buffers and not on the partner, so two lanes can
  // appear without a partner sample. The lower one then uses the current sample's loop.
  const bool two = vb.right_bytes > 0 && !vb.right.empty();

  const int W = Panel1->ClientWidth();
  const int Yt = pm::kWaveTop + FSplitHeight;
  // The panel's top is converted to PaintBox1's coordinates: a panel at 500 and a box at 20 give
  // 494. PaintLoopViewChannel repeats these sums, so a change to either must be made in both or
  // the curves leave their frame.
  const int Yb = Panel_play->Top() - PaintBox1->Top() + 14;
  const int Ym = (Yt + Yb) / 2;
  const int Xc = 2 * W / 4;
  if (Yb <= Yt) return;
  TCanvas& dc = given ? *given : PanelSurface(Yb + 1);

  dc.ClearClip();
  dc.Pen = TPen{clBlack};
  dc.Brush = TBrush{kViewBack};
  dc.Rectangle(0, Yt, W, Yb);
  dc.Pen = TPen{clBlack};
  if (two) {
    dc.MoveTo(1, Ym);
    dc.LineTo(W - 1, Ym);
  }
  std::vector<std::pair<QPoint, QPoint>> dashes;
  // With two lanes each half gets its own zero line: for Yt 200 and Yb 400, Ym is 300 and the
  // lines lie at 250 and 350. A single lane has its line at 300.
  const std::vector<int> zero_rows = two ? std::vector<int>{(Yt + Ym) / 2, (Ym + Yb) / 2} : std::vector<int>{Ym};
  for (int row : zero_rows)
    for (int x = 2; x < W; x += 5) dashes.push_back({QPoint(x, row), QPoint(std::min(x + 3, W - 1), row)});
  dc.Pen = TPen{kZeroDash};
  dc.Lines(dashes);
  dc.Pen = TPen{kCentre};
  dc.MoveTo(Xc, Yt);
  dc.LineTo(Xc, Yb);
  // Curves that exceed their lane are cut inside the border. The clip is lifted again before the
  // end, as the surface is used for other drawing.
  dc.SetClipRect(Rect(1, Yt + 1, W - 1, Yb - 1));

  // The buffers count bytes and the samples are 16 bits wide, so half the bytes is the number of
  // frames.
  const uint32_t L = vb.left_bytes / 2, R = vb.right_bytes / 2;
  // The lower lane shows the partner's loop when there is a partner.
  const SAMPLEDATA& low = p ? *p : s;
  if (two) {
    PaintLoopViewChannel(1, int32_t(L), s.loop_start, s.loop_end, dc, s.loop_mode);
    PaintLoopViewChannel(2, int32_t(R), low.loop_start, low.loop_end, dc, low.loop_mode);
  } else {
    PaintLoopViewChannel(0, int32_t(L), s.loop_start, s.loop_end, dc, s.loop_mode);
  }

  dc.Font = MakeFont("Verdana", -9, false, 238);
  dc.Font.Color = kTimeText;
  // The clear brush keeps the text from painting a box over the curves. The loop start is written
  // to the right of the centre line and the loop end to its left, the two sides that meet when the
  // loop jumps back.
  dc.Brush.Style = TBrushStyle::bsClear;
  dc.TextOut(Xc + 2, Yt + 1, "<- " + time_of(s.loop_start, s.rate));
  right_aligned(dc, Xc, (two ? Ym : Yb) - 13, time_of(s.loop_end, s.rate) + " ->");
  if (p && two) {
    dc.TextOut(Xc + 2, Ym + 1, "<- " + time_of(p->loop_start, p->rate));
    right_aligned(dc, Xc, Yb - 13, time_of(p->loop_end, p->rate) + " ->");
  }

  // The loop quality figure.
  if (s.loop_mode != 0) {
    // If the partner has no loop, the lower lane is judged by the current sample's loop points,
    // unlike the drawing above, which uses the partner's in any case. No figure is written when
    // loop_quality returns none.
    const SAMPLEDATA& lower_loop = p && p->loop_mode != 0 ? *p : s;
    const ed::QualityLane up{ed::Words{&vb.left}, L, s.loop_start, s.loop_end};
    const ed::QualityLane down{ed::Words{&vb.right}, R, lower_loop.loop_start, lower_loop.loop_end};
    if (auto q = ed::loop_quality(s.rate, s.xfade_length, up, two, down)) {
      dc.Font.Color = kQualityText;
      dc.TextOut(5, Yt + 2, ed::quality_text(*q));
    }
  }
  dc.Brush.Style = TBrushStyle::bsSolid;
  dc.ClearClip();
  dc.Pen = TPen{};
  if (!given) ShowPanelRows(Yt, Yb - Yt + 1);
}

// Lane 0 fills the whole view, 1 is the upper half and 2 the lower. The method only sets out the
// geometry and draws; ed::loop_lane works out the points from the input collected here.
void TForm1::PaintLoopViewChannel(int lane, int32_t frames, int32_t start, int32_t end, TCanvas& dc, int16_t mode) {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  const SAMPLEBUFFERS& vb = ViewBuffers();
  const int W = Panel1->ClientWidth();
  const int Yt = pm::kWaveTop + FSplitHeight;
  const int Yb = Panel_play->Top() - PaintBox1->Top() + 14;
  const int Ym = (Yt + Yb) / 2;
  // For Yt 200 and Yb 400, a single lane has its zero at 300 and an amplitude of 174. The upper of
  // two lanes has 250 and 74. The 26 pixels taken off leave room above and below the curve.
  int top = Yt, bottom = Yb, zero = Ym, amplitude = Yb - Yt - 26;
  if (lane == 1) {
    bottom = Ym;
    zero = (Yt + Ym) / 2;
    amplitude = Ym - Yt - 26;
  } else if (lane == 2) {
    top = Ym;
    zero = (Ym + Yb) / 2;
    amplitude = Yb - Ym - 26;
  }
  ed::LaneInput in;
  in.q = ed::Words{lane == 2 ? &vb.right : &vb.left};
  in.frames = frames;
  in.start = start;
  in.end = end;
  in.loop_mode = mode;
  // The crossfade length comes from the current sample for both lanes, even when the lower lane is
  // given the partner's loop points.
  in.xfade = Bank().samples[cur].xfade_length;
  in.curve = this;
  in.width = W;
  in.centre = 2 * W / 4;
  in.zero = zero;
  in.amplitude = amplitude;
  in.scale = FLoopViewScale;
  const ed::LaneDrawing d = ed::loop_lane(in);

  const int colour = lane == 2 ? 1 : 0;
  // Later sequences are drawn over earlier ones, so their order decides which curve stays visible
  // where they cross.
  for (int k = 0; k < 4; ++k) {
    const ed::LaneSequence& seq = d.seq[k];
    if (seq.points.empty()) continue;
    const TColor pen = seq.strong ? kStrong[colour] : kPale[colour];
    std::vector<QPoint> line;
    for (const ed::LanePoint& pt : seq.points) line.push_back(QPoint(pt.x, pt.y));
    dc.Pen = TPen{pen};
    dc.Polyline(line);
    if (d.squares) {
      dc.Brush = TBrush{pen};
      for (const ed::LanePoint& pt : seq.points) dc.Rectangle(pt.x - 1, pt.y - 1, pt.x + 2, pt.y + 2);
    }
    // A negative mark_x means that the sequence has no end mark. The first sequence gets longer
    // dots than the others, which tells its mark apart.
    if (seq.mark_x >= 0) {
      dc.Pen = TPen{kEndMark};
      dotted(dc, seq.mark_x, top + 1, bottom - 1, k == 0 ? 3 : 2, 2);
    }
  }
  dc.Pen = TPen{};
  dc.Brush = TBrush{kViewBack};
}

// --- the loop panel's buttons

void TForm1::SpeedButton_LoopsClick() {
  // The flag must be set before the calls below, since ShowPlayPanel reads it to decide whether
  // the loop controls are visible.
  FLoopViewShown = SpeedButton_Loops->Down() ? 1 : 0;
  FResizeHold = 1;
  if (FLoopViewShown) {
    DrawPlayCursor(0, true);
    if (!FDualView) FormResize();
    ShowPlayPanel();
    PaintBox1->Invalidate();
    Panel_play->Repaint();
  } else {
    Panel_play->Hide();
    for (QWidget* w : std::initializer_list<QWidget*>{Loops_Undo, SpeedButton7, SpeedButton6, Loops_Zoom, XFade_Zoom,
                                                      Loops_Scale})
      w->hide();
    // Without the loop view the panel shrinks to a strip of 39 pixels at the bottom. It is hidden
    // while it is resized and then shown again.
    Panel_play->SetBounds(0, Panel1->ClientHeight() - 39, Panel1->ClientWidth(), 39);
    Panel_play->Show();
    Panel_play->Repaint();
    PaintBox1->Invalidate();
  }
}

void TForm1::Loops_ScaleClick() {
  FLoopViewScale = LoopViewScale{};
  Loops_Scale->SetCaption(ed::scale_text(FLoopViewScale));
  PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
}

void TForm1::Loops_ZoomClick(TUpDown::Direction button) {
  FLoopViewScale = ed::scale_step(FLoopViewScale, button == TUpDown::btNext);
  Loops_Scale->SetCaption(ed::scale_text(FLoopViewScale));
  PaintSamplePanel(0);
}

// Playback restarts at the earlier of the two loop starts: 1000 and 800 give 800. The comparison
// is unsigned, so a negative start counts as very large and loses to a valid one.
void TForm1::RestartAtLoop() {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  int32_t from = Bank().samples[cur].loop_start;
  const int p = CurrentPartner();
  if (p >= 0 && uint32_t(Bank().samples[size_t(p)].loop_start) < uint32_t(from))
    from = Bank().samples[size_t(p)].loop_start;
  PlayFromClick(from, from);
}

// With the resampled view active, playback stops while the sample and then its loop are restored,
// and only then are the buffers and the view rebuilt from them. Otherwise playback goes on and
// only the restoring itself is done under the audio hold. Both ways end by resetting the crossfade
// to its length at load.
void TForm1::Loops_UndoClick() {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  if (FResampledActive) {
    Screen()->SetCursor(crHourGlass);
    FCursorHold = 1;
    StopPlayback(false);
    restore_resampled_sample(Bank(), *this);
    restore_loop_backup(Bank(), *this);
    SetPlayPosToLoopStart();
    RebuildViewBuffers(32);
    build_resampled_loop_view(Bank(), ViewBuffers(), *this, cur);
    Play(true);
    PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
    FCursorHold = 0;
    Screen()->SetCursor(crDefault);
  } else {
    {
      auto hold = HoldAudio();
      restore_loop_backup(Bank(), *this);
      SetPlayPosToLoopStart();
    }
    PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
  }
  {
    // The hold ends with this block, so the audio thread is not kept waiting while the panel is
    // painted.
    auto hold = HoldAudio();
    ed::set_loop_crossfade(Bank(), *this, Bank().samples[cur].xfade_length_at_load);
  }
  PaintBox_XFadePaint();
  PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
  if (FPlaying) RestartAtLoop();
  TreeList->viewport()->update();
}

void TForm1::Menu_ResetLoopingClick(TMenuItem*) { Loops_UndoClick(); }

void TForm1::RebuildViewBuffers(int depth) {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  // Dithering is switched off just for this build and the user's setting is put back afterwards.
  // The cached waveform was drawn from the old buffers, so it is dropped at the end.
  const uint8_t dither = FDither;
  FDither = 0;
  build_sample_buffers(Bank(), {*this, &document_.flac_damage_said()}, cur, Bank().samples[cur].channels, 1,
                       ViewBuffers(), depth);
  prepare_display_pcm(settings, ViewBuffers());
  FDither = dither;
  InvalidateWaveCache();
}

void TForm1::Menu_ShowResampledClick(TMenuItem* sender) {
  // The switch and its check mark change even when no sample is valid, so the choice holds for the
  // next use.
  FShowResampled = FShowResampled ? 0 : 1;
  if (sender) sender->SetChecked(FShowResampled != 0);
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  Screen()->SetCursor(crHourGlass);
  const bool playing = FPlaying != 0;
  if (playing) {
    FCursorHold = 1;
    StopPlayback(false);
  }
  // Both directions start from the restored sample, so a resampled view is not built on top of an
  // earlier one. Playback was stopped first because the data under it changes here.
  restore_resampled_sample(Bank(), *this);
  if (FShowResampled)
    build_resampled_loop_view(Bank(), ViewBuffers(), *this, cur);
  else
    RebuildViewBuffers(16);
  InvalidateWaveCache();
  if (playing) Play(false);
  PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
  FCursorHold = 0;
  Screen()->SetCursor(crDefault);
}

void TForm1::SpeedButton7Click() {
  FLockLength = SpeedButton7->Down() ? 1 : 0;
  SpeedButton7->SetFontColor(SpeedButton7->Down() ? clRed : clBlack);
}

void TForm1::SpeedButton6Click() {
  FStereoLink = SpeedButton6->Down() ? 0 : 1;
  SpeedButton6->SetFontColor(SpeedButton6->Down() ? clRed : clBlack);
  PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
}

// --- the crossfade box

void TForm1::PaintBox_XFadePaint() {
  // This method also runs outside paint events, so it draws into a backing store that must exist
  // before the canvas is used.
  PaintBox_XFade->EnsureBacking();
  TCanvas& c = PaintBox_XFade->Canvas();
  const int W = PaintBox_XFade->ClientWidth(), H = PaintBox_XFade->ClientHeight();
  c.ClearClip();
  c.Brush = TBrush{kBoxFace};
  c.Pen = TPen{kBoxEdge};
  c.Rectangle(1, 1, W - 1, H - 1);
  c.Brush = TBrush{clBlack};
  c.FrameRect(Rect(0, 0, W, H));
  c.Brush = TBrush{kBoxFace};
  c.Font = MakeFont("Tahoma", -11, false, 238);
  const uint16_t cur = uint16_t(FCurSample);
  std::string text = "---";
  c.Font.Color = kBoxText;
  if (valid_sample(Bank(), cur)) {
    const SAMPLEDATA& s = Bank().samples[cur];
    text = ed::crossfade_text(s.xfade_length, s.loop_mode, s.loop_start, s.loop_end, FLanguage == 1);
    if (s.xfade_length != 0) c.Font.Color = kBoxTextSet;
  }
  c.Brush.Style = TBrushStyle::bsClear;
  c.TextOut((W - c.TextWidth(text)) / 2, 2, text);
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Pen = TPen{};
  // Drawn outside its paint event: shown by the next one. (Asking for a paint
  // from within one would repaint the box, and the panel beneath it, forever.)
  if (!in_xfade_paint_) PaintBox_XFade->update();
}

void TForm1::PaintBox_XFadeMouseDown(TMouseButton, int shift, int x, int y) {
  // Ctrl with a click removes the crossfade and returns before the press is noted, so no drag can
  // follow from it.
  if ((shift & ssCtrl) && valid_sample(Bank(), uint16_t(FCurSample))) {
    {
      auto hold = HoldAudio();
      ed::set_loop_crossfade(Bank(), *this, 0);
    }
    PaintBox_XFadePaint();
    PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
    return;
  }
  FXFadePressed = 1;
  FXFadeLastX = x;
  FXFadeLastY = y;
}

void TForm1::PaintBox_XFadeMouseMove(int shift, int x, int y) {
  const uint16_t cur = uint16_t(FCurSample);
  if (!FXFadePressed || !valid_sample(Bank(), cur)) return;
  const SAMPLEDATA& s = Bank().samples[cur];
  // The distance is measured from the last position that changed the value. When no new value
  // results, that position stays, so small moves add up: from 100, a move to 101 may do nothing,
  // and one to 103 then counts as 3. The loop length is subtracted in 64 bits so that the
  // subtraction cannot overflow.
  const auto v = ed::crossfade_after_drag(s.xfade_length, x - FXFadeLastX, (shift & ssShift) != 0,
                                          int32_t(int64_t(s.loop_end) - s.loop_start));
  if (!v) return;
  {
    auto hold = HoldAudio();
    ed::set_loop_crossfade(Bank(), *this, *v);
  }
  FXFadeLastX = x;
  FXFadeLastY = y;
  PaintBox_XFadePaint();
  PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
}

void TForm1::PaintBox_XFadeMouseUp(TMouseButton, int, int, int) { FXFadePressed = 0; }

void TForm1::XFade_ZoomClick(TUpDown::Direction button) {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  const SAMPLEDATA& s = Bank().samples[cur];
  const int32_t v = ed::crossfade_after_arrow(s.xfade_length, button == TUpDown::btNext, s.loop_start, s.loop_end);
  {
    auto hold = HoldAudio();
    ed::set_loop_crossfade(Bank(), *this, v);
  }
  PaintBox_XFadePaint();
  // Only the loop view is drawn again here, not the whole sample panel as after a drag.
  PaintLoopView(nullptr);
}

void TForm1::Menu_xfade_0Click(TMenuItem* sender) {
  if (!sender) return;
  // The value is found by comparing names, so "Menu_xfade_30" stores 30, and 0 stands for the
  // linear curve. It is stored under the audio hold because it may change during playback. The
  // crossfade length stays as it is.
  for (int v = 0; v <= 100; v += 10)
    if (sender->Name == "Menu_xfade_" + std::to_string(v)) {
      auto hold = HoldAudio();
      FXFadeEqualPower = v;
    }
  PaintBox1->Invalidate();
}
