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

void snapshot_model(ModelSnapshot& s, const SF2& bank, const BankList& list) {
  s.taken = 1;
  s.sample_count = bank.sample_count;
  s.preset_count = bank.preset_count;
  s.layer_count = bank.layer_count;
  s.zone_count = bank.zone_count;
  s.samples.assign(bank.samples.begin(), bank.samples.begin() + std::min<size_t>(bank.sample_count, bank.samples.size()));
  s.samples.resize(s.samples.size() + SPARE);
  s.presets.assign(1, PRESETDATA{});
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) s.presets.push_back(bank.presets[p]);
  s.presets.resize(size_t(bank.preset_count) + 1 + SPARE);
  s.layers.assign(bank.layers.begin(), bank.layers.begin() + std::min<size_t>(bank.layer_count, bank.layers.size()));
  s.layers.resize(s.layers.size() + SPARE);
  s.zones.assign(bank.zones.begin(), bank.zones.begin() + std::min<size_t>(bank.zone_count, bank.zones.size()));
  s.zones.resize(s.zones.size() + SPARE);
  s.zone_modulators = bank.zone_modulators;
  // Where the bank's samples come from: a conversion of several banks opens
  // others in between, and the restored bank must still read its own file.
  s.source_format = bank.source_format;
  s.sf2_version = bank.sf2_version;
  s.sample_data_offset = bank.sample_data_offset;
  s.bank_image = bank.bank_image;
  s.bank_image_size = bank.bank_image_size;
  s.reader_data = bank.reader_data;
  s.info_texts.assign(std::begin(bank.info_texts), std::end(bank.info_texts));
  s.bank_index = list.FBankIndex;
  s.bank_path = list.FBankPath;
}

void discard_model_snapshot(ModelSnapshot& snapshot) {
  if (!snapshot.taken) return;
  snapshot = ModelSnapshot{};
}

void restore_model(ModelSnapshot& s, SF2& bank, BankList& list) {
  if (!s.taken) return;
  s.taken = 0;
  bank.sample_count = s.sample_count;
  bank.preset_count = s.preset_count;
  bank.layer_count = s.layer_count;
  bank.zone_count = s.zone_count;
  bank.samples = std::move(s.samples);
  bank.presets = std::move(s.presets);
  bank.layers = std::move(s.layers);
  bank.zones = std::move(s.zones);
  bank.zone_modulators = std::move(s.zone_modulators);
  bank.source_format = s.source_format;
  bank.sf2_version = s.sf2_version;
  bank.sample_data_offset = s.sample_data_offset;
  bank.bank_image = std::move(s.bank_image);
  bank.bank_image_size = s.bank_image_size;
  bank.reader_data = std::move(s.reader_data);
  for (size_t i = 0; i < s.info_texts.size() && i < size_t(SF2::INFO_COUNT); ++i)
    bank.info_texts[i] = std::move(s.info_texts[i]);
  list.FBankIndex = s.bank_index;
  list.FBankPath = std::move(s.bank_path);
  s = ModelSnapshot{};
}

void delete_preset_tree_item(SF2& bank, EditContext ctx) {
  IPresetTree* tree = ctx.view.PresetTree();
  if (!tree) return;
  const IPresetTree::Node node = tree->selected();
  if (!node) return;
  const int level = tree->level(node);
  const int32_t a = ctx.cursor.FCurPreset;
  const bool preset_ok = a >= 1 && uint32_t(a) <= bank.preset_count && uint32_t(a) < bank.presets.size();

  if (level == 2) {
    const IPresetTree::Node parent = tree->parent(node);
    const int32_t b = tree->data(parent), d = tree->data(node);
    if (b == -1 || d == -1 || !preset_ok) return;
    const int l = reflist::layer_at(bank.presets[a].layer_list, b);
    if (l < 0 || uint32_t(l) >= bank.layer_count) return;
    std::string& zones = bank.layers[l].zone_list;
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
    std::string& list = bank.presets[a].layer_list;
    const int t = reflist::layer_count(list);
    if (t < 1 || c < 0 || c >= t) return;
    const int l = reflist::layer_at(list, c);
    if (l < 0 || uint32_t(l) >= bank.layer_count) return;
    const IPresetTree::Node parent = tree->parent(node);
    reflist::remove_layer_at(list, c);
    tree->delete_node(node);
    renumber_children(*tree, parent);
    if (const IPresetTree::Node sel = tree->selected()) tree->run_change_handler(sel);
    return;
  }

  if (level != 0) return;
  // Every selected preset goes; layers, zones and samples stay in their arrays.
  // Before the first change of selection (a bank just opened) the list of
  // selected presets is empty and the highlighted preset is the one selected.
  if (ctx.cursor.FPresetSelection.empty()) ctx.cursor.FPresetSelection = node_token(node);
  tree->reset_multi_selection();
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) bank.presets[p].export_mark = 1;
  std::vector<IPresetTree::Node> doomed;
  for (IPresetTree::Node n : tree->children(0)) {
    const std::string token = node_token(n);
    const size_t at = ctx.cursor.FPresetSelection.find(token);
    if (at == std::string::npos) continue;
    const int32_t p = tree->data(n);
    if (p >= 1 && uint32_t(p) <= bank.preset_count) bank.presets[p].export_mark = 0;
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
    if (p >= 1 && uint32_t(p) <= bank.preset_count && uint32_t(p) < bank.presets.size()) presets[k] = bank.presets[p];
    tree->set_data(n, int32_t(k));
  }
  bank.presets = std::move(presets);
  bank.preset_count = k;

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

void remove_empty_layers(SF2& bank) {
  const uint32_t n = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  std::vector<int32_t> new_index(n, -1);
  uint32_t staying = 0;
  for (uint32_t l = 0; l < n; ++l)
    if (!bank.layers[l].zone_list.empty() || bank.layers[l].global) new_index[l] = int32_t(staying++);
  if (staying == n) return;
  // Every entry of every list is renumbered (or dropped), not only the first
  // one of each layer, so that a preset listing a layer twice stays consistent.
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) {
    std::string kept;
    for (int l : reflist::layers(bank.presets[p].layer_list)) {
      if (l >= 0 && uint32_t(l) < n) {
        if (new_index[l] >= 0) reflist::append_layer(kept, uint32_t(new_index[l]));
      } else {
        reflist::append_layer(kept, uint32_t(l));  // not a layer of this bank: left as it was
      }
    }
    bank.presets[p].layer_list = std::move(kept);
  }
  for (uint32_t l = 0; l < n; ++l)
    if (new_index[l] >= 0 && uint32_t(new_index[l]) != l) bank.layers[new_index[l]] = std::move(bank.layers[l]);
  bank.layer_count = staying;
}

void apply_default_sample_setting(SF2& bank, const FormOptions& options) {
  if (bank.sample_count == 0 || !options.FGlobalXFade) return;
  for (uint32_t i = 0; i < bank.sample_count; ++i)
    if (bank.samples[i].xfade_length == 0) bank.samples[i].xfade_length = options.FGlobalXFadeValue;
}

void mark_unused_samples(SF2& bank) {
  for (uint32_t i = 0; i < bank.sample_count; ++i) bank.samples[i].unreferenced = 1;
  for (uint32_t z = 0; z < bank.zone_count; ++z) {
    const ZONEDATA& zone = bank.zones[z];
    if (zone.global || zone.sample >= bank.sample_count) continue;
    SAMPLEDATA& s = bank.samples[zone.sample];
    s.unreferenced = 0;
    if ((s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(bank.sample_count))
      bank.samples[s.partner_index()].unreferenced = 0;
  }
}
