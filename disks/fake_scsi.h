// A pass-through layer of fake devices backed by bytes, for tests and for
// runs without hardware: each device answers INQUIRY, TEST UNIT READY, READ
// CAPACITY, READ(10) and WRITE(10) from its own medium.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disks/scsi.h"

namespace vrlp::disks {

struct FakeScsiDevice {
  PassThroughDevice address;      // path, host, channel, id, lun
  uint8_t device_type = 5;        // INQUIRY byte 0 (5 CD-ROM)
  bool removable = true;          // INQUIRY byte 1 bit 0x80
  std::string vendor = "VRLP";    // 8 characters of vendor, 16 of product
  std::string product = "FAKE CD-ROM";
  uint32_t block_size = 2048;
  std::vector<uint8_t> medium;    // the disc's bytes
  int not_ready_answers = 0;      // TEST UNIT READY answers "not ready" this many times first
  int unit_attentions = 0;        // the next commands answer a unit attention (medium changed)
  std::set<uint32_t> bad_blocks;  // blocks whose reads and writes fail
  bool capacity_fails = false;    // READ CAPACITY fails
  uint32_t reported_block_size = 0;  // READ CAPACITY reports this instead, when not 0
  bool opens = true;              // the device can be opened
  bool mounted = false;           // a file system on it is mounted
};

class FakePassThrough : public PassThrough {
 public:
  std::vector<FakeScsiDevice> devices;
  // What was asked of the layer.
  int list_calls = 0;
  int open_calls = 0;
  int executed = 0;
  std::vector<std::vector<uint8_t>> commands;  // every descriptor executed, cdb_length bytes
  std::vector<ScsiRequest> requests;           // every request executed, as it came

  std::vector<PassThroughDevice> list_devices() override;
  int open_device(const std::string& path) override;
  void close_device(int handle) override;
  PassThroughResult execute(int handle, ScsiRequest& request, uint32_t timeout_seconds) override;

  int open_device_for_writing(const std::string& path) override;
  bool mounted(const std::string& path) override;
  FakeScsiDevice* device(const std::string& path);
  // Handles opened for writing; a write through any other handle fails.
  std::set<int> writable;
  int writable_opens = 0;
};

}  // namespace vrlp::disks
