#include "platform/audio/asio_driver.h"

#include <mutex>

namespace vrlp::asio {

namespace {

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}

DriverSource& installed_source() {
  static DriverSource source = sound_server_drivers;
  return source;
}

}  // namespace

DriverSource set_driver_source(DriverSource source) {
  std::lock_guard<std::mutex> lock(source_mutex());
  DriverSource before = std::move(installed_source());
  installed_source() = source ? std::move(source) : DriverSource(sound_server_drivers);
  return before;
}

DriverList::DriverList() {
  DriverSource source;
  {
    std::lock_guard<std::mutex> lock(source_mutex());
    source = installed_source();
  }
  entries_ = source();
}

DriverList::~DriverList() { remove_current(); }

std::string DriverList::name(int32_t index) const {
  return index >= 0 && index < count() ? entries_[size_t(index)].name : std::string();
}

bool DriverList::load(const std::string& name) {
  remove_current();
  for (const DriverEntry& e : entries_) {
    if (e.name != name || !e.load) continue;
    current_ = e.load();
    return current_ != nullptr;
  }
  return false;
}

void DriverList::remove_current() { current_.reset(); }

}  // namespace vrlp::asio
