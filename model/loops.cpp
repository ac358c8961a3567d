#include "model/loops.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "model/edit_script.h"
#include "model/bank_model.h"

ReadLoop read_loop_points(int64_t start, int64_t end, int64_t frames, bool last_included, bool plays) {
  const auto field = [](int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  // With the last frame included, that frame one before the start is a
  // loop of no length, not one running backwards.
  const int64_t after = last_included ? 1 : 0;
  if (end + after == start) {
    const int32_t at = field(frames >= 0 ? std::clamp<int64_t>(start, 0, frames) : start);
    return {at, at, false, false, false};
  }
  ReadLoop r;
  if (frames >= 0) {
    if (start < 0 || start > frames) start = 0, r.moved = true;
    if (end + after < 0 || end + after > frames) end = frames - after, r.moved = true;
    // Nothing of the loop lies inside the sample (it starts at the sample's
    // end, or ends at its first frame, and reaches past it): as one wholly
    // outside, the whole sample. A sample of no frames has no loop to hold.
    if (r.moved && end + after == start) {
      if (frames == 0) return {0, 0, false, false, false};
      start = 0, end = frames - after;
    }
  }
  r.reversed = end + after < start;
  if (r.reversed) std::swap(start, end);
  end += after;
  if (frames >= 0) start = std::max<int64_t>(start, 0);
  r.start = field(start);
  r.end = field(end);
  r.loops = plays && !r.empty();
  return r;
}

LoopFields loop_fields(uint64_t start, uint64_t end) {
  constexpr uint64_t kTop = std::numeric_limits<int32_t>::max();
  LoopFields f{int32_t(std::min(start, kTop)), int32_t(std::min(end, kTop))};
  if (start != end && f.start == f.end) (start < end ? f.start : f.end) = int32_t(kTop - 1);
  return f;
}

namespace looprec {

std::string format(uint32_t sample, int32_t start, int32_t end, int32_t mode) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "S%08x %08x %08x %08x ", sample, uint32_t(start), uint32_t(end),
                uint32_t(mode));
  return buf;
}

size_t find(const std::string& text, uint32_t sample) {
  char key[16];
  std::snprintf(key, sizeof key, "S%08x ", sample);
  // The digits are lower case, so "S" only ever starts a record.
  return text.find(key);
}

bool parse(const std::string& text, size_t pos, int32_t& start, int32_t& end, int32_t& mode) {
  if (pos == npos || pos > text.size() || text.size() - pos < RECORD) return false;
  const char* p = text.data() + pos + 10;
  const char* stop = text.data() + pos + RECORD;
  uint32_t v[3];
  for (uint32_t& x : v) {
    while (p < stop && *p == ' ') ++p;
    auto r = std::from_chars(p, stop, x, 16);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
  }
  start = int32_t(v[0]);
  end = int32_t(v[1]);
  mode = int32_t(v[2]);
  return true;
}

bool lookup(const std::string& text, uint32_t sample, int32_t& start, int32_t& end, int32_t& mode) {
  return parse(text, find(text, sample), start, end, mode);
}

void erase(std::string& text, uint32_t sample) {
  const size_t pos = find(text, sample);
  if (pos != npos) text.erase(pos, RECORD);
}

}  // namespace looprec

namespace {

// Cuts recorded by the edit script move loops through this part's bookkeeping.
const bool g_recorder_installed = (NOWE::set_loop_recorder(&record_loop_edit), true);

bool valid_sample(const SF2& bank, uint32_t i) { return i < bank.sample_count && i < bank.samples.size(); }

// The partner of sample i when it is a sample of the bank, else -1.
int partner_of(const SF2& bank, uint32_t i) {
  const int p = bank.samples[i].partner_index();
  return bank.samples[i].partner != 0 && valid_sample(bank, uint32_t(p)) ? p : -1;
}

// A zone's loop mode: its GEN_SAMPLE_MODES, -1 when it sets none.
int zone_mode(float modes, uint8_t set) { return set ? SF2::round_int(modes) : -1; }
bool plays_loop(int mode) { return mode == 1 || mode == 3; }

uint32_t zones_present(const SF2& bank) { return std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size())); }

ZoneLoopAtLoad zone_state(const ZONEDATA& z) {
  return {z.sample, z.loop_start, z.loop_end, z.gens[GEN_SAMPLE_MODES], z.gen_set[GEN_SAMPLE_MODES], z.play_mode};
}

