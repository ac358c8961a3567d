// What the editor windows need of the main window: the loaded bank and the
// parts of the window's state they read and change, its texts and preset
// tree, and the few window services they call (busy cursor, repaints, the
// quick-edit preparation, the export marking). The main window implements
// it; tests give their own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/bank_model.h"
#include "model/window_state.h"

namespace vrlp::dialogs {

// The preset tree as the editors read it. Nodes are named by stable 32-bit
// ids; the children of NONE are the top-level nodes, one per preset, whose
// number is the preset's; a preset node's children are its layers' nodes, a
// layer node's its zones'.
class PresetNodes {
 public:
  using Node = uint32_t;
  static constexpr Node NONE = 0;
  virtual ~PresetNodes() = default;
  virtual std::vector<Node> children(Node node) const = 0;
  virtual int32_t data(Node node) const = 0;
  // The node the tree shows selected; NONE when none is.
  virtual Node selected() const = 0;
};

class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // The loaded bank.
  virtual SF2& bank() = 0;
  // Changes whenever another bank is loaded or the bank is emptied.
  virtual uint32_t bank_generation() const { return 0; }
  // The current sample's audio as the waveform view shows it.
  virtual const SAMPLEBUFFERS& view_buffers() const = 0;
  // The window's options (language, note names), its cursor in the bank
  // (current preset and sample, the preset tree's selection), the loop edits.
  virtual FormOptions& options() = 0;
  virtual BankCursor& cursor() = 0;
  virtual SampleEdits& edits() = 0;
  // The snapshot the quick editor takes of the bank before a preset's edits,
  // and the bank list it is taken and restored with.
  virtual ModelSnapshot& model_snapshot() = 0;
  virtual BankList& bank_list() = 0;
  // A UI text by slot number in the current language.
  virtual std::string text(int slot) const = 0;
  virtual const PresetNodes& preset_tree() = 0;
  // The preset node shows its preset as a drum kit or as an instrument.
  virtual void show_drum_preset(PresetNodes::Node node, bool drum) { (void)node, (void)drum; }
  virtual void set_busy(bool busy) { (void)busy; }
  // Gives the preset private copies of its zones and fills their display blocks.
  virtual void prepare_quick_edit(int32_t preset) = 0;
  // Sets the export mark of the preset and of its layers, zones and samples.
  virtual void mark_preset_for_export(uint16_t preset) = 0;
  // The preset's program, bank or drum flag changed.
  virtual void preset_numbers_changed(int32_t preset) { (void)preset; }
  // Copies the sample's start and end markers into its zones when the options ask for it.
  virtual void copy_markers_to_zones(uint16_t sample) { (void)sample; }
  virtual void repaint_wave() {}
  virtual void refresh() {}
};

}  // namespace vrlp::dialogs
