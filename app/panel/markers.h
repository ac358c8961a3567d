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

// The end marker where the view shows it: one never set stands at the last
// frame of the channel (frames long).
int32_t shown_end_marker(const SAMPLEDATA& s, int64_t frames);
// Where a marker dragged to frame goes in a channel of frames frames: a start
// marker stays at least one frame before the sample's end marker, an end
// marker at least one frame after its start marker.
int32_t dragged_marker(int64_t frame, bool start, const SAMPLEDATA& s, int64_t frames);

}  // namespace vrlp::panel