// Zone z's loop as it was before the loop commands changed it.
ZoneLoopAtLoad zone_at_load(const SF2& bank, const SampleEdits& edits, uint32_t z) {
  const auto it = edits.FZoneLoops.find(z);
  if (it != edits.FZoneLoops.end() && it->second.sample == bank.zones[z].sample) return it->second;
  return zone_state(bank.zones[z]);
}

// Keeps zone z's loop before its first change.
const ZoneLoopAtLoad& keep_zone(const SF2& bank, SampleEdits& edits, uint32_t z) {
  const auto [it, added] = edits.FZoneLoops.try_emplace(z, zone_state(bank.zones[z]));
  // A record of another sample is of a zone that changed since, not of this loop.
  if (!added && it->second.sample != bank.zones[z].sample) it->second = zone_state(bank.zones[z]);
  return it->second;
}

struct LoopAt {
  int32_t start = 0, end = 0, mode = 0;
};

// Sample i's loop before its first recorded change.
LoopAt sample_at_load(const SF2& bank, const SampleEdits& edits, uint32_t i) {
  const SAMPLEDATA& s = bank.samples[i];
  LoopAt l{s.loop_start, s.loop_end, s.loop_mode};
  int32_t start, end, mode;
  if (looprec::lookup(edits.FLoopBackup, i, start, end, mode)) l = {start, end, mode};
  return l;
}

// A zone plays its sample's loop when it holds none of its own (an empty
// loop, or the sample's), or when neither looped: a loop made on such a
// sample is for all its zones.
bool follows_sample(const ZoneLoopAtLoad& z, const LoopAt& s) {
  if (z.loop_end <= z.loop_start) return true;
  if (z.loop_start == s.start && z.loop_end == s.end) return true;
  return s.mode == 0 && !plays_loop(zone_mode(z.modes, z.modes_set));
}

// Zone z, which plays its sample's loop, takes the loop start .. end; mode 1
// loops, any other does not. A zone keeps its own kind of loop (until
// release stays until release), and one set not to loop a sample that
// looped still does not; a zone without a mode of its own takes the record's.
void zone_takes(SF2& bank, SampleEdits& edits, uint32_t z, int32_t start, int32_t end, int32_t mode,
                const LoopAt& sample_was) {
  const ZoneLoopAtLoad was = keep_zone(bank, edits, z);
  ZONEDATA& zone = bank.zones[z];
  zone.loop_start = start;
  zone.loop_end = end;
  const int own = zone_mode(was.modes, was.modes_set);
  float modes = 1.0f;
  uint8_t set = 1;
  if (mode != 1)
    modes = 0.0f, set = 0;
  else if (plays_loop(own) || (own >= 0 && sample_was.mode != 0))
    modes = was.modes;
  zone.gens[GEN_SAMPLE_MODES] = modes;
  zone.gen_set[GEN_SAMPLE_MODES] = set;
  // A mode of the source's own kind holds while the zone loops as it did.
  const bool same = set == was.modes_set && (set == 0 || modes == was.modes);
  zone.play_mode = same ? was.play_mode : 0;
}

void zone_back(SF2& bank, uint32_t z, const ZoneLoopAtLoad& was) {
  ZONEDATA& zone = bank.zones[z];
  zone.loop_start = was.loop_start;
  zone.loop_end = was.loop_end;
  zone.gens[GEN_SAMPLE_MODES] = was.modes;
  zone.gen_set[GEN_SAMPLE_MODES] = was.modes_set;
  zone.play_mode = was.play_mode;
}

// Zone z after its sample's loop changed: with a record of the sample, a
// zone that plays the sample's loop takes it; without one (the loop is back
// as it was), such a zone changed before goes back as it was.
void apply_to_zone(SF2& bank, SampleEdits& edits, uint32_t z) {
  const uint32_t s = bank.zones[z].sample;
  if (!valid_sample(bank, s)) return;
  int32_t start, end, mode;
  if (looprec::lookup(edits.FLoopEdits, s, start, end, mode)) {
    const LoopAt was = sample_at_load(bank, edits, s);
    SAMPLEDATA& smp = bank.samples[s];
    smp.loop_start = start;
    smp.loop_end = end;
    smp.loop_mode = int16_t(mode);
    if (follows_sample(zone_at_load(bank, edits, z), was)) zone_takes(bank, edits, z, start, end, mode, was);
    return;
  }
  const auto it = edits.FZoneLoops.find(z);
  if (it == edits.FZoneLoops.end() || it->second.sample != s) return;
  if (!follows_sample(it->second, sample_at_load(bank, edits, s))) return;
  zone_back(bank, z, it->second);
  edits.FZoneLoops.erase(it);
}

