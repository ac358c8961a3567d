// Playback in the main window on the stepped null device: the play button
// plays the current sample through the six-buffer ring until it runs out or
// is stopped; the cursor follows the frame heard and is drawn over the
// panel; the looping buffer plays the lead-in, the sample and ends a
// one-shot at its end marker; failed opens leave nothing playing; a click in
// the sample list plays the sample.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/panel/wave_math.h"
#include "app/settings_store.h"
#include "model/bank_model.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"

namespace {

using vrlp::test::app;

// Both channels of every stereo frame the null device played, at 16 or 32 bits.
class Heard {
 public:
  int bits = 16;
  vrlp::audio::Tap tap() {
    return [this](const void* data, uint32_t frames) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto* p = static_cast<const uint8_t*>(data);
      for (uint32_t f = 0; f < frames; ++f) {
        if (bits == 32) {
          int32_t l, r;
          std::memcpy(&l, p + f * 8, 4);
          std::memcpy(&r, p + f * 8 + 4, 4);
          left_.push_back(l);
          right_.push_back(r);
        } else {
          int16_t l, r;
          std::memcpy(&l, p + f * 4, 2);
          std::memcpy(&r, p + f * 4 + 2, 2);
          left_.push_back(l);
          right_.push_back(r);
        }
      }
    };
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    left_.clear();
    right_.clear();
  }
  std::vector<int32_t> left() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_;
  }
  std::vector<int32_t> right() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return right_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int32_t> left_, right_;
};

std::vector<uint8_t> words(const std::vector<int16_t>& w) {
  std::vector<uint8_t> b(w.size() * 2 + 256, 0);
  std::memcpy(b.data(), w.data(), w.size() * 2);
  return b;
}

std::vector<int16_t> pattern(size_t n, int seed) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(int((i * 37 + size_t(seed)) % 20000) - 10000);
  return v;
}

// What the start of a playback sounds like: silent first frame, a 20-frame ramp.
int32_t faded(int32_t v, size_t k) { return k < 20 ? v * int32_t(k) / 20 : v; }

// A sample with no silent frame (1 to 1000, over and over), and the frames a
// playback of it from its start makes heard: what fades in to 0 is left out.
std::vector<int16_t> rising_teeth(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(1 + i % 1000);
  return v;
}
std::vector<int32_t> audible(const std::vector<int16_t>& v) {
  std::vector<int32_t> out;
  for (size_t k = 0; k < v.size(); ++k)
    if (faded(v[k], k) != 0) out.push_back(faded(v[k], k));
  return out;
}

// The main window shown at a fixed size, playing into a stepped null device,
// with message boxes answered by a fake; everything is put back afterwards.
struct PlayWindow : ::testing::Test {
  vrlp::test::TempDir dir;
  vrlp::audio::NullClock clock;
  Heard heard;
  vrlp::audio::OutputDevice device;
  vrlp::test::FakeMessageBox box;
  vrlp::Host saved_host;
  TForm1* f = nullptr;

  void SetUp() override {
    app();
    vrlp::set_data_folder_override(dir.path());
    create_forms();
    f = Form1;
    f->resize(1100, 700);
    f->Show();
    app().processEvents();
    saved_host = vrlp::host();
    vrlp::host().message_box = &box;
    device = clock.device(heard.tap());
    f->OutputDeviceOverride = &device;
    f->FPlayBufFrames = 256;
  }
  void TearDown() override {
    f->StopPlayback(true);
    f->DSound.close();
    f->OutputDeviceOverride = nullptr;
    vrlp::host() = saved_host;
    f->FormClose();
    f->FormDestroy();
    destroy_forms();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }

