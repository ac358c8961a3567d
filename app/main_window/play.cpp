// Playback of the current sample: the play button, the wave player's ring of
// six buffers refilled on each completion, the looping buffer refilled on
// the audio thread, the 10 ms play-position tick, the play cursor and the
// play-from lines over the sample panel. The arithmetic lives in app/play.
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "app/log_file.h"
#include "app/main_window/main_window.h"
#include "app/play/play_cursor.h"
#include "app/resources.h"
#include "model/bank_model.h"
#include "platform/devices/events.h"

using namespace vcl;
namespace pl = vrlp::play;
namespace pm = vrlp::panel;
using vrlp::audio::WaveFormat;
using vrlp::audio::WaveHeader;
using vrlp::audio::WaveOut;

namespace {

constexpr uint32_t WM_PLAY_END = WM_USER + 1;  // a one-shot sample has played out
const QColor kCursorPen(191, 191, 191);
// Said at every start that finds no output, in English and in Polish.
const char* const kNothingPlays[2] = {"No audio output: nothing plays.",
                                      "Brak wyjścia audio: nic nie jest odtwarzane."};

bool sample_current(const SF2& bank, int16_t cur) {
  // The cast turns a negative index into a large one: -1 becomes 65535, which fails these tests
  // unless the bank holds more than 65535 samples. Both bounds must hold before any caller indexes
  // the samples.
  return uint16_t(cur) < bank.sample_count && uint16_t(cur) < bank.samples.size();
}

}  // namespace

void TForm1::BindPlayback() {
  FPlayTimer = new QTimer(this);
  FPlayTimer->setInterval(10);
  FPlayTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(FPlayTimer, &QTimer::timeout, this, [this] { playback_timer_tick(); });

  // The looping buffer runs on silently for a second after a stop.
  dsound_stop_timer_ = new QTimer(this);
  dsound_stop_timer_->setSingleShot(true);
  dsound_stop_timer_->setInterval(1000);
  QObject::connect(dsound_stop_timer_, &QTimer::timeout, this, [this] { DSound.delayed_stop(); });
  // Starting a QTimer that already runs restarts it, so a second stop within the second counts the
  // full 1000 ms again.
  DSound.start_stop_timer = [this] { dsound_stop_timer_->start(); };
  DSound.kill_stop_timer = [this] { dsound_stop_timer_->stop(); };

  SpeedButton1->OnClick = [this](QObject*) { SpeedButton1Click(); };
  PaintBox1->Overlay = [this](QPainter& p) { PaintPlayCursor(p); };

  if (SampleMenu) {
    TMenuItem* autoplay = Item(SampleMenu.get(), "SampleMenu_AutoPlay", "AutoPlay");
    autoplay->OnClick = [this](TMenuItem* s) { SampleMenu_AutoPlayClick(s); };
    // The popup handler already installed is kept and called first; assigning OnPopup without it
    // would drop what it does. Caption and check mark are renewed at each popup because language
    // and setting can change in between.
    auto shown = SampleMenu->OnPopup;
    SampleMenu->OnPopup = [this, shown, autoplay](TPopupMenu* m) {
      if (shown) shown(m);
      autoplay->SetCaption(FLanguage == 1 ? "Autoodtwarzanie" : "AutoPlay");
      autoplay->SetChecked(settings.AutoPlayOnClick != 0);
    };
  }
}

// Looks up an output, with the override ahead of any list. The pointer refers to the override or a
// list entry and is not the caller's to free. With three outputs, index 2 gives the last and 3
// gives null, as does any negative index other than -1.
const vrlp::audio::OutputDevice* TForm1::ChosenOutput(int index) const {
  if (OutputDeviceOverride) return OutputDeviceOverride;
  const auto& list = OutputListOverride ? *OutputListOverride : vrlp::audio::output_devices();
  if (list.empty()) return nullptr;
  // -1, the default output (the preferences' first entry).
  if (index == -1) {
    for (const vrlp::audio::OutputDevice& d : list)
      if (d.is_default) return &d;
    return &list.front();
  }
  return index >= 0 && size_t(index) < list.size() ? &list[size_t(index)] : nullptr;
}

