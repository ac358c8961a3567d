#include "app/tools/quick_edit.h"

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/snapshot.h"

namespace vrlp::tools {

int32_t quick_edit_preset(const SF2& bank, int32_t current_preset, int32_t first_node_preset) {
  const int32_t p = current_preset != 0 ? current_preset : first_node_preset;
  return p < 0 || uint32_t(p) > bank.preset_count || size_t(p) >= bank.presets.size() ? -1 : p;
}

bool run_quick_editor(SF2& bank, TForm1State& form, IQuickEditor& editor, int32_t preset,
                      const std::function<void(int32_t)>& collect_zones) {
  // The snapshot is taken on every run: a preset whose zones are already its
  // own would otherwise keep a cancelled run's edits.
  if (bank.source_format != SOURCE_SAMPLETANK) {
    snapshot_model(form.FModelSnapshot, bank, form);
    if (preset >= 1 && !bank.presets[size_t(preset)].merge_layers && collect_zones) collect_zones(preset);
  }
  const bool accepted = editor.edit(preset);
  if (accepted) {
    discard_model_snapshot(form.FModelSnapshot);
    editor.tidy_parameter_flags();
  } else {
    restore_model(form.FModelSnapshot, bank, form);
    editor.store_program_numbers();
  }
  return accepted;
}

}  // namespace vrlp::tools
