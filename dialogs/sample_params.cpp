#include "dialogs/sample_params.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "model/loops.h"

namespace vrlp::dialogs::sampleparams {

namespace {

bool sample_ok(const SF2& bank, uint32_t s) { return s < bank.sample_count && s < bank.samples.size(); }

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int32_t limit(int32_t v, int32_t frames) { return std::clamp(v, 0, std::max(frames, 0)); }

struct Values {
  int32_t start, end, loop_start, loop_end, mode;
  float tune;
  int32_t root;
};

// The values of one group limited to a channel's frames; an end of 0 is the whole channel.
Values limited(Values v, int32_t frames) {
  v.start = limit(v.start, frames);
  v.end = limit(v.end, frames);
  v.loop_start = limit(v.loop_start, frames);
  v.loop_end = limit(v.loop_end, frames);
  if (v.end == 0) v.end = std::max(frames, 0);
  return v;
}

// A group's fields read from the first field at e and the Looped box l.
Values read_group(const Fields& f, int e, int l, const Context& ctx) {
  return {read_int(f.edit[e]),       read_int(f.edit[e + 1]), read_int(f.edit[e + 2]),
          read_int(f.edit[e + 3]),   f.looped[l] ? 1 : 0,     float(read_int(f.edit[e + 5])),
          read_root(f.edit[e + 4], ctx)};
}

// The fields of a group left as the window was filled (the group's first
// field at e, its Looped box l) keep the values the sample had then.
Values keep_unchanged(Values v, const Fields& f, int e, int l, const SampleBackup& was) {
  if (!f.filled) return v;
  const FilledFields& s = *f.filled;
  auto same = [&](int i) { return f.edit[e + i] == s.edit[e + i]; };
  if (same(0)) v.start = was.start_marker;
  if (same(1)) v.end = was.end_marker;
  if (same(2)) v.loop_start = was.loop_start;
  if (same(3)) v.loop_end = was.loop_end;
  if (same(4)) v.root = was.root_key;
  if (same(5)) v.tune = was.fine_tune;
  if (f.looped[l] == s.looped[l]) v.mode = was.loop_mode;
  return v;
}

// The tune a group's tune field gives to all samples.
float group_tune(const Fields& f, int e, int slot) {
  if (f.filled && f.edit[e + 5] == f.filled->edit[e + 5]) return f.filled->values[slot].fine_tune;
  return float(read_int(f.edit[e + 5]));
}

// A sample start at or past its end (which would play nothing) and a loop
// start past the loop end are refused: the sample keeps that pair as it has
// it. An end marker of 0 plays the whole channel.
uint8_t keep_backwards(Values& v, const SAMPLEDATA& s, int32_t frames) {
  uint8_t refused = REFUSED_NONE;
  const int32_t end = v.end == 0 ? std::max(frames, 0) : v.end;
  if (v.start > end || (v.start == end && end > 0)) {
    v.start = s.start_marker;
    v.end = s.end_marker;
    refused |= REFUSED_MARKERS;
  }
  if (v.loop_start > v.loop_end) {
    v.loop_start = s.loop_start;
    v.loop_end = s.loop_end;
    refused |= REFUSED_LOOP;
  }
  return refused;
}

void write(SAMPLEDATA& s, const Values& v) {
  s.start_marker = v.start;
  s.end_marker = v.end;
  s.loop_start = v.loop_start;
  s.loop_end = v.loop_end;
  s.loop_mode = int16_t(v.mode);
  s.fine_tune = v.tune;
  s.root_key = int16_t(v.root);
}

std::string record_at(const std::string& text, uint16_t sample) {
  const size_t pos = looprec::find(text, sample);
  if (pos == looprec::npos) return std::string();
  return text.substr(pos, looprec::RECORD);
}

// Puts a record back where the sample's record stands now (or at the end);
// an empty record removes the sample's record.
void put_record(std::string& text, uint16_t sample, const std::string& record) {
  const size_t pos = looprec::find(text, sample);
  if (record.empty()) {
    if (pos != looprec::npos) text.erase(pos, looprec::RECORD);
  } else if (pos != looprec::npos) {
    text.replace(pos, std::min(looprec::RECORD, text.size() - pos), record);
  } else {
    text += record;
  }
}

}  // namespace

SampleBackup backup_of(const SAMPLEDATA& s) {
  return {s.start_marker, s.end_marker, s.loop_start, s.loop_end, s.loop_mode, s.fine_tune, s.root_key};
}

void restore(SAMPLEDATA& s, const SampleBackup& b) {
  s.start_marker = b.start_marker;
  s.end_marker = b.end_marker;
  s.loop_start = b.loop_start;
  s.loop_end = b.loop_end;
  s.loop_mode = b.loop_mode;
  s.fine_tune = b.fine_tune;
  s.root_key = b.root_key;
}

int32_t frames_of(uint32_t bytes, int32_t bits) {
  const int32_t width = bits / 8;
  if (width <= 0) return 0;
  return int32_t(std::min<uint32_t>(bytes / uint32_t(width), 0x7FFFFFFF));
}

int32_t read_int(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') negative = true, ++i;
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), 0x80000000LL);
  if (negative) v = -v;
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t read_root(const std::string& text, const Context& ctx) {
  int32_t root = read_int(text);
  if (ctx.note_names) {
    const std::string t = lower(text);
    for (int k = 0; k < 128; ++k) {
      const int i = k + ctx.middle_c - 48;
      if (i < 0 || i > 255) continue;
      const std::string name(ctx.note_names[i], strnlen(ctx.note_names[i], 10));
      if (!name.empty() && lower(name) == t) {
        root = k;
        break;
      }
    }
  }
  return std::clamp(root, 0, 127);
}

