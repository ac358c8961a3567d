// How the audio, MIDI and synth layers report back to the window: buffer
// completion and MIDI input are posted as small messages that the window
// handles on its own thread. The layers only see a sink function; the main
// window binds it to its posted-message queue, tests to a plain EventQueue.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vrlp::devices {

// Message numbers as the multimedia interface numbers them: the window's
// message handler switches on these values.
enum : uint32_t {
  MM_WOM_OPEN = 0x3BB,
  MM_WOM_CLOSE = 0x3BC,
  MM_WOM_DONE = 0x3BD,  // LParam: the address of the finished WaveHeader
  MM_MIM_OPEN = 0x3C1,
  MM_MIM_CLOSE = 0x3C2,
  MM_MIM_DATA = 0x3C3,  // LParam: status | data1 << 8 | data2 << 16
  MM_MIM_MOREDATA = 0x3CC,
};

// Result codes of the wave and MIDI calls, numbered as the callers compare them.
enum : uint32_t {
  MMSYSERR_NOERROR = 0,
  MMSYSERR_ERROR = 1,
  MMSYSERR_BADDEVICEID = 2,
  MMSYSERR_ALLOCATED = 4,
  MMSYSERR_INVALHANDLE = 5,
  MMSYSERR_NODRIVER = 6,
  MMSYSERR_NOMEM = 7,
  MMSYSERR_INVALPARAM = 11,
  WAVERR_BADFORMAT = 32,
  WAVERR_STILLPLAYING = 33,
  WAVERR_UNPREPARED = 34,
  // This program's own: the output went away (its sound server stopped, or
  // its driver), while playing or since it was listed.
  WAVERR_OUTPUTLOST = 0x100,
};

// A plain-language text for a result code, in English or in Polish.
const char* result_text(uint32_t code, bool polish = false);

struct DeviceEvent {
  uint32_t msg = 0;
  intptr_t wparam = 0;  // the id of the device object that posted it
  intptr_t lparam = 0;
};

// Called from audio and MIDI threads: it must be safe to call from any thread
// and must return quickly (queue the event, never handle it in place).
using EventSink = std::function<void(const DeviceEvent&)>;

// A thread-safe queue of posted events for code that has no window (tests,
// command-line tools).
class EventQueue {
 public:
  EventSink sink();
  void push(const DeviceEvent& e);
  std::optional<DeviceEvent> pop();
  // Waits up to timeout for an event.
  std::optional<DeviceEvent> wait(std::chrono::milliseconds timeout);
  size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<DeviceEvent> events_;
};

// A new id for a device object, never 0, so posted messages say which object sent them.
intptr_t next_device_id();

}  // namespace vrlp::devices
