/*
 * Lists the SCSI nodes of a device folder, opens them and runs request blocks on them through the
 * kernel's SG_IO call. Listing opens a node just long enough to ask its address and keeps one node
 * per address. A caller then opens a listed path, passes the descriptor to execute and gives it
 * back to close_device. The object itself holds only the folder name, so an open descriptor is the
 * caller's to keep track of.
 */
#include "platform/scsi/sg_pass_through.h"

#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

namespace vrlp::platform {

namespace {

// "sg" or "sr" followed by digits only, in number order.
std::vector<std::string> device_names(const std::string& folder, const std::string& prefix) {
  std::vector<std::pair<unsigned long, std::string>> found;
  std::error_code ec;
  // With ec passed, a folder that cannot be opened gives an empty range, hence an empty list,
  // instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Six digits at most, and nothing but digits, keep std::stoul below from throwing; a name such
    // as sg1a is skipped.
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    found.emplace_back(std::stoul(digits), entry.path().string());
  }
  // Pairs compare by number first, so sg2 comes before sg10, which sorting by name would reverse.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// O_NONBLOCK lets a CD-ROM node open with no disc in it; O_CLOEXEC keeps the descriptor from
// programs this process starts.
int open_read_only(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// The device's host, channel, id and unit: the SCSI generic driver answers
// SG_GET_SCSI_ID, a CD-ROM device the packed id of SCSI_IOCTL_GET_IDLUN.
bool address_of(int fd, PassThroughDevice& d) {
  sg_scsi_id id{};
  if (::ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
    d.host = uint32_t(id.host_no);
    d.channel = uint32_t(id.channel);
    d.id = uint32_t(id.scsi_id);
    d.lun = uint32_t(id.lun);
    return true;
  }
  struct {
    int dev_id;
    int host_unique_id;
  } idlun{};
  if (::ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idlun) == 0) {
    // One byte each from the lowest up: id, unit, channel, host. 0x02010003 is id 3, unit 0,
    // channel 1, host 2.
    const uint32_t v = uint32_t(idlun.dev_id);
    d.id = v & 0xFF;
    d.lun = (v >> 8) & 0xFF;
    d.channel = (v >> 16) & 0xFF;
    d.host = (v >> 24) & 0xFF;
    return true;
  }
  return false;
}

class SgPassThrough : public PassThrough {
 public:
  explicit SgPassThrough(std::string folder) : folder_(std::move(folder)) {}

  std::vector<PassThroughDevice> list_devices() override {
    std::vector<PassThroughDevice> out;
    // Generic nodes go first, so of a device with both nodes the sg path is kept and the sr one
    // dropped.
    for (const char* prefix : {"sg", "sr"}) {
      for (const std::string& path : device_names(folder_, prefix)) {
        const int fd = open_read_only(path);
        if (fd < 0) continue;
        PassThroughDevice d;
        d.path = path;
        const bool known = address_of(fd, d);
        ::close(fd);
        // Without an address a node cannot be compared with the others, so it is left out.
        if (!known) continue;
        // One device often has both a generic and a CD-ROM node.
        const bool twin = std::any_of(out.begin(), out.end(), [&](const PassThroughDevice& o) {
          return std::tie(o.host, o.channel, o.id, o.lun) == std::tie(d.host, d.channel, d.id, d.lun);
        });
        if (!twin) out.push_back(std::move(d));
      }
    }
    return out;
  }

  int open_device(const std::string& path) override { return open_read_only(path); }

  int open_device_for_writing(const std::string& path) override {
    return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }

