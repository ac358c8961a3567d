// Editing in the main window through its own handlers: a loop handle
// dragged with Shift, the loop view dragged at 1:1, a selection and a click
// that plays from its frame, the strip's auto-repeat, the edit commands of
// the sample menu, and the auto-loop options window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <cstdlib>

#include "app/autoloop_form.h"
#include "app/edit/autoloop.h"
#include "model/loops.h"
#include "tests/app/panel_fixture.h"

namespace {

using namespace panel_test;
using vcl::TMouseButton;

// A looped mono sample of `frames` frames (a sine of 100 frames), with one zone.
struct EditWindow : KnownSample {
  void looped(int frames, int32_t start, int32_t end) {
    std::vector<int16_t> audio(static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k) audio[size_t(k)] = int16_t(std::lround(8000 * std::sin(2 * M_PI * k / 100)));
    show(audio);
    f->Bank().zone_count = 1;
    f->Bank().zones[0].sample = 0;
    SAMPLEDATA& s = f->Bank().samples[0];
    s.loop_mode = 1;
    s.loop_start = start;
    s.loop_end = end;
    f->FSelection = "00000000 ";
    paint();
  }
  void press(int x, int y, int shift = 0) {
    f->PaintBox1MouseMove(nullptr, 0, x, y);
    f->PaintBox1MouseDown(nullptr, TMouseButton::mbLeft, shift, x, y);
  }
  void release(int x, int y) { f->PaintBox1MouseUp(nullptr, TMouseButton::mbLeft, 0, x, y); }
  // Another sample's audio in the view, the zoom and scroll kept as the
  // sample list keeps them with "KeepZoomSettings".
  // The frames in view, as the panel's paint and mouse handlers take them.
  pm::ViewSpan view() const {
    return pm::view_span(f->ViewBuffers().left_bytes / 2, f->Panel1->ClientWidth(), f->FZoomStep, f->FZoomFactor,
                         f->FScrollPos, f->FScrollRange);
  }
  void show_kept(const std::vector<int16_t>& audio) {
    f->ViewBuffers().left = words(audio);
    f->ViewBuffers().left_bytes = uint32_t(audio.size() * 2);
    f->Bank().samples[0].data_bytes = int32_t(audio.size() * 2);
    f->InvalidateWaveCache();
  }
  // Paint-box rows: the top of the waveform area and the top of the play panel.
  int T() const { return pm::kWaveTop - f->PaintBox1->Top(); }
  int H() const { return f->Panel_play->Top() - f->PaintBox1->Top(); }
};

TEST_F(EditWindow, ShiftDragOfTheLoopStartMovesTheWholeLoopUpToEitherEnd) {
  looped(1000, 200, 600);
  const HandleSlot h = f->FHandles[HANDLE_LOOP_START];
  ASSERT_TRUE(h.drawn);
  const int x = (h.left + h.right) / 2, y = (h.top + h.bottom) / 2;
  press(x, y);
  ASSERT_TRUE(f->FHandles[HANDLE_LOOP_START].pressed);
  f->PaintBox1MouseMove(nullptr, vcl::ssShift, x - 3000, y);
  release(x - 3000, y);
  const SAMPLEDATA& s = f->Bank().samples[0];
  EXPECT_EQ(s.loop_start, 0);
  EXPECT_EQ(s.loop_end, 400);
  EXPECT_EQ(f->Bank().zones[0].loop_end, 400) << "the zones take the loop at the release";
  EXPECT_EQ(f->FLoopBackup, looprec::format(0, 200, 600, 1));

  paint();
  // Its right end: the start marker's handle, which a press takes first, covers the left.
  const HandleSlot h2 = f->FHandles[HANDLE_LOOP_START];
  const int x2 = h2.right - 3;
  press(x2, y);
  f->PaintBox1MouseMove(nullptr, vcl::ssShift, x2 + 3000, y);
  release(x2 + 3000, y);
  EXPECT_EQ(s.loop_start, 600);
  EXPECT_EQ(s.loop_end, 1000);
  EXPECT_EQ(f->FLoopBackup, looprec::format(0, 200, 600, 1)) << "the first loop stays the one to undo to";

  // Undo brings the loop from before the first drag back and drops the records.
  f->Loops_UndoClick();
  EXPECT_EQ(s.loop_start, 200);
  EXPECT_EQ(s.loop_end, 600);
  EXPECT_TRUE(f->FLoopEdits.empty());
}

// The start marker dragged far past the end marker stops a frame before it,
// and the end marker dragged far back stops a frame after the start; the
// zone takes the markers at the release.
TEST_F(EditWindow, MarkersStopShortOfEachOther) {
  looped(1000, 200, 600);
  SAMPLEDATA& s = f->Bank().samples[0];
  s.end_marker = s.end_marker_at_load = 700;
  paint();
  auto drag = [&](int slot, int dx) {
    paint();
    const HandleSlot h = f->FHandles[slot];
    ASSERT_TRUE(h.drawn) << slot;
    const int x = (h.left + h.right) / 2, y = (h.top + h.bottom) / 2;
    press(x, y);
    ASSERT_TRUE(f->FHandles[slot].pressed) << slot;
    f->PaintBox1MouseMove(nullptr, 0, x + dx, y);
    release(x + dx, y);
  };
  ASSERT_NO_FATAL_FAILURE(drag(HANDLE_START_MARKER, 3000));
  EXPECT_EQ(s.start_marker, 699);
  EXPECT_EQ(f->Bank().zones[0].start_override, 699);
  s.start_marker = 300;
  ASSERT_NO_FATAL_FAILURE(drag(HANDLE_END_MARKER, -3000));
  EXPECT_EQ(s.end_marker, 301);
  EXPECT_EQ(f->Bank().zones[0].end_override, 301);
  // An end marker never set stands at the last frame.
  s.start_marker = 0;
  s.end_marker = s.end_marker_at_load = 0;
  ASSERT_NO_FATAL_FAILURE(drag(HANDLE_START_MARKER, 3000));
  EXPECT_EQ(s.start_marker, 999);
}

TEST_F(EditWindow, LoopViewDragAtOneToOneAndTheViewItself) {
  looped(1000, 200, 600);
  f->SpeedButton_Loops->SetDown(true);
  f->SpeedButton_LoopsClick();
  EXPECT_EQ(f->Panel_play->Height(), 78);
  paint();
  ASSERT_GT(f->FSplitHeight, 0);
  f->grab().save(QString::fromStdString(shot_path("loop_view.png")));
  // The white "XFade:" stands on a dark ground.
  {
    const QImage play = f->Panel_play->grab().toImage();
    const QRect label = f->Label_XFade->geometry();
    const QColor ground(play.pixel(label.left(), label.bottom()));
    EXPECT_LT(ground.lightness(), 160) << "XFade: on " << ground.name().toStdString();
  }

  // The view: its background and the centre line where the junction sits.
  const int Yt = pm::kWaveTop + f->FSplitHeight;
  const int Xc = 2 * W / 4;
  EXPECT_EQ(panel_pixel(Xc, Yt + 6), rgb(181, 181, 181));
  EXPECT_EQ(panel_pixel(W - 5, Yt + 6), rgb(255, 255, 240));

  // Left half: dragging 10 pixels right moves the loop end 10 frames earlier.
  const int y0 = T() + f->FSplitHeight, ym = (H() + y0) / 2;
  const int y = (y0 + ym) / 2;
  press(W / 4, y);
  EXPECT_EQ(f->FHoverZone, ZONE_LOOP_VIEW);
  f->PaintBox1MouseMove(nullptr, 0, W / 4 + 10, y);
  release(W / 4 + 10, y);
  EXPECT_EQ(f->Bank().samples[0].loop_start, 200);
  EXPECT_EQ(f->Bank().samples[0].loop_end, 590);
  EXPECT_EQ(f->Bank().zones[0].loop_end, 590);
  // Right half: the loop start.
  press(3 * W / 4, y);
  f->PaintBox1MouseMove(nullptr, 0, 3 * W / 4 + 10, y);
  release(3 * W / 4 + 10, y);
  EXPECT_EQ(f->Bank().samples[0].loop_start, 190);

  f->SpeedButton_Loops->SetDown(false);
  f->SpeedButton_LoopsClick();
  EXPECT_EQ(f->Panel_play->Height(), 39);
  EXPECT_EQ(f->Panel_play->Top() + 39, f->Panel1->ClientHeight());
}

TEST_F(EditWindow, SelectionNeedsTwoPixelsAndAClickOutsideTheBandPlaysFromItsFrame) {
  looped(1000, 200, 600);
  const int mid = (T() + H() - 21) / 2;
  auto frame = [&](int x) { return int32_t((x - 1) * 1000 / (W - 4)); };
  press(100, mid);
  f->PaintBox1MouseMove(nullptr, 0, 101, mid);
  release(101, mid);
  EXPECT_FALSE(f->FWaveSelection.present) << "one pixel is a click";

  press(100, mid);
  f->PaintBox1MouseMove(nullptr, 0, 300, mid);
  release(300, mid);
  EXPECT_TRUE(f->FWaveSelection.present);
  EXPECT_EQ(f->FWaveSelection.start, frame(100));
  EXPECT_EQ(f->FWaveSelection.end, frame(300));
  press(200, mid, vcl::ssCtrl);
  release(200, mid);
  EXPECT_FALSE(f->FWaveSelection.present) << "Ctrl removes it";

  // Outside the middle band: playback is asked to start at the clicked frame
  // (with no output device listed, nothing plays).
  f->FWaveOutDevices.clear();
  press(400, T() + 3);
  release(400, T() + 3);
  EXPECT_EQ(f->FPlayFrom[0], frame(400));
}

TEST_F(EditWindow, LevelButtonRepeatsAfter300ThenEvery20Milliseconds) {
  looped(1000, 200, 600);
  const int y = H() - 10;
  press(W - 40, y);
  EXPECT_EQ(f->FStripMode, STRIP_LEVEL_UP);
  EXPECT_FLOAT_EQ(f->FLevelZoom, 1.5f);
  EXPECT_TRUE(f->TimerZoom->Enabled());
  EXPECT_EQ(f->TimerZoom->Interval(), 300);
  f->TimerZoomTimer();
  EXPECT_FLOAT_EQ(f->FLevelZoom, 2.25f);
  EXPECT_EQ(f->TimerZoom->Interval(), 20);
  release(W - 40, y);
  EXPECT_EQ(f->FStripMode, STRIP_NONE);
  EXPECT_FALSE(f->TimerZoom->Enabled());
}

// The waveform at the right end of a long sample: the deepest zoom, the
// thumb dragged to the end of the track, then "-" step by step back to the
// whole sample, then another sample with the zoom kept: the view ends on the
// sample's last frame and the waveform fills the panel each time. With
// VRLP_SHOT_DIR set the panel at three of the steps is saved there.
TEST_F(EditWindow, TheViewStaysInsideTheSampleAtTheRightEnd) {
  // 20 seconds of a 100-frame sine that swells towards the end.
  const int frames = 20 * 44100;
  double cycle[100];
  for (int k = 0; k < 100; ++k) cycle[k] = std::sin(2 * M_PI * k / 100);
  std::vector<int16_t> audio(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) audio[size_t(k)] = int16_t((2000 + 28000.0 * k / frames) * cycle[k % 100]);
  show(audio);
  f->settings.KeepZoomSettings = 1;
  paint();
  const int strip = H() - 10;
  auto zoom = [&](int x) {
    press(x, strip);
    release(x, strip);
  };
  for (int i = 0; i < 30; ++i) zoom(W - 64);  // "+" past the deepest step
  const int deepest = f->FZoomStep;
  ASSERT_GE(deepest, 12);
  // The thumb dragged to the right end of its track and beyond.
  const int thumb = int(f->FScrollPos) + 20;
  press(thumb, strip);
  ASSERT_EQ(f->FStripMode, STRIP_THUMB);
  for (int x : {thumb + 30, W / 2, W + 400}) f->PaintBox1MouseMove(nullptr, 0, x, strip);
  release(W + 400, strip);
  paint();
  ASSERT_FLOAT_EQ(f->FScrollPos, f->FScrollRange);

  // Columns of the wave band that show audio.
  const int top = O - f->PaintBox1->Top(), bottom = N - f->PaintBox1->Top();
  auto drawn_columns = [&] {
    const QImage im = f->PaintBox1->Backing().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int x = 2; x < W - 2; ++x)
      for (int y = top; y <= bottom; ++y)
        if (vcl::from_qcolor(QColor(im.pixel(x, y))) == rgb(0, 20, 127)) {
          ++n;
          break;
        }
    return n;
  };
  const char* shots = std::getenv("VRLP_SHOT_DIR");
  for (;;) {
    SCOPED_TRACE(f->FZoomStep);
    const pm::ViewSpan v = view();
    EXPECT_EQ(int64_t(v.first) + std::min(v.frames, frames), frames) << "the view ends on the last frame";
    // At the deepest step eight frames fill the panel, the last at 7/8 of its width.
    EXPECT_GT(drawn_columns(), (W - 4) * 3 / 4);
    const int step = f->FZoomStep;
    if (shots && (step == deepest || step == deepest / 2 || step == 0))
      f->Panel1->grab().save(QString::fromStdString(std::string(shots) + "/waveform_right_end_step" +
                                                    std::to_string(step) + ".png"));
    if (step == 0) break;
    zoom(W - 78);  // "-"
    paint();
    ASSERT_LT(f->FZoomStep, step);
  }
  EXPECT_FLOAT_EQ(f->FScrollPos, f->FScrollRange) << "the thumb stays where it was left";