// Zones of sample i go back to the loops they had before the loop commands changed them.
void zones_back(SF2& bank, SampleEdits& edits, uint32_t i) {
  const uint32_t n = zones_present(bank);
  for (auto it = edits.FZoneLoops.begin(); it != edits.FZoneLoops.end();) {
    if (it->first < n && it->second.sample == i && bank.zones[it->first].sample == i) {
      zone_back(bank, it->first, it->second);
      it = edits.FZoneLoops.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<uint32_t> marked_samples(const SF2& bank) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < bank.sample_count && i < bank.samples.size(); ++i)
    if (bank.samples[i].export_mark) out.push_back(i);
  return out;
}

// The frame count of the longer channel of the view.
int64_t view_frames(const SAMPLEBUFFERS& v) {
  const int w = std::max(1, int(v.bits / 8));
  int64_t n = v.left_bytes / w;
  if (!v.right.empty() && int64_t(v.right_bytes / w) > n) n = v.right_bytes / w;
  return n;
}

void create_loop(SF2& bank, EditContext ctx, uint32_t a, int32_t start, int32_t end) {
  const int p = partner_of(bank, a);
  bank.samples[a].loop_created = 0;
  record_loop_edit(bank, ctx.edits, uint16_t(a), start, end, 1);
  if (p >= 0) {
    bank.samples[p].loop_created = 0;
    record_loop_edit(bank, ctx.edits, uint16_t(p), start, end, 1);
  }
  ctx.view.RepaintSampleList();
  apply_loop_edits_to_zones(bank, ctx.edits);
  ctx.view.RepaintWaveform();
}

}  // namespace

void mark_selected_samples(SF2& bank, const BankCursor& cursor) {
  if (bank.sample_count == 0) return;
  for (uint32_t i = 0; i < bank.sample_count && i < bank.samples.size(); ++i) bank.samples[i].export_mark = 0;
  const std::string& sel = cursor.FSelection;
  const size_t tokens = sel.size() / 9;
  for (size_t t = 0; t < tokens; ++t) {
    uint32_t index = 0;
    const char* b = sel.data() + t * 9;
    auto r = std::from_chars(b, b + 8, index, 16);
    if (r.ec != std::errc() || r.ptr != b + 8) continue;
    if (valid_sample(bank, index)) bank.samples[index].export_mark = 1;
  }
}

void record_loop_edit(SF2& bank, SampleEdits& edits, uint16_t sample, int32_t start, int32_t end, int32_t mode) {
  if (!valid_sample(bank, sample)) return;
  SAMPLEDATA& s = bank.samples[sample];
  if (looprec::find(edits.FLoopBackup, sample) == looprec::npos)
    edits.FLoopBackup += looprec::format(sample, s.loop_start, s.loop_end, s.loop_mode);
  const std::string rec = looprec::format(sample, start, end, mode);
  const size_t pos = looprec::find(edits.FLoopEdits, sample);
  if (pos != looprec::npos)
    edits.FLoopEdits.replace(pos, std::min(looprec::RECORD, edits.FLoopEdits.size() - pos), rec);
  else
    edits.FLoopEdits += rec;
  s.loop_start = start;
  s.loop_end = end;
  s.loop_mode = int16_t(mode);
}

void apply_loop_edits_to_zones(SF2& bank, SampleEdits& edits) {
  if (edits.FLoopEdits.empty() && edits.FZoneLoops.empty()) return;
  const uint32_t n = zones_present(bank);
  for (uint32_t z = 0; z < n; ++z) apply_to_zone(bank, edits, z);
}

void apply_loop_edits_to_sample_zones(SF2& bank, SampleEdits& edits, uint32_t sample) {
  if (!valid_sample(bank, sample)) return;
  const int p = partner_of(bank, sample);
  const uint32_t n = zones_present(bank);
  for (uint32_t z = 0; z < n; ++z) {
    const uint16_t s = bank.zones[z].sample;
    if (s == sample || (p >= 0 && s == uint32_t(p))) apply_to_zone(bank, edits, z);
  }
}

