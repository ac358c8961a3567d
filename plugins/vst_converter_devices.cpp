// The sampler's devices: the audio driver through the engine, the channel
// pairs, the device menus, the MIDI output and the instrument's event queue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/handles.h"
#include "platform/host.h"
#include "platform/midi/midi.h"
#include "plugins/asio_engine.h"
#include "plugins/converter_layout.h"
#include "plugins/debug_trace.h"
#include "plugins/vst_converter.h"

namespace vrlp {

namespace {

// The format must take an unsigned, a signed and an unsigned 32-bit value in that order. The text
// is cut at 159 characters.
std::string hex_call(const char* format, uint32_t a, int32_t b, uint32_t c) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

// Does nothing while the Audio button is off, and while the engine runs it just clears the held
// peaks. Otherwise it attaches the engine if needed, opens the chosen driver, lists the channel
// pairs and then decides whether the start counts as a success. Callers have to look at
// engine_running or audio_problem afterwards, as nothing is returned.
void VSTCONVERTER::asio_start() {
  if (!audio_button) return;
  peak_meter().hold_left_db.store(-144.0f);
  peak_meter().hold_right_db.store(-144.0f);
  if (engine_running) return;
  // Set before the driver is opened, because asio_stop() returns at once when this is 0 and a
  // failed start further down relies on it to call vrasioExit().
  engine_running = 1;
  if (!engine_attached) {
    vrasioAttach();
    engine_attached = 1;
  }
  driver_count = 0;
  // vrasioInit() gets the address of this value and may change it; a result of zero or less is put
  // back to 2048.
  block_size = 2048;
  if (view) view->set_busy_cursor(true);
  char name[256];
  vrasioGetDriverName(asioselDriver, name, sizeof name);
  driver_name = name;
  vrasioInit(driver_name.c_str(), VST_samplerate.load(), nullptr, &asio_latency, &block_size);
  if (block_size <= 0) block_size = 2048;
  driver_count = vrasioGetNumDev();
  list_asio_channels();
  if (view) view->set_busy_cursor(false);
  if (rack) rack->update_asio_effects();
  // The Audio button shows the device as it is: a driver that did not start
  // (no outputs, or no inputs to record the hardware from) puts it out.
  audio_problem = AudioProblem::None;
  // Missing inputs count as a failure just in hardware mode. With two output pairs and no input
  // pair, a start succeeds when hardware_mode is 0 and ends in DidNotStart otherwise.
  if (driver_count == 0)
    audio_problem = AudioProblem::NoDriver;
  else if (output_pairs.empty() || (hardware_mode.load() != 0 && input_pairs.empty()))
    audio_problem = AudioProblem::DidNotStart;
  if (audio_problem != AudioProblem::None) {
    asio_stop();
    audio_button = 0;
    buttons[conv::kAudio].state = 0;
    if (view) view->redraw();
  }
}

std::string VSTCONVERTER::audio_problem_text() const {
  const bool pl = language == 1;
  switch (audio_problem) {
    case AudioProblem::None: break;
    case AudioProblem::NoDriver: return pl ? "Brak sterownika audio." : "No audio driver found.";
    case AudioProblem::DidNotStart:
      return (pl ? "Sterownik audio \"" : "The audio driver \"") + driver_name +
             (pl ? "\" nie uruchomił się." : "\" did not start.");
  }
  return {};
}

// A second call is harmless, since engine_running is already 0. engine_attached stays set, so the
// next asio_start() skips vrasioAttach().
void VSTCONVERTER::asio_stop() {
  if (!engine_running) return;
  engine_running = 0;
  if (view) view->set_busy_cursor(true);
  if (engine_attached) vrasioExit();
  if (view) view->set_busy_cursor(false);
}

// Rebuilds both lists from channel numbers 0 to 63, inputs first. Without an attached engine both
// lists end up empty and the selections keep their values.
void VSTCONVERTER::list_asio_channels() {
  input_pairs.clear();
  output_pairs.clear();
  if (!engine_attached) return;
  for (int pass = 0; pass < 2; ++pass) {
    const bool input = pass == 0;
    auto& list = input ? input_pairs : output_pairs;
    char name[32], next[32];
    for (int32_t i = 0; i < 64; ++i) {
      if (!vrasioGetChannel(i, input, name)) continue;
      // Neighbouring channels are joined and the second one is skipped. If channels 0, 1 and 2
      // exist, the list holds 0 + 1 and then 2 alone, with 2 as both left and right.
      if (i + 1 < 64 && vrasioGetChannel(i + 1, input, next)) {
        list.push_back({std::string(name) + " + " + next, i, i + 1});
        ++i;
      } else {
        list.push_back({name, i, i});
      }
    }
  }
  if (asioselIn >= int32_t(input_pairs.size())) asioselIn = 0;
  if (asioselOut >= int32_t(output_pairs.size())) asioselOut = 0;
}

// Needs lists that are up to date, because the selections are indexes into them. A selection
// outside its list falls back to the first pair, and an empty list passes channel 0 for both
// sides.
void VSTCONVERTER::use_asio_channels() {
  if (!engine_attached) return;
  if (asioselIn >= int32_t(input_pairs.size()) || asioselIn < 0) asioselIn = 0;
  if (asioselOut >= int32_t(output_pairs.size()) || asioselOut < 0) asioselOut = 0;
  int32_t rl = 0, rr = 0, ml = 0, mr = 0;
  if (!input_pairs.empty()) {
    rl = input_pairs[size_t(asioselIn)].left;
    rr = input_pairs[size_t(asioselIn)].right;
  }
  if (!output_pairs.empty()) {
    ml = output_pairs[size_t(asioselOut)].left;
    mr = output_pairs[size_t(asioselOut)].right;
  }
  vrasioUseChannels(rl, rr, ml, mr);
}

// Item n gets the id base + n, so the chosen entry can be worked out from the id: the third driver
// is 4002. When there is nothing to offer, a single disabled "-" stands in.
std::vector<VSTCONVERTER::MENU_ITEM> VSTCONVERTER::menu(int32_t base, const std::vector<std::string>& names,
                                                        int32_t chosen, bool shown) {
  std::vector<MENU_ITEM> items;
  if (shown && engine_attached && !names.empty()) {
    for (size_t n = 0; n < names.size(); ++n) items.push_back({base + int32_t(n), names[n], int32_t(n) == chosen, true});
  } else {
    items.push_back({base, "-", false, false});
  }
  return items;
}

std::vector<VSTCONVERTER::MENU_ITEM> VSTCONVERTER::create_menu_asio_drivers() {
  // The drivers are listed whether or not the device runs, so that another
  // one can be chosen when this one does not start.
  if (!engine_attached) {
    vrasioAttach();
    engine_attached = 1;
  }
  driver_count = vrasioGetNumDev();
  if (driver_count == 0) return {{4000, language == 1 ? "Brak sterownika audio" : "No audio driver found", false, false}};
  // The number of drivers can have shrunk since the choice was made, so an index past the end
  // returns to the first driver.
  if (asioselDriver >= driver_count) asioselDriver = 0;
  std::vector<std::string> names;
  if (engine_attached) {
    char name[256];
    for (int32_t n = 0; n < driver_count; ++n) {
      vrasioGetDriverName(n, name, sizeof name);
      names.push_back(name);
    }
  }
  return menu(4000, names, asioselDriver, true);
}

// The names appear just in hardware mode, the same condition under which asio_start() demands an
// input pair.
std::vector<VSTCONVERTER::MENU_ITEM> VSTCONVERTER::create_menu_asio_inputs() {
  std::vector<std::string> names;
  for (const auto& p : input_pairs) names.push_back(p.name);
  return menu(4500, names, asioselIn, hardware_mode.load() != 0);
}

std::vector<VSTCONVERTER::MENU_ITEM> VSTCONVERTER::create_menu_asio_outputs() {
  std::vector<std::string> names;
  for (const auto& p : output_pairs) names.push_back(p.name);
  return menu(5000, names, asioselOut, true);
}

std::vector<VSTCONVERTER::MENU_ITEM> VSTCONVERTER::create_menu_midi_outputs() {
  auto items = menu(5500, midi_out_names, asiomidiout, hardware_mode.load() != 0);
  std::string trace = "VSTCONVERTER::create_menu_midi_outputs()";
  for (const auto& item : items) trace += "\r\n\tSetMenuItemInfo: [" + item.text + "]";
  trace += "\r\n\tasiomidiout = " + std::to_string(asiomidiout);
  debug_trace(trace);
  return items;
}

// Turns the latency into a menu id in half steps, the inverse of choose_midi_latency(). 12.5 gives
// 25 steps and id 7025; the clamp keeps the id between 7000 and 7998, which stands for 499.
int32_t VSTCONVERTER::check_menu_midi_latency() const {
  const int32_t steps = int32_t(std::lround(double(midiLatency) * 2.0));
  return 7000 + std::clamp(steps, 0, 998);
}

// The lists are read again here because asio_start() returns before listing when the Audio button
// is off. The channels are handed to the engine last, once the selections have been checked
// against the new lists.
void VSTCONVERTER::restart_device() {
  asio_stop();
  asio_start();
  list_asio_channels();
  if (view) view->device_menus_changed();
  use_asio_channels();
}

// Stops the old driver before the index changes; the stop inside restart_device() then has nothing
// left to do. The pair selections belong to the old driver's lists, so they go back to 0.
void VSTCONVERTER::choose_driver(int32_t n) {
  asio_stop();
  asioselDriver = n;
  asioselIn = asioselOut = 0;
  restart_device();
}

// The panel can change the driver's settings, so the device is restarted to pick up its block
// size, latency and channels again.
void VSTCONVERTER::open_control_panel() {
  if (!engine_attached) return;
  vrasioControlPanel();
  restart_device();
}

void VSTCONVERTER::choose_input_pair(int32_t n) {
  asioselIn = n;
  if (view) view->device_menus_changed();
  use_asio_channels();
}

void VSTCONVERTER::choose_output_pair(int32_t n) {
  asioselOut = n;
  if (view) view->device_menus_changed();
  use_asio_channels();
}

// The old port is closed even when n is -1, for which open_midi_output() returns at once; -1
// therefore means no output.
void VSTCONVERTER::choose_midi_output(int32_t n) {
  close_midi_output();
  asiomidiout = n;
  open_midi_output();
  if (view) view->device_menus_changed();
}

void VSTCONVERTER::toggle_midi_channel(int32_t n) {
  if (n < 0 || n > 15) return;
  asiomidiChannels[n] = asiomidiChannels[n] ? 0 : 1;
  if (view) view->device_menus_changed();
}

void VSTCONVERTER::choose_midi_latency(int32_t id) {
  midiLatency = float(id - 7000) * 0.5f;
  if (view) view->device_menus_changed();
}

// Keeps at most 256 names, which holds the menu ids between 5500 and 5755. The trace shows the
// kept count and then the full count.
void VSTCONVERTER::get_midi_outputs() {
  const std::vector<std::string> names = midi::Devices::instance().output_names();
  midi_out_names.assign(names.begin(), names.begin() + std::min<ptrdiff_t>(ptrdiff_t(names.size()), 256));
  char text[64];
  std::snprintf(text, sizeof text, "\r\n\tmidiPorts = %i %i", int(midi_out_names.size()), int(names.size()));
  debug_trace(std::string("VSTCONVERTER::get_midi_outputs()") + text);
}

void VSTCONVERTER::open_midi_output() {
  if (asiomidiout == -1) return;
  // Has to run before the lock below: close_midi_output() takes the same mutex, and a std::mutex
  // can't be locked twice by one thread.
  close_midi_output();
  uint32_t result = 0;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(midi_mutex_);
    midi_out = std::make_unique<midi::MidiOut>();
    // A negative port is turned into a bad-device error without trying to open it. The MidiOut
    // object exists by then, as it also supplies the error text.
    result = asiomidiout < 0 ? uint32_t(devices::MMSYSERR_BADDEVICEID) : midi_out->open(uint32_t(asiomidiout));
    if (result == devices::MMSYSERR_NOERROR) {
      midi_out_handle = register_handle(midi_out.get());
    } else {
      error = midi_out->error_text(result);
      midi_out.reset();
    }
  }
  debug_trace(hex_call("VSTCONVERTER::midiOutOpen(%08x, %i, 0, 0, CALLBACK_NULL) = %x", midi_out_handle, asiomidiout,
                       result));
  if (result != devices::MMSYSERR_NOERROR) {
    message(error.substr(0, 255), window_title, MB_OK | MB_ICONWARNING);
    return;
  }
  std::lock_guard<std::mutex> lock(midi_mutex_);
  // Puts the 16 channels into a known state: all sound off (120), all notes off (123), then volume
  // (7) and expression (11) at 127. The bytes are packed with the status lowest, so volume on
  // channel index 2 is 0x7F07B2.
  for (uint32_t c = 0; c < 16; ++c) {
    midi_out->short_msg(0xB0 | c | 120 << 8);
    midi_out->short_msg(0xB0 | c | 123 << 8);
    midi_out->short_msg(0xB0 | c | 7 << 8 | 127 << 16);
    midi_out->short_msg(0xB0 | c | 11 << 8 | 127 << 16);
  }
}

// The handle is released after the port is closed, and zeroed so that it no longer names the old
// object. Without an open port nothing happens.
void VSTCONVERTER::close_midi_output() {
  std::lock_guard<std::mutex> lock(midi_mutex_);
  if (!midi_out) return;
  char text[64];
  std::snprintf(text, sizeof text, "VSTCONVERTER::midiOutClose(%08x)", midi_out_handle);
  debug_trace(text);
  midi_out->close();
  midi_out.reset();
  release_handle(midi_out_handle);
  midi_out_handle = 0;
}

// Sends a channel message once for each enabled channel, replacing the channel it came with, and
// returns the last status sent. With channels 0 and 5 enabled, 0x93 goes out as 0x90 and 0x95 and
// the result is 0x95. The status comes back unchanged outside hardware mode, without an open port
// or with no channel enabled.
uint8_t VSTCONVERTER::send_to_midi_output(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!hardware_mode.load()) return status;
  std::lock_guard<std::mutex> lock(midi_mutex_);
  if (!midi_out) return status;
  // A system message has no channel: it goes out once, as it is.
  if (status >= 0xF0) {
    midi_out->short_msg(uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
    return status;
  }
  uint8_t sent = status;
  for (uint8_t c = 0; c < 16; ++c) {
    if (!asiomidiChannels[c]) continue;
    sent = uint8_t((status & 0xF0) | c);
    midi_out->short_msg(uint32_t(sent) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
  }
  return sent;
}

bool VSTCONVERTER::any_instrument() const {
  if (effect.load()) return true;
  if (rack)
    for (int32_t i = 0; i < 16; ++i)
      if (rack->instance(i)) return true;
  return false;
}

// Starts the device on demand, after stopping the main playback. The instrument receives the
// status that send_to_midi_output() returned, so it follows the enabled channels too.
void VSTCONVERTER::send_midi(int32_t status, int32_t data1, int32_t data2) {
  if (!engine_running) {
    if (view) view->stop_main_playback();
    asio_start();
  }
  const uint8_t sent = send_to_midi_output(uint8_t(status), uint8_t(data1), uint8_t(data2));
  if (vst_instrument_mode && any_instrument() && engine_attached) vrasioAddMidi(sent, data1, data2);
}

// The MIDI output gets the message at once; delta applies just to the copy queued for the
// plug-ins. The output's mutex is released before the queue's is taken, so the two are not held
// together here.
void VSTCONVERTER::queue_midi_event(uint8_t status, uint8_t data1, uint8_t data2, int32_t delta) {
  if (delta < 0) delta = 0;
  const uint8_t sent = send_to_midi_output(status, data1, data2);
  std::lock_guard<std::mutex> lock(queue_mutex_);
  // The counters keep growing and the remainder picks the slot. The write counter moves on after
  // the slot has been filled.
  const uint32_t w = queue_write.load();
  queue[w % kQueueSize] = vst::make_midi_event(sent, data1, data2, delta);
  queue_write.store(w + 1);
}

// The lock is held until the plug-ins have returned, because queue_list points straight into the
// ring and a new event could overwrite a slot they are reading. A plug-in call that leads back to
// queue_midi_event() on this thread would block on that lock.
void VSTCONVERTER::flush_midi_events() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  const uint32_t r = queue_read.load();
  const uint32_t w = queue_write.load();
  // Events already handed over are never handed over again.
  queue_list.numEvents = 0;
  if (r < w) {
    const uint32_t count = std::min<uint32_t>(w - r, kQueueSize);
    for (uint32_t i = 0; i < count; ++i)
      queue_list.events[i] = reinterpret_cast<vst::VstEvent*>(&queue[(r + i) % kQueueSize]);
    queue_list.numEvents = int32_t(count);
    queue_read.store(w);
  }
  if (queue_list.numEvents == 0) return;
  // The pointer is loaded once, so the null test and the call use the same value. The rack's
  // plug-ins get the list just when they are flagged as synths and the rack is not bypassed.
  if (ChainEffect* fx = effect.load()) fx->dispatch(vst::effProcessEvents, 0, 0, &queue_list, 0.0f);
  if (rack && !rack->bypassed())
    for (int32_t i = 0; i < 16; ++i)
      if (ChainEffect* fx = rack->instance(i); fx && (fx->flags() & vst::effFlagsIsSynth))
        fx->dispatch(vst::effProcessEvents, 0, 0, &queue_list, 0.0f);
}

void VSTCONVERTER::plugin_idle() {
  ChainEffect* fx = effect.load();
  if (!fx) return;
  fx->dispatch(vst::effIdle, 0, 0, nullptr, 0.0f);
  if (editor_window) fx->dispatch(vst::effEditIdle, 0, 0, editor_window, 0.0f);
}

}  // namespace vrlp
