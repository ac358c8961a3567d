// What the AKAI family's program readers and writers do alike: texts in the
// chosen language, the program file made under a free name, the zones of a
// preset gathered into keygroups with stereo halves joined, and a read
// program put into the bank as one preset with one layer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/io/byte_sink.h"
#include "formats/format.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/text_printf.h"

namespace vrlp::formats::akai {

inline std::string text(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

// The line that says how many keygroups joining stereo halves saved.
std::string joined_halves_line(const FormOptions& o, size_t mono, size_t stereo);

// Checks that in.preset names a preset, then starts the program file at
// in.path, or at the first free "(%i)" name with extension when that exists
// (shown in the progress window's status bar); it takes its name when
// committed. On failure result.error says why and false is returned;
// result.path is the name taken.
bool begin_program(const WriteInputs& in, const std::string& extension, std::unique_ptr<io::FileSink>& file,
                   WriteResult& result);

// The folder part of a path with its "/" ("" for a bare name).
std::string folder_with_slash(const std::string& path);
// The folder part of a path, "." for a bare name.
std::string folder_of(const std::string& path);

// One zone a preset plays, its key and velocity range inside its layer's.
struct ZonePick {
  uint32_t layer = 0, zone = 0;
  uint16_t sample = 0;
  uint8_t key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
};
// A keygroup: a zone, and the right half that shares its ranges when the
// zone plays a left half.
struct KeygroupPick {
  ZonePick first;
  std::optional<ZonePick> second;
};

// The zones of the preset's layers (global layers and zones left out, and
// those skip names), in layer and zone order, whose ranges are not empty and
// whose sample exists.
std::vector<ZonePick> pick_zones(const SF2& bank, int32_t preset, const std::function<bool(uint32_t)>& skip);
// One keygroup per zone; the first zone over a left half's partner with the
// same key and velocity range joins it as its second zone.
std::vector<KeygroupPick> join_halves(const SF2& bank, const std::vector<ZonePick>& zones);

// The global layer and zone that resolving a zone of the preset takes
// (zone_globals): the preset's list walked once, each layer's once.
using LayerGlobals = PresetGlobals;

// A zone of a keygroup being written, with its values in physical units.
struct Slot {
  bool used = false;
  uint32_t layer = 0, zone = 0;
  uint16_t sample = 0;
  uint8_t vel_low = 0, vel_high = 127;
  float v[EFFECTIVE_SLOTS] = {};
  uint8_t f[EFFECTIVE_SLOTS] = {};
};
// A keygroup being written: its key range and up to N zones.
template <size_t N>
struct Keygroup {
  uint8_t key_low = 0, key_high = 127;
  Slot slot[N];
};
// The keygroup of a pick, the joined right half in the second slot, its
// values not yet resolved. A writer makes each as it writes it: a keygroup
// with its values is hundreds of bytes a slot, and a preset may have tens
// of thousands of them.
template <size_t N>
Keygroup<N> make_keygroup(const KeygroupPick& pick) {
  static_assert(N >= 2);
  auto fill = [](Slot& s, const ZonePick& z) {
    s.used = true;
    s.layer = z.layer;
    s.zone = z.zone;
    s.sample = z.sample;
    s.vel_low = z.vel_low;
    s.vel_high = z.vel_high;
  };
  Keygroup<N> out;
  out.key_low = pick.first.key_low;
  out.key_high = pick.first.key_high;
  fill(out.slot[0], pick.first);
  if (pick.second) fill(out.slot[1], *pick.second);
  return out;
}
// Calls f(zone) for the first zone of each pick, then its joined right half,
// in keygroup order: the used slots of their keygroups in order.
template <class F>
void for_each_picked_zone(const std::vector<KeygroupPick>& picks, F f) {
  for (const KeygroupPick& p : picks) {
    f(p.first);
    if (p.second) f(*p.second);
  }
}

// Replaces the bank by one preset of one layer covering every key and
// velocity, with the zones given (in order, all in the layer) and the first
// sample_count samples. Returns the layer for the caller's own values.
LAYERDATA& install_program(SF2& bank, std::vector<SAMPLEDATA> samples, uint32_t sample_count,
                           std::vector<ZONEDATA> zones, const std::string& preset_name,
                           const std::string& layer_name);

}  // namespace vrlp::formats::akai
