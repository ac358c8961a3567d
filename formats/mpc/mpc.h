// AKAI MPC samples (.snd): the browser's probe and the sample-file writer.
#pragma once
#include <cstdint>

#include "formats/format.h"

namespace vrlp::formats {

// The sample kinds (file_kind) of MPC files by their type byte: 0, 2 (and
// any other value), 4. Their headers are 27, 38 and 42 bytes long.
enum : uint16_t { MPC_TYPE_0 = 8, MPC_TYPE_2 = 9, MPC_TYPE_4 = 10 };

// The probe of a loose .snd file: always listed, with its wave record.
ProbeResult read_mpc_sample_header(const ProbeInputs& in);
// The "mpcsample" key: the sample's audio (16-bit) as an MPC sample of the
// type the options choose (FMpcType 4, any other value type 2).
WriteResult write_mpc_sample(const WriteInputs& in);

}  // namespace vrlp::formats
