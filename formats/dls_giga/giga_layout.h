// The GigaStudio extension chunks as this program reads and writes them:
// field offsets of the "3ewa" parameter block, the dimension ids, and the
// conversion of one dimension region's parameters into a zone, shared by the
// reader, the scanner and the writer.
#pragma once
#include <cstdint>
#include <vector>

#include "model/io/wave_chunks.h"
#include "model/records.h"

namespace giga_layout {

// "3ewa" field offsets, from the start of the chunk data.
enum : uint32_t {
  EWA_LFO3_FREQUENCY = 4,
  EWA_EG3_ATTACK = 8,
  EWA_LFO1_DEPTH = 14,
  EWA_LFO3_DEPTH = 18,
  EWA_EG1_ATTACK = 28,
  EWA_EG1_DECAY = 32,
  EWA_EG1_SUSTAIN = 38,
  EWA_EG1_RELEASE = 40,
  EWA_LFO1_FREQUENCY = 48,
  EWA_EG2_ATTACK = 52,
  EWA_EG2_DECAY = 56,
  EWA_EG2_SUSTAIN = 62,
  EWA_EG2_RELEASE = 64,
  EWA_LFO2_FREQUENCY = 72,
  EWA_LFO2_DEPTH = 78,
  EWA_SAMPLE_OFFSET = 104,
  EWA_PITCH_FLAGS = 108,
  EWA_PAN = 109,
  EWA_LFO3_CONTROLLER = 112,
  EWA_ATTENUATION_CONTROLLER = 113,
  EWA_LFO2_CONTROLLER = 114,
  EWA_LFO1_CONTROLLER = 115,
  EWA_EG3_DEPTH = 116,
  EWA_VELOCITY_UPPER_LIMIT = 124,
  EWA_EG1_HOLD = 131,
  EWA_FILTER_CUTOFF = 132,
  EWA_FILTER_RESONANCE = 136,
  EWA_DIMENSION_UPPER_LIMITS = 140,
};
// Bytes of the "3ewa" data the reader needs: everything up to the resonance
// byte in the earlier layout, the eight dimension limits as well in version 3.
constexpr uint32_t EWA_READ_SIZE_V2 = EWA_FILTER_RESONANCE + 1;
constexpr uint32_t EWA_READ_SIZE_V3 = EWA_DIMENSION_UPPER_LIMITS + 8;

// A time or frequency field that holds no value.
constexpr uint32_t NOT_SET = 0x80000000u;

// The amplitude and filter LFOs hold their depths unsigned, 0..1200; the top
// bit of their controller bytes turns the LFO's phase over, which is how a
// negative depth is held. The pitch LFO's depth is signed, -1200..1200.
constexpr uint8_t LFO_FLIP_PHASE = 0x80;
constexpr int LFO_DEPTH_LIMIT = 1200;

enum : uint8_t {
  DIM_SAMPLE_CHANNEL = 128,
  DIM_LAYER = 129,
  DIM_VELOCITY = 130,
  DIM_AFTERTOUCH = 131,
  DIM_SMART_MIDI = 136,
};

// Dimension definitions and sample-table entries of a "3lnk" chunk.
inline int dimension_slots(int16_t version) { return version < 3 ? 5 : 8; }
inline int table_entries(int16_t version) { return version < 3 ? 32 : 256; }
inline uint32_t table_offset(int16_t version) { return version < 3 ? 44 : 68; }

// The bank word of an "insh" as DLS defines it: bank select MSB in bits
// 8..14, LSB in bits 0..6, the drum flag in bit 31 (files of the earlier
// layout only). A bank number is MSB * 128 + LSB, so that a kit, which
// has no flag in version 3, stands at 128, the bank SoundFonts keep kits in.
inline uint32_t insh_bank_word(uint16_t bank, bool drum, int16_t version) {
  const uint32_t number = drum ? 128u : bank;
  return ((number >> 7) & 0x7F) << 8 | (number & 0x7F) | (drum && version < 3 ? 0x80000000u : 0u);
}
// The bank number and drum flag of an "insh" bank word. Files this program
// wrote before stored the number itself in the low 16 bits: a word with a
// bit set that DLS keeps clear (7 or 15) is read that way, as is every
// number below 128, which both ways store alike.
inline void read_insh_bank(uint32_t word, int16_t version, uint16_t& bank, uint8_t& drum) {
  const uint32_t low = word & 0xFFFF;
  drum = version < 3 ? uint8_t(word >> 31) : 0;
  if (low & 0x8080) {
    bank = uint16_t(low);
    return;
  }
  bank = uint16_t(((low >> 8) & 0x7F) * 128 + (low & 0x7F));
  if (bank == 128) {
    drum = 1;
    bank = 0;
  }
}

// The MIDI controller an attenuation-controller code moves the crossfade
// with (DIM_AFTERTOUCH for channel aftertouch), -1 for none.
int crossfade_controller(uint8_t code);

// The most recent "wsmp" values of the instrument walk.
struct WaveSampleValues {
  uint16_t unity = 60;
  int16_t fine = 0;
  vrlp::io::ChunkLoops counted;  // the loops the chunk counts against the records it holds
  bool looped = false;
  uint32_t loop_start = 0, loop_length = 1;
  int32_t attenuation = 0;
  uint8_t crossfade[4] = {};
};

// What a dimension region's conversion needs to know besides its blocks.
struct DimensionRegion {
  const uint8_t* ewa = nullptr;  // the "3ewa" data, EWA_READ_SIZE_* bytes at least
  bool channel_dimension = false;  // the region has a sample-channel dimension
  bool right_channel = false;      // this dimension region plays its second channel
  const SAMPLEDATA* sample = nullptr;  // its sample, when valid
};

// Sets the zone's loop, envelopes, filter, attenuation, hold, pitch
// envelope, LFOs, pitch tracking, tuning, start offset, root key, pan and
// crossfade fields.
void convert_dimension_region(const DimensionRegion& d, const WaveSampleValues& w, ZONEDATA& z);
// The adjustment every zone gets once the instrument list is read: zones
// without pitch tracking play at their low key, crossfades become velocity
// fades or controller dimension entries.
void adjust_loaded_zone(ZONEDATA& z);

}  // namespace giga_layout