bool TForm1::DirectSoundChosen() const {
  return FDSoundSelected && FDSoundDevice >= 0 && size_t(FDSoundDevice) < FDSoundDevices.size();
}

void TForm1::SetPlayGlyph(int state) {
  // An unchanged state returns before the bitmap is fetched, so callers may set the glyph on every
  // start and stop.
  if (FPlayButtonState == state) return;
  SpeedButton1->SetGlyph(vrlp::resource_bitmap(state == 2 ? 202 : 201));
  FPlayButtonState = state;
}

// --- starting and stopping

void TForm1::Play(bool setButton) {
  const uint16_t cur = uint16_t(FCurSample);
  // An empty wave device list stops the looping buffer from starting too, not just the wave
  // player.
  if (FReloadingView || !sample_current(Bank(), FCurSample) || FWaveOutDevices.empty()) return;
  const bool looping_buffer = DirectSoundChosen();
  // Both counters must be set before the first buffer is filled. Only the looping buffer gets a
  // lead-in, and the tick's end test takes its length into account.
  FLeadInCount = looping_buffer ? FLeadInLength : 0;
  FFadeInCount = FFadeInLength;
  if (!StartPlayback(setButton)) return;
  // This test needs the positions that StartPlayback has just put in FPlayPos, so it cannot come
  // earlier. The pending flag is cleared before the stop because StopPlayback hands it back as it
  // found it.
  if (pl::nothing_to_play(Bank(), ViewBuffers(), cur, FPlayPos)) {
    FPlayFromPending = 0;
    StopPlayback(true);
    return;
  }
  pl::set_loop_flags(*this, Bank(), cur);
  if (looping_buffer) {
    DSound.start([this](int half) { FillDirectSoundHalf(half); });
    FPlayFromPending = 0;  // the start has taken its positions
    return;
  }
  // Fills buffers 0 to 4 and leaves 5 free. When buffer 0 completes, the handler refills (0 + 5) %
  // 6 = 5, so the free buffer moves round the ring one step behind the finished one.
  for (int i = 0; i < pl::kRingBuffers - 1; ++i) FillAndQueue(i);
  FPlayRing = pl::kRingBuffers - 1;
}

