/*
 * Carries data both ways between a bank's presets and keygroup programs. For writing,
 * begin_program checks the preset and opens the file, pick_zones flattens the preset's layers into
 * zones with clipped ranges, and join_halves folds matching right halves into their left ones. For
 * reading, install_program rebuilds the bank around a single preset and layer. Presets are
 * numbered from 1, while layers, zones and samples are indexed from 0.
 */
#include "formats/akai/program_common.h"
#include "formats/write_failure.h"

#include <algorithm>

#include "model/file_names.h"
#include "model/stereo.h"

namespace vrlp::formats::akai {
namespace {

struct Range {
  int low = 0, high = 127;
};

// A layer stores its ranges as two bytes.
Range layer_range(const LAYERDATA& l, int g) {
  // A range the layer does not set is the full 0 to 127, which leaves its zones unclipped.
  if (!l.gen_set[g]) return {};
  const uint16_t v = uint16_t(l.gens[g]);
  return {v & 0x7F, (v >> 8) & 0x7F};
}

// Unpacks a zone's range from one number, the low end in the low byte: 18492 is 72 * 256 + 60, so
// 60 to 72. The high end is not masked here; pick_zones caps it by the layer's, which is at most
// 127.
Range zone_range(const ZONEDATA& z, int g) {
  if (!z.gen_set[g]) return {};
  const int32_t v = SF2::round_int(z.gens[g]);
  return {v & 0x7F, v / 256};
}

}  // namespace

std::string joined_halves_line(const FormOptions& o, size_t mono, size_t stereo) {
  return text_printf(
      text(o, "Keygroups optymalizing %i mono -> %i stereo.", "Optymalizacja keygroups %i mono -> %i stereo").c_str(),
      int(mono), int(stereo));
}

bool begin_program(const WriteInputs& in, const std::string& extension, std::unique_ptr<io::FileSink>& file,
                   WriteResult& result) {
  const SF2& bank = in.bank;
  const FormOptions& o = in.options;
  // Set before the checks, so that a refused preset still reports a path.
  result.path = in.path;
  if (in.preset < 1 || uint32_t(in.preset) > bank.preset_count || uint32_t(in.preset) >= bank.presets.size()) {
    result.error = "There is no preset " + std::to_string(in.preset) + " to write.";
    return false;
  }
  result.path = output_path(in.path, extension, in.replace_existing);
  if (result.path != in.path) in.report.status_bar(1, result.path);
  int error = 0;
  file = io::FileSink::create(result.path, &error, in.replace_existing ? io::Existing::Replace : io::Existing::Keep);
  if (file) return true;
  result.error = cant_write(o, result.path, error);
  result.system_error = error;
  return false;
}

std::string folder_with_slash(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A file in the root, such as "/a.p", keeps the slash and gives "/" rather than an empty string.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Indexes the preset without a check, so the caller must have validated it, as begin_program does.
std::vector<ZonePick> pick_zones(const SF2& bank, int32_t preset, const std::function<bool(uint32_t)>& skip) {
  std::vector<ZonePick> out;
  for (int l : reflist::layers_in(bank.presets[preset].layer_list)) {
    if (l < 0 || uint32_t(l) >= bank.layer_count) continue;
    const LAYERDATA& layer = bank.layers[l];
    if (layer.global) continue;
    const Range lk = layer_range(layer, GEN_KEY_RANGE), lv = layer_range(layer, GEN_VEL_RANGE);
    for (int z : reflist::zones_in(layer.zone_list)) {
      if (z < 0 || uint32_t(z) >= bank.zone_count) continue;
      const ZONEDATA& zone = bank.zones[z];
      if (zone.global || (skip && skip(uint32_t(z)))) continue;
      Range k = zone_range(zone, GEN_KEY_RANGE), v = zone_range(zone, GEN_VEL_RANGE);
      k.low = std::max(k.low, lk.low);
      k.high = std::min(k.high, lk.high);
      v.low = std::max(v.low, lv.low);
      v.high = std::min(v.high, lv.high);
      // Layer keys 0 to 59 and zone keys 60 to 72 meet as 60 to 59, an empty range, so the zone is
      // dropped.
      if (k.low > k.high || v.low > v.high || zone.sample >= bank.sample_count) continue;
      out.push_back({uint32_t(l), uint32_t(z), zone.sample, uint8_t(k.low), uint8_t(k.high), uint8_t(v.low),
                     uint8_t(v.high)});
    }
  }
  return out;
}

std::vector<KeygroupPick> join_halves(const SF2& bank, const std::vector<ZonePick>& zones) {
  // False once a zone has become another's right half; it then gets no keygroup of its own.
  std::vector<bool> used(zones.size(), true);
  std::vector<std::optional<size_t>> second(zones.size());
  for (size_t i = 0; i < zones.size(); ++i) {
    if (!used[i]) continue;
    const SAMPLEDATA& left = bank.samples[zones[i].sample];
    if (left.interleaved || left.stereo_role != SAMPLE_LEFT || !mutual_stereo_pair(bank, zones[i].sample)) continue;
    const uint16_t partner = uint16_t(left.partner_index());
    // Searches from the start, since the right half may stand before the left; the keygroup keeps
    // the left one's place. Of two equal right halves the first is joined, and the other stays
    // free for another left half or a keygroup of its own.
    for (size_t j = 0; j < zones.size(); ++j) {
      const ZonePick& a = zones[i];
      const ZonePick& b = zones[j];
      if (j == i || !used[j] || second[j] || b.sample != partner || b.key_low != a.key_low ||
          b.key_high != a.key_high || b.vel_low != a.vel_low || b.vel_high != a.vel_high)
        continue;
      second[i] = j;
      used[j] = false;
      break;
    }
  }
  std::vector<KeygroupPick> out;
  for (size_t i = 0; i < zones.size(); ++i) {
    if (!used[i]) continue;
    KeygroupPick k{zones[i], std::nullopt};
    if (second[i]) k.second = zones[*second[i]];
    out.push_back(k);
  }
  return out;
}

LAYERDATA& install_program(SF2& bank, std::vector<SAMPLEDATA> samples, uint32_t sample_count,
                           std::vector<ZONEDATA> zones, const std::string& preset_name,
                           const std::string& layer_name) {
  for (auto& t : bank.info_texts) t.clear();
  bank.allocate(0, 17, 16, 0);
  bank.samples = std::move(samples);
  bank.sample_count = std::min<uint32_t>(sample_count, uint32_t(bank.samples.size()));
  PRESETDATA& preset = bank.presets[1];
  set_text(preset.name, preset_name);
  preset.layer_list = reflist::layer_token(0);
  bank.preset_count = 1;
  LAYERDATA& layer = bank.layers[0];
  set_text(layer.name, layer_name);
  layer.gens[GEN_KEY_RANGE] = FULL_RANGE;
  layer.gens[GEN_VEL_RANGE] = FULL_RANGE;
  layer.gens[GEN_INSTRUMENT] = 0;
  layer.gen_set[GEN_KEY_RANGE] = layer.gen_set[GEN_VEL_RANGE] = layer.gen_set[GEN_INSTRUMENT] = 1;
  for (uint32_t z = 0; z < zones.size(); ++z) reflist::append_zone(layer.zone_list, z);
  bank.layer_count = 1;
  // Taken before the list grows, so the 16 spare records are not counted as zones.
  bank.zone_count = uint32_t(zones.size());
  zones.resize(zones.size() + 16);
  bank.zones = std::move(zones);
  return layer;
}

}  // namespace vrlp::formats::akai
