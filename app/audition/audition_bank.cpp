#include "app/audition/audition_bank.h"

#include <algorithm>
#include <cstdio>

#include "model/bank_model.h"
#include "model/stereo.h"

namespace vrlp::audition {

std::string dls_file_name(const uint8_t id[16]) {
  char text[40];
  std::snprintf(text, sizeof text, "vrlp_%02X%02X%02X%02X-%02X%02X-%02X%02X.dls", id[0], id[1], id[2], id[3], id[4],
                id[5], id[6], id[7]);
  return text;
}

void mark_layer_for_export(SF2& bank, int32_t preset, int32_t layer_position, uint8_t flag) {
  if (preset < 1 || uint32_t(preset) > bank.preset_count || size_t(preset) >= bank.presets.size()) return;
  PRESETDATA& p = bank.presets[size_t(preset)];
  p.export_mark = flag;
  if (layer_position < 0 || layer_position >= reflist::layer_count(p.layer_list)) return;
  const int l = reflist::layer_at(p.layer_list, layer_position);
  if (l < 0 || uint32_t(l) >= bank.layer_count || size_t(l) >= bank.layers.size()) return;
  LAYERDATA& layer = bank.layers[size_t(l)];
  layer.export_mark = flag;
  const uint32_t samples = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (int z : reflist::zones(layer.zone_list)) {
    if (z < 0 || uint32_t(z) >= bank.zone_count || size_t(z) >= bank.zones.size()) continue;
    ZONEDATA& zone = bank.zones[size_t(z)];
    zone.written = flag;
    if (zone.sample >= samples) continue;
    SAMPLEDATA& s = bank.samples[zone.sample];
    s.export_mark = flag;
    if ((s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(samples))
      bank.samples[size_t(s.partner_index())].export_mark = flag;
  }
}

void keep_only_layer(SF2& bank, int32_t preset, int32_t layer_position) {
  if (preset < 1 || size_t(preset) >= bank.presets.size()) return;
  std::string& list = bank.presets[size_t(preset)].layer_list;
  if (layer_position < 0 || layer_position >= reflist::layer_count(list)) return;
  list = list.substr(size_t(layer_position) * reflist::LAYER_TOKEN, reflist::LAYER_TOKEN);
}

bool any_sample_marked(const SF2& bank) {
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (uint32_t i = 0; i < n; ++i)
    if (bank.samples[i].export_mark) return true;
  return false;
}

bool marked_interleaved_stereo(const SF2& bank) {
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (uint32_t i = 0; i < n; ++i)
    if (bank.samples[i].export_mark && interleaved_stereo(bank.samples[i])) return true;
  return false;
}

}  // namespace vrlp::audition
