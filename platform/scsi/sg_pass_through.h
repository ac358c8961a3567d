// The system side of the SCSI layer on Linux: SCSI generic (/dev/sg*) and
// CD-ROM (/dev/sr*) devices, commands run through the SG_IO request. Every
// device is opened read-only and non-blocking, so listing the devices never
// waits for a medium and never opens anything for writing.
#pragma once
#include <memory>
#include <string>

#include "platform/scsi/pass_through.h"

namespace vrlp::platform {

std::unique_ptr<PassThrough> make_sg_pass_through(const std::string& dev_folder = "/dev");

}  // namespace vrlp::platform