  // One sample (and its right partner) as the current sample, painted.
  void show(const std::vector<int16_t>& left, const std::vector<int16_t>& right = {}) {
    const uint32_t n = right.empty() ? 1 : 2;
    f->Bank().allocate(n, 2, 1, n);
    f->Bank().sample_count = n;
    f->Bank().source_format = SOURCE_SF2;
    for (uint32_t i = 0; i < n; ++i) {
      SAMPLEDATA& s = f->Bank().samples[i];
      s.bits = 16;
      s.channels = 1;
      s.rate = 44100;
      s.data_bytes = int32_t((i ? right : left).size() * 2);
      set_text(s.name, i ? "Right" : "Left");
    }
    if (n == 2) {
      f->Bank().samples[0].partner = 2;
      f->Bank().samples[1].partner = 1;
    }
    f->ViewBuffers().left = words(left);
    f->ViewBuffers().left_bytes = uint32_t(left.size() * 2);
    f->ViewBuffers().right = right.empty() ? std::vector<uint8_t>() : words(right);
    f->ViewBuffers().right_bytes = uint32_t(right.size() * 2);
    f->FCurPreset = 0;
    f->FCurSample = 0;
    f->FEmptyPanelNode = -1;
    f->InvalidateWaveCache();
    f->ResetZoom();
    f->Panel_play->SetBounds(0, f->Panel1->ClientHeight() - 39, f->Panel1->ClientWidth(), 39);
    f->Panel_play->Show();
    f->PaintBox1->repaint();
  }
  // Steps the device, delivering the completions as the window would get them.
  void run(uint32_t frames, uint32_t step = 64) {
    for (uint32_t done = 0; done < frames; done += step) {
      if (!clock.advance(std::min(step, frames - done))) break;
      app().processEvents();
    }
  }
  // Columns of a frame in the whole view: truncated for the cursor, rounded for a play-from line.
  int x_of(uint32_t frame, uint32_t frames) {
    return int((f->Panel1->ClientWidth() - 4) * int64_t(frame) / frames) + 2;
  }
  int x_round(uint32_t frame, uint32_t frames) {
    return int(std::lround((f->Panel1->ClientWidth() - 4) * double(frame) / frames)) + 2;
  }
  int queued() const {
    int n = 0;
    for (const auto& h : f->FPlayHeaders) n += h.in_queue();
    return n;
  }
};

TEST_F(PlayWindow, PlayButtonPlaysTheSampleThroughTheRingUntilItRunsOut) {
  const auto v = pattern(2000, 1);
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    heard.bits = bits;
    heard.clear();
    f->settings.MME24bitPlayback = bits == 32;
    show(v);
    f->SpeedButton1Click();
    ASSERT_TRUE(f->FPlaying);
    ASSERT_TRUE(f->FWaveOut);
    EXPECT_EQ(f->FPlayButtonState, 2);
    EXPECT_EQ(queued(), 5);
    EXPECT_EQ(f->FPlayRing, 5);
    EXPECT_EQ(f->FCursorHold, 0);

    for (int step = 0; step < 200 && f->FPlaying; ++step) {
      ASSERT_TRUE(clock.advance(64));
      app().processEvents();
    }
    EXPECT_FALSE(f->FPlaying);
    EXPECT_FALSE(f->FWaveOut);
    EXPECT_EQ(f->FPlayButtonState, 1);
    EXPECT_FALSE(clock.advance(64));  // the device was closed

    const auto l = heard.left(), r = heard.right();
    ASSERT_GE(l.size(), 2048u);  // eight buffers of 256 frames, the last one partly silence
    for (size_t k = 0; k < 2048; ++k) {
      int32_t want = k < 2000 ? faded(v[k], k) : 0;
      // 32-bit words carry the value in their upper half, the fade-in's fraction below it.
      if (bits == 32) want = k < 2000 ? int32_t(std::lround(v[k] * double(std::min(k, size_t(20))) / 20.0 * 65536)) : 0;
      ASSERT_EQ(l[k], want) << k;
      ASSERT_EQ(r[k], l[k]) << k;
    }
  }
}

// On the null device running at full speed, on its own audio thread: the
// ring's refills and the looping buffer's refills keep the sample in order
// (a late refill only adds silence), and playback ends by itself.
// With no audio device the samples go to the silent device: the status bar
// says so the first time, and only then.
TEST_F(PlayWindow, PlayingWithoutAnAudioDeviceSaysSoOnce) {
  const auto v = pattern(2000, 1);
  show(v);
  f->FNoAudioDeviceTold = false;
  f->StatusBar1->SetPanelText(3, "");
  f->SpeedButton1Click();
  ASSERT_TRUE(f->FPlaying);
  EXPECT_EQ(f->StatusBar1->PanelText(3), "No audio device: playback is silent.");
  f->StopPlayback(true);
  f->StatusBar1->SetPanelText(3, "");
  f->SpeedButton1Click();
  EXPECT_EQ(f->StatusBar1->PanelText(3), "");
}

