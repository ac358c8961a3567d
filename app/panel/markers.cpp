#include "app/panel/markers.h"

#include <algorithm>

#include "app/form_state.h"
#include "model/bank_model.h"

namespace vrlp::panel {

namespace {

uint32_t zones_present() { return uint32_t(std::min<size_t>(sf2.zone_count, sf2.zones.size())); }

}  // namespace

void load_markers_from_zones(TForm1State& form) {
  const uint16_t s = uint16_t(form.FCurSample);
  if (s >= sf2.sample_count || s >= sf2.samples.size() || sf2.source_format == SOURCE_WAVE) return;
  SAMPLEDATA& sample = sf2.samples[s];
  const int p = sample.has_partner(sf2.sample_count) && size_t(sample.partner_index()) < sf2.samples.size()
                    ? sample.partner_index()
                    : -1;
  sample.start_marker = sample.end_marker = 0;
  if (p >= 0) sf2.samples[size_t(p)].start_marker = sf2.samples[size_t(p)].end_marker = 0;
  for (uint32_t i = 0; i < zones_present(); ++i) {
    const ZONEDATA& z = sf2.zones[i];
    if (z.global || (z.sample != s && int(z.sample) != p)) continue;
    SAMPLEDATA& target = sf2.samples[z.sample];
    if (z.start_override_set) {
      target.start_marker = z.start_override;
      target.start_marker_at_load = z.start_override_at_load;
    }
    if (z.end_override_set) {
      target.end_marker = z.end_override;
      target.end_marker_at_load = z.end_override_at_load;
    }
  }
}

void copy_markers_to_zones(const HandleSlot (&handles)[HANDLE_SLOTS], bool stereo_link, uint16_t s) {
  if (sf2.zone_count == 0 || s >= sf2.sample_count || s >= sf2.samples.size()) return;
  const SAMPLEDATA& sample = sf2.samples[s];
  const int p = sample.has_partner(sf2.sample_count) && size_t(sample.partner_index()) < sf2.samples.size()
                    ? sample.partner_index()
                    : -1;
  for (uint32_t i = 0; i < zones_present(); ++i) {
    ZONEDATA& z = sf2.zones[i];
    if (z.global) continue;
    int start_slot, end_slot;
    if (z.sample == s) {
      start_slot = HANDLE_START_MARKER;
      end_slot = HANDLE_END_MARKER;
    } else if (p >= 0 && int(z.sample) == p) {
      // Linked halves move together by the upper lane's handles.
      start_slot = HANDLE_START_MARKER + (stereo_link ? 0 : 1);
      end_slot = HANDLE_END_MARKER + (stereo_link ? 0 : 1);
    } else {
      continue;
    }
    const SAMPLEDATA& from = sf2.samples[z.sample];
    if (handles[start_slot].pressed) {
      z.start_override = from.start_marker;
      z.start_override_set = 1;
    }
    if (handles[end_slot].pressed) {
      z.end_override = from.end_marker;
      z.end_override_set = 1;
    }
  }
}

}  // namespace vrlp::panel
