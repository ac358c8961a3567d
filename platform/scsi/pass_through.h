// What the SCSI layer hands to the system side: the request block of one
// disc command, its completion event, and the pass-through device layer that
// runs requests (the Linux SG_IO one beside this file, or a fake for tests).
// The disc layer (disks/scsi.h) builds on it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vrlp::platform {

// A manual-reset completion event: set stays set until reset.
class CompletionEvent {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
  }
  // True when the event is set, waiting up to ms milliseconds for it.
  bool wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Request codes, states and flags.
enum : uint8_t { REQUEST_EXECUTE = 2 };
enum : uint8_t { REQUEST_PENDING = 0, REQUEST_DONE = 1, REQUEST_FAILED = 4 };
enum : uint8_t { REQUEST_DATA_IN = 0x08, REQUEST_DATA_OUT = 0x10, REQUEST_NOTIFY = 0x40 };

// The request block: zeroed, filled by the caller, status written by the provider.
struct ScsiRequest {
  uint8_t command = 0;        // REQUEST_EXECUTE
  uint8_t status = 0;         // REQUEST_PENDING, REQUEST_DONE or REQUEST_FAILED
  uint8_t host_adapter = 0;
  uint8_t flags = 0;          // REQUEST_DATA_IN / REQUEST_DATA_OUT, REQUEST_NOTIFY
  uint8_t target = 0;
  uint32_t buffer_length = 0;
  uint8_t* buffer = nullptr;
  uint8_t sense_length = 0;   // 16, 18 or 32 by command
  uint8_t cdb_length = 0;     // 6 or 10
  uint8_t target_status = 0;  // 4 when the device call itself failed
  CompletionEvent* event = nullptr;
  uint8_t cdb[16] = {};
  uint8_t sense[32] = {};     // sense data the device returned
};

// A device of the pass-through layer, by its host, channel, id and unit.
struct PassThroughDevice {
  std::string path;
  uint32_t host = 0;
  uint32_t channel = 0;
  uint32_t id = 0;
  uint32_t lun = 0;
};

// What one device call gave.
struct PassThroughResult {
  bool called = false;          // the system took the call (false: it failed as a call)
  uint8_t scsi_status = 0;      // 0 good, 2 check condition, ...
  bool medium_changed = false;  // the answer was a unit attention: the medium changed
};

// The system side of the built-in provider. Devices are listed and opened
// read-only; listing never keeps a device open.
class PassThrough {
 public:
  virtual ~PassThrough() = default;
  virtual std::vector<PassThroughDevice> list_devices() = 0;
  // An open handle (>= 0) or -1.
  virtual int open_device(const std::string& path) = 0;
  virtual void close_device(int handle) = 0;
  virtual PassThroughResult execute(int handle, ScsiRequest& request, uint32_t timeout_seconds) = 0;
  // For the image creator's copy to a removable disk only.
  virtual int open_device_for_writing(const std::string& path) { return -1; }
  // True when a file system on the device is mounted.
  virtual bool mounted(const std::string& path) { return false; }
};

}  // namespace vrlp::platform
