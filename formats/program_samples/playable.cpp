#include "formats/program_samples/playable.h"

#include <algorithm>
#include <vector>

#include "model/bank_model.h"
#include "model/text_printf.h"
#include "formats/write_failure.h"
#include "platform/host.h"

namespace vrlp::formats {

namespace {

// The sample a zone plays, or -1 (a global zone, none, or a bad index).
int32_t played_sample(const SF2& bank, int z) {
  if (z < 0 || size_t(z) >= bank.zones.size() || uint32_t(z) >= bank.zone_count) return -1;
  const ZONEDATA& zone = bank.zones[size_t(z)];
  if (zone.global || zone.sample >= bank.sample_count || zone.sample >= bank.samples.size()) return -1;
  return zone.sample;
}

// What both passes share: the zones of the samples gone (says which, for
// the samples the presets written play) are left out, each such sample said
// and counted; "" while something still plays, else why path is not written.
template <class Gone>
std::string leave_out_zones(SF2& bank, int32_t preset, Gone gone, Reporter& report, int32_t language,
                            const std::string& path) {
  // 0 not looked at, 1 readable, 2 not.
  std::vector<uint8_t> verdict(std::min<size_t>(bank.sample_count, bank.samples.size()), 0);
  std::vector<uint16_t> lost;
  bool plays = false;
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) {
    if (preset > 0 ? p != uint32_t(preset) : !bank.presets[p].export_mark) continue;
    for (const int l : reflist::layers_in(bank.presets[p].layer_list)) {
      if (l < 0 || size_t(l) >= bank.layers.size() || uint32_t(l) >= bank.layer_count || bank.layers[size_t(l)].global)
        continue;
      for (const int z : reflist::zones_in(bank.layers[size_t(l)].zone_list)) {
        const int32_t s = played_sample(bank, z);
        if (s < 0) continue;
        uint8_t& v = verdict[size_t(s)];
        if (v == 0) {
          v = gone(uint16_t(s)) ? 2 : 1;
          if (v == 2) lost.push_back(uint16_t(s));
        }
        if (v == 1) plays = true;
      }
    }
  }
  if (!lost.empty()) {
    // Out of every layer: a later program of the conversion does not meet them again.
    for (uint32_t l = 0; l < bank.layer_count && l < bank.layers.size(); ++l) {
      std::string& list = bank.layers[l].zone_list;
      std::string kept;
      bool changed = false;
      for (const int z : reflist::zones_in(list)) {
        const int32_t s = played_sample(bank, z);
        if (s >= 0 && verdict[size_t(s)] == 2) {
          changed = true;
          continue;
        }
        if (z >= 0) reflist::append_zone(kept, uint32_t(z));
      }
      if (changed) list = std::move(kept);
    }
    for (const uint16_t s : lost) {
      // Nor does a bank writer fetch it for a file of its own.
      bank.samples[s].export_mark = 0;
      report.status(sample_left_out(language, s, get_text(bank.samples[s].name), path,
                                    unreadable_left_out(bank.samples[s])));
    }
  }
  if (plays) return std::string();
  if (!lost.empty()) return no_sample_read(language, path);
  return no_zone_plays(language, path);
}

}  // namespace

std::string no_zone_plays(int32_t language, const std::string& path) {
  return language == 1 ? text_printf("Nie zapisano: \"%s\" nie ma strefy, która gra sampel.", path.c_str())
                       : text_printf("Not written: \"%s\" has no zone that plays a sample.", path.c_str());
}

std::string leave_out_unreadable_zones(SF2& bank, int32_t preset, SampleSource& samples, Reporter& report,
                                       int32_t language, const std::string& path) {
  return leave_out_zones(
      bank, preset, [&](uint16_t s) { return !samples.readable(s); }, report, language, path);
}

std::string leave_out_lost_zones(SF2& bank, int32_t preset, const std::vector<uint16_t>& lost, Reporter& report,
                                 int32_t language, const std::string& path) {
  return leave_out_zones(
      bank, preset, [&](uint16_t s) { return std::find(lost.begin(), lost.end(), s) != lost.end(); }, report,
      language, path);
}

}  // namespace vrlp::formats