void move_zone_loops_for_cut(SF2& bank, SampleEdits& edits, uint32_t sample, int32_t start, int32_t end) {
  if (!valid_sample(bank, sample)) return;
  const int64_t c = int64_t(end) - start;
  auto moved = [&](int64_t v) {
    v -= c;
    return v < start ? int64_t(start) : v;
  };
  // The cut reaches the sample and its partner, as the edit script records it.
  const int p = partner_of(bank, sample);
  const uint32_t n = zones_present(bank);
  for (uint32_t z = 0; z < n; ++z) {
    const uint16_t s = bank.zones[z].sample;
    if (s != sample && (p < 0 || s != uint32_t(p))) continue;
    if (follows_sample(zone_at_load(bank, edits, z), sample_at_load(bank, edits, s))) continue;
    ZONEDATA& zone = bank.zones[z];
    if (!(start < zone.loop_end)) continue;
    keep_zone(bank, edits, z);
    int64_t ls = zone.loop_start, le = zone.loop_end;
    if (start < ls) ls = moved(ls);
    le = moved(le);
    if (le < ls) le = ls;
    zone.loop_start = int32_t(ls);
    zone.loop_end = int32_t(le);
  }
}

void prune_loop_backup(SampleEdits& edits) {
  std::string& backup = edits.FLoopBackup;
  size_t pos = 0;
  while (pos + looprec::RECORD <= backup.size()) {
    const std::string rec = backup.substr(pos, looprec::RECORD);
    const size_t at = edits.FLoopEdits.find(rec);
    if (at != std::string::npos) {
      backup.erase(pos, looprec::RECORD);
      edits.FLoopEdits.erase(at, looprec::RECORD);
    } else {
      pos += looprec::RECORD;
    }
  }
}

void restore_loop_backup(SF2& bank, EditContext ctx) {
  mark_selected_samples(bank, ctx.cursor);
  for (uint32_t j : marked_samples(bank)) {
    const int p = partner_of(bank, j);
    for (int k : {int(j), p}) {
      if (k < 0) continue;
      SAMPLEDATA& s = bank.samples[k];
      int32_t start, end, mode;
      if (looprec::lookup(ctx.edits.FLoopBackup, uint32_t(k), start, end, mode)) {
        s.loop_start = start;
        s.loop_end = end;
        s.loop_mode = int16_t(mode);
      }
      looprec::erase(ctx.edits.FLoopEdits, uint32_t(k));
    }
    prune_loop_backup(ctx.edits);
    zones_back(bank, ctx.edits, j);
    if (p >= 0) zones_back(bank, ctx.edits, uint32_t(p));
  }
}

void remove_looping(SF2& bank, EditContext ctx) {
  mark_selected_samples(bank, ctx.cursor);
  for (uint32_t i : marked_samples(bank)) {
    const int p = partner_of(bank, i);
    for (int k : {int(i), p}) {
      if (k < 0) continue;
      SAMPLEDATA& s = bank.samples[k];
      s.loop_created = 0;
      record_loop_edit(bank, ctx.edits, uint16_t(k), s.loop_start, s.loop_end, 0);
    }
    ctx.view.RepaintSampleList();
    apply_loop_edits_to_zones(bank, ctx.edits);
  }
  ctx.view.RepaintWaveform();
}

void create_default_loop(SF2& bank, const SAMPLEBUFFERS& view_buffers, EditContext ctx) {
  const uint16_t a = uint16_t(ctx.cursor.FCurSample);
  if (!valid_sample(bank, a)) return;
  const int64_t n = view_frames(view_buffers);
  create_loop(bank, ctx, a, int32_t(n / 4), int32_t(3 * n / 4));
}

void create_loop_from_selection(SF2& bank, EditContext ctx) {
  const uint16_t a = uint16_t(ctx.cursor.FCurSample);
  if (!ctx.cursor.FWaveSelection.present || !valid_sample(bank, a)) return;
  const int32_t s = std::min(ctx.cursor.FWaveSelection.start, ctx.cursor.FWaveSelection.end);
  const int32_t e = std::max(ctx.cursor.FWaveSelection.start, ctx.cursor.FWaveSelection.end);
  create_loop(bank, ctx, a, s, e);
}

// ---------------------------------------------------------------------------
// Resampled loop view