// Opens the chosen output, then sets positions and cursor state and starts the tick. On false
// neither FPlaying nor the timer has been set, so the caller must not queue or fill anything.
bool TForm1::StartPlayback(bool setButton) {
  if (!sample_current(Bank(), FCurSample)) return false;
  const uint16_t cur = uint16_t(FCurSample);
  if (setButton) SetPlayGlyph(2);
  const int32_t rate = std::max(SF2::round_int(Bank().samples[cur].rate), 0);
  // The 24-bit setting is played through a 32-bit format.
  const int bits = settings.MME24bitPlayback ? 32 : 16;

  if (DirectSoundChosen()) {
    const uint32_t half = pl::ring_frames(FDSoundHalfFrames, bits);
    const vrlp::audio::OutputDevice* device = ChosenOutput(FDSoundDevice);
    // An open looping buffer is used again unless it was lost or the device, half size or bit
    // depth differs. The sample rate is not among the tests, since set_frequency below applies it
    // at every start.
    if (!DSound.opened() || DSound.buffer().lost() || DSound.device_index() != FDSoundDevice ||
        DSound.half_frames() != half || DSound.bits() != bits) {
      const uint32_t r = DSound.open(device, FDSoundDevice, half, bits);
      if (r != vrlp::audio::DS_OK) {
        // Nothing plays: the start ends here, with the button back at play.
        SetPlayGlyph(1);
        if (r != pl::kDSoundNotChosen) {
          SayNothingPlays();
          TellOutputFailureAfter("DirectSound " + device->name,
                                 r == vrlp::audio::DSERR_OUTPUTLOST
                                     ? vrlp::devices::result_text(vrlp::devices::WAVERR_OUTPUTLOST, FLanguage == 1)
                                     : pl::dsound_error_text(r, FLanguage == 1),
                                 pl::dsound_error_caption(FLanguage == 1));
        }
        return false;
      }
      FOutputFailureTold.clear();
    }
    ClearNothingPlays();
    FPlayingOutput = "DirectSound " + (device ? device->name : std::string());
    DSound.set_frequency(uint32_t(rate));
    FPlayFrames = DSound.half_frames();
  } else {
    CloseWaveOut();
    FPlayBits = bits;
    FPlayFrames = pl::ring_frames(FPlayBufFrames, bits);
    // An index outside the device list becomes -1, which ChosenOutput resolves to the default
    // output.
    const int index = FWaveOutDevice >= 0 && size_t(FWaveOutDevice) < FWaveOutDevices.size()
                          ? FWaveOutDevices[size_t(FWaveOutDevice)].id
                          : -1;
    const vrlp::audio::OutputDevice* device = ChosenOutput(index);
    auto out = std::make_unique<WaveOut>(DeviceEvents());
    auto open = [&](uint32_t r) {
      const WaveFormat format{r, uint16_t(bits), 2};
      return device ? out->open(*device, format) : out->open(uint32_t(index), format);
    };
    uint32_t result = open(uint32_t(rate));
    // A refused rate gets one more try within 11025 to 192000: 8000 is opened as 11025 and 400000
    // as 192000. A rate already in that range is simply tried again.
    if (result != vrlp::devices::MMSYSERR_NOERROR) result = open(uint32_t(std::clamp(rate, 11025, 192000)));
    if (result != vrlp::devices::MMSYSERR_NOERROR) {
      SetPlayGlyph(1);
      const std::string name = device ? device->name : std::string();
      // The sound system's own words go to the trace file; the user reads
      // the failure in the program's language, once.
      write_log_line((name + ": " + out->error_text(result)).c_str());
      std::string text = vrlp::devices::result_text(result, FLanguage == 1);
      if (text.size() > 200) text.resize(200);
      SayNothingPlays();
      TellOutputFailureAfter(name, text, name);
      return false;
    }
    // Forgetting the told output after a successful open lets a later failure of the same output
    // be reported again.
    FOutputFailureTold.clear();
    ClearNothingPlays();
    // The player is handed over only once it is open. Elsewhere a null FWaveOut while FPlaying is
    // set means that the looping buffer plays.
    FWaveOut = std::move(out);
    FPlayingOutput = device ? device->name : std::string();
    if (device && device->name == vrlp::audio::kNullDeviceName && !FNoAudioDeviceTold) {
      FNoAudioDeviceTold = true;
      ShowStatusMessage(FLanguage == 1 ? "Brak urządzenia audio: dźwięk nie jest słyszalny."
                                       : "No audio device: playback is silent.");
    }
  }

  FPlaying = 1;
  FEraseCursorOnStop = 1;
  pl::start_positions(Bank(), ViewBuffers(), cur, FPlayPos);
  // A pending play-from replaces the computed start positions. Otherwise those are copied to
  // FPlayFrom, so that it holds this run's start in both cases; the tick's end test reads it.
  if (FPlayFromPending) {
    FPlayPos[0] = uint32_t(FPlayFrom[0]);
    FPlayPos[1] = uint32_t(FPlayFrom[1]);
  } else {
    FPlayFrom[0] = int32_t(FPlayPos[0]);
    FPlayFrom[1] = int32_t(FPlayPos[1]);
  }
  FCursorMode = 1;
  FPlayLoopSaved[0].flag = FPlayLoopSaved[1].flag = 0;
  // With a play-from pending, its lines stay on screen until the cursor first moves.
  if (!FPlayFromPending) FCursorX[0] = FCursorX[1] = -1;
  // Holds the tick's cursor drawing; SpeedButton1Click releases it once Play has returned.
  FCursorHold = 1;
  FPlayTimer->start();
  return true;
}

