// One write of a GigaStudio file: the writer's copy of the bank, the plan of
// instruments, regions and dimension regions, and the state of the files
// being written, with the write steps the writer's parts share: the regions
// (giga_regions.cpp), the instruments and the wave pool (giga_writer.cpp).
// GIGA::write drives them; giga.h knows nothing of them.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/out_file.h"
#include "formats/held_spans.h"
#include "model/bank_model.h"
#include "model/effective.h"

// One zone of one region: its ranges, where it comes from and its dimension
// entries (after expansion one per dimension the region splits by): of each,
// the type, the low and high values and the split's index, the part of a
// zone's dimension entry the regions read. A region may list tens of
// thousands of entries, most of them left out of its dimension regions.
struct GigaZoneEntry {
  int32_t key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  int32_t preset = 0, layer = 0, zone = 0;
  int32_t ordinal = 0;  // among the entries sharing one dimension combination
  uint8_t dims[20][4] = {};
};

namespace giga_detail {

struct Writer {
  Writer(const vrlp::formats::WriteInputs& i, GIGA& g) : in(i), o(i.options), conversion(i.run), ids(g) {}
  const vrlp::formats::WriteInputs& in;
  const FormOptions& o;
  vrlp::formats::RunOfCall conversion;  // the conversion the file belongs to
  GIGA& ids;                            // the module whose running ids the file takes
  int version = 1;
  int D = 32, B = 5, E = 204;  // dimension regions and definitions per region, bytes of a 3ewl list
  SF2 bank;                    // the writer's copy; the caller's bank is never changed
  // The global layers and zones of the copy as its instruments are written.
  std::optional<BankGlobals> globals;
  // The "3ewa" block of each zone written so far, and its scale tuning, by
  // what they depend on: the global layer, the global zone, the layer's
  // values on GIGA::block_slots (as the first layer holding the same:
  // layer_values) and the zone (its partner for a right channel). So a zone
  // that several dimension regions, layers or instruments play alike is
  // resolved once. Both hold while no layer changes its values.
  struct ParameterBlock {
    std::vector<uint8_t> ewa;
    int32_t scale = 100;
    bool depth_cut = false;  // an LFO depth was cut to what the file holds
  };
  std::map<std::array<int32_t, 4>, ParameterBlock> parameter_blocks;
  std::vector<int32_t> layer_values;
  uint32_t original_samples = 0;

  // The plan: per instrument its preset and regions of zone entries.
  struct Instrument {
    uint32_t preset = 0;
    std::vector<std::vector<GigaZoneEntry>> regions;
    // The zones with a sample left out as they play at velocity 0 alone.
    struct Unheard {
      int layer, zone, key_low, key_high;
    };
    std::vector<Unheard> unheard;
  };
  std::vector<Instrument> instruments;

  // The key table of the instrument being written: D slots of velocity
  // tokens for the first key of each of its regions (the region's other keys
  // hold the same), indexed by key 0..128.
  struct Token {
    int vel_low = 0, vel_high = 127;
    int layer = -1;      // -1: a gap
    const GigaZoneEntry* entry = nullptr;
    bool operator==(const Token& t) const {
      return vel_low == t.vel_low && vel_high == t.vel_high && layer == t.layer && entry == t.entry;
    }
  };
  using Slot = std::vector<Token>;
  std::vector<std::vector<Slot>> keys;  // [129][D]
  // The slots of each key that hold tokens: always the first ones, as a
  // token takes the first slot it fits in and an empty slot takes any.
  int key_slots[129] = {};
  uint8_t key_stereo[129] = {};
  std::vector<std::pair<int, int>> region_list;
  // The zone entries of the instrument being written that have a sample to
  // play: those the key table could not place, those it placed, and those a
  // dimension region plays; a placed entry no dimension region plays is lost
  // too. plays_wave: some dimension region of the instrument names a wave.
  std::vector<const GigaZoneEntry*> unplaced;
  std::vector<const GigaZoneEntry*> placed;
  std::set<const GigaZoneEntry*> reached;
  bool plays_wave = false;
  bool any_plays = false;  // some instrument of the file does
  // LFO depths the file could not hold in full, in the instrument being written.
  uint32_t depths_cut = 0;
  // The samples a zone of which starts past its end, named in the status list.
  std::set<uint32_t> ranges_told;

  // The loops of looped dimension regions: where the loop's start lies in
  // the main file, the wave it loops and the loop the model gives; each is
  // held inside its wave's frames (wave_frames, by wave number, -1 not
  // written) once the waves are written. loops_told: the samples whose
  // loop the status list has named.
  struct RegionLoop {
    uint64_t at = 0;
    uint32_t wave = 0, sample = 0;
    int32_t start = 0, end = 0;
    // A dimension region's "wsmp" keeps its 36 bytes without a loop, as
    // GigaStudio's own; a region's own one holds only the records it counts.
    bool dimension = true;
  };
  std::vector<RegionLoop> region_loops;
  std::vector<int64_t> wave_frames;
  vrlp::formats::HeldLoopsTold loops_told;
  void tell_loop(uint32_t sample, const vrlp::formats::HeldSpan& loop);