namespace {

struct Stretch {
  int32_t C;  // target loop length, whole 256-frame blocks
  int32_t F;  // frames of whole loops that are stretched to C
};

// Chooses the block count and the number of loop repetitions so that the
// stretch is small and never below 1.
Stretch choose_stretch(int32_t A) {
  Stretch s;
  s.C = SF2::round_int(double(A) / 256.0) * 256;
  if (s.C == 0) s.C = 256;
  s.F = (s.C / A) * A;
  if (s.F == 0) s.F = A;
  if (s.C == A) return s;
  if (A >= 2048) {
    s.C = (A & ~0xFF) + 256;
    s.F = A;
    return s;
  }
  double best = 2.0;
  for (int j = 1; j <= 8; ++j) {
    const int32_t block = j * 256;
    const int32_t I = (block / A) * A;
    if (I > 0 && I < block) {
      const double q = double(block) / double(I);
      if (std::fabs(best - 1.0) > std::fabs(q - 1.0)) {
        best = q;
        s.C = block;
        s.F = I;
      }
    }
    if (s.C == s.F) break;
  }
  return s;
}

inline int16_t mask12(int32_t v) { return int16_t(uint16_t(v) & 0xFFF0); }

int32_t truncated_rate(float rate) {
  if (!(rate > 0.0f)) return 0;
  return rate >= 2147483647.0f ? 2147483647 : int32_t(rate);
}

}  // namespace

