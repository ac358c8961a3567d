// Effective zone parameters: one value per generator slot, merged from the
// preset's global layer, the layer, the layer's global zone and the zone.
// Writers of formats without that hierarchy and the editors use them.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/window_state.h"

class SF2;
struct ZONEDATA;

constexpr int EFFECTIVE_SLOTS = 64;

// The global layer and global zone that resolving a zone takes: the last
// global layer of the preset's list and the last global zone of the layer's
// list, -1 for none. Writers that resolve every zone of a bank find them
// once (BankGlobals) instead of walking both lists for every zone.
struct ZoneGlobals {
  int32_t layer = -1, zone = -1;
};
ZoneGlobals zone_globals(const SF2& bank, uint32_t preset, uint32_t layer);
// The same for every preset and layer of a bank as it is now: a bank whose
// lists or global marks change needs a new one.
class BankGlobals {
 public:
  explicit BankGlobals(const SF2& bank);
  ZoneGlobals of(uint32_t preset, uint32_t layer) const {
    return {preset < preset_layer_.size() ? preset_layer_[preset] : -1,
            layer < layer_zone_.size() ? layer_zone_[layer] : -1};
  }

 private:
  std::vector<int32_t> preset_layer_, layer_zone_;
};

// The same for the layers of one preset: the preset's list is walked once,
// each layer's list the first time the layer is asked for. For writers that
// resolve a preset's zones one by one; the bank must not change meanwhile.
class PresetGlobals {
 public:
  PresetGlobals(const SF2& bank, uint32_t preset);
  const ZoneGlobals& of(uint32_t layer);

 private:
  const SF2& bank_;
  int32_t layer_ = -1;
  std::unordered_map<uint32_t, ZoneGlobals> found_;
};

// Values in physical units (Hz, seconds, percent, dB) for slots 0..63, with a
// flag where the zone or a layer set the slot. Both outputs are cleared first;
// nothing more is written when layer or zone lies outside its array. A preset
// outside the preset array contributes no global layer. zone_as, when given,
// is read in place of the zone's own record (a writer's planned change to it);
// without envelope_delays the mod and volume envelope delays (25, 33) are left
// unset, as the quick editor shows them. globals, when given, are the zone's
// (zone_globals), found beforehand.
void resolve_zone_parameters(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                             float values[EFFECTIVE_SLOTS], uint8_t flags[EFFECTIVE_SLOTS],
                             const ZONEDATA* zone_as = nullptr, bool envelope_delays = true,
                             const ZoneGlobals* globals = nullptr);
// resolve_zone_parameters (with the envelope delays) for the slots whose bits
// are set in slots (bit j for slot j) alone: the others are left 0 and unset.
// For writers that read a few slots of every zone.
void resolve_zone_slots(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone, uint64_t slots,
                        float values[EFFECTIVE_SLOTS], uint8_t flags[EFFECTIVE_SLOTS],
                        const ZoneGlobals* globals = nullptr);
// The same merge before the unit scaling: zone values converted (filter
// cutoff and LFO rates to Hz, times to seconds, the rest as stored), then the
// layer's added, or multiplied in for cutoff, rates and times.
void resolve_zone_physical(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                           float values[EFFECTIVE_SLOTS], uint8_t flags[EFFECTIVE_SLOTS],
                           const ZoneGlobals* globals = nullptr);

// How much a zone's envelope stage shortens per key above key 60 (slot 31,
// 32, 39 or 40, timecents per key): the zone's value (else its global
// zone's) plus the layer's amount (else its global layer's), held to the
// generator's range of -1200..1200; 0 where nothing sets it.
double key_tracking_amount(const SF2& bank, uint32_t layer, uint32_t zone, const ZoneGlobals& globals, int slot);

// An instrument zone's value plus a preset zone's amount (slot 0..63, in
// SoundFont units) as a SoundFont player plays it: held to the generator's
// range, except the tunings, the attenuation and the cutoff, which players
// take as summed.
double held_sum(int slot, double sum);

// The same values for the quick zone editor, stored into the zone's editor
// block (edit_present / edit_values) for every slot below 60 that is set. The
// mod and volume envelope delays are not shown there.
void compute_zone_values(SF2& bank, uint16_t layer, uint32_t zone, uint32_t preset);

// A zone playing a sample whose own header holds a pitch correction keeps
// only what its tuning adds to that correction: the correction, scaled by the
// zone's cents per key as players scale it, comes out of the zone's coarse
// and fine tune. Nothing changes for a correction of 0.
void take_out_sample_correction(ZONEDATA& z, double correction);

// Folds the layer at layer_position of the preset's layer list into the zone
// at zone_position of that layer's zone list, in SoundFont units with the
// SoundFont limits, into effective.FEffectiveValues / effective.FEffectiveSet.
void compute_layer_values(const SF2& bank, EffectiveValues& effective, int32_t preset, int32_t layer_position,
                          int32_t zone_position);
