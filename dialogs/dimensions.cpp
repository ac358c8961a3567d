#include "dialogs/dimensions.h"

#include <algorithm>

#include "dialogs/sample_params.h"
#include "model/text_printf.h"

namespace vrlp::dialogs::dims {

namespace {

bool preset_ok(const SF2& bank, int32_t p) {
  return p >= 1 && uint32_t(p) <= bank.preset_count && size_t(p) < bank.presets.size();
}
bool layer_ok(const SF2& bank, int l) { return l >= 0 && uint32_t(l) < bank.layer_count && size_t(l) < bank.layers.size(); }
bool zone_ok(const SF2& bank, int z) { return z >= 0 && uint32_t(z) < bank.zone_count && size_t(z) < bank.zones.size(); }

std::string token8(uint32_t v) { return text_printf("%08x", v); }

struct Span {
  int low = 0, high = 127;
};
// A zone's range from its generator: low byte and value / 256.
Span zone_span(const ZONEDATA& z, int gen) {
  Span s;
  if (z.gen_set[gen]) {
    const int32_t v = SF2::round_int(z.gens[gen]);
    s.low = v & 0xFF;
    s.high = std::clamp(v / 256, 0, 255);
  }
  return s;
}

}  // namespace

std::vector<ITEM> collect_items(const SF2& bank, const PresetNodes& tree, const std::string& selection) {
  std::vector<ITEM> items;
  // Before the first change of selection the text is still empty and the
  // tree's own selected node is the one drawn highlighted.
  const std::string chosen =
      selection.empty() && tree.selected() != PresetNodes::NONE ? token8(tree.selected()) : selection;
  auto selected = [&](PresetNodes::Node n) { return chosen.find(token8(n)) != std::string::npos; };
  for (PresetNodes::Node pn : tree.children(PresetNodes::NONE)) {
    const int32_t p = tree.data(pn);
    if (!preset_ok(bank, p)) continue;
    const PRESETDATA& preset = bank.presets[size_t(p)];
    if (selected(pn)) items.push_back({text_printf("Preset '%s'", get_text(preset.name).c_str()), p, -1, -1});
    const std::vector<PresetNodes::Node> layer_nodes = tree.children(pn);
    for (size_t i = 0; i < layer_nodes.size(); ++i) {
      const int l = reflist::layer_at(preset.layer_list, int(i));
      if (!layer_ok(bank, l)) continue;
      const LAYERDATA& layer = bank.layers[size_t(l)];
      if (selected(layer_nodes[i]))
        items.push_back({text_printf("        Layer '%s'", get_text(layer.name).c_str()), -1, l, -1});
      const std::vector<PresetNodes::Node> zone_nodes = tree.children(layer_nodes[i]);
      for (size_t j = 0; j < zone_nodes.size(); ++j) {
        const int z = reflist::zone_at(layer.zone_list, int(j));
        if (!zone_ok(bank, z) || !selected(zone_nodes[j])) continue;
        const ZONEDATA& zone = bank.zones[size_t(z)];
        if (zone.sample >= bank.sample_count || zone.sample >= bank.samples.size()) continue;
        const Span k = zone_span(zone, GEN_KEY_RANGE), v = zone_span(zone, GEN_VEL_RANGE);
        items.push_back({text_printf("                Zone %03i-%03i %03i-%03i '%s'", k.low, k.high, v.low, v.high,
                                     get_text(bank.samples[zone.sample].name).c_str()),
                         -1, -1, z});
      }
    }
  }
  return items;
}

const std::vector<std::string>& dimension_items() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 128; ++i) v.push_back(std::to_string(i));
    v[1] = "1 - Mod Wheel";
    v[2] = "2 - Breath Controller";
    v[4] = "4 - Foot Controller";
    v[5] = "5 - Portamento time";
    v[64] = "64 - Sustain";
    v[65] = "65 - Portamento";
    v[66] = "66 - Sostenuto pedal";
    v[67] = "67 - Soft pedal";
    v[91] = "91 - Effect 1 depth";
    v[92] = "92 - Effect 2 depth";
    v[93] = "93 - Effect 3 depth";
    v[94] = "94 - Effect 4 depth";
    v[95] = "95 - Effect 5 depth";
    for (const char* s : {"---", "---", "---", "Channel Aftertouch", "Trigger Release", "Keyswitch", "Round Robin",
                          "Random", "Poly Aftertouch"})
      v.push_back(s);
    return v;
  }();
  return items;
}

