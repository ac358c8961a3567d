// The sample-editing commands of the waveform view: trims, delete, crop and
// level changes recorded in the edit script of a sample and its stereo
// partner, and their undo. Stored audio never changes; markers, zone
// start/end overrides and loops move with each recorded cut, and the current
// sample is reloaded afterwards.
#pragma once
#include <cstdint>

#include "model/bank_model.h"
#include "model/window_state.h"

// Act on the samples of bank selected in the sample list (FSelection).
void trim_start(SF2& bank, EditContext ctx);
void trim_end(SF2& bank, EditContext ctx);
void trim_after_loop_end(SF2& bank, EditContext ctx);
void undo_sample_edits(SF2& bank, EditContext ctx);

// Act on the current sample (FCurSample) and the waveform selection.
void delete_selection(SF2& bank, EditContext ctx);
void crop_selection(SF2& bank, EditContext ctx);
// type: 0 normalise, 1 fade in, 2 fade out; the whole sample without a selection.
void add_level_edit(SF2& bank, EditContext ctx, int32_t type);
