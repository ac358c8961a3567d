// The model's snapshot around a conversion, the model edits behind the
// preset tree's delete command, the removal of empty layers and two passes
// over the samples after a bank is loaded.
#pragma once
#include <cstdint>
#include <vector>

#include "model/window_state.h"

// The preset tree's node operations the model edits need; the main window
// implements it over its tree view (ModelView::PresetTree), tests fake it.
// Nodes are stable 32-bit ids, 0 for none; level 0 presets, 1 layers, 2 zones.
class SF2;

class IPresetTree {
 public:
  using Node = uint32_t;
  virtual ~IPresetTree() = default;
  virtual Node selected() const = 0;
  virtual int level(Node node) const = 0;
  virtual int32_t data(Node node) const = 0;
  virtual void set_data(Node node, int32_t data) = 0;
  virtual Node parent(Node node) const = 0;
  // Children of node in tree order; node 0 gives the top-level nodes.
  virtual std::vector<Node> children(Node node) const = 0;
  // Deletes a node (and its children) with the tree's change handling suppressed.
  virtual void delete_node(Node node) = 0;
  // Runs the tree's change handler for node, as a click on it would.
  virtual void run_change_handler(Node node) = 0;
  // Resets the range anchor and the state flags of the multi-selection.
  virtual void reset_multi_selection() = 0;
  // No preset is left: hide the preset panel and the labels, clear the sample panel.
  virtual void clear_preset_view() = 0;
  virtual void update_list_headers() = 0;
};

void snapshot_model(ModelSnapshot& snapshot, const SF2& bank, const BankList& list);
void discard_model_snapshot(ModelSnapshot& snapshot);
void restore_model(ModelSnapshot& snapshot, SF2& bank, BankList& list);

void delete_preset_tree_item(SF2& bank, EditContext ctx);
// Drops non-global layers without zones and renumbers the presets' layer lists.
void remove_empty_layers(SF2& bank);
void apply_default_sample_setting(SF2& bank, const FormOptions& options);
void mark_unused_samples(SF2& bank);
