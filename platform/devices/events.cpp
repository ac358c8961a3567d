#include "platform/devices/events.h"

#include <atomic>

namespace vrlp::devices {

const char* result_text(uint32_t code) {
  switch (code) {
    case MMSYSERR_NOERROR: return "The operation completed.";
    case MMSYSERR_ERROR: return "The device reported an error.";
    case MMSYSERR_BADDEVICEID: return "The device is not present.";
    case MMSYSERR_ALLOCATED: return "The device is in use.";
    case MMSYSERR_INVALHANDLE: return "The device is not open.";
    case MMSYSERR_NODRIVER: return "No driver is available for the device.";
    case MMSYSERR_NOMEM: return "Not enough memory for the device.";
    case MMSYSERR_INVALPARAM: return "An invalid value was passed to the device.";
    case WAVERR_BADFORMAT: return "The audio device cannot play this format.";
    case WAVERR_STILLPLAYING: return "Buffers are still queued on the audio device.";
    case WAVERR_UNPREPARED: return "The buffer was not prepared.";
    case WAVERR_OUTPUTLOST: return "The audio output is lost: its sound server or driver has stopped.";
    default: return "Unknown device error.";
  }
}

EventSink EventQueue::sink() {
  return [this](const DeviceEvent& e) { push(e); };
}

void EventQueue::push(const DeviceEvent& e) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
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
  return ++next;
}

}  // namespace vrlp::devices
