// Loop bookkeeping shared by every command that changes a sample's loop:
// the first loop of a changed sample is kept in FLoopBackup so the change can
// be undone, the current loop in FLoopEdits, from which the zones of the
// sample are updated. Also the loop commands themselves and the resampled
// 12-bit loop view.
#pragma once
#include <cstdint>
#include <string>

#include "model/window_state.h"

class SF2;

// Loop records: "S%08x %08x %08x %08x " (sample index, loop start, loop end,
// loop mode), 37 characters each, at most one per sample in a text.
namespace looprec {
constexpr size_t RECORD = 37;
constexpr size_t npos = std::string::npos;

std::string format(uint32_t sample, int32_t start, int32_t end, int32_t mode);
// Position of the sample's record in text, or npos.
size_t find(const std::string& text, uint32_t sample);
// Reads the three numbers of the record at pos; false when the record is cut short
// or its numbers are not hexadecimal.
bool parse(const std::string& text, size_t pos, int32_t& start, int32_t& end, int32_t& mode);
// find + parse.
bool lookup(const std::string& text, uint32_t sample, int32_t& start, int32_t& end, int32_t& mode);
// Removes the sample's record (nothing when it has none).
void erase(std::string& text, uint32_t sample);
}  // namespace looprec

// A loop as a file states it, read as every reader reads one (formats'
// ReadLosses::read_loop names the sample for each change): in frames from
// the sample's first, inside a sample of frames frames (-1 not known: only
// put in order). A loop of no length (its end its start, wherever it lies)
// is empty, and the sample plays without it. Else a start before the sample
// or past it becomes 0, an end before or past it the sample's end, so that
// a loop wholly outside is the whole sample (moved), also one that starts
// at the sample's end or ends at its first frame and has nothing inside;
// then a loop whose end lies before its start is read with the two swapped
// (reversed). The end is the frame after the loop, or with last_included
// the last frame looped, which becomes the frame after it once the two are
// in order (so that 19999..10000 loops 10000..19999). The loop returned
// ends with the frame after it. plays: the file plays the loop (its zone
// or sample loops); the verdict loops says whether it still does: a loop
// that plays and is not empty.
struct ReadLoop {
  int32_t start = 0, end = 0;
  bool moved = false, reversed = false;
  bool loops = false;
  bool empty() const { return end <= start; }
};
ReadLoop read_loop_points(int64_t start, int64_t end, int64_t frames, bool last_included = false, bool plays = true);

// A loop's ends as a file states them (its start and the frame after it,
// unsigned), in the model's 32-bit loop fields until the one rule reads
// them: each held at INT32_MAX and below, apart and in their order, so that
// only a loop of no length has its two ends equal.
struct LoopFields {
  int32_t start = 0, end = 0;
};
LoopFields loop_fields(uint64_t start, uint64_t end);

// Clears the work mark of every sample and marks those named in FSelection.
void mark_selected_samples(SF2& bank, const BankCursor& cursor);

void record_loop_edit(SF2& bank, SampleEdits& edits, uint16_t sample, int32_t start, int32_t end, int32_t mode);
// The zones that play their sample's loop take its recorded loop: a zone whose
// loop was the sample's (or empty, or that did not loop on an unlooped
// sample) takes the new points, and keeps its own kind of loop (until
// release stays until release); a zone with a loop of its own keeps it. A
// zone's loop before its first change is kept in FZoneLoops for the undo.
void apply_loop_edits_to_zones(SF2& bank, SampleEdits& edits);
// The same for the zones of one sample and its stereo partner only.
void apply_loop_edits_to_sample_zones(SF2& bank, SampleEdits& edits, uint32_t sample);
// A cut of frames start .. end - 1 recorded on sample: the zones of the
// sample with a loop of their own move it as the cut moves the sample's
// loop (those that play the sample's loop follow its record).
void move_zone_loops_for_cut(SF2& bank, SampleEdits& edits, uint32_t sample, int32_t start, int32_t end);
void prune_loop_backup(SampleEdits& edits);
void restore_loop_backup(SF2& bank, EditContext ctx);
void remove_looping(SF2& bank, EditContext ctx);
// The default loop spans the middle half of the current sample as view_buffers hold it.
void create_default_loop(SF2& bank, const SAMPLEBUFFERS& view_buffers, EditContext ctx);
void create_loop_from_selection(SF2& bank, EditContext ctx);

// The preview of the current sample with its loop stretched to whole 256-frame
// blocks and its samples cut to 12 bits; it rewrites view_buffers (the
// current sample's) and holds the new loop, length and rate in the sample
// until restore_resampled_sample puts the old ones back.
void build_resampled_loop_view(SF2& bank, SAMPLEBUFFERS& view_buffers, SampleEdits& edits, uint16_t sample);
void restore_resampled_sample(SF2& bank, SampleEdits& edits);

// Forgets a resampled sample without restoring it. Every bank loader calls it:
// the saved values belong to the bank that was loaded before, and restoring
// them would overwrite a sample of the new bank.
void clear_resampled_state(SampleEdits& edits);