TEST_F(PlayWindow, AtFullSpeedOnTheAudioThreadTheSampleComesOutWholeAndInOrder) {
  const std::vector<int16_t> v = rising_teeth(30000);
  const std::vector<int32_t> want = audible(v);
  for (bool looping : {false, true}) {
    SCOPED_TRACE(looping);
    heard.clear();
    const vrlp::audio::OutputDevice fast = vrlp::audio::null_device(vrlp::audio::Pace::Fast, heard.tap());
    f->OutputDeviceOverride = &fast;
    f->FDSoundDevices = {"Fast null output"};
    f->FDSoundDevice = 0;
    f->FDSoundSelected = looping;
    show(v);
    f->SpeedButton1Click();
    ASSERT_TRUE(f->FPlaying);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (f->FPlaying && std::chrono::steady_clock::now() < until) app().processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(f->FPlaying);
    f->DSound.close();
    std::vector<int32_t> got;
    for (int32_t x : heard.left())
      if (x != 0) got.push_back(x);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(got[k], want[k]) << k;
  }
}

// An output that plays each buffer whole the moment it is queued, before the
// window looks at its ring again: as a card does whose callback comes right
// at the write, or any card while the window's thread is held up there.
class InstantStream final : public vrlp::audio::OutputStream {
 public:
  explicit InstantStream(vrlp::audio::Tap tap) : tap_(std::move(tap)) {}
  vrlp::audio::StreamError open(const vrlp::audio::StreamConfig& config, vrlp::audio::RenderFn render) override {
    config_ = config;
    render_ = std::move(render);
    open_ = true;
    return vrlp::audio::StreamError::None;
  }
  bool start() override { return started_ = open_; }
  void stop() override { started_ = false; }
  void close() override { open_ = started_ = false; }
  bool is_open() const override { return open_; }
  void wake() override {
    if (!started_) return;
    std::vector<uint8_t> block(size_t(kFrames) * config_.channels * vrlp::audio::bytes_per_sample(config_.format));
    render_(block.data(), kFrames);
    tap_(block.data(), kFrames);
  }
  const std::string& error_detail() const override { return detail_; }

  static constexpr uint32_t kFrames = 256;  // the window's buffer

 private:
  vrlp::audio::Tap tap_;
  vrlp::audio::StreamConfig config_;
  vrlp::audio::RenderFn render_;
  bool open_ = false, started_ = false;
  std::string detail_;
};

// The ring found empty right after a refill has not run out: the buffer just
// queued was played already and its completion refills the next one.
TEST_F(PlayWindow, ABufferPlayedAsSoonAsQueuedKeepsPlaybackGoing) {
  const std::vector<int16_t> v = rising_teeth(3000);
  const std::vector<int32_t> want = audible(v);
  vrlp::audio::OutputDevice instant;
  instant.name = "Instant output";
  instant.make = [this] { return std::unique_ptr<vrlp::audio::OutputStream>(new InstantStream(heard.tap())); };
  f->OutputDeviceOverride = &instant;
  show(v);
  f->SpeedButton1Click();
  ASSERT_TRUE(f->FPlaying);
  for (int i = 0; i < 100 && f->FPlaying; ++i) app().processEvents();
  EXPECT_FALSE(f->FPlaying);
  EXPECT_FALSE(f->FWaveOut);
  std::vector<int32_t> got;
  for (int32_t x : heard.left())
    if (x != 0) got.push_back(x);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(got[k], want[k]) << k;
}

