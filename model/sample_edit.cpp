#include "model/sample_edit.h"

#include <algorithm>
#include <cstdio>

#include "model/edit_script.h"
#include "model/loops.h"
#include "model/bank_model.h"

namespace {

// A cut to here runs to the end of any sample.
constexpr int32_t TO_THE_END = 99999999;

bool valid_sample(uint32_t i) { return i < sf2.sample_count && i < sf2.samples.size(); }

int partner_of(uint32_t i) {
  const int p = sf2.samples[i].partner_index();
  return sf2.samples[i].partner != 0 && valid_sample(uint32_t(p)) ? p : -1;
}

void clear_flags() {
  nowe.loops_changed = 0;
  nowe.start_marker_changed = 0;
  nowe.end_marker_changed = 0;
}

void record_cut(SampleEdits& edits, uint32_t sample, int32_t start, int32_t end) {
  // Loops moved by the cut go through the loop bookkeeping, so they can be undone.
  NOWE::set_loop_recorder(&record_loop_edit);
  nowe.add_delete_edit(edits, int32_t(sample), start, end);
}

// Zones of the sample and its partner take the moved markers as their overrides.
void update_zone_overrides(uint32_t sample) {
  if (!nowe.start_marker_changed && !nowe.end_marker_changed) return;
  const int p = partner_of(sample);
  const uint32_t n = std::min<uint32_t>(sf2.zone_count, uint32_t(sf2.zones.size()));
  for (uint32_t z = 0; z < n; ++z) {
    ZONEDATA& zone = sf2.zones[z];
    if (zone.sample != sample && (p < 0 || zone.sample != uint32_t(p))) continue;
    const SAMPLEDATA& s = sf2.samples[zone.sample];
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

void pass_loops_on(const SampleEdits& edits) {
  if (nowe.loops_changed) apply_loop_edits_to_zones(edits);
}

void reload(EditContext ctx) {
  ctx.edits.FReloadingView = 1;
  ctx.view.ReloadCurrentSample();
  ctx.edits.FReloadingView = 0;
}

std::vector<uint32_t> marked_samples() {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < sf2.sample_count && i < sf2.samples.size(); ++i)
    if (sf2.samples[i].export_mark) out.push_back(i);
  return out;
}

// The sample's end: its end marker, else its frame count.
int32_t sample_end(const SAMPLEDATA& s) {
  if (s.end_marker != 0) return s.end_marker;
  const int w = s.bits / 8;
  if (w <= 0) return 0;
  int32_t frames = s.data_bytes / w;
  if (s.interleaved) frames /= 2;
  return frames;
}

// Runs one cut per marked sample; cut_for gives the range or false to skip.
template <typename CutFor>
void trim_marked(EditContext ctx, CutFor cut_for) {
  ctx.view.StopPlayback();
  mark_selected_samples(ctx.cursor);
  clear_flags();
  for (uint32_t i : marked_samples()) {
    int32_t s, e;
    if (!cut_for(sf2.samples[i], s, e)) continue;
    record_cut(ctx.edits, i, s, e);
    update_zone_overrides(i);
  }
  pass_loops_on(ctx.edits);
  reload(ctx);
}

bool current_range(const BankCursor& cursor, uint16_t& cur, int32_t& s, int32_t& e) {
  cur = uint16_t(cursor.FCurSample);
  if (!valid_sample(cur) || !cursor.FWaveSelection.present) return false;
  s = std::min(cursor.FWaveSelection.start, cursor.FWaveSelection.end);
  e = std::max(cursor.FWaveSelection.start, cursor.FWaveSelection.end);
  return true;
}

}  // namespace

void trim_start(EditContext ctx) {
  trim_marked(ctx, [](const SAMPLEDATA& smp, int32_t& s, int32_t& e) {
    s = 0;
    e = smp.start_marker;
    return smp.start_marker > 0;
  });
}

void trim_end(EditContext ctx) {
  trim_marked(ctx, [](const SAMPLEDATA& smp, int32_t& s, int32_t& e) {
    s = smp.end_marker;
    e = TO_THE_END;
    return smp.end_marker > 0;
  });
}

void trim_after_loop_end(EditContext ctx) {
  trim_marked(ctx, [](const SAMPLEDATA& smp, int32_t& s, int32_t& e) {
    // 100 frames behind the loop end remain.
    s = int32_t(std::min<int64_t>(int64_t(smp.loop_end) + 100, sample_end(smp)));
    e = TO_THE_END;
    return smp.loop_mode != 0;
  });
}

void delete_selection(EditContext ctx) {
  ctx.view.StopPlayback();
  uint16_t cur;
  int32_t s, e;
  if (!current_range(ctx.cursor, cur, s, e)) return;
  clear_flags();
  record_cut(ctx.edits, cur, s, e);
  pass_loops_on(ctx.edits);
  update_zone_overrides(cur);
  reload(ctx);
}

void crop_selection(EditContext ctx) {
  ctx.view.StopPlayback();
  uint16_t cur;
  int32_t s, e;
  if (!current_range(ctx.cursor, cur, s, e)) return;
  clear_flags();
  record_cut(ctx.edits, cur, e, TO_THE_END);
  pass_loops_on(ctx.edits);
  update_zone_overrides(cur);
  clear_flags();
  record_cut(ctx.edits, cur, 0, s);
  pass_loops_on(ctx.edits);
  update_zone_overrides(cur);
  reload(ctx);
}

void undo_sample_edits(EditContext ctx) {
  ctx.view.StopPlayback();
  mark_selected_samples(ctx.cursor);
  const uint32_t zones = std::min<uint32_t>(sf2.zone_count, uint32_t(sf2.zones.size()));
  for (uint32_t i : marked_samples()) {
    const int p = partner_of(i);
    for (int k : {int(i), p}) {
      if (k < 0) continue;
      SAMPLEDATA& s = sf2.samples[k];
      s.start_marker = s.start_marker_at_load;
      s.end_marker = s.end_marker_at_load;
      s.edit_script.clear();
      for (uint32_t z = 0; z < zones; ++z) {
        ZONEDATA& zone = sf2.zones[z];
        if (zone.sample != uint32_t(k)) continue;
        zone.start_override = zone.start_override_at_load;
        zone.end_override = zone.end_override_at_load;
        zone.start_override_set = 0;
        zone.end_override_set = 0;
      }
    }
  }
  restore_loop_backup(ctx);
  reload(ctx);
}

void add_level_edit(EditContext ctx, int32_t type) {
  ctx.view.StopPlayback();
  static const char* const names[3] = {"NOR", "FIN", "FOU"};
  const uint16_t cur = uint16_t(ctx.cursor.FCurSample);
  if (!valid_sample(cur) || type < 0 || type > 2) return;
  uint32_t s = 0, e = 0;
  if (ctx.cursor.FWaveSelection.present) {
    s = uint32_t(std::min(ctx.cursor.FWaveSelection.start, ctx.cursor.FWaveSelection.end));
    e = uint32_t(std::max(ctx.cursor.FWaveSelection.start, ctx.cursor.FWaveSelection.end));
  }
  const std::string command = edit_command(names[type], s, e);
  sf2.samples[cur].edit_script += command;
  const int p = partner_of(cur);
  if (p >= 0) sf2.samples[p].edit_script += command;
  reload(ctx);
}
