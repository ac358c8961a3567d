// The SCSI command layer. Every disc command is one request block submitted
// through a provider's two entry points (submit a request, report the
// adapters), so the callers never know which provider is in use. The
// built-in provider, SCSI, runs requests through a pass-through device
// layer: the system's (Linux SG_IO, in platform/) or a fake one for tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scsi/pass_through.h"

namespace vrlp::disks {

// The request block and the pass-through layer are the system side's too
// (platform/scsi/pass_through.h).
using platform::CompletionEvent;
using platform::PassThrough;
using platform::PassThroughDevice;
using platform::PassThroughResult;
using platform::ScsiRequest;
using platform::REQUEST_EXECUTE;
using platform::REQUEST_PENDING;
using platform::REQUEST_DONE;
using platform::REQUEST_FAILED;
using platform::REQUEST_DATA_IN;
using platform::REQUEST_DATA_OUT;
using platform::REQUEST_NOTIFY;

// SCSI operation codes the program sends.
enum : uint8_t {
  SCSI_TEST_UNIT_READY = 0x00,
  SCSI_INQUIRY = 0x12,
  SCSI_READ_CAPACITY = 0x25,
  SCSI_READ_10 = 0x28,
  SCSI_WRITE_10 = 0x2A,
};

// The provider's two entry points.
class ScsiProvider {
 public:
  virtual ~ScsiProvider() = default;
  // Status in bits 8..15 (1 done, 0xE8 no adapters), adapter count in bits 0..7.
  virtual uint32_t get_support_info() = 0;
  // Runs one request; returns its status (4 for a missing request).
  virtual uint32_t send_command(ScsiRequest* request) = 0;
  // Writing: the device at adapter and target is opened for writing (every
  // other open is read-only) until end_writing. False when it cannot be, or
  // when a file system on it is mounted.
  virtual bool begin_writing(uint8_t adapter, uint8_t target) { return false; }
  virtual void end_writing() {}
  virtual bool device_mounted(uint8_t adapter, uint8_t target) { return false; }
};

// The built-in provider. A request's device is the one whose host is the
// request's adapter and whose id is its target.
class SCSI : public ScsiProvider {
 public:
  static constexpr size_t MAX_DEVICES = 128;
  static constexpr uint32_t TIMEOUT_SECONDS = 108000;

  explicit SCSI(std::unique_ptr<PassThrough> system);
  ~SCSI() override;
  SCSI(const SCSI&) = delete;
  SCSI& operator=(const SCSI&) = delete;

  uint32_t get_support_info() override;
  uint32_t send_command(ScsiRequest* request) override;
  // Runs one request; a medium change on the first try lists the devices
  // again and runs it once more.
  void execute_command(ScsiRequest& request, bool retried);
  void close_handles();
  bool begin_writing(uint8_t adapter, uint8_t target) override;
  void end_writing() override;
  bool device_mounted(uint8_t adapter, uint8_t target) override;

  size_t device_count() const { return slots_.size(); }
  uint32_t last_status() const { return last_status_; }

 private:
  struct Slot {
    PassThroughDevice device;
    int handle = -1;
  };
  void enumerate();
  Slot* slot_of(uint8_t adapter, uint8_t target);

  std::unique_ptr<PassThrough> system_;
  std::vector<Slot> slots_;
  bool enumerated_ = false;
  uint32_t last_status_ = 0;
};

// The system's pass-through layer, installed by the program at start
// (tests install fakes). With none installed no raw access is possible.
using PassThroughFactory = std::unique_ptr<PassThrough> (*)();
void set_pass_through_factory(PassThroughFactory factory);
std::unique_ptr<PassThrough> make_pass_through();

// One usable device of the drive table.
struct DRIVE_ENTRY {
  uint8_t host_adapter = 0;
  uint8_t target = 0;
  uint8_t device_type = 0;  // low five bits of INQUIRY byte 0
  std::string name;         // vendor and product identification, up to 24 characters
};
constexpr size_t MAX_DRIVES = 8;

// Runs one request by the caller contract: reset the event, submit, wait up
// to wait_ms while the status is still pending; returns the status byte.
uint8_t submit_request(ScsiProvider& provider, ScsiRequest& request, CompletionEvent& event, uint32_t wait_ms);

// The device scan: INQUIRY on every adapter and target until eight usable
// devices are taken (direct access only when removable; sequential,
// write-once, CD-ROM, optical memory and medium changers always).
struct DriveScan {
  std::vector<DRIVE_ENTRY> drives;
  uint32_t support_status = 0;  // the support info's status byte
  std::string menu_suffix;      // "  (no hosts, status=%i)" for the disc menus, when the status is not 1
  bool menus_disabled = false;  // the AKAI and E-mu menus are disabled
  std::string message;          // a message box to show, when not empty
};
DriveScan scan_scsi_devices(ScsiProvider* provider, int32_t language);

// Messages of the provider choice and the scan.
std::string no_hosts_text(int32_t language);  // shown when no adapter was found
std::string no_hosts_status_text(int32_t language, int status);
// A disc menu caption with its "  (no hosts, status=%i)" suffix, in either
// language, given the suffix of the other language; other captions unchanged.
std::string relabel_no_hosts_suffix(const std::string& caption, int32_t language);

// A fresh execute request to a drive: the transfer flags, the buffer and
// its length (none when 0), the sense and command-block lengths.
ScsiRequest execute_request(const DRIVE_ENTRY& drive, uint8_t flags, uint8_t* buffer, uint32_t length, uint8_t sense,
                            uint8_t cdb_length);

}  // namespace vrlp::disks