void build_resampled_loop_view(SF2& bank, SAMPLEBUFFERS& view, SampleEdits& edits, uint16_t a) {
  if (!valid_sample(bank, a)) return;
  const int pa = partner_of(bank, a);
  int32_t first_ls = 0, first_le = 0, first_r = 0;
  bool first_done = false;

  for (int pass = 0; pass < 2; ++pass) {
    int idx = a;
    if (pass == 1) {
      if (pa >= 0)
        idx = pa;
      else if (bank.samples[a].channels > 1)
        idx = a;
      else
        break;
      // The saved values describe the first pass only; without it the second
      // sample's changes could never be put back.
      if (!first_done) break;
    }
    if (!valid_sample(bank, uint32_t(idx))) continue;
    const bool interleaved_second = pass == 1 && idx == a;
    SAMPLEDATA& smp = bank.samples[idx];

    std::vector<uint8_t>& data = pass == 0 ? view.left : view.right;
    uint32_t& bytes = pass == 0 ? view.left_bytes : view.right_bytes;
    std::vector<uint16_t>& low = pass == 0 ? view.left_low : view.right_low;

    int64_t h = std::min<uint64_t>(bytes, data.size()) / 2;
    const int mode = smp.loop_mode;
    int64_t ls = smp.loop_start, le = smp.loop_end;
    int64_t r = truncated_rate(smp.rate);
    if (interleaved_second) {
      ls = first_ls;
      le = first_le;
      r = first_r;
    }
    if (pass == 0) {
      first_ls = int32_t(ls);
      first_le = int32_t(le);
      first_r = int32_t(r);
    }
    if (h <= 0) continue;
    if (mode != 0 && !(le > ls && ls >= 0 && h >= ls && h >= le)) continue;

    if (pass == 0) {
      first_done = true;
      edits.FResampledActive = 1;
      edits.FResampleSaved.index = int16_t(a);
      edits.FResampleSaved.values[0] = int32_t(ls);
      edits.FResampleSaved.values[1] = int32_t(le);
      edits.FResampleSaved.values[2] = smp.data_bytes;
      edits.FResampleSaved.values[3] = int32_t(r);
      if (pa >= 0) {
        const SAMPLEDATA& ps = bank.samples[pa];
        edits.FResampleSaved.partner_values[0] = ps.loop_start;
        edits.FResampleSaved.partner_values[1] = ps.loop_end;
        edits.FResampleSaved.partner_values[2] = ps.data_bytes;
        edits.FResampleSaved.partner_values[3] = truncated_rate(ps.rate);
      }
    }

    std::vector<int16_t> in(static_cast<size_t>(h));
    for (int64_t k = 0; k < h; ++k)
      in[size_t(k)] = int16_t(uint16_t(data[size_t(2 * k)] | (data[size_t(2 * k + 1)] << 8)));

    std::vector<int16_t> out;
    if (mode != 0) {
      const int32_t A = int32_t(le - ls);
      const Stretch st = choose_stretch(A);
      std::vector<int16_t> src;
      if (st.F / A > 1) {
        src.reserve(size_t(h - A + st.F + 4000));
        src.insert(src.end(), in.begin(), in.begin() + ls);
        for (int32_t c = 0; c < st.F / A; ++c) src.insert(src.end(), in.begin() + ls, in.begin() + le);
        src.insert(src.end(), in.begin() + le, in.end());
        h = h - A + st.F;
        le = ls + st.F;
      } else {
        src = in;
      }
      src.resize(size_t(h + 4000), 0);

      const double R = double(st.C) / double(st.F);
      const int64_t N = int64_t(double(h) * R);
      ls = SF2::round_int(double(ls) * R);
      le = SF2::round_int(double(le) * R);
      const int64_t pad = ls % 256 ? 256 - ls % 256 : 0;
      out.assign(size_t(pad), 0);
      out.reserve(size_t(pad + N + 1));
      auto at = [&](int64_t k) -> double { return k >= 0 && k < h ? double(src[size_t(k)]) : 0.0; };
      for (int64_t j = 0; j <= N; ++j) {
        if (st.C == st.F) {
          out.push_back(mask12(src[size_t(j)]));
          continue;
        }
        const double x = double(j) / R;
        const int64_t i0 = int64_t(x);
        const double f = x - double(i0);
        const double ym1 = at(i0 - 1), y0 = at(i0), y1 = at(i0 + 1), y2 = at(i0 + 2);
        const double c3 = (3 * y0 + y2 - ym1 - 3 * y1) / 6;
        const double c2 = (ym1 + y1 - 2 * y0) / 2;
        const double c1 = (6 * y1 - y2 - 3 * y0 - 2 * ym1) / 6;
        double v = y0 + c3 * f * f * f + c2 * f * f + c1 * f;
        v = std::clamp(v, -32768.0, 32767.0);
        out.push_back(mask12(int32_t(v)));
      }
      r = SF2::round_int(double(r) * R);
      ls += pad;
      le += pad;
    } else {
      out.reserve(size_t(h + 1024));
      for (int16_t v : in) out.push_back(mask12(v));
      if (h % 256) h += 256 - h % 256;
      out.resize(size_t(h + 512), 0);
      ls = h;
      le = h + 256;
    }
    // The view ends at the loop end.
    out.resize(size_t(le), 0);

    if (!interleaved_second) {
      if (looprec::find(edits.FLoopBackup, uint32_t(idx)) == looprec::npos)
        edits.FLoopBackup += looprec::format(uint32_t(idx), smp.loop_start, smp.loop_end, smp.loop_mode);
      int64_t nb = 2 * le;
      if (pa < 0 && smp.channels == 2) nb *= 2;
      smp.data_bytes = int32_t(nb);
      smp.loop_start = int32_t(ls);
      smp.loop_end = int32_t(le);
      smp.rate = float(r);
    }

    std::vector<uint8_t> bytes_out(size_t(2 * le) + 1024, 0);
    for (size_t k = 0; k < out.size(); ++k) {
      bytes_out[2 * k] = uint8_t(uint16_t(out[k]) & 0xFF);
      bytes_out[2 * k + 1] = uint8_t(uint16_t(out[k]) >> 8);
    }
    low.clear();
    data = std::move(bytes_out);
    bytes = uint32_t(2 * le);
  }
}

void restore_resampled_sample(SF2& bank, SampleEdits& edits) {
  if (!edits.FResampledActive) return;
  const uint16_t a = uint16_t(edits.FResampleSaved.index);
  if (!valid_sample(bank, a)) return;
  edits.FResampledActive = 0;
  SAMPLEDATA& s = bank.samples[a];
  s.loop_start = edits.FResampleSaved.values[0];
  s.loop_end = edits.FResampleSaved.values[1];
  s.data_bytes = edits.FResampleSaved.values[2];
  s.rate = float(edits.FResampleSaved.values[3]);
  const int p = partner_of(bank, a);
  if (p >= 0) {
    SAMPLEDATA& ps = bank.samples[p];
    ps.loop_start = edits.FResampleSaved.partner_values[0];
    ps.loop_end = edits.FResampleSaved.partner_values[1];
    ps.data_bytes = edits.FResampleSaved.partner_values[2];
    ps.rate = float(edits.FResampleSaved.partner_values[3]);
  }
}

void clear_resampled_state(SampleEdits& edits) {
  edits.FResampledActive = 0;
  edits.FResampleSaved = ResampleSaved{};
}
