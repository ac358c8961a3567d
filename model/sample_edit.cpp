/*
 * Records the waveform view's cuts and level changes as edits and takes them back on undo. Each
 * command stops playback, settles its target (the marked samples or the current one) and, if there
 * is something to act on, ends in a reload of the view. A cut goes through record_cut into nowe,
 * whose change flags then decide whether pass_loops_on and update_zone_overrides carry new loops
 * and markers to the zones. As nowe outlives a command, the flags have to be cleared before its
 * first cut. Level changes move no frames, so they go straight into the edit script.
 */
#include "model/sample_edit.h"

#include <algorithm>
#include <cstdio>

#include "model/edit_script.h"
#include "model/loops.h"
#include "model/bank_model.h"

namespace {

// A cut to here runs to the end of any sample.
constexpr int32_t TO_THE_END = 99999999;

bool valid_sample(const SF2& bank, uint32_t i) { return i < bank.sample_count && i < bank.samples.size(); }

// Returns -1 for no partner: a partner field of 0 means none, and an index outside the bank counts
// as none too. The index i itself must already be valid.
int partner_of(const SF2& bank, uint32_t i) {
  const int p = bank.samples[i].partner_index();
  return bank.samples[i].partner != 0 && valid_sample(bank, uint32_t(p)) ? p : -1;
}

// A flag left from an earlier command would make update_zone_overrides write overrides for a cut
// that moved no marker.
void clear_flags() {
  nowe.loops_changed = 0;
  nowe.start_marker_changed = 0;
  nowe.end_marker_changed = 0;
}

void record_cut(SF2& bank, SampleEdits& edits, uint32_t sample, int32_t start, int32_t end) {
  // Loops moved by the cut go through the loop bookkeeping, so they can be undone.
  NOWE::set_loop_recorder(&record_loop_edit);
  nowe.add_delete_edit(bank, edits, int32_t(sample), start, end);
  // A zone's loop of its own stays on the same sound as well.
  move_zone_loops_for_cut(bank, edits, sample, start, end);
}

// Zones of the sample and its partner take the moved markers as their overrides.
void update_zone_overrides(SF2& bank, uint32_t sample) {
  if (!nowe.start_marker_changed && !nowe.end_marker_changed) return;
  const int p = partner_of(bank, sample);
  const uint32_t n = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  for (uint32_t z = 0; z < n; ++z) {
    ZONEDATA& zone = bank.zones[z];
    if (zone.sample != sample && (p < 0 || zone.sample != uint32_t(p))) continue;
    // Each zone takes the markers of the sample it plays, so a partner's zone gets the partner's
    // markers, not those of the sample that was cut.
    const SAMPLEDATA& s = bank.samples[zone.sample];
    if (nowe.start_marker_changed) {
      zone.start_override = s.start_marker;
      zone.start_override_set = 1;
    }
    if (nowe.end_marker_changed) {
      zone.end_override = s.end_marker;
      zone.end_override_set = 1;
    }
  }
}

void pass_loops_on(SF2& bank, SampleEdits& edits) {
  if (nowe.loops_changed) apply_loop_edits_to_zones(bank, edits);
}

void reload(EditContext ctx) {
  // The flag is up only while the view reloads, so code running inside the reload can tell it from
  // an ordinary sample change.
  ctx.edits.FReloadingView = 1;
  ctx.view.ReloadCurrentSample();
  ctx.edits.FReloadingView = 0;
}

std::vector<uint32_t> marked_samples(const SF2& bank) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < bank.sample_count && i < bank.samples.size(); ++i)
    if (bank.samples[i].export_mark) out.push_back(i);
  return out;
}

// The sample's frame count (of one channel of an interleaved record).
int32_t frame_count(const SAMPLEDATA& s) {
  // Depths below 8 bits give 0 frames instead of a division by zero. 96000 bytes of 16-bit
  // interleaved data are 48000 words, so 24000 frames.
  const int w = s.bits / 8;
  if (w <= 0) return 0;
  int32_t frames = s.data_bytes / w;
  if (s.interleaved) frames /= 2;
  return frames;
}

// The sample's end: its end marker, else its frame count.
int32_t sample_end(const SAMPLEDATA& s) { return s.end_marker != 0 ? s.end_marker : frame_count(s); }

// Runs one cut per marked sample; cut_for gives the range or false to skip.
template <typename CutFor>
void trim_marked(SF2& bank, EditContext ctx, CutFor cut_for) {
  ctx.view.StopPlayback();
  mark_selected_samples(bank, ctx.cursor);
  clear_flags();
  for (uint32_t i : marked_samples(bank)) {
    int32_t s, e;
    if (!cut_for(bank.samples[i], s, e)) continue;
    record_cut(bank, ctx.edits, i, s, e);
    update_zone_overrides(bank, i);
  }
  // Runs once after the loop, when the cuts of all marked samples are recorded.
  pass_loops_on(bank, ctx.edits);
  reload(ctx);
}