bool TForm1::TellOutputFailure(const std::string& output) {
  // Only the last output told is remembered: failures of A, A, B, A give three messages, the
  // second being swallowed.
  if (FOutputFailureTold == output) return false;
  FOutputFailureTold = output;
  return true;
}

void TForm1::TellOutputFailureAfter(const std::string& output, std::string text, std::string caption) {
  if (!TellOutputFailure(output)) return;
  // The zero delay opens the box from the event loop, after the failing start or tick has
  // returned, so its nested loop does not run inside them. The strings are moved in because the
  // caller's are gone by then, and the window as context cancels the call if it is destroyed
  // first.
  QTimer::singleShot(0, this, [text = std::move(text), caption = std::move(caption)] {
    vrlp::message_box(text, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  });
}

void TForm1::SayNothingPlays() { ShowStatusMessage(kNothingPlays[FLanguage == 1 ? 1 : 0]); }

void TForm1::ClearNothingPlays() {
  // Clears the panel only if it shows one of the two texts, so other messages stay. Both are
  // compared because the language may have changed since the text was shown.
  const std::string shown = StatusBar1->PanelText(3);
  if (shown == kNothingPlays[0] || shown == kNothingPlays[1]) ShowStatusMessage("");
}

void TForm1::PlaybackOutputLost() {
  // Must be read before the stop, which destroys the wave player and would make every loss look
  // like the looping buffer's. The closed buffer is then opened afresh at the next start.
  const bool looping_buffer = !FWaveOut;
  StopPlayback(true);
  if (looping_buffer) DSound.close();
  write_log_line((FPlayingOutput + ": the output is lost").c_str());
  TellOutputFailureAfter(FPlayingOutput, vrlp::devices::result_text(vrlp::devices::WAVERR_OUTPUTLOST, FLanguage == 1),
                         FPlayingOutput);
}

// Stops whichever output is running and may be called when none is. In both branches the tick
// stops first, then the output, and only then are the playing flag and cursor lines reset.
void TForm1::StopPlayback(bool setButton) {
  if (setButton) SetPlayGlyph(1);
  FCursorHold = 1;
  const uint8_t pending = FPlayFromPending;
  auto ended = [&] {
    FPlaying = 0;
    // The pending play-from survives a stop; a caller that wants it gone clears it beforehand, as
    // Play does.
    FPlayFromPending = pending;
    if (FEraseCursorOnStop) DrawPlayCursor(0, true);
    FCursorX[0] = FCursorX[1] = -1;
  };
  if (DSound.opened() && FPlaying && !FWaveOut) {
    if (FPlayTimer) FPlayTimer->stop();
    DSound.stop();
    ended();
  }
  if (FWaveOut) {
    if (FPlayTimer) FPlayTimer->stop();
    CloseWaveOut();
    ended();
  }
  if (FPlayTimer) FPlayTimer->stop();
}

void TForm1::CloseWaveOut() {
  if (!FWaveOut) return;
  // The player stops its audio thread before it hands the buffers back; the
  // completions it posts carry this player's id and are ignored from now on.
  FWaveOut->reset();
  FWaveOut->close();
  // This destroys the player object, while the reset two lines up acts on the player's queue.
  FWaveOut.reset();
}

// --- filling

bool TForm1::FillPlayBuffer(int i, pl::FillKind kind) {
  if (!sample_current(Bank(), FCurSample) || !FWaveOut || i < 0 || i >= pl::kRingBuffers) return false;
  WaveHeader& h = FPlayHeaders[size_t(i)];
  // A header still in the queue has its data in use by the player, so it must not be refilled.
  if (h.in_queue()) return false;
  const pl::FillInput in = pl::fill_input(Bank(), ViewBuffers(), uint16_t(FCurSample), *this, FPlayBits == 32);
  uint8_t* data = FPlayData[size_t(i)].data();
  if (!pl::fill_buffer(*this, in, kind, pl::FillTarget::WaveOut, FPlayFrames, data, FPlayPositions[size_t(i)].data()))
    return false;  // played out: the queued buffers finish and the refill stops playback
  h.data = data;
  // The output format has two channels even for a mono sample, hence 4 bytes a frame at 16 bits
  // and 8 at 32: 1000 frames make 4000 or 8000 bytes.
  h.bytes = FPlayFrames * (pl::output_bits(kind) == 32 ? 8 : 4);
  h.flags = 0;
  FWaveOut->unprepare(h);
  FWaveOut->prepare(h);
  return FWaveOut->write(h) == vrlp::devices::MMSYSERR_NOERROR;
}

// Derives the kind from the view's buffers and the bit depth this run was opened with; the four
// functions below fix the kind themselves.
bool TForm1::FillAndQueue(int i) { return FillPlayBuffer(i, pl::fill_kind(ViewBuffers(), FPlayBits)); }

void TForm1::FillPlayBufferMono16(int i) { FillPlayBuffer(i, pl::FillKind::Mono16); }
void TForm1::FillPlayBufferStereo16(int i) { FillPlayBuffer(i, pl::FillKind::Stereo16); }
void TForm1::FillPlayBufferMono32(int i) { FillPlayBuffer(i, pl::FillKind::Mono32); }
void TForm1::FillPlayBufferStereo32(int i) { FillPlayBuffer(i, pl::FillKind::Stereo32); }

void TForm1::FillDirectSoundMono16(int i) {
  if (!sample_current(Bank(), FCurSample) || !DSound.opened() || (i != 0 && i != 1)) return;
  const pl::FillInput in = pl::fill_input(Bank(), ViewBuffers(), uint16_t(FCurSample), *this, false);
  uint8_t* data = FPlayData[size_t(i)].data();
  // The fill's result is not used: the half is written either way, because the buffer keeps
  // looping. The tick finds the end of a one-shot sample instead.
  pl::fill_buffer(*this, in, pl::FillKind::Mono16, pl::FillTarget::DirectSound, FPlayFrames, data,
                  FPlayPositions[size_t(i)].data());
  DSound.write_half(i, data);
}

// Runs on the audio thread while the looping buffer plays; the window's
// stop waits for it to return before anything it reads changes.
void TForm1::FillDirectSoundHalf(int half) {
  if (!sample_current(Bank(), FCurSample) || (half != 0 && half != 1)) return;
  // The depth comes from the buffer itself, since StartPlayback sets FPlayBits only for the wave
  // player.
  const int bits = DSound.bits();
  const pl::FillKind kind = pl::fill_kind(ViewBuffers(), bits);
  if (kind == pl::FillKind::Mono16) return FillDirectSoundMono16(half);
  // The 32-bit output carries the lower 16 bits of each frame where the sample has them.
  const pl::FillInput in = pl::fill_input(Bank(), ViewBuffers(), uint16_t(FCurSample), *this, bits == 32);
  uint8_t* data = FPlayData[size_t(half)].data();
  pl::fill_buffer(*this, in, kind, pl::FillTarget::DirectSound, FPlayFrames, data, FPlayPositions[size_t(half)].data());
  DSound.write_half(half, data);
}

void TForm1::SetPlayPosToLoopStart() {
  if (!sample_current(Bank(), FCurSample)) return;
  FPlayPos[0] = FPlayPos[1] = pl::loop_start_position(Bank(), uint16_t(FCurSample));
}

// --- the play button and the autoplay item

void TForm1::SpeedButton1Click() {
  if (FPlaying) {
    StopPlayback(true);
  } else {
    Play(true);
    // Harmless after a failed start, because the tick also requires FPlaying before it draws.
    FCursorHold = 0;
  }
}

void TForm1::SampleMenu_AutoPlayClick(TMenuItem*) {
  settings.AutoPlayOnClick = settings.AutoPlayOnClick == 0 ? 1 : 0;
}

// --- messages

void TForm1::HandleMessage(const TMessage& m) {
  switch (m.Msg) {
    case vrlp::devices::MM_WOM_DONE: {
      // The id test drops completions that a closed player had already posted, which would
      // otherwise refill or stop the new run.
      if (FWaveOutDevices.empty() || !FPlaying || !FWaveOut || m.WParam != FWaveOut->id()) break;
      bool queued = false;
      if (sample_current(Bank(), FCurSample)) {
        for (int i = 0; i < pl::kRingBuffers; ++i) {
          // LParam carries the address of the finished header, which identifies its place in the
          // ring.
          if (reinterpret_cast<intptr_t>(&FPlayHeaders[size_t(i)]) != m.LParam) continue;
          // The buffer before the finished one, so that five stay queued in ring order.
          FPlayRing = (i + pl::kRingBuffers - 1) % pl::kRingBuffers;
          queued = FillAndQueue(FPlayRing);
          break;
        }
      }
      // A buffer just queued may have played already when the device took it
      // at once: its own completion refills the next one, so the ring found
      // empty here has run out only when nothing was queued.
      if (!queued && std::none_of(FPlayHeaders.begin(), FPlayHeaders.end(), [](const WaveHeader& h) { return h.in_queue(); }))
        StopPlayback(true);
      break;
    }
    case vrlp::devices::MM_WOM_CLOSE: break;
    case WM_PLAY_END: StopPlayback(true); break;
    case vrlp::devices::MM_MIM_OPEN:
    case vrlp::devices::MM_MIM_CLOSE:
    case vrlp::devices::MM_MIM_DATA:
    case vrlp::devices::MM_MIM_MOREDATA: HandleMidiInMessage(m); break;
    default: break;
  }
  TForm::HandleMessage(m);
}

// --- the play-position tick and the cursor

void TForm1::playback_timer_tick() {
  // Tested ahead of the hold flags, so a lost output ends playback even while the cursor is held.
  if (FPlaying && (FWaveOut ? FWaveOut->lost() : DSound.buffer().lost())) return PlaybackOutputLost();
  if (FCursorHold || FResizeHold || !FPlaying) return;
  if (FWaveOut) {
    const uint64_t played = FWaveOut->position();
    // The cursor is not moved during the first 100 frames.
    if (played > 100) DrawPlayCursor(played, false);
    return;
  }
  if (!DSound.opened() || !sample_current(Bank(), FCurSample)) return;
  const uint64_t played = uint64_t(DSound.played_frames()) + DSound.play_cursor();
  const SAMPLEDATA& s = Bank().samples[uint16_t(FCurSample)];
  // Only the looping buffer needs this test, as it never runs out by itself; the wave player's
  // one-shot ends when its ring is empty. Samples with a loop mode play until stopped.
  if (s.loop_mode == 0) {
    const pl::FillInput in = pl::fill_input(Bank(), ViewBuffers(), uint16_t(FCurSample), *this, false);
    if (pl::one_shot_ended(s.channels, in.ch[0].end, in.ch[1].end, FPlayFrom[0], FPlayFrom[1], played,
                           uint32_t(FLeadInLength))) {
      // Handled at once, as a sent message would be.
      HandleMessage(TMessage{WM_PLAY_END, 0, 0});
      return;
    }
  }
  if (played > 100) DrawPlayCursor(played, false);
}

void TForm1::DrawPlayCursor(uint64_t played, bool erase) {
  if (!sample_current(Bank(), FCurSample)) return;
  const SAMPLEBUFFERS& vb = ViewBuffers();
  const uint32_t L = vb.left_bytes / 2, R = vb.right_bytes / 2;
  // Starting from the present columns leaves a channel's line where it is when nothing below
  // assigns it.
  int32_t x[2] = {FCursorX[0], FCursorX[1]};
  if (erase) {
    if (L) x[0] = -1;
    if (R) x[1] = -1;
  } else {
    // The count must match the output in use, as the played total is traced back to a sample frame
    // through the positions kept for each buffer: six in the ring, two halves otherwise.
    const int buffers = FWaveOut ? pl::kRingBuffers : 2;
    const pl::CursorFrames frames = pl::cursor_frames(*this, played, FPlayFrames, buffers);
    const int W = Panel1->ClientWidth();
    // The longer channel sets the span, so both lines share one horizontal scale.
    const pm::ViewSpan view = pm::view_span(std::max(L, R), W, FZoomStep, FZoomFactor, FScrollPos, FScrollRange);
    if (L) x[0] = pl::cursor_x(W, view, frames.left);
    if (R && FCursorMode == 2) x[1] = pl::cursor_x(W, view, frames.right);
  }
  MoveCursorLines(x);
}

// Places the play-from lines in the same two columns as the play cursor, from frames the caller
// gives instead of a played total.
void TForm1::DrawSelection(int32_t frameL, int32_t frameR, bool erase) {
  if (!sample_current(Bank(), FCurSample)) return;
  const SAMPLEBUFFERS& vb = ViewBuffers();
  const uint32_t L = vb.left_bytes / 2, R = vb.right_bytes / 2;
  int32_t x[2] = {FCursorX[0], FCursorX[1]};
  if (erase) {
    if (L) x[0] = -1;
    if (R) x[1] = -1;
  } else {
    const int W = Panel1->ClientWidth();
    const pm::ViewSpan view = pm::view_span(std::max(L, R), W, FZoomStep, FZoomFactor, FScrollPos, FScrollRange);
    if (L) x[0] = pl::play_from_x(W, view, uint32_t(frameL));
    if (R && FCursorMode == 2) x[1] = pl::play_from_x(W, view, uint32_t(frameR));
  }
  MoveCursorLines(x);
}

void TForm1::MoveCursorLines(const int32_t x[2]) {
  for (int c = 0; c < 2; ++c) {
    if (x[c] == FCursorX[c]) continue;
    const int32_t old = FCursorX[c];
    // The new column is stored before either repaint, because PaintPlayCursor reads FCursorX:
    // repainting the old column then wipes the line and the new column shows it.
    FCursorX[c] = x[c];
    ShowCursorColumns(old);
    ShowCursorColumns(x[c]);
  }
}

void TForm1::ShowCursorColumns(int32_t x) {
  // Skips a hidden line (-1) and one beyond the right edge. The paint flag prevents a repaint from
  // within a running paint.
  if (x < 0 || x >= PaintBox1->width() || in_panel_paint_) return;
  // The backing image is unchanged: the paint shows it with the lines as they now stand.
  showing_drawn_ = true;
  // Unlike update, repaint paints before it returns, so the flag around it covers just this paint.
  // The width of 2 matches the line drawn by PaintPlayCursor.
  PaintBox1->repaint(QRect(int(x), 0, 2, PaintBox1->height()));
  showing_drawn_ = false;
}

void TForm1::PaintPlayCursor(QPainter& p) {
  if (FCursorX[0] < 0 && FCursorX[1] < 0) return;
  const pl::CursorRows rows = pl::cursor_rows(Panel_play->Top(), PaintBox1->Top(), FLoopViewShown != 0, FSplitHeight);
  const int top = PaintBox1->Top();
  auto line = [&](int32_t x, int from, int to) {
    if (x < 0 || x > PaintBox1->width() || to <= from) return;
    p.fillRect(QRect(int(x), from - top, 2, to - from), kCursorPen);
  };
  p.save();
  // Exclusive-or keeps the line visible on light and dark alike: with 191, white 255 turns to 64
  // and black 0 to 191.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // In mode 2 each channel has its own line, the left above the middle row and the right below it,
  // with that row left untouched. Otherwise the first line spans the full height.
  if (FCursorMode == 2) {
    line(FCursorX[0], rows.top, rows.middle);
    line(FCursorX[1], rows.middle + 1, rows.bottom);
  } else {
    line(FCursorX[0], rows.top, rows.bottom);
  }
  p.restore();
}