  // Waves: the numbers of the written samples and the zero samples.
  uint32_t waves = 0;
  int32_t zero_mono = -1, zero_stereo = -1;
  struct SampleEntry {
    uint32_t bytes = 0;
    int16_t channels = 0, bits = 0;
  };
  std::vector<SampleEntry> sample_table;
  // Record 0 for the file, record k for the k-th instrument.
  struct Stats {
    uint32_t regions = 0, dimension_regions = 0;
    std::vector<uint8_t> bitmap[2];
  };
  std::vector<Stats> stats;
  int instrument_position = 0;  // the instrument being written, from 0

  // The files.
  std::string path;
  GigaOutFile main;
  uint64_t ptbl_pos = 0, main_wave_start = 0;
  int continuations = 0;
  std::vector<std::unique_ptr<GigaOutFile>> continuation_files;
  std::vector<std::array<uint8_t, 16>> continuation_ids;
  std::string failure;
  int failure_error = 0;  // its errno, when a file could not be written

  std::string lang(const char* en, const char* pl) const { return o.FLanguage == 1 ? pl : en; }
  void status(const std::string& line) { in.report.status(line); }
  void fail(const std::string& why, int system_error = 0) {
    if (!failure.empty()) return;
    failure = why;
    failure_error = system_error;
  }
  // The sample of a zone when it is one of the bank's.
  const SAMPLEDATA* sample_of(const ZONEDATA& z) const {
    return z.sample < bank.sample_count && z.sample < bank.samples.size() ? &bank.samples[z.sample] : nullptr;
  }
  int32_t wave_number(uint32_t sample) const { return bank.samples[sample].writer_scratch[5]; }
  void set_wave_bit(int channel, uint32_t wave) {
    for (Stats* s : {&stats[0], &stats[size_t(instrument_position) + 1]}) {
      std::vector<uint8_t>& map = s->bitmap[channel ? 1 : 0];
      if (wave / 8 >= map.size()) map.resize(wave / 8 + 1, 0);
      map[wave / 8] = uint8_t(map[wave / 8] | (1u << (wave % 8)));
    }
  }
};

// Forgets the parameter blocks and finds each layer's layer_values anew.
void layers_changed(Writer& w);

// The write steps, in the order GIGA::write takes them.
// The dimension regions of every region of the plan.
void build_dimension_regions(Writer& w);
// One region's zone entries, one per dimension zone it splits by.
void expand_dimensions(Writer& w, size_t instrument, size_t region);
// The key table of one instrument, and its regions (region_list).
void build_key_table(Writer& w, size_t instrument);
// One "rgn" list over [key_low, key_high] of the key table.
void write_region(Writer& w, size_t instrument, int key_low, int key_high);
// The instrument list ("lins").
void write_instruments(Writer& w);
// The wave pool, continued in continuation files where the size limit says.
void write_wave_pool(Writer& w);

}  // namespace giga_detail

// A zone's range of a generator slot, rounded (0..127 when unset), and a
// layer's (whose values are whole numbers).
inline void zone_range(const ZONEDATA& z, int slot, int& low, int& high) {
  low = 0;
  high = 127;
  if (!z.gen_set[slot]) return;
  const int32_t v = SF2::round_int(z.gens[slot]);
  low = v & 0x7F;
  high = v / 256;
}
inline void layer_range(const LAYERDATA& l, int slot, int& low, int& high) {
  low = 0;
  high = 127;
  if (!l.gen_set[slot]) return;
  low = l.gens[slot] & 0x7F;
  high = (l.gens[slot] >> 8) & 0x7F;
}
inline bool layer_ok(const SF2& b, int l) { return l >= 0 && uint32_t(l) < b.layer_count && uint32_t(l) < b.layers.size(); }
inline bool zone_ok(const SF2& b, int z) { return z >= 0 && uint32_t(z) < b.zone_count && uint32_t(z) < b.zones.size(); }

// Calls f(layer, zone, key low, key high, velocity low, velocity high) for
// every zone of the preset that sounds: a sample of the bank (any zone of a
// GigaStudio bank), and key and velocity ranges left by its layer's.
template <class F>
void for_each_sounding_zone(const SF2& b, uint32_t preset, F f) {
  if (preset == 0 || preset >= b.presets.size()) return;
  const bool from_giga = b.source_format == SOURCE_GIG;
  for (int l : reflist::layers_in(b.presets[preset].layer_list)) {
    if (!layer_ok(b, l)) continue;
    const LAYERDATA& L = b.layers[size_t(l)];
    int lk0, lk1, lv0, lv1;
    layer_range(L, GEN_KEY_RANGE, lk0, lk1);
    layer_range(L, GEN_VEL_RANGE, lv0, lv1);
    for (int z : reflist::zones_in(L.zone_list)) {
      if (!zone_ok(b, z)) continue;
      const ZONEDATA& Z = b.zones[size_t(z)];
      if (Z.sample >= b.sample_count && !from_giga) continue;
      int k0, k1, v0, v1;
      zone_range(Z, GEN_KEY_RANGE, k0, k1);
      zone_range(Z, GEN_VEL_RANGE, v0, v1);
      k0 = std::max(k0, lk0), k1 = std::min(k1, lk1), v0 = std::max(v0, lv0), v1 = std::min(v1, lv1);
      if (k0 <= k1 && v0 <= v1) f(l, z, k0, k1, v0, v1);
    }
  }
}

// writer_scratch words the GigaStudio writer uses on its copy.
constexpr int kWaveOffset = 0, kWaveFile = 1, kWaveNumber = 5;
// A sample's own pitch correction, in hundredths of a cent, for its "smpl".
constexpr int kWaveTune = 2;