TEST_F(PlayWindow, CursorFollowsTheFrameHeardAndStopStops) {
  const auto v = pattern(4000, 2);
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    show(v, stereo ? pattern(4000, 3) : std::vector<int16_t>());
    for (SAMPLEDATA& s : f->Bank().samples) {
      s.loop_start = 1000;
      s.loop_end = 3000;
      s.loop_mode = 1;
    }
    f->SpeedButton1Click();
    ASSERT_TRUE(f->FPlaying);
    run(1000);
    f->playback_timer_tick();
    EXPECT_EQ(f->FCursorX[0], x_of(1000, 4000));
    EXPECT_EQ(f->FCursorX[1], stereo ? x_of(1000, 4000) : -1);

    // The lines are XORed over the panel as shown: the backing image stays as painted.
    const QImage shown = f->PaintBox1->Backing().copy();
    QImage over = shown;
    {
      QPainter p(&over);
      f->PaintPlayCursor(p);
    }
    const int x = f->FCursorX[0], top = vrlp::panel::kWaveTop + 2 - f->PaintBox1->Top();
    const int bottom = f->Panel_play->Top() - f->PaintBox1->Top() - 8 - f->PaintBox1->Top();
    for (int y : {top, (top + bottom) / 2 - 1, bottom - 1}) {
      for (int col : {x, x + 1})
        EXPECT_EQ(over.pixel(col, y) & 0xFFFFFF, (shown.pixel(col, y) ^ 0xBFBFBF) & 0xFFFFFF) << col << "," << y;
      EXPECT_EQ(over.pixel(x + 2, y), shown.pixel(x + 2, y));
    }
    EXPECT_EQ(over.pixel(x, bottom + 1), shown.pixel(x, bottom + 1));

    // Past the loop end the heard frame comes round to the loop start.
    run(2500);
    f->playback_timer_tick();
    EXPECT_EQ(f->FCursorX[0], x_of(1500, 4000));

    f->SpeedButton1Click();
    EXPECT_FALSE(f->FPlaying);
    EXPECT_EQ(f->FPlayButtonState, 1);
    EXPECT_EQ(f->FCursorX[0], -1);
    EXPECT_EQ(f->FCursorX[1], -1);
    EXPECT_FALSE(clock.advance(64));
  }
  // Left and right as the pair sounded in the second pass.
  const auto l = heard.left(), r = heard.right();
  EXPECT_NE(l.back(), r.back());
}

TEST_F(PlayWindow, PlayFromLinesAreSharedWithTheCursorWhichTakesOver) {
  const auto v = pattern(4000, 4);
  show(v);
  f->FPlayFrom[0] = f->FPlayFrom[1] = 2000;
  f->FPlayFromPending = 1;
  f->DrawSelection(2000, 2000, false);
  EXPECT_EQ(f->FCursorX[0], x_round(2000, 4000));
  f->FFadeInCount = f->FFadeInLength;
  f->StopPlayback(false);
  f->Play(true);
  f->FCursorHold = 0;
  ASSERT_TRUE(f->FPlaying);
  EXPECT_EQ(f->FCursorX[0], x_round(2000, 4000));  // still the play-from line
  EXPECT_EQ(f->FPlayFromPending, 0);               // the first filled frame takes it
  run(512);
  f->playback_timer_tick();
  EXPECT_EQ(f->FCursorX[0], x_of(2512, 4000));
  EXPECT_EQ(heard.left()[20], v[2020]);
}

TEST_F(PlayWindow, LoopingBufferPlaysLeadInAndSampleAndEndsAOneShotAtItsEndMarker) {
  f->FDSoundDevices = {"Stepped null output"};
  f->FDSoundDevice = 0;
  f->FDSoundSelected = 1;
  f->FDSoundHalfFrames = 256;
  const auto v = pattern(2000, 5);
  show(v);
  f->Bank().samples[0].end_marker = 1500;
  f->Bank().samples[0].rate = 22050;
  f->SpeedButton1Click();
  ASSERT_TRUE(f->FPlaying);
  EXPECT_FALSE(f->FWaveOut);
  ASSERT_TRUE(f->DSound.opened());
  EXPECT_EQ(f->DSound.half_frames(), 256u);
  EXPECT_EQ(f->DSound.buffer().frequency(), 22050u);  // the sample's own rate, so its own pitch

  bool cursor_checked = false;
  for (int step = 0; step < 200 && f->FPlaying; ++step) {
    ASSERT_TRUE(clock.advance(64));
    f->playback_timer_tick();
    if (f->FPlaying && f->DSound.played_frames() + f->DSound.play_cursor() == 1536) {
      EXPECT_EQ(f->FCursorX[0], x_of(536, 2000));  // 1000 lead-in frames hold the cursor at the start
      cursor_checked = true;
    }
  }
  EXPECT_TRUE(cursor_checked);
  EXPECT_FALSE(f->FPlaying);
  EXPECT_EQ(f->FPlayButtonState, 1);
  EXPECT_TRUE(f->DSound.stop_pending());

  const auto l = heard.left(), r = heard.right();
  ASSERT_GE(l.size(), 2500u);
  for (size_t k = 0; k < l.size(); ++k) {
    const int32_t want = k < 1000 ? 0 : k < 2500 ? faded(v[k - 1000], k - 1000) : 0;
    ASSERT_EQ(l[k], want) << k;  // every frame up to the end marker was heard
    ASSERT_EQ(r[k], want) << k;
  }
  // Stopped silently; the buffer itself stops a second later.
  ASSERT_TRUE(clock.advance(64));
  EXPECT_EQ(heard.left().back(), 0);
  f->DSound.delayed_stop();
  EXPECT_FALSE(clock.advance(64));
}