  // Another sample, the zoom and scroll kept: shown whole.
  show_kept(std::vector<int16_t>(audio.begin(), audio.begin() + 44100));
  paint();
  EXPECT_EQ(view().first, 0);
  EXPECT_GT(drawn_columns(), (W - 4) * 3 / 4);
}

// Quick clicks: the second press of each pair arrives as a double click, and
// is a press like the first on the zoom button and in the waveform.
TEST_F(EditWindow, EachOfQuickClicksIsAPress) {
  looped(100000, 200, 600);
  f->FWaveOutDevices.clear();
  auto send = [&](QEvent::Type type, int x, int y) {
    const QPointF at(x, y);
    QMouseEvent e(type, at, f->PaintBox1->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(f->PaintBox1, &e);
  };
  // Five pairs of quick clicks on "+": ten steps.
  const int strip = H() - 10;
  send(QEvent::MouseMove, W - 64, strip);
  for (int pair = 0; pair < 5; ++pair)
    for (QEvent::Type press : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
      send(press, W - 64, strip);
      send(QEvent::MouseButtonRelease, W - 64, strip);
    }
  EXPECT_EQ(f->FZoomStep, 10);
  looped(1000, 200, 600);

  // In the waveform above the middle band (clear of the loop's handles) each
  // click plays from its frame.
  auto frame = [&](int x) { return int32_t((x - 1) * 1000 / (W - 4)); };
  const int y = T() + 3;
  send(QEvent::MouseMove, W / 2, y);
  send(QEvent::MouseButtonPress, W / 2, y);
  send(QEvent::MouseButtonRelease, W / 2, y);
  ASSERT_EQ(f->FHoverZone, ZONE_WAVE);
  EXPECT_EQ(f->FPlayFrom[0], frame(W / 2));
  send(QEvent::MouseMove, W * 3 / 4, y);
  send(QEvent::MouseButtonDblClick, W * 3 / 4, y);
  send(QEvent::MouseButtonRelease, W * 3 / 4, y);
  EXPECT_EQ(f->FPlayFrom[0], frame(W * 3 / 4));
}

TEST_F(EditWindow, MenuCommandsRecordCropTailFirstAndMakeTheDefaultLoop) {
  looped(10000, 0, 0);
  f->Bank().samples[0].loop_mode = 0;
  f->FWaveSelection = {1, 2000, 1000};
  f->Menu("SampleMenu_CropSelection")->Click();
  EXPECT_EQ(f->Bank().samples[0].edit_script, "DEL 000007d0 05f5e0ff DEL 00000000 000003e8 ");

  looped(1000, 0, 0);
  f->Bank().samples[0].loop_mode = 0;
  f->FWaveSelection.present = 0;
  f->Menu("Menu_CreateLoop")->Click();
  EXPECT_EQ(f->Bank().samples[0].loop_start, 250);
  EXPECT_EQ(f->Bank().samples[0].loop_end, 750);
  EXPECT_EQ(f->Bank().samples[0].loop_mode, 1);

  f->Menu("Normalize1")->Click();
  EXPECT_EQ(f->Bank().samples[0].edit_script, "NOR 00000000 00000000 ");
}

TEST_F(EditWindow, AutoLoopOptionsWindowAndTheButton) {
  ASSERT_NE(Form_AutoLoop, nullptr);
  TForm_AutoLoop& o = *Form_AutoLoop;
  autoloop.sets.selQuick = 1;
  o.Show();
  o.FormShow();
  EXPECT_TRUE(o.ScrollBar4->isVisibleTo(&o));
  EXPECT_EQ(o.ScrollBar3->maximum(), 1000);
  o.RadioButton1->click();
  EXPECT_EQ(autoloop.sets.selQuick, 0);
  EXPECT_FALSE(o.ScrollBar4->isVisibleTo(&o));
  EXPECT_FALSE(o.Label14->isVisibleTo(&o));
  EXPECT_EQ(o.ScrollBar3->maximum(), 100);
  EXPECT_EQ(o.Label13->Caption(), "4 cycles");
  o.RadioButton2->click();
  EXPECT_EQ(autoloop.sets.selQuick, 1);
  EXPECT_TRUE(o.ScrollBar4->isVisibleTo(&o));
  EXPECT_EQ(o.ScrollBar3->maximum(), 1000);

  int pos = 255;
  o.ScrollBar3Scroll(o.ScrollBar1, vcl::TScrollCode::scTrack, pos);
  EXPECT_FLOAT_EQ(autoloop.sets.fseekStart[1], 25.5f);
  EXPECT_EQ(o.Label11->Caption(), "25.5 %");
  pos = 300;
  o.ScrollBar3Scroll(o.ScrollBar1, vcl::TScrollCode::scEndScroll, pos);
  EXPECT_FLOAT_EQ(autoloop.sets.fseekStart[1], 25.5f) << "releasing the thumb changes nothing";
  o.Button1Click();
  app().processEvents();
  EXPECT_FALSE(o.Visible());

  // The menu item shows the window, the first time over the main window,
  // and closes it when it is open.
  o.move(0, 0);
  f->SampleMenu_AutoloopSettingsClick(nullptr);
  EXPECT_TRUE(o.Visible());
  const QRect main = f->geometry(), shown = o.geometry();
  EXPECT_TRUE(main.contains(shown.center())) << "opened at " << shown.x() << "," << shown.y();
  EXPECT_NEAR(shown.center().x(), main.center().x(), 2);
  f->SampleMenu_AutoloopSettingsClick(nullptr);
  app().processEvents();
  EXPECT_FALSE(o.Visible());

  // The play panel's button stops a running batch.
  autoloop.batch = autoloop.busy = 1;
  f->SpeedButton_AutoLoopClick();
  EXPECT_FALSE(autoloop.running());
}

}  // namespace
