#include "app/panel/markers.h"

#include <algorithm>

#include "app/form_state.h"
#include "model/bank_model.h"

namespace vrlp::panel {

namespace {

uint32_t zones_present(const SF2& bank) { return uint32_t(std::min<size_t>(bank.zone_count, bank.zones.size())); }

}  // namespace

void load_markers_from_zones(SF2& bank, TForm1State& form) {
  const uint16_t s = uint16_t(form.FCurSample);
  if (s >= bank.sample_count || s >= bank.samples.size() || bank.source_format == SOURCE_WAVE) return;
  SAMPLEDATA& sample = bank.samples[s];
  const int p = sample.has_partner(bank.sample_count) && size_t(sample.partner_index()) < bank.samples.size()
                    ? sample.partner_index()
                    : -1;
  sample.start_marker = sample.end_marker = 0;
  if (p >= 0) bank.samples[size_t(p)].start_marker = bank.samples[size_t(p)].end_marker = 0;
  for (uint32_t i = 0; i < zones_present(bank); ++i) {
    const ZONEDATA& z = bank.zones[i];
    if (z.global || (z.sample != s && int(z.sample) != p)) continue;
    SAMPLEDATA& target = bank.samples[z.sample];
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

void copy_markers_to_zones(SF2& bank, const HandleSlot (&handles)[HANDLE_SLOTS], bool stereo_link, uint16_t s) {
  if (bank.zone_count == 0 || s >= bank.sample_count || s >= bank.samples.size()) return;
  const SAMPLEDATA& sample = bank.samples[s];
  const int p = sample.has_partner(bank.sample_count) && size_t(sample.partner_index()) < bank.samples.size()
                    ? sample.partner_index()
                    : -1;
  for (uint32_t i = 0; i < zones_present(bank); ++i) {
    ZONEDATA& z = bank.zones[i];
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
    const SAMPLEDATA& from = bank.samples[z.sample];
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

int32_t shown_end_marker(const SAMPLEDATA& s, int64_t frames) {
  return s.end_marker == 0 && s.end_marker_at_load == 0 ? int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX))
                                                        : s.end_marker;
}

int32_t dragged_marker(int64_t frame, bool start, const SAMPLEDATA& s, int64_t frames) {
  frames = std::clamp<int64_t>(frames, 0, INT32_MAX);
  int64_t v = std::clamp<int64_t>(frame, 0, frames);
  if (start)
    v = std::min<int64_t>(v, std::max<int64_t>(int64_t(shown_end_marker(s, frames)) - 1, 0));
  else
    v = std::max<int64_t>(v, std::min<int64_t>(int64_t(s.start_marker) + 1, frames));
  return int32_t(v);
}

}  // namespace vrlp::panel
