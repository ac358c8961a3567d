// The sample-editing commands of the waveform view: trims, delete, crop and
// level changes recorded in the edit script of a sample and its stereo
// partner, and their undo. Stored audio never changes; markers, zone
// start/end overrides and loops move with each recorded cut, and the current
// sample is reloaded afterwards.
#pragma once
#include <cstdint>

#include "model/window_state.h"

// Act on the samples selected in the sample list (FSelection).
void trim_start(TForm1State& form);
void trim_end(TForm1State& form);
void trim_after_loop_end(TForm1State& form);
void undo_sample_edits(TForm1State& form);

// Act on the current sample (FCurSample) and the waveform selection.
void delete_selection(TForm1State& form);
void crop_selection(TForm1State& form);
// type: 0 normalise, 1 fade in, 2 fade out; the whole sample without a selection.
void add_level_edit(TForm1State& form, int32_t type);
