// The preset tree's order of the loaded presets.
#pragma once
#include <cstdint>
#include <vector>

#include "model/bank_model.h"
#include "model/window_state.h"

// Preset indices 1..preset_count in the preset tree's order: drum presets
// last, then by bank and by the low 8 bits of the program.
std::vector<uint32_t> sorted_preset_order(const SF2& bank);
// Rebuilds the preset tree (its builder takes the order from sorted_preset_order).
void sort_presets(ModelView& view);
