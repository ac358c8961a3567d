#include "model/snapshot.h"

#include <cstdio>
#include <string>

#include "model/bank_model.h"

namespace {
constexpr size_t SPARE = 100;

std::string node_token(IPresetTree::Node n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x ", n);
  return buf;
}

void renumber_children(IPresetTree& tree, IPresetTree::Node parent) {
  int32_t k = 0;
  for (IPresetTree::Node c : tree.children(parent)) tree.set_data(c, k++);
}
}  // namespace

void snapshot_model(ModelSnapshot& s, const BankList& list) {
  s.taken = 1;
  s.sample_count = sf2.sample_count;
  s.preset_count = sf2.preset_count;
  s.layer_count = sf2.layer_count;
  s.zone_count = sf2.zone_count;
  s.samples.assign(sf2.samples.begin(), sf2.samples.begin() + std::min<size_t>(sf2.sample_count, sf2.samples.size()));
  s.samples.resize(s.samples.size() + SPARE);
  s.presets.assign(1, PRESETDATA{});
  for (uint32_t p = 1; p <= sf2.preset_count && p < sf2.presets.size(); ++p) s.presets.push_back(sf2.presets[p]);
  s.presets.resize(size_t(sf2.preset_count) + 1 + SPARE);
  s.layers.assign(sf2.layers.begin(), sf2.layers.begin() + std::min<size_t>(sf2.layer_count, sf2.layers.size()));
  s.layers.resize(s.layers.size() + SPARE);
  s.zones.assign(sf2.zones.begin(), sf2.zones.begin() + std::min<size_t>(sf2.zone_count, sf2.zones.size()));
  s.zones.resize(s.zones.size() + SPARE);
  s.zone_modulators = sf2.zone_modulators;
  // Where the bank's samples come from: a conversion of several banks opens
  // others in between, and the restored bank must still read its own file.
  s.source_format = sf2.source_format;
  s.sf2_version = sf2.sf2_version;
  s.sample_data_offset = sf2.sample_data_offset;
  s.bank_image = sf2.bank_image;
  s.bank_image_size = sf2.bank_image_size;
  s.info_texts.assign(std::begin(sf2.info_texts), std::end(sf2.info_texts));
  s.bank_index = list.FBankIndex;
  s.bank_path = list.FBankPath;
}

void discard_model_snapshot(ModelSnapshot& snapshot) {
  if (!snapshot.taken) return;
  snapshot = ModelSnapshot{};
}

void restore_model(ModelSnapshot& s, BankList& list) {
  if (!s.taken) return;
  s.taken = 0;
  sf2.sample_count = s.sample_count;
  sf2.preset_count = s.preset_count;
  sf2.layer_count = s.layer_count;
  sf2.zone_count = s.zone_count;
  sf2.samples = std::move(s.samples);
  sf2.presets = std::move(s.presets);
  sf2.layers = std::move(s.layers);
  sf2.zones = std::move(s.zones);
  sf2.zone_modulators = std::move(s.zone_modulators);
  sf2.source_format = s.source_format;
  sf2.sf2_version = s.sf2_version;
  sf2.sample_data_offset = s.sample_data_offset;
  sf2.bank_image = std::move(s.bank_image);
  sf2.bank_image_size = s.bank_image_size;
  for (size_t i = 0; i < s.info_texts.size() && i < size_t(SF2::INFO_COUNT); ++i)
    sf2.info_texts[i] = std::move(s.info_texts[i]);
  list.FBankIndex = s.bank_index;
  list.FBankPath = std::move(s.bank_path);
  s = ModelSnapshot{};
}