void clear_zone_marks(SF2& bank) {
  for (ZONEDATA& z : bank.zones) z.written = 0;
}

void mark_item_zones(SF2& bank, const ITEM& item) {
  if (item.layer >= 0 && layer_ok(bank, item.layer)) {
    for (int z : reflist::zones(bank.layers[size_t(item.layer)].zone_list))
      if (zone_ok(bank, z)) bank.zones[size_t(z)].written = 1;
  } else if (item.zone >= 0 && zone_ok(bank, item.zone)) {
    bank.zones[size_t(item.zone)].written = 1;
  }
}

std::vector<int> marked_zones(const SF2& bank) {
  std::vector<int> out;
  const uint32_t n = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  for (uint32_t z = 0; z < n; ++z)
    if (bank.zones[z].written) out.push_back(int(z));
  return out;
}

std::array<int, 8> zone_fades(const ZONEDATA& z) {
  std::array<int, 8> f{};
  for (int g = 0; g < 2; ++g) {
    const uint8_t* b = z.fades + 4 * g;
    const Span r = zone_span(z, g == 0 ? GEN_KEY_RANGE : GEN_VEL_RANGE);
    // A fade whose start and end are both 0 is not set (a fade-out of 0..0
    // would silence the zone): it is the range's edge, as when no fade of
    // the group is set.
    const bool in_unset = b[0] == 0 && b[1] == 0, out_unset = b[2] == 0 && b[3] == 0;
    f[size_t(4 * g)] = in_unset ? r.low : b[0];
    f[size_t(4 * g + 1)] = in_unset ? r.low : b[1];
    f[size_t(4 * g + 2)] = out_unset ? r.high : b[2];
    f[size_t(4 * g + 3)] = out_unset ? r.high : b[3];
  }
  return f;
}

Gathered gather(const SF2& bank, const std::vector<int>& zones) {
  Gathered g;
  auto entries_of = [&](const ZONEDATA& z) { return std::clamp(z.dim_count, 0, kRows); };
  if (zones.size() == 1) {
    const ZONEDATA& z = bank.zones[size_t(zones[0])];
    for (int i = 0; i < entries_of(z); ++i) {
      Entry e;
      std::copy(z.dims[i], z.dims[i] + 10, e.begin());
      g.entries.push_back(e);
    }
  } else {
    for (int zi : zones) {
      const ZONEDATA& z = bank.zones[size_t(zi)];
      for (int i = 0; i < entries_of(z); ++i) {
        auto same = std::find_if(g.entries.begin(), g.entries.end(), [&](const Entry& e) { return e[0] == z.dims[i][0]; });
        if (same != g.entries.end()) {
          for (int b : {1, 2, 5, 6, 7, 8}) (*same)[size_t(b)] = z.dims[i][b];
        } else if (g.entries.size() < size_t(kRows)) {
          Entry e;
          std::copy(z.dims[i], z.dims[i] + 10, e.begin());
          g.entries.push_back(e);
        }
      }
    }
  }
  // The crossfades: each value where every zone has it, a blank where they differ.
  for (size_t n = 0; n < zones.size(); ++n) {
    const std::array<int, 8> f = zone_fades(bank.zones[size_t(zones[n])]);
    for (size_t k = 0; k < 8; ++k) {
      if (n == 0) g.fades[k] = f[k], g.shared[k] = true;
      else if (f[k] != g.fades[k]) g.shared[k] = false;
    }
    for (size_t p = 0; p < 4; ++p) g.fading[p] = g.fading[p] || f[2 * p] != f[2 * p + 1];
  }
  return g;
}

std::array<std::string, 8> fade_texts(const Gathered& g) {
  std::array<std::string, 8> t;
  for (size_t k = 0; k < 8; ++k)
    if (g.shared[k]) t[k] = std::to_string(g.fades[k]);
  return t;
}

bool row_from_entry(const Entry& e, Row& row) {
  const int id = e[0];
  if (id >= 128 && id <= 130) return false;
  row.ticked = true;
  row.entry_id = id;
  row.item = id == kPolyId ? kPolyItem : id;
  row.range_low = std::to_string(id == kPolyItem ? e[3] : e[1]);
  row.range_high = std::to_string(e[2]);
  row.high_visible = id != kPolyItem;
  for (int i = 0; i < 4; ++i) row.fade[i] = std::to_string(e[size_t(5 + i)]);
  return true;
}

