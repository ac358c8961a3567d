// What the editor windows need of the main window: the loaded bank and the
// window's state, its texts and preset tree, and the few window services
// they call (busy cursor, repaints, the quick-edit preparation, the export
// marking). The main window implements it; tests give their own.
#pragma once
#include <cstdint>
#include <string>

#include "app/lists/list_tree.h"
#include "model/bank_model.h"
#include "app/form_state.h"

namespace vrlp::dialogs {

class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // The loaded bank.
  virtual SF2& bank() = 0;
  // The current sample's audio as the waveform view shows it.
  virtual const SAMPLEBUFFERS& view_buffers() const = 0;
  // Current selection, loop texts, note names, language, model snapshot.
  virtual TForm1State& state() = 0;
  // A UI text by slot number in the current language.
  virtual std::string text(int slot) const = 0;
  virtual lists::ListTree& preset_tree() = 0;
  // The preset tree changed (a node's picture); the view follows.
  virtual void preset_tree_changed() {}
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
