// Tools that repair or prepare a loaded bank before it is converted: stereo
// pairs found by name, duplicate sample names numbered, key crossfades
// removed from every preset. Each works on the whole bank model and returns
// the message the window shows; the window refreshes its lists.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/form_state.h"

class SF2;

namespace vrlp::tools {

struct ToolResult {
  int32_t count = 0;    // pairs found, samples renamed, presets changed
  std::string message;  // for the message box
};

// Links mono samples named as left and right halves of one stem.
ToolResult find_stereo_samples(SF2& bank, const FormOptions& options);

// The name a sample is numbered by and its role among equal names (0, or
// 4 / 2 for the halves of a stereo pair).
struct BaseName {
  std::string name;
  int32_t role = 0;
};
BaseName duplicate_base_name(const SAMPLEDATA& s, bool akai_cd);
// Numbers equal names ("Kick01", "Kick02"...) and renames every sample
// whose name changes; the halves of a pair keep "-L" / "-R" on their output
// names.
ToolResult rename_duplicate_samples(SF2& bank, const FormOptions& options);

// For every preset: mark it for export alone (mark_preset) and let remove
// take the overlapping key crossfades out of the marked zones; remove says
// whether it changed anything.
ToolResult remove_key_crossfades(SF2& bank, const FormOptions& options,
                                 const std::function<void(uint16_t preset)>& mark_preset,
                                 const std::function<bool()>& remove);

}  // namespace vrlp::tools