  // The block devices behind a node (a generic node's disk, or the CD-ROM
  // node itself), and whether /proc/self/mounts names one of them or their
  // partitions.
  bool mounted(const std::string& path) override {
    const std::string node = std::filesystem::path(path).filename().string();
    std::vector<std::string> blocks;
    std::error_code ec;
    if (node.rfind("sg", 0) == 0) {
      for (const auto& e : std::filesystem::directory_iterator("/sys/class/scsi_generic/" + node + "/device/block", ec))
        blocks.push_back(e.path().filename().string());
    } else {
      blocks.push_back(node);
    }
    std::ifstream mounts("/proc/self/mounts");
    std::string device, rest;
    while (mounts >> device && std::getline(mounts, rest)) {
      std::string real = device;
      if (device.rfind("/dev/", 0) == 0) {
        std::error_code rec;
        // The table may name a link, such as one under /dev/disk; its target carries the kernel's
        // name to compare. A name that does not resolve is compared as it stands.
        const auto canonical = std::filesystem::canonical(device, rec);
        if (!rec) real = canonical.string();
      }
      for (const std::string& b : blocks)
        if (real.rfind("/dev/" + b, 0) == 0) return true;
    }
    return false;
  }

  void close_device(int handle) override {
    // The -1 of a failed open may be passed in and is ignored.
    if (handle >= 0) ::close(handle);
  }

  // Fills the request's buffer and sense bytes only; its status, target_status and event are not
  // touched here, and the outcome is in the returned result.
  PassThroughResult execute(int handle, ScsiRequest& r, uint32_t timeout_seconds) override {
    PassThroughResult result;
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    // A data flag with a zero length counts as no transfer; length and pointer are then cleared
    // below to match.
    if ((r.flags & REQUEST_DATA_IN) && r.buffer_length)
      h.dxfer_direction = SG_DXFER_FROM_DEV;
    else if ((r.flags & REQUEST_DATA_OUT) && r.buffer_length)
      h.dxfer_direction = SG_DXFER_TO_DEV;
    else
      h.dxfer_direction = SG_DXFER_NONE;
    // This length and the sense length are capped at their arrays' sizes, so the kernel stays
    // inside them: a sense_length of 40 becomes 32.
    h.cmd_len = uint8_t(std::min<size_t>(r.cdb_length, sizeof r.cdb));
    h.cmdp = r.cdb;
    h.mx_sb_len = uint8_t(std::min<size_t>(r.sense_length, sizeof r.sense));
    h.sbp = r.sense;
    h.dxfer_len = h.dxfer_direction == SG_DXFER_NONE ? 0 : r.buffer_length;
    h.dxferp = h.dxfer_direction == SG_DXFER_NONE ? nullptr : r.buffer;
    // Milliseconds from seconds; above 4294967 the product would wrap round 32 bits to a short
    // wait, so the largest value is used.
    h.timeout = timeout_seconds > UINT_MAX / 1000 ? UINT_MAX : timeout_seconds * 1000;
    if (::ioctl(handle, SG_IO, &h) < 0) return result;
    result.called = true;
    // A transport or driver failure is a failed command even with a good status.
    constexpr int DRIVER_SENSE_ONLY = 0x08;
    const bool transport_failed = h.host_status != 0 || (h.driver_status & ~DRIVER_SENSE_ONLY) != 0;
    // The device's own status wins; 0xFF stands for a transport failure that came with a good one.
    result.scsi_status = h.status ? uint8_t(h.status) : transport_failed ? uint8_t(0xFF) : 0;
    // Three bytes are needed because the fixed format keeps its key in byte 2.
    if (h.status == 0x02 && h.sb_len_wr >= 3) {
      // The top bit is not part of the response code. Codes from 0x72 keep the key in byte 1,
      // lower ones in byte 2: F0 00 06 gives code 0x70 and key 6, a unit attention.
      const uint8_t response = r.sense[0] & 0x7F;
      const uint8_t key = response >= 0x72 ? (r.sense[1] & 0x0F) : (r.sense[2] & 0x0F);
      result.medium_changed = key == 6;
    }
    return result;
  }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<PassThrough> make_sg_pass_through(const std::string& dev_folder) {
  return std::make_unique<SgPassThrough>(dev_folder);
}

}  // namespace vrlp::platform
