// The sample parameter editor's logic: fields into the sample and its
// partner with their limits, the loop records, and what Cancel withdraws.
#include "dialogs/sample_params.h"

#include <gtest/gtest.h>

#include "model/loops.h"
#include "app/form_state.h"

using namespace vrlp::dialogs::sampleparams;

namespace {

struct ParamsBank {
  SF2 bank;
  std::string edits, backup;
  char names[256][10] = {};
  Context ctx;
  // Sample 0 mono, samples 1 and 2 a linked pair (left, right), sample 3 interleaved with partner 4.
  ParamsBank() {
    bank.allocate(5, 1, 0, 0);
    bank.sample_count = 5;
    bank.samples[0].stereo_role = SAMPLE_MONO;
    bank.samples[1].stereo_role = SAMPLE_LEFT;
    bank.samples[1].partner = 3;
    bank.samples[2].stereo_role = SAMPLE_RIGHT;
    bank.samples[2].partner = 2;
    bank.samples[3].stereo_role = SAMPLE_LEFT;
    bank.samples[3].partner = 5;
    bank.samples[3].interleaved = 1;
    bank.samples[4].stereo_role = SAMPLE_RIGHT;
    bank.samples[4].partner = 4;
    for (SAMPLEDATA& s : bank.samples) s.loop_start = 10, s.loop_end = 90, s.loop_mode = 1, s.end_marker = 100;
    // The note-name table as the main window would hold it: key k at k + 12 with middle C 60.
    std::snprintf(names[48 + 12], 10, "C3");
    std::snprintf(names[49 + 12], 10, "C#3");
    ctx.note_names = names;
    ctx.middle_c = 60;
    ctx.left_frames = 100;
    ctx.right_frames = 80;
  }
  Fields fields(const char* start, const char* end, const char* ls, const char* le, const char* root = "60",
                const char* tune = "0") {
    Fields f;
    const char* first[6] = {start, end, ls, le, root, tune};
    for (int i = 0; i < 6; ++i) f.edit[i] = first[i];
    for (int i = 6; i < 12; ++i) f.edit[i] = f.edit[i - 6];
    f.looped[0] = f.looped[1] = true;
    return f;
  }
};

}  // namespace

TEST(SampleParams, FieldsAreReadAndLimitedToTheSample) {
  struct Case {
    const char* what;
    const char* start;
    const char* end;
    const char* ls;
    const char* le;
    int32_t want[4];
  } cases[] = {
      {"plain", "5", "95", "20", "80", {5, 95, 20, 80}},
      {"end 0 is the full length", "0", "0", "0", "0", {0, 100, 0, 0}},
      {"loop end past the sample", "0", "100", "10", "5000", {0, 100, 10, 100}},
      {"negative loop start", "0", "100", "-7", "50", {0, 100, 0, 50}},
      {"digits up to the first other character", "12abc", "x", "3.9", "4x", {12, 100, 3, 4}},
      // A loop end read as 0 lies before the loop start: the loop stays as it was.
      {"loop end before the loop start", "0", "100", "3.9", " 4", {0, 100, 10, 90}},
      {"start past the end", "60", "50", "20", "80", {0, 100, 20, 80}},
  };
  for (const Case& c : cases) {
    ParamsBank b;
    apply_fields(b.bank, b.edits, b.backup, 0, b.fields(c.start, c.end, c.ls, c.le), b.ctx);
    const SAMPLEDATA& s = b.bank.samples[0];
    EXPECT_EQ(s.start_marker, c.want[0]) << c.what;
    EXPECT_EQ(s.end_marker, c.want[1]) << c.what;
    EXPECT_EQ(s.loop_start, c.want[2]) << c.what;
    EXPECT_EQ(s.loop_end, c.want[3]) << c.what;
  }
}

