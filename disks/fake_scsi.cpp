/*
 * Runs SCSI commands against devices held in memory. A caller opens a device by path and gets a
 * handle that encodes its position in devices and whether it may write; execute turns the handle
 * back into the device, logs the request and answers from the device's settings and medium.
 * Settings such as not_ready_answers count down as they are used, so repeating a command can
 * change its answer. Handles depend on the order and number of devices, so that list must stay as
 * it is while a handle is open.
 */
#include "disks/fake_scsi.h"

#include <algorithm>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::disks {

std::vector<PassThroughDevice> FakePassThrough::list_devices() {
  ++list_calls;
  std::vector<PassThroughDevice> out;
  for (const FakeScsiDevice& d : devices) out.push_back(d.address);
  return out;
}

FakeScsiDevice* FakePassThrough::device(const std::string& path) {
  for (FakeScsiDevice& d : devices)
    if (d.address.path == path) return &d;
  return nullptr;
}

int FakePassThrough::open_device(const std::string& path) {
  ++open_calls;
  for (size_t k = 0; k < devices.size(); ++k)
    if (devices[k].address.path == path) return devices[k].opens ? int(k) : -1;
  return -1;
}

int FakePassThrough::open_device_for_writing(const std::string& path) {
  ++writable_opens;
  for (size_t k = 0; k < devices.size(); ++k)
    if (devices[k].address.path == path && devices[k].opens) {
      // Writable handles are numbered after the read-only ones.
      const int handle = int(devices.size() + k);
      // With three devices, read-only handles are 0 to 2 and writable ones 3 to 5, so device 1
      // opened for writing gets 4.
      writable.insert(handle);
      return handle;
    }
  return -1;
}

bool FakePassThrough::mounted(const std::string& path) {
  const FakeScsiDevice* d = device(path);
  return d && d->mounted;
}

void FakePassThrough::close_device(int handle) { writable.erase(handle); }

PassThroughResult FakePassThrough::execute(int handle, ScsiRequest& r, uint32_t) {
  ++executed;
  PassThroughResult result;
  // Looked up before the device count is taken off. A closed writable handle is no longer in the
  // set, keeps its high number and fails the range test below.
  const bool can_write = writable.count(handle) > 0;
  if (can_write) handle -= int(devices.size());
  if (handle < 0 || size_t(handle) >= devices.size()) return result;
  FakeScsiDevice& d = devices[size_t(handle)];
  // Like the system, a read-only handle takes no write.
  if (r.cdb[0] == SCSI_WRITE_10 && !can_write) return result;
  commands.emplace_back(r.cdb, r.cdb + std::min<size_t>(r.cdb_length, sizeof r.cdb));
  requests.push_back(r);
  result.called = true;
  // Status 2 is CHECK CONDITION. The key goes to byte 2 of fixed-format sense data, so a sense
  // area under three bytes gets the status alone.
  auto check_condition = [&](uint8_t key) {
    result.scsi_status = 2;
    if (r.sense_length >= 3) {
      r.sense[0] = 0x70;
      r.sense[2] = key;
    }
  };
  // Each pending unit attention uses up one command, whatever its kind.
  if (d.unit_attentions > 0) {
    --d.unit_attentions;
    check_condition(6);
    result.medium_changed = true;
    return result;
  }
  const uint32_t bs = d.block_size;
  const uint32_t blocks = bs ? uint32_t(d.medium.size() / bs) : 0;
  switch (r.cdb[0]) {
    case SCSI_INQUIRY: {
      uint8_t data[36] = {};
      data[0] = d.device_type & 0x1F;
      data[1] = d.removable ? 0x80 : 0;
      data[4] = 31;
      std::string v = d.vendor, p = d.product;
      v.resize(8, ' ');
      p.resize(16, ' ');
      std::memcpy(data + 8, v.data(), 8);
      std::memcpy(data + 16, p.data(), 16);
      if (r.buffer) std::memcpy(r.buffer, data, std::min<size_t>(sizeof data, r.buffer_length));
      return result;
    }
    case SCSI_TEST_UNIT_READY:
      if (d.not_ready_answers > 0) {
        --d.not_ready_answers;
        check_condition(2);
      }
      return result;
    case SCSI_READ_CAPACITY: {
      if (d.capacity_fails || r.buffer_length < 8 || !r.buffer) {
        check_condition(5);
        return result;
      }
      // The answer is the last block address, not a count: 1000 blocks give 999.
      io::put_u32be(r.buffer, blocks ? blocks - 1 : 0);
      io::put_u32be(r.buffer + 4, d.reported_block_size ? d.reported_block_size : bs);
      return result;
    }
    case SCSI_READ_10:
    case SCSI_WRITE_10: {
      const uint32_t lba = io::get_u32be(r.cdb + 2);
      const uint32_t count = io::get_u16be(r.cdb + 7);
      const uint64_t bytes = uint64_t(count) * bs;
      // The transfer the descriptor asks for must be the buffer's length.
      if (!r.buffer || bytes != r.buffer_length || uint64_t(lba) + count > blocks) {
        check_condition(5);
        return result;
      }
      // One bad block fails the whole transfer before a byte is copied.
      for (uint32_t k = 0; k < count; ++k)
        if (d.bad_blocks.count(lba + k)) {
          check_condition(3);
          return result;
        }
      uint8_t* disc = d.medium.data() + uint64_t(lba) * bs;
      if (r.cdb[0] == SCSI_READ_10)
        std::memcpy(r.buffer, disc, size_t(bytes));
      else
        std::memcpy(disc, r.buffer, size_t(bytes));
      return result;
    }
    default:
      check_condition(5);
      return result;
  }
}

}  // namespace vrlp::disks