TEST_F(PlayWindow, FailedStartsLeaveNothingPlaying) {
  show(pattern(1000, 6));
  vrlp::audio::OutputDevice broken;
  broken.name = "Broken card";
  f->OutputDeviceOverride = &broken;
  for (bool looping : {false, true}) {
    SCOPED_TRACE(looping);
    f->FDSoundDevices = {"Broken card"};
    f->FDSoundDevice = 0;
    f->FDSoundSelected = looping;
    box.shown.clear();
    f->SpeedButton1Click();
    EXPECT_FALSE(f->FPlaying);
    EXPECT_EQ(f->FPlayButtonState, 1);
    EXPECT_FALSE(f->FWaveOut);
    EXPECT_FALSE(f->DSound.opened());
    app().processEvents();  // the box comes once the click is handled
    ASSERT_EQ(box.shown.size(), 1u);
    if (looping) {
      EXPECT_EQ(box.shown[0].caption, "DirectSound Initialization Error");
      EXPECT_EQ(box.shown[0].text.rfind("Return Code: 0x88780078\r\n", 0), 0u);
    } else {
      EXPECT_EQ(box.shown[0].caption, "Broken card");
      EXPECT_EQ(box.shown[0].text, vrlp::devices::result_text(vrlp::devices::MMSYSERR_NODRIVER));
    }
    f->playback_timer_tick();  // nothing to follow
  }

  // A start marker at the end marker: the button returns to play at once, nothing is heard.
  f->OutputDeviceOverride = &device;
  f->FDSoundSelected = 0;
  box.shown.clear();
  f->Bank().samples[0].start_marker = 600;
  f->Bank().samples[0].end_marker = 600;
  f->SpeedButton1Click();
  EXPECT_FALSE(f->FPlaying);
  EXPECT_EQ(f->FPlayButtonState, 1);
  EXPECT_TRUE(box.shown.empty());
  EXPECT_FALSE(clock.advance(64));
}

// An output that cannot be opened is told once, in the window's language,
// not at every start; told again once an output has opened in between.
TEST_F(PlayWindow, AnOutputThatFailsToOpenIsToldOnceInTheUsersLanguage) {
  show(pattern(1000, 6));
  f->FLanguage = 1;
  vrlp::audio::OutputDevice broken;
  broken.name = "Broken card";
  f->OutputDeviceOverride = &broken;
  f->FDSoundDevices = {"Broken card"};
  f->FDSoundDevice = 0;
  for (int click = 0; click < 3; ++click) f->SpeedButton1Click();
  app().processEvents();
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].caption, "Broken card");
  EXPECT_EQ(box.shown[0].text, "Brak sterownika dla urządzenia.");
  EXPECT_FALSE(f->FPlaying);

  f->FDSoundSelected = 1;
  for (int click = 0; click < 3; ++click) f->SpeedButton1Click();
  app().processEvents();
  ASSERT_EQ(box.shown.size(), 2u);
  EXPECT_EQ(box.shown[1].caption, "Błąd inicjalizacji DirectSound");
  EXPECT_EQ(box.shown[1].text.rfind("Kod błędu: 0x88780078\r\nBrak dostępnego sterownika", 0), 0u) << box.shown[1].text;

  // An output that opens; then the broken one fails anew and is told anew.
  f->FDSoundSelected = 0;
  f->OutputDeviceOverride = &device;
  f->SpeedButton1Click();
  ASSERT_TRUE(f->FPlaying);
  f->SpeedButton1Click();
  f->OutputDeviceOverride = &broken;
  f->SpeedButton1Click();
  f->SpeedButton1Click();
  app().processEvents();
  EXPECT_EQ(box.shown.size(), 3u);
  EXPECT_FALSE(f->FPlaying);
}