TEST(SampleParams, RootTuneAndLoopRecords) {
  ParamsBank b;
  struct Case {
    const char* typed;
    int root;
  } roots[] = {{"C3", 48}, {"c3", 48}, {"c#3", 49}, {"60", 60}, {"D9", 0}, {"300", 127}};
  for (const Case& c : roots) EXPECT_EQ(read_root(c.typed, b.ctx), c.root) << c.typed;

  Fields f = b.fields("0", "100", "20", "80", "C3", "12.5");
  apply_fields(b.bank, b.edits, b.backup, 0, f, b.ctx);
  EXPECT_EQ(b.bank.samples[0].root_key, 48);
  EXPECT_EQ(b.bank.samples[0].fine_tune, 12.0f);
  // The first edit of a sample records its old loop in the backup.
  EXPECT_EQ(b.edits, looprec::format(0, 20, 80, 1));
  EXPECT_EQ(b.backup, looprec::format(0, 10, 90, 1));
  // A later edit overwrites its record; the backup keeps the first loop.
  f.edit[3] = "70";
  f.looped[0] = false;
  apply_fields(b.bank, b.edits, b.backup, 0, f, b.ctx);
  EXPECT_EQ(b.edits, looprec::format(0, 20, 70, 0));
  EXPECT_EQ(b.backup, looprec::format(0, 10, 90, 1));
  EXPECT_EQ(b.bank.samples[0].loop_mode, 0);
}

TEST(SampleParams, PartnersAndTuneForAll) {
  // A linked pair: the partner takes the second group within the right channel's frames.
  ParamsBank b;
  Fields f = b.fields("0", "0", "10", "99", "60", "5");
  f.edit[6] = "1", f.edit[7] = "0", f.edit[8] = "2", f.edit[9] = "500", f.edit[10] = "C3", f.edit[11] = "-7";
  f.looped[1] = false;
  apply_fields(b.bank, b.edits, b.backup, 1, f, b.ctx);
  EXPECT_EQ(b.bank.samples[1].end_marker, 100);
  const SAMPLEDATA& r = b.bank.samples[2];
  EXPECT_EQ(r.start_marker, 1);
  EXPECT_EQ(r.end_marker, 80);
  EXPECT_EQ(r.loop_start, 2);
  EXPECT_EQ(r.loop_end, 80);
  EXPECT_EQ(r.loop_mode, 0);
  EXPECT_EQ(r.root_key, 48);
  EXPECT_EQ(r.fine_tune, -7.0f);
  EXPECT_NE(looprec::find(b.edits, 2), looprec::npos);

  // An interleaved sample's partner mirrors the first group.
  ParamsBank c;
  Fields g = c.fields("3", "95", "10", "90", "61", "4");
  g.edit[8] = "1";  // ignored
  apply_fields(c.bank, c.edits, c.backup, 3, g, c.ctx);
  const SAMPLEDATA& m = c.bank.samples[4];
  EXPECT_EQ(m.start_marker, 3);
  EXPECT_EQ(m.end_marker, 80);  // within the right channel
  EXPECT_EQ(m.loop_start, 10);
  EXPECT_EQ(m.loop_end, 80);
  EXPECT_EQ(m.root_key, 61);
  EXPECT_EQ(m.fine_tune, 4.0f);

  // Tune for all: every sample but right halves; the second box: right halves with a partner.
  ParamsBank d;
  Fields t = d.fields("0", "0", "10", "90", "60", "9");
  t.tune_all[0] = true;
  apply_fields(d.bank, d.edits, d.backup, 0, t, d.ctx);
  for (int i : {0, 1, 3}) EXPECT_EQ(d.bank.samples[size_t(i)].fine_tune, 9.0f) << i;
  for (int i : {2, 4}) EXPECT_EQ(d.bank.samples[size_t(i)].fine_tune, 0.0f) << i;
  t.tune_all[0] = false;
  t.tune_all[1] = true;
  t.edit[11] = "-3";
  apply_fields(d.bank, d.edits, d.backup, 0, t, d.ctx);
  for (int i : {2, 4}) EXPECT_EQ(d.bank.samples[size_t(i)].fine_tune, -3.0f) << i;

  // A sample outside the bank: nothing.
  apply_fields(d.bank, d.edits, d.backup, 7, t, d.ctx);
}

