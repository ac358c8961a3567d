/*
 * Runs SCSI request blocks on the system's pass-through devices and builds the drive table from
 * INQUIRY replies. A request goes through submit_request to the provider; the built-in one matches
 * its adapter and target to a slot, opens the device on first use and keeps the handle for later
 * requests. Slots are listed on first need, on each get_support_info and after a medium change.
 * Each listing closes all handles and empties the slots, so a Slot pointer must not be kept across
 * it. begin_writing puts a writable handle in the slot and end_writing closes it.
 */
#include "disks/scsi.h"

#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vrlp::disks {

SCSI::SCSI(std::unique_ptr<PassThrough> system) : system_(std::move(system)) {}

SCSI::~SCSI() { close_handles(); }

void SCSI::close_handles() {
  for (Slot& s : slots_) {
    if (s.handle >= 0 && system_) system_->close_device(s.handle);
    s.handle = -1;
  }
}

void SCSI::enumerate() {
  // Set even when there is no pass-through layer or the list comes back empty, so later requests
  // don't list the devices again each time.
  enumerated_ = true;
  // A Slot holds a plain number and closes nothing itself, so the handles must go before the slots
  // are cleared.
  close_handles();
  slots_.clear();
  if (!system_) return;
  for (PassThroughDevice& d : system_->list_devices()) {
    if (slots_.size() >= MAX_DEVICES) break;
    slots_.push_back(Slot{std::move(d), -1});
  }
}

uint32_t SCSI::get_support_info() {
  enumerate();
  // The status is in bits 8..15: 0x0108 reads as 1 (done), 0xE800 as 0xE8 (no adapters). The low
  // byte is a fixed 8, whatever number of devices was listed.
  return slots_.empty() ? 0xE800u : 0x0108u;
}

uint32_t SCSI::send_command(ScsiRequest* request) {
  // Failure is written first, to the provider and to the request, so every early way out, such as
  // an unknown device or another command, leaves a finished, failed status.
  last_status_ = REQUEST_FAILED;
  if (!request) return REQUEST_FAILED;
  request->status = REQUEST_FAILED;
  if (!enumerated_) enumerate();
  if (request->command == REQUEST_EXECUTE) execute_command(*request, false);
  return last_status_;
}

SCSI::Slot* SCSI::slot_of(uint8_t adapter, uint8_t target) {
  for (Slot& s : slots_)
    if (s.device.host == adapter && s.device.id == target) return &s;
  return nullptr;
}

bool SCSI::device_mounted(uint8_t adapter, uint8_t target) {
  if (!enumerated_) enumerate();
  Slot* slot = slot_of(adapter, target);
  return slot && system_ && system_->mounted(slot->device.path);
}

bool SCSI::begin_writing(uint8_t adapter, uint8_t target) {
  if (!enumerated_) enumerate();
  Slot* slot = slot_of(adapter, target);
  if (!slot || !system_ || system_->mounted(slot->device.path)) return false;
  // The writable handle is opened before the old one is closed, so a refusal leaves the slot as it
  // was. execute_command then uses the new handle because it opens a device only when the slot has
  // none.
  const int handle = system_->open_device_for_writing(slot->device.path);
  if (handle < 0) return false;
  if (slot->handle >= 0) system_->close_device(slot->handle);
  slot->handle = handle;
  return true;
}

void SCSI::end_writing() {
  // Every device opens read-only again on its next request.
  close_handles();
}

void SCSI::execute_command(ScsiRequest& request, bool retried) {
  Slot* slot = slot_of(request.host_adapter, request.target);
  if (!slot || !system_) return;
  if (slot->handle < 0) {
    slot->handle = system_->open_device(slot->device.path);
    if (slot->handle < 0) return;
  }
  // The call returns with the outcome, so a request to this provider is never left pending.
  const PassThroughResult r = system_->execute(slot->handle, request, TIMEOUT_SECONDS);
  if (r.called && !r.medium_changed) {
    request.status = r.scsi_status == 0 ? REQUEST_DONE : REQUEST_FAILED;
    last_status_ = request.status;
    return;
  }
  request.status = REQUEST_FAILED;
  if (!r.called) request.target_status = REQUEST_FAILED;
  last_status_ = REQUEST_FAILED;
  // A changed medium: the devices are listed again and the request runs
  // once more; a second change ends it as failed.
  if (r.medium_changed && !retried) {
    // Listing again invalidates slot, so the second run looks the device up afresh. Passing true
    // limits this to one repeat.
    enumerate();
    execute_command(request, true);
  }
}

namespace {
PassThroughFactory g_pass_through_factory = nullptr;
}

void set_pass_through_factory(PassThroughFactory factory) { g_pass_through_factory = factory; }

std::unique_ptr<PassThrough> make_pass_through() {
  return g_pass_through_factory ? g_pass_through_factory() : nullptr;
}

uint8_t submit_request(ScsiProvider& provider, ScsiRequest& request, CompletionEvent& event, uint32_t wait_ms) {
  event.reset();
  request.event = &event;
  provider.send_command(&request);
  // A provider that finishes within send_command skips the wait. If the wait runs out, the pending
  // status is returned, which callers testing for REQUEST_DONE take as no success.
  if (request.status == REQUEST_PENDING) event.wait(wait_ms);
  return request.status;
}

