// One run of the quick zone-parameter editor as its launcher sees it: the
// preset to edit, the model's snapshot taken before the editor changes
// anything, and what OK and Cancel keep.
#pragma once
#include <cstdint>
#include <functional>

#include "app/form_state.h"

class SF2;

namespace vrlp::tools {

// The editor window as the launcher drives it.
class IQuickEditor {
 public:
  virtual ~IQuickEditor() = default;
  // Fills the editor for the preset and shows it modally; true when a zone's
  // values were changed (the editor's changed flag).
  virtual bool edit(int32_t preset) = 0;
  // After an accepted run: reconciles the edited parameters' set flags.
  virtual void tidy_parameter_flags() = 0;
  // After a cancelled run: the bank, program and drum numbers edited in the
  // editor's program list go into the presets.
  virtual void store_program_numbers() = 0;
};

// The preset a run edits: the current one, or the first node's when none is
// current; -1 when that is outside the bank.
int32_t quick_edit_preset(const SF2& bank, int32_t current_preset, int32_t first_node_preset);

// Runs the editor on preset: the model is snapshotted (SampleTank banks
// aside) and the preset gets private copies of its zones the first time
// (collect_zones); an accepted run keeps the edits, a cancelled one puts the
// model back, every run alike, and keeps only the program numbers. Returns
// whether the run was accepted.
bool run_quick_editor(SF2& bank, TForm1State& form, IQuickEditor& editor, int32_t preset,
                      const std::function<void(int32_t preset)>& collect_zones);

}  // namespace vrlp::tools
