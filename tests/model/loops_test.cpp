/*
 * Checks how loop changes are recorded, applied to zones, undone and created, and how a resampled
 * 12-bit view of a loop is built and taken back. An edit changes the sample at once and leaves
 * fixed-width text records in the form: the loop as it first was in FLoopBackup, the latest one in
 * FLoopEdits. Zones change when those records are applor when an undo runs. The resampled view
 * overwrites the sample's loop, rate and length as well as the audio in view, so a restore has to
 * follow before the sample is used as itself again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "model/loops.h"
#include "tests/model/edit_fixture.h"

using namespace vrlp::test;

namespace {

// The test framework builds a new fixture for each test, so the record texts and the bank start
// fresh. Within one test they accumulate, and the tests that go through several banks clear them
// by hand.
class LoopsTest : public ::testing::Test {
 protected:
  HostFixture host;
  EditForm form;
  SF2 bank;
  SAMPLEBUFFERS view;  // the current sample's audio
};

}  // namespace

TEST_F(LoopsTest, RecordsThroughCreateChangeAndPrune) {
  make_bank(bank, 3, 10000);
  set_loop(bank, 1, 1000, 5000);
  // The first edit of a sample writes two records, the old loop and the new one. The numbers are
  // hexadecimal: 1000 is 3e8, 1200 is 4b0 and 5000 is 1388.
  record_loop_edit(bank, form, 1, 1200, 5000, 1);
  EXPECT_EQ(form.FLoopBackup, "S00000001 000003e8 00001388 00000001 ");
  EXPECT_EQ(form.FLoopEdits, "S00000001 000004b0 00001388 00000001 ");
  EXPECT_EQ(bank.samples[1].loop_start, 1200);

  // Another sample's record sits between, so the in-place overwrite is visible.
  record_loop_edit(bank, form, 2, 10, 20, 0);
  // Back to the first values: the edit record is overwritten where it stands, and the backup is
  // not touched because it keeps the loop from before the first edit.
  record_loop_edit(bank, form, 1, 1000, 5000, 1);
  EXPECT_EQ(form.FLoopBackup,
            "S00000001 000003e8 00001388 00000001 "
            "S00000002 00000000 00000000 00000000 ");
  EXPECT_EQ(form.FLoopEdits,
            "S00000001 000003e8 00001388 00000001 "
            "S00000002 0000000a 00000014 00000000 ");

  // Sample 1 now has the same values in both texts, so both of its records go. Sample 2 still
  // differs and keeps its pair.
  prune_loop_backup(form);
  EXPECT_EQ(form.FLoopBackup, "S00000002 00000000 00000000 00000000 ");
  EXPECT_EQ(form.FLoopEdits, "S00000002 0000000a 00000014 00000000 ");

  // Outside the bank nothing is recorded.
  record_loop_edit(bank, form, 3, 1, 2, 1);
  EXPECT_EQ(looprec::find(form.FLoopEdits, 3), looprec::npos);
}

TEST_F(LoopsTest, RecordTextsReadBack) {
  // A start of -1 and the largest 32-bit end use all eight hex digits, so this checks that the
  // sign survives and that every record has the same length.
  const std::string text = looprec::format(0x1234, -1, 0x7fffffff, 3);
  EXPECT_EQ(text.size(), looprec::RECORD);
  int32_t s, e, m;
  ASSERT_TRUE(looprec::lookup("S00000009 00000001 00000002 00000001 " + text, 0x1234, s, e, m));
  EXPECT_EQ(s, -1);
  EXPECT_EQ(e, 0x7fffffff);
  EXPECT_EQ(m, 3);
  EXPECT_FALSE(looprec::lookup("S00001234 00000001 0000", 0x1234, s, e, m)) << "a record cut short";
  // The sample number has to match in full: 0x123 is written 00000123 and must not be found in
  // 00001234.
  EXPECT_FALSE(looprec::lookup(text, 0x123, s, e, m));
}

TEST_F(LoopsTest, ZonesFollowTheRecordsMode) {
  make_bank(bank, 3, 10000, 2);
  // Leftovers that applying has to clear: a play mode on a zone of sample 0, and a loop generator
  // on a zone of sample 2, whose record will have mode 3.
  bank.zones[0].play_mode = 3;
  bank.zones[4].gens[GEN_SAMPLE_MODES] = 1.0f;
  bank.zones[4].gen_set[GEN_SAMPLE_MODES] = 1;
  record_loop_edit(bank, form, 0, 100, 900, 1);
  record_loop_edit(bank, form, 1, 200, 800, 0);
  record_loop_edit(bank, form, 2, 300, 700, 3);
  apply_loop_edits_to_zones(bank, form);
  struct Want {
    int32_t start, end;
    float gen;
    uint8_t set;
  } want[3] = {{100, 900, 1.0f, 1}, {200, 800, 0.0f, 0}, {300, 700, 0.0f, 0}};
  for (uint32_t z = 0; z < 6; ++z) {
    const Want& w = want[z / 2];
    SCOPED_TRACE(z);
    EXPECT_EQ(bank.zones[z].loop_start, w.start);
    EXPECT_EQ(bank.zones[z].loop_end, w.end);
    EXPECT_EQ(bank.zones[z].gens[GEN_SAMPLE_MODES], w.gen);
    EXPECT_EQ(bank.zones[z].gen_set[GEN_SAMPLE_MODES], w.set);
    EXPECT_EQ(bank.zones[z].play_mode, 0);
  }
}

TEST_F(LoopsTest, UndoRestoresBackupAndDropsEdits) {
  make_bank(bank, 4, 10000);
  link_pair(bank, 0, 1);
  set_loop(bank, 0, 1000, 5000);
  set_loop(bank, 1, 1000, 5000);
  set_loop(bank, 2, 10, 20, 0);
  set_loop(bank, 3, 30, 40);
  // The pair's zones loop as their samples do.
  for (uint32_t z : {0u, 1u}) {
    bank.zones[z].loop_start = 1000, bank.zones[z].loop_end = 5000;
    bank.zones[z].gens[GEN_SAMPLE_MODES] = 1.0f, bank.zones[z].gen_set[GEN_SAMPLE_MODES] = 1;
  }
  record_loop_edit(bank, form, 0, 2000, 6000, 1);
  record_loop_edit(bank, form, 1, 2000, 6000, 1);
  record_loop_edit(bank, form, 3, 31, 41, 1);
  apply_loop_edits_to_zones(bank, form);
  // Sample 2 has an edit record but no backup (as other writers of the texts may leave it).
  form.FLoopEdits += looprec::format(2, 11, 21, 1);

  // Sample 1 is not selected, but it is linked to sample 0 and has to be restored with it.
  form.select({0, 2});
  restore_loop_backup(bank, form);
  for (uint32_t i : {0u, 1u}) {
    EXPECT_EQ(bank.samples[i].loop_start, 1000);
    EXPECT_EQ(bank.samples[i].loop_end, 5000);
    EXPECT_EQ(bank.zones[i].loop_start, 1000);
    EXPECT_EQ(bank.zones[i].gens[GEN_SAMPLE_MODES], 1.0f);
    EXPECT_EQ(bank.zones[i].gen_set[GEN_SAMPLE_MODES], 1);
  }
  EXPECT_EQ(bank.samples[2].loop_start, 10) << "no backup: the loop stays";
  EXPECT_EQ(bank.zones[2].gen_set[GEN_SAMPLE_MODES], 0);
  EXPECT_EQ(form.FLoopEdits, looprec::format(3, 31, 41, 1)) << "only the unselected sample keeps its record";
  EXPECT_EQ(bank.samples[3].loop_start, 31);
  // Undo takes away the edit record only; the backup of the first loop stays in its text.
  EXPECT_NE(looprec::find(form.FLoopBackup, 0), looprec::npos);
}

// A loop dragged away and back to where it was: both records go, and the
// zones that followed the drag go back too.
TEST_F(LoopsTest, ZonesGoBackWhenTheLoopReturnsToItsFirstValues) {
  make_bank(bank, 1, 10000, 2);
  set_loop(bank, 0, 1000, 5000);
  for (uint32_t z : {0u, 1u}) {
    // Zone 0 has the sample's own loop, 1000 to 5000, and will follow it. Zone 1 has a different
    // one, 1200 to 4700, and must stay as it is byte for byte.
    bank.zones[z].loop_start = z == 0 ? 1000 : 1200, bank.zones[z].loop_end = z == 0 ? 5000 : 4700;
    bank.zones[z].gens[GEN_SAMPLE_MODES] = 3.0f, bank.zones[z].gen_set[GEN_SAMPLE_MODES] = 1;
  }
  const std::vector<ZONEDATA> loaded(bank.zones.begin(), bank.zones.begin() + 2);
  for (int32_t start : {1100, 1000}) {
    record_loop_edit(bank, form, 0, start, 5000, 1);
    // Pruning comes before applying, so on the second pass no record of sample 0 is left when the
    // zones are brought up to date. Zone 0 has to return to 1000 even so.
    prune_loop_backup(form);
    apply_loop_edits_to_zones(bank, form);
    EXPECT_EQ(bank.zones[0].loop_start, start) << "the zone playing the sample's loop follows it";
    // The zone already loops in its own way, mode 3, and a record of mode 1 does not change that
    // to 1.
    EXPECT_EQ(bank.zones[0].gens[GEN_SAMPLE_MODES], 3.0f);
    EXPECT_TRUE(bank.zones[1].same_bytes(loaded[1])) << "a loop of the zone's own stays";
  }
  EXPECT_EQ(form.FLoopEdits, "");
  EXPECT_TRUE(bank.zones[0].same_bytes(loaded[0]));
  // Once the zone is back at its first values, nothing about it is kept in the form.
  EXPECT_TRUE(form.FZoneLoops.empty());
}

TEST_F(LoopsTest, CreateDefaultLoopAndFromSelection) {
  make_bank(bank, 3, 10000);
  link_pair(bank, 0, 1);
  bank.samples[0].loop_created = bank.samples[1].loop_created = 1;
  // The left channel is shorter on purpose. The loop expected below runs from a quarter to three
  // quarters of 10000 frames; 9000 frames would give 2250 to 6750.
  put_view_channel(view, 0, std::vector<int16_t>(9000));
  put_view_channel(view, 1, std::vector<int16_t>(10000));
  form.FCurSample = 0;
  create_default_loop(bank, view, form);
  for (uint32_t i : {0u, 1u}) {
    EXPECT_EQ(bank.samples[i].loop_start, 2500);
    EXPECT_EQ(bank.samples[i].loop_end, 7500);
    EXPECT_EQ(bank.samples[i].loop_mode, 1);
    EXPECT_EQ(bank.samples[i].loop_created, 0);
    EXPECT_EQ(bank.zones[i].loop_end, 7500);
    EXPECT_EQ(bank.zones[i].gen_set[GEN_SAMPLE_MODES], 1);
  }
  // The pair is changed as one step, with one repaint of the list and one of the wave.
  EXPECT_EQ(form.list_paints, 1);
  EXPECT_EQ(form.wave_paints, 1);

  form.FCurSample = 2;
  create_loop_from_selection(bank, form);
  EXPECT_EQ(bank.samples[2].loop_mode, 0) << "no selection, no loop";
  // The selection is given from right to left; the loop must still get the smaller end as its
  // start.
  form.wave_selection(8000, 2000);
  create_loop_from_selection(bank, form);
  EXPECT_EQ(bank.samples[2].loop_start, 2000);
  EXPECT_EQ(bank.samples[2].loop_end, 8000);
  EXPECT_EQ(bank.samples[2].loop_mode, 1);

  // The bank has samples 0 to 2, so with 3 as the current sample nothing may be recorded.
  form.FCurSample = 3;
  create_default_loop(bank, view, form);
  EXPECT_EQ(looprec::find(form.FLoopEdits, 3), looprec::npos);
}

TEST_F(LoopsTest, RemoveLoopingKeepsThePoints) {
  make_bank(bank, 2, 10000);
  link_pair(bank, 0, 1);
  set_loop(bank, 0, 100, 900);
  set_loop(bank, 1, 100, 900);
  bank.samples[1].loop_created = 1;
  form.select({1});
  remove_looping(bank, form);
  for (uint32_t i : {0u, 1u}) {
    EXPECT_EQ(bank.samples[i].loop_mode, 0);
    EXPECT_EQ(bank.samples[i].loop_start, 100);
    EXPECT_EQ(bank.samples[i].loop_end, 900);
    EXPECT_EQ(bank.samples[i].loop_created, 0);
    EXPECT_EQ(bank.zones[i].gen_set[GEN_SAMPLE_MODES], 0);
  }
  // The selected sample is recorded first and its linked partner after it, each with the mode it
  // had before.
  EXPECT_EQ(form.FLoopBackup, looprec::format(1, 100, 900, 1) + looprec::format(0, 100, 900, 1));
  EXPECT_EQ(form.wave_paints, 1);
}

// ---------------------------------------------------------------------------
// The resampled 12-bit loop view

namespace {

// A rising line from -15000 that starts again before it reaches 15000, so each value fits in 16
// bits.
std::vector<int16_t> ramp(int n, int step = 10) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) v[size_t(k)] = int16_t((k * step) % 30000 - 15000);
  return v;
}

}  // namespace

TEST_F(LoopsTest, ResampledViewNumbers) {
  // Loop starts and ends land on multiples of 256 frames. For the loop 200 to 300, five
  // repetitions make 500 frames, stretched to 512. The start, 200 * 1.024 = 204.8, moves up to
  // 256, the end is 256 + 512 = 768, and the rate rises by the same factor, 44100 * 1.024 = 45158
  // when rounded.
  struct Case {
    int frames, ls, le;
    int want_ls, want_le, want_rate;
  } cases[] = {
      // A loop of whole blocks is only moved to a block boundary.
      {2000, 300, 812, 512, 1024, 44100},
      // 100 frames: five repetitions stretched by 512 / 500.
      {1000, 200, 300, 256, 768, 45158},
      // 700 frames: stretched once to 768.
      {2000, 100, 800, 256, 1024, 48384},
      // 3000 frames: to 3072.
      {5000, 1000, 4000, 1024, 4096, 45158},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.le - c.ls);
    bank.reset();
    view.clear();
    // A backup record keeps the first values it was given, so one left from the case before would
    // hold the wrong loop for this one.
    form.FLoopBackup.clear();
    make_bank(bank, 1, c.frames);
    set_loop(bank, 0, c.ls, c.le);
    put_view_channel(view, 0, ramp(c.frames));
    build_resampled_loop_view(bank, view, form, 0);
    const SAMPLEDATA& s = bank.samples[0];
    EXPECT_EQ(s.loop_start, c.want_ls);
    EXPECT_EQ(s.loop_end, c.want_le);
    EXPECT_EQ(s.rate, float(c.want_rate));
    EXPECT_EQ(s.loop_mode, 1);
    EXPECT_EQ(s.data_bytes, 2 * c.want_le);
    EXPECT_EQ(view.left_bytes, uint32_t(2 * c.want_le)) << "the view ends at the loop end";
    const std::vector<int16_t> out = view_channel(view, 0);
    // The lowest four bits of each 16-bit frame are cleared.
    for (int16_t v : out) ASSERT_EQ(uint16_t(v) & 0xF, 0) << "12-bit resolution";
    EXPECT_EQ(form.FResampledActive, 1);
    EXPECT_EQ(form.FLoopBackup, looprec::format(0, c.ls, c.le, 1));

    // Loop, length and rate all come back, which also leaves the form with no active view for the
    // next case.
    restore_resampled_sample(bank, form);
    EXPECT_EQ(form.FResampledActive, 0);
    EXPECT_EQ(bank.samples[0].loop_start, c.ls);
    EXPECT_EQ(bank.samples[0].loop_end, c.le);
    EXPECT_EQ(bank.samples[0].data_bytes, 2 * c.frames);
    EXPECT_EQ(bank.samples[0].rate, 44100.0f);
  }
}

TEST_F(LoopsTest, ResampledViewContent) {
  // Whole blocks: the frames are copied, masked, behind the pad.
  make_bank(bank, 1, 2000);
  set_loop(bank, 0, 300, 812);
  const std::vector<int16_t> in = ramp(2000, 7);
  put_view_channel(view, 0, in);
  build_resampled_loop_view(bank, view, form, 0);
  std::vector<int16_t> out = view_channel(view, 0);
  // The loop start moves from 300 to 512, so 512 - 300 = 212 silent frames go in front. The 812
  // frames up to the loop end follow.
  for (int k = 0; k < 212; ++k) ASSERT_EQ(out[size_t(k)], 0);
  for (int k = 0; k < 1024 - 212; ++k) ASSERT_EQ(out[size_t(212 + k)], int16_t(uint16_t(in[size_t(k)]) & 0xFFF0)) << k;

  // A stretched ramp stays a ramp: the four-point interpolation is exact on straight lines.
  bank.reset();
  view.clear();
  make_bank(bank, 1, 2000);
  set_loop(bank, 0, 100, 800);
  std::vector<int16_t> line(2000);
  for (int k = 0; k < 2000; ++k) line[size_t(k)] = int16_t(k * 10);
  put_view_channel(view, 0, line);
  build_resampled_loop_view(bank, view, form, 0);
  out = view_channel(view, 0);
  const double R = 768.0 / 700.0;
  // The stretched start is 100 * 768 / 700 = 109.7, taken as 110, and 256 - 110 = 146 silent
  // frames bring it to the block boundary.
  const int pad = 146;
  for (int j = 2; j < 1024 - pad; ++j) {
    // The first two frames are skipped, as a four-point interpolation has no full set of
    // neighbours there. The tolerance of 16 covers the cleared low bits, which lower a value by up
    // to 15.
    const double want = 10.0 * j / R;
    ASSERT_NEAR(out[size_t(pad + j)], want, 16.0) << j;
  }
}

TEST_F(LoopsTest, ResampledViewOfUnloopedSampleAndPair) {
  make_bank(bank, 3, 1000);
  set_loop(bank, 0, 5, 6, 0);
  put_view_channel(view, 0, ramp(1000));
  build_resampled_loop_view(bank, view, form, 0);
  std::vector<int16_t> out = view_channel(view, 0);
  // 1000 frames are filled up to 1024, and one more block of 256 silent frames follows. The loop
  // points enclose that silent block, and the mode stays 0.
  ASSERT_EQ(out.size(), 1280u);
  for (size_t k = 1000; k < out.size(); ++k) ASSERT_EQ(out[k], 0);
  EXPECT_EQ(bank.samples[0].loop_start, 1024);
  EXPECT_EQ(bank.samples[0].loop_end, 1280);
  EXPECT_EQ(bank.samples[0].loop_mode, 0);
  restore_resampled_sample(bank, form);
  EXPECT_EQ(bank.samples[0].loop_start, 5);

  // A linked pair: both halves change and both come back.
  link_pair(bank, 1, 2);
  set_loop(bank, 1, 200, 300);
  set_loop(bank, 2, 200, 300);
  // The halves have different rates, so each one has to be scaled from its own: 22050 * 1.024 is
  // 22579 when rounded.
  bank.samples[2].rate = 22050;
  // The view still holds the 1280 frames built for sample 0, as the restore is given only the bank
  // and the form. Both channels are therefore filled anew.
  put_view_channel(view, 0, ramp(1000));
  put_view_channel(view, 1, ramp(1000, 3));
  build_resampled_loop_view(bank, view, form, 1);
  EXPECT_EQ(bank.samples[1].loop_end, 768);
  EXPECT_EQ(bank.samples[2].loop_end, 768);
  EXPECT_EQ(bank.samples[2].rate, float(SF2::round_int(22050 * 512.0 / 500.0)));
  EXPECT_EQ(view.right_bytes, 2u * 768);
  restore_resampled_sample(bank, form);
  EXPECT_EQ(bank.samples[2].loop_end, 300);
  EXPECT_EQ(bank.samples[2].rate, 22050.0f);
  EXPECT_EQ(bank.samples[2].data_bytes, 2000);
}

TEST_F(LoopsTest, RestoreWithoutActiveViewAndAfterNewBank) {
  make_bank(bank, 1, 1000);
  set_loop(bank, 0, 200, 300);
  // With no view active, a restore must leave the sample alone.
  restore_resampled_sample(bank, form);
  EXPECT_EQ(bank.samples[0].loop_end, 300);

  put_view_channel(view, 0, ramp(1000));
  build_resampled_loop_view(bank, view, form, 0);
  ASSERT_EQ(form.FResampledActive, 1);
  // A new bank is loaded: its sample 0 must not get the old bank's values.
  bank.reset();
  make_bank(bank, 1, 5000);
  set_loop(bank, 0, 10, 4000);
  bank.samples[0].rate = 32000;
  // Has to come before the restore. The saved values belong to sample 0 of the old bank, and the
  // new bank has a sample 0 too.
  clear_resampled_state(form);
  restore_resampled_sample(bank, form);
  EXPECT_EQ(bank.samples[0].loop_start, 10);
  EXPECT_EQ(bank.samples[0].loop_end, 4000);
  EXPECT_EQ(bank.samples[0].data_bytes, 10000);
  EXPECT_EQ(bank.samples[0].rate, 32000.0f);
}

TEST_F(LoopsTest, ResampledViewIgnoresLoopsOutsideTheData) {
  make_bank(bank, 1, 1000);
  set_loop(bank, 0, 500, 2000);
  put_view_channel(view, 0, ramp(1000));
  build_resampled_loop_view(bank, view, form, 0);
  EXPECT_EQ(form.FResampledActive, 0);
  // The loop ends at 2000, past the 1000 frames there are, so nothing is built and the audio keeps
  // its 2000 bytes.
  EXPECT_EQ(view.left_bytes, 2000u);
  // A loop of no length is turned down as well; there is nothing to repeat or stretch.
  set_loop(bank, 0, 500, 500);
  build_resampled_loop_view(bank, view, form, 0);
  EXPECT_EQ(form.FResampledActive, 0);
}