// A 22,050 Hz sample on a card that takes 48 kHz alone: the window's player
// plays it, and at its pitch.
TEST_F(PlayWindow, ASampleAtARateTheCardRefusesPlaysAtItsPitch) {
  constexpr uint32_t kRate = 22050, kCard = 48000;
  std::vector<int16_t> tone(kRate / 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 441.0 * double(i) / kRate)));
  show(tone);
  f->Bank().samples[0].rate = kRate;
  vrlp::audio::NullClock card(kCard);
  vrlp::audio::OutputDevice only48 = card.device(heard.tap());
  f->OutputDeviceOverride = &only48;
  f->SpeedButton1Click();
  ASSERT_TRUE(f->FPlaying);
  EXPECT_TRUE(box.shown.empty());
  EXPECT_EQ(card.rate(), kCard);
  for (int step = 0; step < 40; ++step) {
    ASSERT_TRUE(card.advance(480));
    app().processEvents();
  }
  const std::vector<int32_t> l = heard.left();
  size_t first = 0, last = 0, count = 0;
  for (size_t k = 1000; k < l.size(); ++k)
    if (l[k - 1] < 0 && l[k] >= 0) {
      if (count++ == 0) first = k;
      last = k;
    }
  ASSERT_GT(count, 100u);
  EXPECT_NEAR(double(count - 1) * kCard / double(last - first), 441.0, 1.0);
  f->StopPlayback(true);
}

// The output goes away while a sample plays (its sound server stopped): the
// playback ends, the loss is told once in the window's language, as a loss;
// a click in the sample list meanwhile shows the sample it chose, one row
// selected, before any box; the output that comes back plays the next start.
TEST_F(PlayWindow, AnOutputLostWhilePlayingIsToldOnceAndTheNextStartPlaysWhenItIsBack) {
  vrlp::test::SfBank bank;
  const auto one = pattern(30000, 8), two = pattern(30000, 9);
  bank.samples = {{"One", one, 44100, 60, 0, 0, 0, 0, 1}, {"Two", two, 22050, 60, 0, 0, 0, 0, 1}};
  bank.instruments = {{"One", {{{GEN_SAMPLE_ID, 0}}}, {}}, {"Two", {{{GEN_SAMPLE_ID, 1}}}, {}}};
  bank.presets = {{"One", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Two", 0, 1, {{{GEN_INSTRUMENT, 1}}}, {}}};
  const std::string path = dir.file("two.sf2");
  ASSERT_TRUE(vrlp::test::write_file(path, bank.build()));
  f->FPathList = {{false, path}};
  f->FBankPath = path;
  f->ClearLists();
  std::string error;
  ASSERT_TRUE(open_bank(f->Document(), *f, 0, &error)) << error;
  f->RebuildPresetTree();
  f->RebuildSampleList();
  f->settings.AutoPlayOnClick = 1;
  f->FLanguage = 1;
  ASSERT_EQ(f->TreeList->Count(), 2);
  auto click = [&](int row) {
    QTreeWidgetItem* item = f->TreeList->topLevelItem(row);
    const QPoint at = f->TreeList->visualItemRect(item).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, f->TreeList->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f->TreeList->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, f->TreeList->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f->TreeList->viewport(), &release);
  };
  // What the window shows when a box comes up.
  struct Seen {
    std::vector<int> selected;  // rows
    int sample = -1;
    bool labels = false;
  };
  std::vector<Seen> seen;
  struct WatchingBox : vrlp::test::FakeMessageBox {
    std::function<void()> showing;
    int show(const std::string& text, const std::string& caption, int flags) override {
      if (showing) showing();
      return FakeMessageBox::show(text, caption, flags);
    }
  } watching;
  watching.showing = [&] {
    Seen now{{}, f->FCurSample, f->Label1->isVisible()};
    for (QTreeWidgetItem* item : f->TreeList->selectedItems()) now.selected.push_back(f->TreeList->indexOfTopLevelItem(item));
    seen.push_back(now);
  };
  vrlp::host().message_box = &watching;

  click(0);
  app().processEvents();
  ASSERT_EQ(f->FCurSample, 0);
  ASSERT_TRUE(f->FPlaying);
  run(2048);
  clock.go_away();
  for (int tick = 0; tick < 3; ++tick) {
    f->playback_timer_tick();
    app().processEvents();
  }
  EXPECT_FALSE(f->FPlaying);
  EXPECT_EQ(f->FPlayButtonState, 1);
  ASSERT_EQ(watching.shown.size(), 1u);
  EXPECT_EQ(watching.shown[0].text, "Utracono wyjście audio: jego serwer dźwięku lub sterownik przestał działać.");

  // Still away: the click shows the other sample and says nothing more; the
  // play button neither.
  click(1);
  app().processEvents();
  EXPECT_EQ(f->FCurSample, 1);
  EXPECT_EQ(f->TreeList->selectedItems().size(), 1);
  f->SpeedButton1Click();
  app().processEvents();
  EXPECT_FALSE(f->FPlaying);
  EXPECT_EQ(watching.shown.size(), 1u);

  // Back: the next start plays.
  clock.come_back();
  heard.clear();
  f->SpeedButton1Click();
  ASSERT_TRUE(f->FPlaying);
  run(4096);
  EXPECT_GT(heard.left().size(), 2000u);
  f->StopPlayback(true);

  // An output gone before the click: the box comes after the click has shown
  // the sample it chose, with one row selected; said once again, as lost.
  clock.go_away();
  click(0);
  app().processEvents();
  ASSERT_EQ(watching.shown.size(), 2u);
  EXPECT_EQ(watching.shown[1].text, watching.shown[0].text);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].selected, std::vector<int>{0});
  EXPECT_EQ(seen[1].sample, 0);
  EXPECT_TRUE(seen[1].labels);
  clock.come_back();
}

