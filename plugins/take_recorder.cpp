// Recording one note through the running engine: the take is armed on a
// buffer boundary, the buffer switch sends note-on and note-off and collects
// the processed record pair, and the GUI thread waits, pumping its messages,
// until the take is done, stopped, skipped, repeated or cancelled.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/host.h"
#include "plugins/asio_engine.h"
#include "plugins/asio_engine_state.h"
#include "plugins/vst_converter.h"

namespace vrlp {

namespace {

constexpr uint32_t VK_RETURN = 0x0D, VK_SPACE = 0x20, VK_N = 0x4E, VK_R = 0x52;

// The pump when the window installed none: the host's message pump, no keys.
class HostPump final : public TakePump {
 public:
  // The key handler is dropped, so with this pump key presses reach none of the loops below.
  // Repeat and next can still arrive through the flags in vc.
  void pump(const std::function<void(uint32_t)>&) override { pump_messages(); }
  bool wait(ManualResetEvent& event, uint32_t ms) override { return event.wait_for(ms); }
  void sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

void redraw(VSTCONVERTER& vc) {
  if (vc.view) vc.view->redraw();
}

// Shows the Polish text when language is 1, otherwise the English, and returns the button pressed.
int ask(VSTCONVERTER& vc, const char* en, const char* pl, const char* caption_en, const char* caption_pl, int flags) {
  const bool polish = vc.language == 1;
  const std::string text = polish ? pl : en;
  const std::string caption = polish ? caption_pl : caption_en;
  return vc.view ? vc.view->message_box(text, caption, flags) : message_box(text, caption, flags);
}

// Sends note-off, then controllers 120 (all sound off) and 123 (all notes off). Note-off alone
// would let the release ring on.
void silence_instrument(VSTCONVERTER& vc, int32_t note, int32_t velocity) {
  vc.queue_midi_event(0x80, uint8_t(note), uint8_t(velocity), 0);
  vc.queue_midi_event(0xB0, 120, 0, 0);
  vc.queue_midi_event(0xB0, 123, 0, 0);
  vc.flush_midi_events();
}

int64_t total_frames(const VSTCONVERTER& vc) {
  // The first term is widened so that the sum of three 32-bit lengths cannot overflow.
  return int64_t(vc.take_hold_frames.load()) + vc.take_release_frames.load() + vc.take_tail_frames.load();
}

// Shortens tail, then release, then hold, so the lengths add up to at most end.
void bound_lengths(VSTCONVERTER& vc, int64_t end) {
  int64_t excess = total_frames(vc) - end;
  for (std::atomic<int32_t>* part : {&vc.take_tail_frames, &vc.take_release_frames, &vc.take_hold_frames}) {
    if (excess <= 0) break;
    const int64_t cut = std::min<int64_t>(excess, std::max(part->load(), 0));
    part->store(int32_t(part->load() - cut));
    excess -= cut;
  }
}

void deliver(const std::vector<uint8_t>& take, int32_t type, float* out, int64_t frames) {
  if (!out || frames <= 0) return;
  // A type still at -1 means no buffer reached this side; that, like a failed conversion, yields
  // silence instead of stale caller data.
  if (type < 0 || !engine::to_float(type, take.data(), out, int32_t(frames)))
    std::fill(out, out + frames, 0.0f);
}

bool clipped(const float* p, int64_t frames) {
  if (!p) return false;
  // Exactly full scale already counts as clipped.
  for (int64_t i = 0; i < frames; ++i)
    if (p[i] >= 1.0f || p[i] <= -1.0f) return true;
  return false;
}

}  // namespace

// Returns 0 only when the engine is not ready to record, and 1 otherwise, even after an abort or a
// lost driver. The hold, release and tail lengths in vc are both input and output: on return they
// describe what was delivered. Non-null left and right must hold capacity frames, or the sum of
// the three lengths when capacity is not positive.
int32_t vrasioGetNote(void* instrument, int32_t status, int32_t note, int32_t velocity, float* left, float* right,
                      int32_t* channels, bool wait_for_start_key, bool manual_stop, void* status_target, int32_t x,
                      int32_t y, int32_t capacity) {
  VSTCONVERTER& vc = vst_converter();
  engine::State& s = engine::state();
  engine::Take& t = s.take;
  HostPump host_pump;
  TakePump& pump = vc.take_pump ? *vc.take_pump : host_pump;
  // Stop, next and bound_lengths overwrite these lengths, so a repeated take needs the requested
  // ones back.
  const int32_t saved_hold = vc.take_hold_frames.load();
  const int32_t saved_release = vc.take_release_frames.load();
  const int32_t saved_tail = vc.take_tail_frames.load();
  const int64_t caller_room = capacity > 0 ? capacity : std::max<int64_t>(total_frames(vc), 0);

  for (;;) {
    vc.take_note = note;
    vc.take_velocity = velocity;
    if (engine::block_size() == 0 || !s.buffer_tick || !s.take_done) return 0;

    t.recording.store(0);
    t.position.store(0);
    // A fifth of a second in samples: 8820 at 44100 Hz.
    t.window_end.store(int32_t(std::trunc(double(vc.VST_samplerate.load()) * 0.2)));
    t.previous_max_left.store(0);
    t.previous_max_right.store(0);
    t.current_max_left.store(0);
    t.current_max_right.store(0);
    std::fill(std::begin(t.db), std::end(t.db), 0.0f);
    t.note_on_sent.store(0);
    t.note_off_sent.store(0);
    redraw(vc);

    if (wait_for_start_key) {
      vc.waiting_for_start_key = 1;
      vc.waiting_for_stop_key = 0;
      redraw(vc);
      for (;;) {
        bool started = false;
        pump.pump([&](uint32_t vk) {
          if (vk == VK_SPACE || vk == VK_RETURN) started = true;
        });
        // Abort and driver loss also end the wait; the code below then leaves the take unarmed and
        // goes on to its normal clean-up.
        if (started || vc.abort_requested.load() || engine::driver_lost()) break;
        pump.sleep(25);
      }
    }

    vc.plugin_silent.store(0);
    t.recording.store(0);
    t.note.store(note);
    t.velocity.store(velocity);
    // Eight bytes per frame fit the widest ASIO sample, a 64-bit float, because the type is not
    // known before recording. Room for 1000 frames takes 8256 bytes.
    const size_t bytes = size_t(caller_room) * 8 + 256;
    t.left.assign(bytes, 0);
    t.right.assign(bytes, 0);
    t.limit.store(int32_t(std::min<int64_t>(caller_room, 0x7FFFFFFF)));
    vc.waiting_for_start_key = 0;
    vc.waiting_for_stop_key = vc.UseManualStop;
    redraw(vc);
    t.left_type.store(-1);
    t.right_type.store(-1);

    // The take starts with the buffer after a tick.
    s.buffer_tick->reset();
    // A done signal left from an earlier take would end the recording loop at once, so it is
    // cleared before arming.
    s.take_done->reset();
    // A driver whose device went away switches no buffer any more: the take
    // ends where it is, and what it holds is kept.
    bool lost = false;
    while (!pump.wait(*s.buffer_tick, 50)) {
      pump.pump([](uint32_t) {});
      if (vc.abort_requested.load() || (lost = engine::driver_lost())) break;
    }
    // This store arms the take, so the buffers, limit and types must be set before it.
    if (!vc.abort_requested.load() && !lost) t.recording.store(1);

    // next_applied makes the cut happen once. Otherwise each pass would move the end on to the
    // current position and the take would keep running.
    bool repeat = false, next = false, next_applied = false;
    while (!lost) {
      bool stop = false;
      pump.pump([&](uint32_t vk) {
        if (vc.UseManualStop && (vk == VK_SPACE || vk == VK_RETURN)) stop = true;
        if (vk == VK_R) {
          repeat = true;
          vc.repeat_requested.store(1);
          redraw(vc);
        }
        if (vk == VK_N) {
          next = true;
          vc.next_requested.store(1);
          redraw(vc);
        }
      });
      const bool done = pump.wait(*s.take_done, 50);
      if (status_target) {
        vc.take_position = t.position.load();
        vc.take_hold_progress = vc.take_hold_frames.load();
        vc.take_release_progress = vc.take_release_frames.load();
        if (vc.view) vc.view->draw_take_progress(status_target);
      }
      if (done) break;
      const int32_t pos = t.position.load();
      // The first stop, before note-off, ends the hold here; a later one ends the release. At
      // position 30000 with a hold of 20000, the release becomes 10000. The tail still follows.
      if (stop) {
        if (!t.note_off_sent.load())
          vc.take_hold_frames.store(pos);
        else
          vc.take_release_frames.store(std::max(0, pos - vc.take_hold_frames.load()));
      }
      if ((next || vc.next_requested.load()) && !next_applied) {
        next_applied = true;
        // During the hold, next ends it here and leaves a release of only 100 frames; after
        // note-off it cuts the release instead.
        if (!t.note_off_sent.load()) {
          vc.take_hold_frames.store(pos);
          vc.take_release_frames.store(100);
        } else {
          vc.take_release_frames.store(std::max(0, pos - vc.take_hold_frames.load()));
        }
      }
      if (vc.abort_requested.load() || (lost = engine::driver_lost())) break;
      // A repeat discards the take, so there is no point in waiting for its end. A silent plug-in
      // is handled as a repeat.
      if (vc.repeat_requested.load() || vc.plugin_silent.load()) {
        repeat = true;
        break;
      }
    }

    // Cleared before the wait, so no later switch starts copying. Only after both steps may this
    // thread read and free the buffers.
    t.recording.store(0);
    // The buffer switch may be copying into the take right now: let it end.
    engine::wait_for_switch_end();
    if (wait_for_start_key || vc.UseManualStop) {
      vc.waiting_for_start_key = 0;
      vc.waiting_for_stop_key = 0;
      redraw(vc);
    }

    // What the take holds: its lengths now, within the take buffers and the
    // caller's arrays.
    int64_t end = std::min(std::max<int64_t>(total_frames(vc), 0), caller_room);
    for (auto [buffer, type] : {std::pair{&t.left, t.left_type.load()}, std::pair{&t.right, t.right_type.load()}}) {
      // An unset type has no sample size and sets no bound.
      const int32_t b = asio::sample_type_bytes(type);
      if (b > 0) end = std::min<int64_t>(end, int64_t(buffer->size()) / b);
    }
    // Lost: what was recorded before the device went, and nothing after.
    if (lost) end = std::min<int64_t>(end, t.position.load());
    // Must precede the return, since the caller reads the delivered lengths from vc.
    bound_lengths(vc, end);
    deliver(t.left, t.left_type.load(), left, end);
    deliver(t.right, t.right_type.load(), right, end);
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<uint8_t>().swap(t.left);
    std::vector<uint8_t>().swap(t.right);

    // Checks the delivered floats, so it has to follow deliver. A null side counts as not clipped.
    const bool clip = vc.AutoClip && (clipped(left, end) || clipped(right, end));
    if (vc.abort_requested.load() || lost) return 1;
    if (vc.plugin_silent.load()) repeat = true;

    if (repeat || vc.repeat_requested.load() || clip) {
      // Sent before the message box, so the note does not sound on while the box is open.
      silence_instrument(vc, note, velocity);
      int answer = IDYES;
      // A requested repeat is only announced, and answer stays IDYES. Clipping alone leaves the
      // choice to the user; No keeps the take and goes on below.
      if (repeat || vc.repeat_requested.load())
        ask(vc, "Repeat Sample", "Powtórz nagranie próbki", "Sampling", "Sampling", MB_OK);
      else
        answer = ask(vc, "Repeat Sample ?", "Powtórzyć nagranie próbki ?", "Clipped sample detected",
                     "Wykryto przesterowaną próbkę", MB_YESNO);
      peak_meter().hold_left_db.store(-144.0f);
      peak_meter().hold_right_db.store(-144.0f);
      if (clip) {
        peak_meter().max_left_db.store(-144.0f);
        peak_meter().max_right_db.store(-144.0f);
      }
      if (answer == IDYES) {
        // Left set, the flag would break the next pass out of its recording loop almost at once.
        vc.repeat_requested.store(0);
        redraw(vc);
        vc.take_hold_frames.store(saved_hold);
        vc.take_release_frames.store(saved_release);
        vc.take_tail_frames.store(saved_tail);
        continue;
      }
    }
    if (next || vc.next_requested.load()) {
      silence_instrument(vc, note, velocity);
      ask(vc, "Next Sample", "Następna próbka", "Sampling", "Sampling", MB_OK);
      // Cleared here so that the request does not cut short the following note too.
      vc.next_requested.store(0);
      redraw(vc);
    }
    return 1;
  }
}

}  // namespace vrlp