// Orders the selection, so one dragged from 900 back to 300 gives 300 to 900. On false, s and e
// are left unset and must not be read.
bool current_range(const SF2& bank, const BankCursor& cursor, uint16_t& cur, int32_t& s, int32_t& e) {
  cur = uint16_t(cursor.FCurSample);
  if (!valid_sample(bank, cur) || !cursor.FWaveSelection.present) return false;
  s = std::min(cursor.FWaveSelection.start, cursor.FWaveSelection.end);
  e = std::max(cursor.FWaveSelection.start, cursor.FWaveSelection.end);
  return true;
}

}  // namespace

void trim_start(SF2& bank, EditContext ctx) {
  trim_marked(bank, ctx, [](const SAMPLEDATA& smp, int32_t& s, int32_t& e) {
    s = 0;
    e = smp.start_marker;
    return smp.start_marker > 0;
  });
}

void trim_end(SF2& bank, EditContext ctx) {
  trim_marked(bank, ctx, [](const SAMPLEDATA& smp, int32_t& s, int32_t& e) {
    // An end marker of 0 means that none is set; cutting from there would remove the whole sample,
    // so the last line skips it.
    s = smp.end_marker;
    e = TO_THE_END;
    return smp.end_marker > 0;
  });
}

void trim_after_loop_end(SF2& bank, EditContext ctx) {
  trim_marked(bank, ctx, [](const SAMPLEDATA& smp, int32_t& s, int32_t& e) {
    // 100 frames behind the loop end remain.
    s = int32_t(std::min<int64_t>(int64_t(smp.loop_end) + 100, sample_end(smp)));
    e = TO_THE_END;
    return smp.loop_mode != 0;
  });
}

void delete_selection(SF2& bank, EditContext ctx) {
  ctx.view.StopPlayback();
  uint16_t cur;
  int32_t s, e;
  if (!current_range(bank, ctx.cursor, cur, s, e)) return;
  clear_flags();
  record_cut(bank, ctx.edits, cur, s, e);
  pass_loops_on(bank, ctx.edits);
  update_zone_overrides(bank, cur);
  reload(ctx);
}

void crop_selection(SF2& bank, EditContext ctx) {
  ctx.view.StopPlayback();
  uint16_t cur;
  int32_t s, e;
  if (!current_range(bank, ctx.cursor, cur, s, e)) return;
  clear_flags();
  // The tail goes first because cutting the front moves all later frames down. For a selection of
  // 1000 to 5000, removing 0 to 1000 first would leave its end at 4000, and e would be wrong.
  record_cut(bank, ctx.edits, cur, e, TO_THE_END);
  pass_loops_on(bank, ctx.edits);
  update_zone_overrides(bank, cur);
  clear_flags();
  record_cut(bank, ctx.edits, cur, 0, s);
  pass_loops_on(bank, ctx.edits);
  update_zone_overrides(bank, cur);
  reload(ctx);
}

void undo_sample_edits(SF2& bank, EditContext ctx) {
  ctx.view.StopPlayback();
  mark_selected_samples(bank, ctx.cursor);
  const uint32_t zones = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  for (uint32_t i : marked_samples(bank)) {
    const int p = partner_of(bank, i);
    // The partner is restored along with the sample, even if it isn't marked itself; -1 stands for
    // no partner.
    for (int k : {int(i), p}) {
      if (k < 0) continue;
      SAMPLEDATA& s = bank.samples[k];
      s.start_marker = s.start_marker_at_load;
      s.end_marker = s.end_marker_at_load;
      s.edit_script.clear();
      const int32_t frames = frame_count(s);
      for (uint32_t z = 0; z < zones; ++z) {
        ZONEDATA& zone = bank.zones[z];
        if (zone.sample != uint32_t(k)) continue;
        zone.start_override = zone.start_override_at_load;
        zone.end_override = zone.end_override_at_load;
        // Set as loaded: a start or end of the zone's own (the loaders leave
        // a zone without one at 0, and its end at 0 or the sample's length).
        zone.start_override_set = zone.start_override_at_load != 0;
        // For a sample of 48000 frames, a loaded end of 48000 is no override, while 40000 is one.
        zone.end_override_set = zone.end_override_at_load != 0 && zone.end_override_at_load != frames;
      }
    }
  }
  restore_loop_backup(bank, ctx);
  reload(ctx);
}

void add_level_edit(SF2& bank, EditContext ctx, int32_t type) {
  ctx.view.StopPlayback();
  static const char* const names[3] = {"NOR", "FIN", "FOU"};
  const uint16_t cur = uint16_t(ctx.cursor.FCurSample);
  if (!valid_sample(bank, cur) || type < 0 || type > 2) return;
  // Without a selection both stay 0, the range that stands for the whole sample.
  uint32_t s = 0, e = 0;
  if (ctx.cursor.FWaveSelection.present) {
    s = uint32_t(std::min(ctx.cursor.FWaveSelection.start, ctx.cursor.FWaveSelection.end));
    e = uint32_t(std::max(ctx.cursor.FWaveSelection.start, ctx.cursor.FWaveSelection.end));
  }
  const std::string command = edit_command(names[type], s, e);
  // Commands are appended, so the script keeps the order in which the edits were made, and the
  // partner gets the same text to keep both channels alike.
  bank.samples[cur].edit_script += command;
  const int p = partner_of(bank, cur);
  if (p >= 0) bank.samples[p].edit_script += command;
  reload(ctx);
}
