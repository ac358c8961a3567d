// Sources and destinations of DLS connection blocks ("art1"/"art2").
#pragma once
#include <cstdint>

namespace dls_conn {

// Values matched as a source and destination pair against each connection block's 16-bit fields; a
// pair with no mapping row is ignored.
constexpr uint16_t SRC_NONE = 0x0000, SRC_LFO = 0x0001, SRC_KEY_NUMBER = 0x0003, SRC_EG2 = 0x0005,
                   SRC_VIBRATO = 0x0009;

// Source and destination codes overlap: 0x0003 is pitch here but the key number as a source.
constexpr uint16_t DST_ATTENUATION = 0x0001, DST_PITCH = 0x0003, DST_PAN = 0x0004;
constexpr uint16_t DST_LFO_FREQUENCY = 0x0104, DST_LFO_DELAY = 0x0105;
constexpr uint16_t DST_VIB_FREQUENCY = 0x0114, DST_VIB_DELAY = 0x0115;
constexpr uint16_t DST_EG1_ATTACK = 0x0206, DST_EG1_DECAY = 0x0207, DST_EG1_RELEASE = 0x0209,
                   DST_EG1_SUSTAIN = 0x020A, DST_EG1_DELAY = 0x020B, DST_EG1_HOLD = 0x020C;
constexpr uint16_t DST_EG2_ATTACK = 0x030A, DST_EG2_DECAY = 0x030B, DST_EG2_RELEASE = 0x030D,
                   DST_EG2_SUSTAIN = 0x030E, DST_EG2_DELAY = 0x030F, DST_EG2_HOLD = 0x0310;
// Without a source the cutoff is an absolute pitch; from EG2 or the LFO it is a modulation depth.
constexpr uint16_t DST_FILTER_CUTOFF = 0x0500, DST_FILTER_Q = 0x0501;

}  // namespace dls_conn