DriveScan scan_scsi_devices(ScsiProvider* provider, int32_t language) {
  DriveScan scan;
  if (!provider) {
    scan.menus_disabled = true;
    return scan;
  }
  const uint32_t info = provider->get_support_info();
  scan.support_status = (info & 0xFFFF) >> 8;
  // A bad status disables the menus but doesn't end the scan. For 0xE800 the status is 0xE8, so
  // the suffix ends in "status=232)".
  if (scan.support_status != REQUEST_DONE) {
    scan.menu_suffix = "  " + no_hosts_status_text(language, int(scan.support_status));
    scan.menus_disabled = true;
  }
  if (scan.support_status == 0xE8) scan.message = no_hosts_text(language);

  // Linux numbers its hosts on, one per controller and per plugged device,
  // so every adapter a request block can name is asked.
  std::vector<uint8_t> data(255);
  CompletionEvent event;
  for (int adapter = 0; adapter < 256 && scan.drives.size() < MAX_DRIVES; ++adapter) {
    for (int target = 0; target < 16 && scan.drives.size() < MAX_DRIVES; ++target) {
      // The buffer is shared by all inquiries; clearing it keeps a short reply from showing the
      // previous device's type or name.
      std::fill(data.begin(), data.end(), uint8_t(0));
      ScsiRequest r;
      r.command = REQUEST_EXECUTE;
      r.flags = REQUEST_DATA_IN | REQUEST_NOTIFY;
      r.buffer_length = uint32_t(data.size());
      r.buffer = data.data();
      r.sense_length = 32;
      r.cdb_length = 6;
      r.host_adapter = uint8_t(adapter);
      r.target = uint8_t(target);
      r.cdb[0] = SCSI_INQUIRY;
      r.cdb[4] = 255;
      if (submit_request(*provider, r, event, 1000) != REQUEST_DONE) continue;
      const uint8_t type = data[0] & 0x1F;
      const bool removable = (data[1] & 0x80) != 0;
      const bool usable = type == 0 || type == 1 || type == 4 || type == 5 || type == 7 || type == 8;
      // A fixed disk (type 0 without the removable bit) is left out of the table here.
      if (!usable || (type == 0 && !removable)) continue;
      DRIVE_ENTRY e;
      e.host_adapter = uint8_t(adapter);
      e.target = uint8_t(target);
      e.device_type = type;
      // The vendor field (8 characters) and the product field (16) lie side by side from byte 8.
      // They need not end in a zero, hence the bound of 24.
      const char* name = reinterpret_cast<const char*>(data.data() + 8);
      e.name.assign(name, strnlen(name, 24));
      scan.drives.push_back(std::move(e));
    }
  }
  return scan;
}

std::string no_hosts_text(int32_t language) {
  if (language == 1)
    return "ASPI zainicjowane poprawnie ale niestety nie znaleziono żadnych hostów SCSI (napędów CD-ROM) w twoim "
           "komputerze.";
  return "ASPI initialized successfully but no host adapters (cdroms) was detected in your system.";
}

std::string no_hosts_status_text(int32_t language, int status) {
  char text[80];
  std::snprintf(text, sizeof text, language == 1 ? "(żadnych hostów, status=%i)" : "(no hosts, status=%i)", status);
  return text;
}

std::string relabel_no_hosts_suffix(const std::string& caption, int32_t language) {
  for (int32_t from : {0, 1}) {
    // The suffix's text up to its number, as no_hosts_status_text writes it.
    std::string head = no_hosts_status_text(from, 0);
    // Dropping the last two characters, "0)", leaves "(no hosts, status=", which matches a suffix
    // with any number.
    head.resize(head.size() - 2);
    const size_t at = caption.rfind("  " + head);
    if (at == std::string::npos || caption.back() != ')') continue;
    // The number lies between the head and the closing bracket. For "Disc  (no hosts, status=232)"
    // it is "232", which is then written into the suffix of the wanted language; anything but
    // digits and minus signs leaves the suffix alone.
    const std::string number = caption.substr(at + 2 + head.size(), caption.size() - 1 - (at + 2 + head.size()));
    if (number.empty() || number.find_first_not_of("-0123456789") != std::string::npos) continue;
    return caption.substr(0, at) + "  " + no_hosts_status_text(language, std::atoi(number.c_str()));
  }
  return caption;
}

ScsiRequest execute_request(const DRIVE_ENTRY& drive, uint8_t flags, uint8_t* buffer, uint32_t length, uint8_t sense,
                            uint8_t cdb_length) {
  ScsiRequest r{};
  r.command = REQUEST_EXECUTE;
  r.flags = flags;
  r.buffer_length = length;
  r.buffer = length ? buffer : nullptr;
  r.sense_length = sense;
  r.cdb_length = cdb_length;
  r.host_adapter = drive.host_adapter;
  r.target = drive.target;
  return r;
}

}  // namespace vrlp::disks
