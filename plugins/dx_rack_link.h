// Wires the effects rack to the DX wrapper and the filter registry: the rack
// lists the registry's audio-effect filters and loads a chosen one through
// the wrapper's entry points, like a plug-in library.
#pragma once
#include <vector>

#include "plugins/fx_rack.h"

namespace vrlp {

// The wrapper's entry points in the rack's form.
DxWrapperEntries dx_wrapper_entries();
// The registry's filters with an audio input and an output (at most 1024),
// with what the rack's list reads of each.
std::vector<DxFilterInfo> registry_dx_filters();
// Sets both on the rack.
void connect_dx_wrapper(FXRACK& rack);

}  // namespace vrlp
