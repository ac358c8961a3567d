// What the E-mu bank readers share inside formats/emu: bounded access to the
// bytes read from the disc, and the bank being built before it replaces the
// caller's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/emu/emu.h"
#include "formats/read_losses.h"
#include "model/io/endian.h"
#include "model/io/fields.h"

namespace emu_detail {

using Bytes = std::vector<uint8_t>;

// Numbers and texts at a position of bytes read; outside them the fallback (0).
using vrlp::io::has;
using vrlp::io::id_at;
using vrlp::io::s8;
using vrlp::io::u16be;
using vrlp::io::u16le;
using vrlp::io::u32be;
using vrlp::io::u32le;
using vrlp::io::u8;
// A zone's sample when it names none.
constexpr uint16_t NO_SAMPLE = 0xFFFF;
// A layer value and its set flag.
inline void set_layer_gen(LAYERDATA& l, int slot, int v) {
  l.gens[slot] = int16_t(v);
  l.gen_set[slot] = 1;
}
// Sample s is one of the bank's.
inline bool valid_sample(const SF2& bank, uint32_t s) { return s < bank.sample_count && s < bank.samples.size(); }
// A zone value and its set flag.
inline void set_gen(ZONEDATA& z, int slot, double v) {
  z.gens[slot] = float(v);
  z.gen_set[slot] = 1;
}
// A layer of all keys and velocities that names itself as its instrument.
void full_range_layer(LAYERDATA& layer, uint32_t index, const std::string& name);
// Seconds as timecents.
double timecents(double seconds);
std::string numbered(const char* format, long long n);

// A name field of n bytes, cut at its first zero byte, trailing blanks removed.
std::string name_at(const Bytes& d, uint64_t at, size_t n);

// The bank a read builds. It becomes the caller's only when the read ends well.
struct Build {
  Build(uint64_t disc_bytes_, uint32_t zone_limit_, vrlp::Reporter& report_)
      : disc_bytes(disc_bytes_), zone_limit(zone_limit_), report(report_) {}
  SF2 bank;
  uint64_t disc_bytes = 0;  // bytes of the disc: sample data past them is cut off
  uint32_t zone_limit = 0;  // zone slots the bank may fill
  vrlp::Reporter& report;
  std::string error;        // set: the read failed and the caller's bank stays
  // What the bank names or announces and the read could not take, told in
  // one line when the read ends well.
  vrlp::formats::ReadLosses losses;
  // Emulator III: the number of sample slots, and the first sample of each slot number.
  uint32_t sample_slots = 0;
  std::unordered_map<int32_t, uint32_t> sample_of_slot;

  // Appends n cleared zone slots that name no sample; false (error set) past zone_limit.
  bool grow_zones(uint64_t n);
  // A new layer at the end of the layer table.
  uint32_t new_layer();
  // Points sample s at len bytes of the disc from pos, cut to the disc; what
  // was cut is counted in losses.
  void place_data(SAMPLEDATA& s, uint64_t pos, uint64_t len);
};

// The readers of the two kinds of bank, on a bank being built; read_bank
// (bank.cpp) picks one by the bank's head.
// Emulator III and E3X memory images.
void read_e3_bank(EMU& e, vrlp::disks::DiscSource& disc, Build& b, uint64_t block, const Bytes& head);
// E4 banks listed by a table of contents, and E4 banks of one preset.
bool read_toc_bank(EMU& e, vrlp::disks::DiscSource& disc, Build& b, uint64_t block, const Bytes& head,
                   uint32_t toc_length);
bool read_single_preset_bank(EMU& e, vrlp::disks::DiscSource& disc, Build& b, uint64_t block, const Bytes& head);

}  // namespace emu_detail