// Once the loss is told, every start that finds the output still gone says
// in the status bar that nothing plays (the box came once), in the window's
// language, through the ring and the looping buffer alike; the line goes
// when a start plays again.
TEST_F(PlayWindow, EveryStartWithTheOutputGoneSaysInTheStatusBarThatNothingPlays) {
  show(pattern(1000, 6));
  f->FNoAudioDeviceTold = true;  // the stepped device is named as the silent one
  f->FDSoundDevices = {"Stepped null output"};
  f->FDSoundDevice = 0;
  f->FDSoundHalfFrames = 256;
  struct Case {
    int language;
    bool looping;
    const char* line;
  };
  const Case cases[] = {{0, false, "No audio output: nothing plays."},
                        {1, false, "Brak wyjścia audio: nic nie jest odtwarzane."},
                        {0, true, "No audio output: nothing plays."},
                        {1, true, "Brak wyjścia audio: nic nie jest odtwarzane."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.looping ? " (looping buffer)" : " (ring)"));
    f->FLanguage = c.language;
    f->FDSoundSelected = c.looping;
    box.shown.clear();
    clock.go_away();
    for (int click = 0; click < 3; ++click) {
      f->StatusBar1->SetPanelText(3, "");
      f->SpeedButton1Click();
      app().processEvents();
      EXPECT_FALSE(f->FPlaying);
      EXPECT_EQ(f->FPlayButtonState, 1);
      EXPECT_EQ(f->StatusBar1->PanelText(3), c.line) << "click " << click;
    }
    EXPECT_EQ(box.shown.size(), 1u);

    clock.come_back();
    f->SpeedButton1Click();
    ASSERT_TRUE(f->FPlaying);
    EXPECT_EQ(f->StatusBar1->PanelText(3), "");
    f->StopPlayback(true);
  }
}