// With the fields as the window filled them, a field left as it was keeps
// the sample's value (an end of 0, a tune of 12.5, loop mode 3) and only the
// field changed is read: for the sample and for its partner's group.
TEST(SampleParams, FieldsLeftAsFilledKeepTheSamplesValues) {
  ParamsBank b;
  for (int i : {1, 2}) {
    SAMPLEDATA& s = b.bank.samples[size_t(i)];
    s.end_marker = 0, s.fine_tune = 12.5f, s.loop_mode = 3, s.root_key = 60;
  }
  Fields f = b.fields("0", "0", "10", "90", "60", "12.5");
  f.filled.emplace();
  for (int i = 0; i < 12; ++i) f.filled->edit[i] = f.edit[i];
  f.filled->looped[0] = f.filled->looped[1] = true;
  f.filled->values[0] = backup_of(b.bank.samples[1]);
  f.filled->values[1] = backup_of(b.bank.samples[2]);

  f.edit[4] = "C3";  // the left root alone
  apply_fields(b.bank, b.edits, b.backup, 1, f, b.ctx);
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const SAMPLEDATA& s = b.bank.samples[size_t(i)];
    EXPECT_EQ(s.root_key, i == 1 ? 48 : 60);
    EXPECT_EQ(s.end_marker, 0);
    EXPECT_FLOAT_EQ(s.fine_tune, 12.5f);
    EXPECT_EQ(s.loop_mode, 3);
  }
  // An end typed as 0 over a shown 50 is the whole left channel.
  f.filled->edit[1] = "50";
  apply_fields(b.bank, b.edits, b.backup, 1, f, b.ctx);
  EXPECT_EQ(b.bank.samples[1].end_marker, 100);
  EXPECT_EQ(b.bank.samples[2].end_marker, 0);
}

TEST(SampleParams, CancelPutsBackSamplesAndLoopRecords) {
  ParamsBank b;
  // An earlier loop edit of sample 1 exists before the window opens.
  b.edits = looprec::format(1, 11, 88, 1);
  b.backup = looprec::format(1, 10, 90, 1);
  b.bank.samples[1].loop_start = 11, b.bank.samples[1].loop_end = 88;
  const std::string edits_before = b.edits, backup_before = b.backup;
  const SampleBackup first = backup_of(b.bank.samples[1]), second = backup_of(b.bank.samples[2]);
  const LoopRecords r1 = loop_records_of(b.edits, b.backup, 1), r2 = loop_records_of(b.edits, b.backup, 2);

  Fields f = b.fields("4", "50", "20", "40", "C3", "3");
  apply_fields(b.bank, b.edits, b.backup, 1, f, b.ctx);
  ASSERT_NE(b.edits, edits_before);

  restore(b.bank.samples[1], first);
  restore(b.bank.samples[2], second);
  put_back_loop_records(b.edits, b.backup, 1, r1);
  put_back_loop_records(b.edits, b.backup, 2, r2);
  EXPECT_EQ(b.edits, edits_before);
  EXPECT_EQ(b.backup, backup_before);
  const SAMPLEDATA& s = b.bank.samples[1];
  EXPECT_EQ(s.loop_start, 11);
  EXPECT_EQ(s.loop_end, 88);
  EXPECT_EQ(s.start_marker, 0);
  EXPECT_EQ(s.end_marker, 100);
  EXPECT_EQ(s.root_key, 0);
  EXPECT_EQ(s.fine_tune, 0.0f);
  EXPECT_EQ(b.bank.samples[2].loop_start, 10);
}

TEST(SampleParams, UnchangedLoopLeavesNoRecordAfterOk) {
  ParamsBank b;
  TForm1State form;
  apply_fields(b.bank, form.FLoopEdits, form.FLoopBackup, 0, b.fields("0", "100", "10", "90"), b.ctx);
  EXPECT_FALSE(form.FLoopEdits.empty());
  prune_loop_backup(form);
  EXPECT_EQ(form.FLoopEdits, "");
  EXPECT_EQ(form.FLoopBackup, "");
}

TEST(SampleParams, FramesOfAChannel) {
  EXPECT_EQ(frames_of(200, 16), 100);
  EXPECT_EQ(frames_of(300, 24), 100);
  EXPECT_EQ(frames_of(400, BITS_FLOAT32), 100);
  EXPECT_EQ(frames_of(800, BITS_FLOAT64), 100);
  EXPECT_EQ(frames_of(800, 0), 0);
}
