// What the SampleTank writer works out before and while it writes: the key
// table reduced to groups, the sample numbers, and the zone values as the
// writer reads them. The bank it was given is never changed.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/held_spans.h"
#include "formats/sampletank/sampletank.h"

namespace sampletank_writer {

// The zones as the parameter stage reads them: the bank's, with the
// samples' fine tune and root key folded in (and an AKAI disc's loops). Each
// is made when it is first asked for: a program reads a few of the bank's.
class AdjustedZones {
 public:
  explicit AdjustedZones(const SF2* bank = nullptr) : bank_(bank) {}
  // The zone; nullptr outside the bank's zones.
  const ZONEDATA* find(int64_t zone) const;

 private:
  const SF2* bank_;
  mutable std::unordered_map<uint32_t, ZONEDATA> made_;
};

struct Plan {
  uint32_t preset = 0;
  AdjustedZones zones;
  std::array<SAMPLETANK::KeyRecord, 128> keys;
  std::array<int, 128> key_group{};  // group of each key, -1 none
  std::vector<int> group_first_key, group_last_key;
  // The sample entries of the wave data, by file number - 1: a sample once
  // for each loop its zones play (a sample entry holds one loop), in sample
  // order, a sample's loops in the order the keys meet them.
  vrlp::formats::SampleCopies copies;
  std::vector<int32_t> zone_number;     // file number (from 1) by zone index, -1 none
  std::vector<uint8_t> sample_written;  // by sample index: some entry holds its audio
  bool two_elements = false;      // some split plays an element B
  bool silent = false;            // the silent sample is added
  int max_runs = 0, max_letters = 0;
  // The most zones sounding at one key and velocity, however many a key
  // record holds.
  int most_layers = 0;
  // The zones of the preset that have a sample to play, with their ranges.
  struct Candidate {
    int32_t zone = 0, sample = 0;
    int key_low = 0, key_high = 0, vel_low = 0, vel_high = 0;
  };
  std::vector<Candidate> candidates;

  uint32_t silent_number() const { return uint32_t(copies.copies.size()) + 1; }
  // The file number an element of split j of key k plays (0 none).
  int32_t element_number(int key, size_t split, int element) const;
};

// The parameter stage: one group record and one articulation record per
// group, the warnings for what SampleTank cannot hold, and identical
// articulation records merged.
struct Parameters {
  std::vector<SAMPLETANK::GroupRecord> groups;
  std::vector<SAMPLETANK::Articulation> articulations;  // the kept records
  bool root_warning = false, tune_warning = false, filter_warning = false, pan_warning = false;
};
Parameters group_parameters(const SF2& bank, const Plan& plan, const FormOptions& options, vrlp::Reporter& report);

// Keeps record 0 and every record that is not a copy of an earlier one, and
// points each group at its kept record (only for more than one group).
void merge_articulations(std::vector<SAMPLETANK::Articulation>& records, std::vector<SAMPLETANK::GroupRecord>& groups);

// The zone at position pos + step of the layer's zone list, -1 when none.
int neighbour_zone(const SF2& bank, int layer, int zone, int step);

}  // namespace sampletank_writer