TEST_F(PlayWindow, ClickingASampleInTheListPlaysItAndTheKeysPlayAndStop) {
  vrlp::test::SfBank bank;
  const auto tone = pattern(1500, 7);
  bank.samples = {{"Tone", tone, 44100, 60, 0, 0, 0, 0, 1}};
  bank.instruments = {{"Tone", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  bank.presets = {{"Tone", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string path = dir.file("tone.sf2");
  ASSERT_TRUE(vrlp::test::write_file(path, bank.build()));
  f->FPathList = {{false, path}};
  f->FBankPath = path;
  f->ClearLists();
  std::string error;
  ASSERT_TRUE(open_bank(f->Document(), *f, 0, &error)) << error;
  f->RebuildPresetTree();
  f->RebuildSampleList();
  f->settings.AutoPlayOnClick = 1;
  ASSERT_EQ(f->TreeList->Count(), 1);

  QTreeWidgetItem* item = f->TreeList->topLevelItem(0);
  const QPoint at = f->TreeList->visualItemRect(item).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, f->TreeList->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f->TreeList->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, f->TreeList->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(f->TreeList->viewport(), &release);
  app().processEvents();
  ASSERT_EQ(f->FCurSample, 0);
  ASSERT_TRUE(f->FPlaying);
  EXPECT_EQ(f->FCursorHold, 0);
  for (int step = 0; step < 100 && f->FPlaying; ++step) run(64);
  EXPECT_FALSE(f->FPlaying);
  const auto l = heard.left();
  ASSERT_GE(l.size(), 1500u);
  for (size_t k = 0; k < 1500; ++k) ASSERT_EQ(l[k], faded(tone[k], k)) << k;

  auto key = [&](int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(f->TreeList, &e);
  };
  key(Qt::Key_Space);
  EXPECT_TRUE(f->FPlaying);
  key(Qt::Key_Space);
  EXPECT_FALSE(f->FPlaying);
  key(Qt::Key_Return);
  EXPECT_TRUE(f->FPlaying);
  key(Qt::Key_0);
  EXPECT_FALSE(f->FPlaying);

  // The autoplay item of the sample menu turns the click's playback off.
  f->SampleMenu_AutoPlayClick(nullptr);
  EXPECT_EQ(f->settings.AutoPlayOnClick, 0);
}

}  // namespace

namespace {

// The part of the screen where the sample panel's paint box is seen, down to
// the play panel.
QImage shown_panel(TForm1* f) {
  const QImage screen = f->screen()->grabWindow(0).toImage();
  const QRect box(f->PaintBox1->mapToGlobal(QPoint(0, 0)),
                  QSize(std::min(f->PaintBox1->width(), f->Panel1->ClientWidth()),
                        f->Panel_play->Top() - f->PaintBox1->Top()));
  return screen.copy(box.intersected(screen.rect()));
}

// The columns in which two pictures of the same place differ.
std::set<int> differing_columns(const QImage& a, const QImage& b) {
  std::set<int> cols;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) cols.insert(x);
  return cols;
}

// With the loop view open the play cursor takes its line away as it moves
// and at Stop, in the main window and in the preview window: the screen shows
// the cursor's two columns over the panel and nothing else of it.
TEST_F(PlayWindow, ThePlayCursorLeavesNothingBehindInTheLoopView) {
  f->resize(780, 560);  // all of the window on the offscreen screen
  f->move(0, 0);
  app().processEvents();
  for (bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "preview window" : "main window");
    if (preview) {
      f->FDualBounds = {0, 0, 700, 500};
      f->Menu_DualClick(nullptr);
      ASSERT_TRUE(FormDual->isVisible());
      ASSERT_EQ(f->PaintBox1, FormDual->controls.PaintBox1);
    }
    show(pattern(40000, 2));
    for (SAMPLEDATA& s : f->Bank().samples) {
      s.loop_start = 1000;
      s.loop_end = 30000;
      s.loop_mode = 1;
    }
    f->SpeedButton_Loops->SetDown(true);
    f->SpeedButton_LoopsClick();
    f->PaintBox1->repaint();
    app().processEvents();
    ASSERT_GT(f->PaintBox1->width(), 100);

    f->SpeedButton1Click();
    ASSERT_TRUE(f->FPlaying);
    int moves = 0;
    for (int i = 0; i < 12; ++i) {
      const int32_t was = f->FCursorX[0];
      run(1500);
      f->playback_timer_tick();
      app().processEvents();
      if (f->FCursorX[0] != was) ++moves;
    }
    EXPECT_GE(moves, 3);
    const int32_t at = f->FCursorX[0];
    ASSERT_GE(at, 0);
    const QImage playing = shown_panel(f);
    f->PaintBox1->repaint();  // the panel as a paint of it shows it, without the cursor
    const QImage clean = shown_panel(f);
    for (int col : differing_columns(playing, clean))
      EXPECT_TRUE(col == at || col == at + 1) << "a cursor line is left at column " << col << " (cursor at " << at << ")";

    run(1500);
    f->playback_timer_tick();
    app().processEvents();
    f->SpeedButton1Click();
    app().processEvents();
    EXPECT_FALSE(f->FPlaying);
    const QImage stopped = shown_panel(f);
    f->PaintBox1->repaint();
    EXPECT_TRUE(differing_columns(stopped, shown_panel(f)).empty()) << "a cursor line stayed after Stop";
    f->SpeedButton_Loops->SetDown(false);
    f->SpeedButton_LoopsClick();
  }
  f->Menu_DualClick(nullptr);
}

}  // namespace
