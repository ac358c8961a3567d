/*
 * Carries device events between threads, and supplies the texts for result codes and the ids of
 * devices. A sink made by the queue appends each event under the mutex and wakes the waiting
 * readers. pop() takes the oldest event or returns at once with nothing, while wait() gives one
 * time to arrive. Each event goes to a single reader.
 */
#include "platform/devices/events.h"

#include <atomic>

namespace vrlp::devices {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed; an
// unlisted code gets the general text, not null.
const char* result_text(uint32_t code, bool polish) {
  switch (code) {
    case MMSYSERR_NOERROR: return polish ? "Operacja zakończona." : "The operation completed.";
    case MMSYSERR_ERROR: return polish ? "Urządzenie zgłosiło błąd." : "The device reported an error.";
    case MMSYSERR_BADDEVICEID: return polish ? "Urządzenia nie ma w systemie." : "The device is not present.";
    case MMSYSERR_ALLOCATED: return polish ? "Urządzenie jest zajęte." : "The device is in use.";
    case MMSYSERR_INVALHANDLE: return polish ? "Urządzenie nie jest otwarte." : "The device is not open.";
    case MMSYSERR_NODRIVER: return polish ? "Brak sterownika dla urządzenia." : "No driver is available for the device.";
    case MMSYSERR_NOMEM: return polish ? "Za mało pamięci dla urządzenia." : "Not enough memory for the device.";
    case MMSYSERR_INVALPARAM:
      return polish ? "Do urządzenia przekazano nieprawidłową wartość." : "An invalid value was passed to the device.";
    case WAVERR_BADFORMAT:
      return polish ? "Urządzenie audio nie może odtworzyć tego formatu." : "The audio device cannot play this format.";
    case WAVERR_STILLPLAYING:
      return polish ? "W urządzeniu audio są jeszcze bufory w kolejce." : "Buffers are still queued on the audio device.";
    case WAVERR_UNPREPARED: return polish ? "Bufor nie został przygotowany." : "The buffer was not prepared.";
    case WAVERR_OUTPUTLOST:
      return polish ? "Utracono wyjście audio: jego serwer dźwięku lub sterownik przestał działać."
                    : "The audio output is lost: its sound server or driver has stopped.";
    default: return polish ? "Nieznany błąd urządzenia." : "Unknown device error.";
  }
}

// The sink holds a bare pointer to this queue, so the queue must outlive every copy of it.
EventSink EventQueue::sink() {
  return [this](const DeviceEvent& e) { push(e); };
}

void EventQueue::push(const DeviceEvent& e) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  // Called after the lock is released, so a woken reader need not wait for this thread to let go
  // of it.
  cv_.notify_all();
}

std::optional<DeviceEvent> EventQueue::pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return std::nullopt;
  DeviceEvent e = events_.front();
  events_.pop_front();
  return e;
}

std::optional<DeviceEvent> EventQueue::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping and again after each wake-up, so an event already
  // queued returns at once, and a reader beaten to an event waits out the rest of its time.
  if (!cv_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
  DeviceEvent e = events_.front();
  events_.pop_front();
  return e;
}

size_t EventQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

void EventQueue::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

intptr_t next_device_id() {
  static std::atomic<intptr_t> next{0};
  // Increments before returning, so ids start at 1, and the atomic keeps them distinct when
  // players are made on several threads.
  return ++next;
}

}  // namespace vrlp::devices