void delete_preset_tree_item(EditContext ctx) {
  IPresetTree* tree = ctx.view.PresetTree();
  if (!tree) return;
  const IPresetTree::Node node = tree->selected();
  if (!node) return;
  const int level = tree->level(node);
  const int32_t a = ctx.cursor.FCurPreset;
  const bool preset_ok = a >= 1 && uint32_t(a) <= sf2.preset_count && uint32_t(a) < sf2.presets.size();

  if (level == 2) {
    const IPresetTree::Node parent = tree->parent(node);
    const int32_t b = tree->data(parent), d = tree->data(node);
    if (b == -1 || d == -1 || !preset_ok) return;
    const int l = reflist::layer_at(sf2.presets[a].layer_list, b);
    if (l < 0 || uint32_t(l) >= sf2.layer_count) return;
    std::string& zones = sf2.layers[l].zone_list;
    if (d < 0 || size_t(d + 1) * reflist::ZONE_TOKEN > zones.size()) return;
    const std::string token = zones.substr(size_t(d) * reflist::ZONE_TOKEN, reflist::ZONE_TOKEN);
    const size_t at = zones.find(token);
    if (at == std::string::npos) return;
    zones.erase(at, reflist::ZONE_TOKEN);
    tree->delete_node(node);
    renumber_children(*tree, parent);
    if (const IPresetTree::Node sel = tree->selected()) tree->run_change_handler(sel);
    return;
  }

  if (level == 1) {
    const int32_t c = ctx.cursor.FCurLayer;
    if (!preset_ok) return;
    std::string& list = sf2.presets[a].layer_list;
    const int t = reflist::layer_count(list);
    if (t < 1 || c < 0 || c >= t) return;
    const int l = reflist::layer_at(list, c);
    if (l < 0 || uint32_t(l) >= sf2.layer_count) return;
    const IPresetTree::Node parent = tree->parent(node);
    reflist::remove_layer_at(list, c);
    tree->delete_node(node);
    renumber_children(*tree, parent);
    if (const IPresetTree::Node sel = tree->selected()) tree->run_change_handler(sel);
    return;
  }

  if (level != 0) return;
  // Every selected preset goes; layers, zones and samples stay in their arrays.
  tree->reset_multi_selection();
  for (uint32_t p = 1; p <= sf2.preset_count && p < sf2.presets.size(); ++p) sf2.presets[p].export_mark = 1;
  std::vector<IPresetTree::Node> doomed;
  for (IPresetTree::Node n : tree->children(0)) {
    const std::string token = node_token(n);
    const size_t at = ctx.cursor.FPresetSelection.find(token);
    if (at == std::string::npos) continue;
    const int32_t p = tree->data(n);
    if (p >= 1 && uint32_t(p) <= sf2.preset_count) sf2.presets[p].export_mark = 0;
    doomed.push_back(n);
    ctx.cursor.FPresetSelection.erase(at, token.size());
  }
  for (IPresetTree::Node n : doomed) tree->delete_node(n);

  const std::vector<IPresetTree::Node> left = tree->children(0);
  std::vector<PRESETDATA> presets(left.size() + 1 + 8);
  uint32_t k = 0;
  for (IPresetTree::Node n : left) {
    const int32_t p = tree->data(n);
    ++k;
    if (p >= 1 && uint32_t(p) <= sf2.preset_count && uint32_t(p) < sf2.presets.size()) presets[k] = sf2.presets[p];
    tree->set_data(n, int32_t(k));
  }
  sf2.presets = std::move(presets);
  sf2.preset_count = k;

  if (const IPresetTree::Node sel = tree->selected()) {
    ctx.cursor.FPresetSelection = node_token(sel);
    ctx.cursor.FCurPreset = tree->data(sel);
  }
  if (k > 0) {
    if (const IPresetTree::Node sel = tree->selected()) tree->run_change_handler(sel);
  } else {
    ctx.cursor.FCurPreset = 0;
    ctx.cursor.FCurLayer = -1;
    ctx.cursor.FCurZone = -1;
    ctx.cursor.FCurSample = -1;
    tree->clear_preset_view();
  }
  tree->update_list_headers();
}


void remove_empty_layers(SF2& sf2) {
  const uint32_t n = std::min<uint32_t>(sf2.layer_count, uint32_t(sf2.layers.size()));
  std::vector<int32_t> new_index(n, -1);
  uint32_t staying = 0;
  for (uint32_t l = 0; l < n; ++l)
    if (!sf2.layers[l].zone_list.empty() || sf2.layers[l].global) new_index[l] = int32_t(staying++);
  if (staying == n) return;
  // Every entry of every list is renumbered (or dropped), not only the first
  // one of each layer, so that a preset listing a layer twice stays consistent.
  for (uint32_t p = 1; p <= sf2.preset_count && p < sf2.presets.size(); ++p) {
    std::string kept;
    for (int l : reflist::layers(sf2.presets[p].layer_list)) {
      if (l >= 0 && uint32_t(l) < n) {
        if (new_index[l] >= 0) reflist::append_layer(kept, uint32_t(new_index[l]));
      } else {
        reflist::append_layer(kept, uint32_t(l));  // not a layer of this bank: left as it was
      }
    }
    sf2.presets[p].layer_list = std::move(kept);
  }
  for (uint32_t l = 0; l < n; ++l)
    if (new_index[l] >= 0 && uint32_t(new_index[l]) != l) sf2.layers[new_index[l]] = std::move(sf2.layers[l]);
  sf2.layer_count = staying;
}

void apply_default_sample_setting(const FormOptions& options) {
  if (sf2.sample_count == 0 || !options.FGlobalXFade) return;
  for (uint32_t i = 0; i < sf2.sample_count; ++i)
    if (sf2.samples[i].xfade_length == 0) sf2.samples[i].xfade_length = options.FGlobalXFadeValue;
}

void mark_unused_samples() {
  for (uint32_t i = 0; i < sf2.sample_count; ++i) sf2.samples[i].unreferenced = 1;
  for (uint32_t z = 0; z < sf2.zone_count; ++z) {
    const ZONEDATA& zone = sf2.zones[z];
    if (zone.global || zone.sample >= sf2.sample_count) continue;
    SAMPLEDATA& s = sf2.samples[zone.sample];
    s.unreferenced = 0;
    if ((s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(sf2.sample_count))
      sf2.samples[s.partner_index()].unreferenced = 0;
  }
}