bool pair_test(const SF2& bank, uint16_t sample) {
  if (!sample_ok(bank, sample)) return false;
  const SAMPLEDATA& s = bank.samples[sample];
  return (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(bank.sample_count) &&
         size_t(s.partner_index()) < bank.samples.size();
}

void record_loop_edit(const SF2& bank, std::string& loop_edits, std::string& loop_backup, uint16_t sample,
                      int32_t start, int32_t end, int32_t mode) {
  if (!sample_ok(bank, sample)) return;
  const std::string rec = looprec::format(sample, start, end, mode);
  const size_t pos = looprec::find(loop_edits, sample);
  if (pos != looprec::npos) {
    loop_edits.replace(pos, std::min(looprec::RECORD, loop_edits.size() - pos), rec);
    return;
  }
  loop_edits += rec;
  // A backup left from an earlier edit already holds the sample's first loop.
  if (looprec::find(loop_backup, sample) == looprec::npos) {
    const SAMPLEDATA& s = bank.samples[sample];
    loop_backup += looprec::format(sample, s.loop_start, s.loop_end, s.loop_mode);
  }
}

uint8_t apply_fields(SF2& bank, std::string& loop_edits, std::string& loop_backup, uint16_t sample, const Fields& f,
                     const Context& ctx) {
  if (!sample_ok(bank, sample)) return REFUSED_NONE;
  const bool pair = pair_test(bank, sample);
  const SampleBackup none;
  const SampleBackup& was1 = f.filled ? f.filled->values[0] : none;
  const SampleBackup& was2 = f.filled ? f.filled->values[1] : none;
  const Values raw1 = read_group(f, 0, 0, ctx);
  Values first = keep_unchanged(limited(raw1, ctx.left_frames), f, 0, 0, was1);
  uint8_t refused = keep_backwards(first, bank.samples[sample], ctx.left_frames);
  record_loop_edit(bank, loop_edits, loop_backup, sample, first.loop_start, first.loop_end, first.mode);
  write(bank.samples[sample], first);

  if (pair) {
    const uint16_t partner = uint16_t(bank.samples[sample].partner_index());
    Values second;
    if (bank.samples[sample].interleaved)
      second = keep_unchanged(limited(raw1, ctx.right_frames), f, 0, 0, was2);
    else
      second = keep_unchanged(limited(read_group(f, 6, 1, ctx), ctx.right_frames), f, 6, 1, was2);
    refused |= keep_backwards(second, bank.samples[partner], ctx.right_frames);
    record_loop_edit(bank, loop_edits, loop_backup, partner, second.loop_start, second.loop_end, second.mode);
    write(bank.samples[partner], second);
  }

  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  if (f.tune_all[0]) {
    const float tune = group_tune(f, 0, 0);
    for (uint32_t i = 0; i < n; ++i)
      if (bank.samples[i].stereo_role != SAMPLE_RIGHT) bank.samples[i].fine_tune = tune;
  }
  if (f.tune_all[1]) {
    const float tune = group_tune(f, 6, 1);
    for (uint32_t i = 0; i < n; ++i)
      if (bank.samples[i].stereo_role == SAMPLE_RIGHT && bank.samples[i].has_partner(bank.sample_count))
        bank.samples[i].fine_tune = tune;
  }
  return refused;
}

std::string refused_text(uint8_t refused, int32_t language) {
  const bool pl = language == 1;
  if (refused & REFUSED_LOOP)
    return pl ? "Początek pętli jest za jej końcem: pętla zostaje bez zmian."
              : "Loop Start is past Loop End: the loop is left as it was.";
  if (refused & REFUSED_MARKERS)
    return pl ? "Początek sampla nie leży przed jego końcem: start i koniec zostają bez zmian."
              : "Sample Start is not before Sample End: start and end are left as they were.";
  return std::string();
}

void follow_root_key(SF2& bank, uint16_t sample, int32_t old_root) {
  if (!sample_ok(bank, sample)) return;
  const int32_t root = bank.samples[sample].root_key & 0x7F;
  if (root == old_root) return;
  const uint32_t n = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  for (uint32_t i = 0; i < n; ++i) {
    ZONEDATA& z = bank.zones[i];
    if (z.global || z.sample != sample || !z.gen_set[GEN_ROOT_KEY]) continue;
    if (SF2::round_int(z.gens[GEN_ROOT_KEY]) == old_root) z.gens[GEN_ROOT_KEY] = float(root);
  }
}

void follow_markers(SF2& bank, uint16_t sample, const SampleBackup& old) {
  if (!sample_ok(bank, sample)) return;
  const SAMPLEDATA& s = bank.samples[sample];
  const bool start = s.start_marker != old.start_marker, end = s.end_marker != old.end_marker;
  if (!start && !end) return;
  const uint32_t n = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  for (uint32_t i = 0; i < n; ++i) {
    ZONEDATA& z = bank.zones[i];
    if (z.global || z.sample != sample) continue;
    if (start) z.start_override = s.start_marker, z.start_override_set = 1;
    if (end) z.end_override = s.end_marker, z.end_override_set = 1;
  }
}

std::vector<float> tunes_of(const SF2& bank) {
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  std::vector<float> tunes(n);
  for (uint32_t i = 0; i < n; ++i) tunes[i] = bank.samples[i].fine_tune;
  return tunes;
}

void put_back_tunes(SF2& bank, const std::vector<float>& tunes) {
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  if (n != tunes.size()) return;
  for (uint32_t i = 0; i < n; ++i) bank.samples[i].fine_tune = tunes[i];
}

LoopRecords loop_records_of(const std::string& loop_edits, const std::string& loop_backup, uint16_t sample) {
  return {record_at(loop_edits, sample), record_at(loop_backup, sample)};
}

void put_back_loop_records(std::string& loop_edits, std::string& loop_backup, uint16_t sample, const LoopRecords& r) {
  put_record(loop_edits, sample, r.edit);
  put_record(loop_backup, sample, r.backup);
}

}  // namespace vrlp::dialogs::sampleparams
