// Start and end markers between a sample and the zones that play it: the
// zones' start and end overrides become the sample's markers when it is
// shown, and a dragged marker goes back into the zones when the drag ends.
#pragma once
#include <cstdint>

#include "app/form_state.h"
#include "app/panel/panel_state.h"
#include "model/bank_model.h"

namespace vrlp::panel {

// The current sample's and its partner's markers from the zones that use them.
void load_markers_from_zones(SF2& bank, TForm1State& form);
// Sample s's and its partner's markers into the overrides of their zones, for
// the markers whose handle is pressed.
void copy_markers_to_zones(SF2& bank, const HandleSlot (&handles)[HANDLE_SLOTS], bool stereo_link, uint16_t s);

}  // namespace vrlp::panel