bool fades_flat(const std::array<int, 8>& f) { return f[0] == f[1] && f[2] == f[3] && f[4] == f[5] && f[6] == f[7]; }

bool fades_flat(const std::array<std::string, 8>& t, const std::array<bool, 4>& fading) {
  for (size_t p = 0; p < 4; ++p) {
    const std::string &a = t[2 * p], &b = t[2 * p + 1];
    if (a.empty() || b.empty() ? fading[p] : read_field(a) != read_field(b)) return false;
  }
  return true;
}

int32_t read_field(const std::string& text) { return sampleparams::read_int(text); }

namespace {

int id_of_item(int item) { return item == kPolyItem ? kPolyId : item < 0 ? 0 : item; }

// A field the user changed: not blank, and not the text shown.
bool changed(const std::string& now, const std::string& shown) { return !now.empty() && now != shown; }

}  // namespace

void apply_to_zone(ZONEDATA& zone, const Shown& shown, const Shown& now, bool key_fades_edited,
                   bool vel_fades_edited) {
  // The crossfades: within an edited group, the changed fields over the zone's own values.
  const std::array<int, 8> own = zone_fades(zone);
  for (int group = 0; group < 2; ++group) {
    if (!(group == 0 ? key_fades_edited : vel_fades_edited)) continue;
    std::array<int, 8> f = own;
    bool any = false;
    for (size_t k = size_t(4 * group); k < size_t(4 * group + 4); ++k)
      if (changed(now.crossfade[k], shown.crossfade[k])) f[k] = read_field(now.crossfade[k]), any = true;
    if (!any) continue;
    for (int k = 4 * group; k < 4 * group + 4; ++k) zone.fades[k] = uint8_t(f[size_t(k)]);
  }

  // The entries: untouched unless a row changed.
  if (shown.rows == now.rows) return;
  const int before_count = std::clamp(zone.dim_count, 0, kRows);
  std::array<Entry, kRows> before{};
  for (int i = 0; i < before_count; ++i) std::copy(zone.dims[i], zone.dims[i] + 10, before[size_t(i)].begin());
  auto own_entry = [&](const Row& was) -> const Entry* {
    if (!was.ticked || was.item < 0) return nullptr;
    const int id = was.entry_id >= 0 ? was.entry_id : id_of_item(was.item);
    for (int i = 0; i < before_count; ++i)
      if (before[size_t(i)][0] == id) return &before[size_t(i)];
    return nullptr;
  };
  int n = 0;
  for (size_t r = 0; r < size_t(kRows); ++r) {
    const Row &row = now.rows[r], &was = shown.rows[r];
    if (!row.ticked) continue;
    const Entry* mine = own_entry(was);
    // A dimension shown for the item's other zones: this zone has none and gets none.
    if (was.ticked && !mine) continue;
    if (row == was) {
      // A row left as shown: the zone keeps its own entry, or gets none.
      if (mine) std::copy(mine->begin(), mine->end(), zone.dims[n++]);
      continue;
    }
    // A row ticked anew, or given another dimension, writes every field;
    // otherwise only the fields changed go over the zone's own entry. An
    // entry in the slot written keeps its bytes 3 and 4 unless set below.
    const bool whole = !mine || row.item != was.item;
    Entry e = mine ? *mine : before[size_t(n)];
    const int item = row.item < 0 ? 0 : row.item;
    if (whole) e[0] = uint8_t(id_of_item(item));
    const bool low_set = whole || changed(row.range_low, was.range_low);
    if (low_set) e[1] = uint8_t(read_field(row.range_low));
    if (whole || changed(row.range_high, was.range_high)) e[2] = uint8_t(read_field(row.range_high));
    for (size_t k = 0; k < 4; ++k)
      if (whole || changed(row.fade[k], was.fade[k])) e[5 + k] = uint8_t(read_field(row.fade[k]));
    if (item == DIM_RELEASE_TRIGGER && low_set) {
      const bool upper = read_field(row.range_low) >= 64;
      e[1] = upper ? 64 : 0;
      e[2] = upper ? 127 : 63;
      e[3] = upper ? 1 : 0;
    }
    std::copy(e.begin(), e.end(), zone.dims[n++]);
  }
  zone.dim_count = n;
}

}  // namespace vrlp::dialogs::dims
