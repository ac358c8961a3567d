// The mouse editing's rules on numbers: where a dragged loop may go, the
// loop view's drag, the stereo link, the loop records a drag leaves, the
// control strip's buttons, the thumb drag and the key map's glide.
#include <gtest/gtest.h>

#include "app/edit/mouse_edit.h"
#include "app/panel/panel_state.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "tests/model/edit_fixture.h"

using namespace vrlp::edit;
using namespace vrlp::test;

namespace {

// ds and de are the shifts in frames asked of the loop's start and end, expect the loop that must
// come out. Equal shifts move the whole loop, a zero leaves that end where it was.
struct DragCase {
  const char* what;
  int32_t ds, de;
  LoopSpan expect;
};

// The rules differ by what moves. A whole loop keeps its 500 frames and stops at either edge of
// the channel, while a single end stops at the edge or one frame short of the other end, so a loop
// never gets shorter than one frame.
TEST(LoopDrag, ClampTable) {
  // A loop of 100..600 in a channel of 1000 frames.
  const LoopSpan p{100, 600};
  // Worked through: moving both ends by -300 would give -200..300, which becomes 0..500 and not
  // 0..300. Moving the start alone by 700 would give 800, which becomes 599, one frame before the
  // end at 600.
  const DragCase cases[] = {
      {"whole loop pushed past frame 0 keeps its length", -300, -300, {0, 500}},
      {"whole loop pushed past the end stops at the frame count", 600, 600, {500, 1000}},
      {"whole loop moved inside", 50, 50, {150, 650}},
      {"start pushed below 0", -300, 0, {0, 600}},
      {"start pushed past the end stops one frame before it", 700, 0, {599, 600}},
      {"start moved inside", 50, 0, {150, 600}},
      {"end pulled below the start stops one frame after it", 0, -700, {100, 101}},
      {"end pushed past the frame count", 0, 700, {100, 1000}},
      {"end moved inside", 0, -50, {100, 550}},
      {"nothing moved", 0, 0, {100, 600}},
  };
  for (const DragCase& c : cases) {
    const LoopSpan got = drag_loop(p, c.ds, c.de, 1000);
    EXPECT_EQ(got.start, c.expect.start) << c.what;
    EXPECT_EQ(got.end, c.expect.end) << c.what;
  }
}

// The loop view draws the audio around the loop points, so dragging it to the right brings earlier
// frames there and the loop point falls: 10 pixels at 1:4 are 40 frames, and the start goes from
// 100 to 60. With the length locked both ends take the same shift, whichever half was grabbed.
TEST(LoopDrag, LoopViewTable) {
  const LoopSpan p{100, 600};
  struct Case {
    const char* what;
    int dx;
    LoopViewScale scale;
    bool lock;
    int side;
    LoopSpan expect;
  } cases[] = {
      {"10 pixels right at 1:1, left half: the end 10 frames earlier", 10, {1, 1}, false, VIEW_SIDE_END, {100, 590}},
      {"10 pixels right at 1:1, right half: the start 10 frames earlier", 10, {1, 1}, false, VIEW_SIDE_START, {90, 600}},
      {"at 2:1 a pixel is half a frame", 10, {2, 1}, false, VIEW_SIDE_END, {100, 595}},
      {"at 1:4 a pixel is four frames", 10, {1, 4}, false, VIEW_SIDE_START, {60, 600}},
      {"end pulled before the start", 600, {1, 1}, false, VIEW_SIDE_END, {100, 101}},
      {"end pushed past the frame count", -600, {1, 1}, false, VIEW_SIDE_END, {100, 1000}},
      {"start pushed below 0", 200, {1, 1}, false, VIEW_SIDE_START, {0, 600}},
      {"start pushed past the end", -600, {1, 1}, false, VIEW_SIDE_START, {599, 600}},
      {"locked length pushed below 0", 200, {1, 1}, true, VIEW_SIDE_END, {0, 500}},
      {"locked length pushed past the end", -600, {1, 1}, true, VIEW_SIDE_START, {500, 1000}},
      {"locked length moved inside", 30, {1, 1}, true, VIEW_SIDE_START, {70, 570}},
  };
  for (const Case& c : cases) {
    // Pixels are turned into frames first and limited afterwards, so the limits hold in frames at
    // every scale.
    const LoopSpan got = drag_loop_view(p, loop_view_frames(c.dx, c.scale), c.lock, c.side, 1000);
    EXPECT_EQ(got.start, c.expect.start) << c.what;
    EXPECT_EQ(got.end, c.expect.end) << c.what;
  }
}

class LoopRecordsTest : public ::testing::Test {
 protected:
  HostFixture host;
  SF2 bank;
  EditForm form;
  // One entry for each channel, the sample first and its partner second. A drag in the loop view
  // fills them, a drag of the loop points by apply_loop_drag clears their flags.
  vrlp::play::SavedLoop saved[2];
};

TEST_F(LoopRecordsTest, StereoLinkMovesBothEndsEachWithinItsChannel) {
  make_bank(bank, 2, 1000);
  link_pair(bank, 0, 1);
  set_loop(bank, 0, 100, 600);
  set_loop(bank, 1, 100, 600);
  // The loops as they were when the button went down: start and end of the sample, then start and
  // end of the partner. Each drag call counts its shift from these and not from the bank's present
  // values.
  const int32_t at_press[4] = {100, 600, 100, 600};
  // Raised beforehand so that the zeros checked below can only come from the drag.
  saved[0].flag = saved[1].flag = 1;
  // The sample has 1000 frames, the partner 650: the partner's end stops at 650.
  apply_loop_drag(bank, form, 0, 1, DRAG_END, 100, true, at_press, 1000, 650, saved);
  EXPECT_EQ(bank.samples[0].loop_start, 100);
  EXPECT_EQ(bank.samples[0].loop_end, 700);
  EXPECT_EQ(bank.samples[1].loop_start, 100);
  EXPECT_EQ(bank.samples[1].loop_end, 650);
  EXPECT_EQ(saved[0].flag, 0);
  EXPECT_EQ(saved[1].flag, 0);

  // Without the link only the dragged channel moves.
  apply_loop_drag(bank, form, 0, 1, DRAG_PARTNER_START, -50, false, at_press, 1000, 650, saved);
  EXPECT_EQ(bank.samples[0].loop_start, 100);
  EXPECT_EQ(bank.samples[0].loop_end, 700);
  EXPECT_EQ(bank.samples[1].loop_start, 50);
  // Back at 600 although the call before left 650: both points of the dragged channel are worked
  // out afresh from at_press.
  EXPECT_EQ(bank.samples[1].loop_end, 600);
}

// A drag writes loop mode 1. For a sample that had mode 1, returning to the old points makes the
// edit equal to the backup, and both records go. One that had mode 2 still differs in its mode, so
// both stay.
TEST_F(LoopRecordsTest, BackupIsAppendedOnceAndPrunedWhenTheDragReturns) {
  struct Case {
    int16_t mode_before;
    bool records_kept;
  } cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    form.FLoopBackup.clear();
    form.FLoopEdits.clear();
    make_bank(bank, 1, 1000);
    set_loop(bank, 0, 100, 600, c.mode_before);
    const int32_t at_press[4] = {100, 600, 0, 0};
    apply_loop_drag(bank, form, 0, -1, DRAG_START, 10, true, at_press, 1000, 0, saved);
    const std::string backup = looprec::format(0, 100, 600, c.mode_before);
    EXPECT_EQ(form.FLoopBackup, backup);
    EXPECT_EQ(form.FLoopEdits, looprec::format(0, 110, 600, 1));
    // The shift counts from the press: 100 + 25 = 125, not 110 + 25.
    apply_loop_drag(bank, form, 0, -1, DRAG_START, 25, true, at_press, 1000, 0, saved);
    EXPECT_EQ(form.FLoopBackup, backup) << "a later change leaves the backup alone";
    EXPECT_EQ(form.FLoopEdits, looprec::format(0, 125, 600, 1));
    // Back where it started, then released.
    apply_loop_drag(bank, form, 0, -1, DRAG_START, 0, true, at_press, 1000, 0, saved);
    prune_loop_backup(form);
    EXPECT_EQ(form.FLoopBackup.empty(), !c.records_kept) << "mode " << c.mode_before;
    EXPECT_EQ(form.FLoopEdits.empty(), !c.records_kept) << "mode " << c.mode_before;
  }
}

TEST_F(LoopRecordsTest, LoopViewDragSavesThePlayLoopOnceAndWidensToBoth) {
  make_bank(bank, 2, 1000);
  link_pair(bank, 0, 1);
  set_loop(bank, 0, 100, 600);
  set_loop(bank, 1, 200, 700);
  const int32_t at_press[4] = {100, 600, 200, 700};
  // Passed by reference: the call changes it to tell which channels the drag really moves, and the
  // next call is given the changed value.
  int16_t drag = VIEW_DRAG_SAMPLE;
  apply_loop_view_drag(bank, form, 0, 1, drag, VIEW_SIDE_END, 10, false, true, at_press, 1000, 1000, saved);
  EXPECT_EQ(drag, VIEW_DRAG_BOTH);
  EXPECT_EQ(bank.samples[0].loop_end, 590);
  EXPECT_EQ(bank.samples[1].loop_end, 690);
  EXPECT_EQ(saved[0].flag, 1);
  EXPECT_EQ(saved[0].end, 600u);
  EXPECT_EQ(saved[1].end, 700u);
  // Again counted from the press, so 600 - 20 = 580. The saved end must stay 600; saving on every
  // call would replace it with 590.
  apply_loop_view_drag(bank, form, 0, 1, drag, VIEW_SIDE_END, 20, false, true, at_press, 1000, 1000, saved);
  EXPECT_EQ(bank.samples[0].loop_end, 580);
  EXPECT_EQ(saved[0].end, 600u) << "the loop the player left stays saved";

  // An unlinked drag of the lower half of a mono view moves the sample itself.
  drag = VIEW_DRAG_PARTNER;
  apply_loop_view_drag(bank, form, 0, 1, drag, VIEW_SIDE_END, 0, false, false, at_press, 1000, 0, saved);
  EXPECT_EQ(drag, VIEW_DRAG_SAMPLE);
}

TEST(MouseGeometryTest, FramesBandsZonesAndStrip) {
  // 1004 pixels wide: 1000 pixels of frames, 10 frames a pixel.
  const ViewSpan v{500, 10000};
  EXPECT_EQ(frame_at(0, v, 1004), 500);
  EXPECT_EQ(frame_at(37, v, 1004), 870);
  EXPECT_EQ(frame_at(-1, v, 1004), 490);
  // 5 frames over 1000 pixels are 0.005 frames a pixel: -3 pixels make -0.015, which rounds to 0,
  // and -100 make exactly -0.5.
  EXPECT_EQ(frame_distance(-3, ViewSpan{0, 5}, 1004), 0);
  EXPECT_EQ(frame_distance(-100, ViewSpan{0, 5}, 1004), -1) << "half a frame rounds away from zero";

  const Band mono = middle_band(64, 264, false);
  EXPECT_EQ(mono.lo, 114);
  EXPECT_EQ(mono.hi, 214);
  // With two channels of 100 rows each, the band runs from a quarter into the upper one (64 + 25)
  // to a quarter before the end of the lower one (264 - 25).
  const Band two = middle_band(64, 264, true);
  EXPECT_EQ(two.lo, 89);
  EXPECT_EQ(two.hi, 239);

  const MouseGeometry g = mouse_geometry(1000, 13, true, 413, 452, false, 0);
  EXPECT_EQ(g.H, 400);
  EXPECT_EQ(g.T, 64);
  EXPECT_EQ(g.B, 379);
  struct Case {
    int x, y;
    bool shown, lock;
    int32_t zone;
    Pointer pointer;
  } cases[] = {
      {10, 200, false, false, ZONE_WAVE, Pointer::IBeam},
      {10, 70, false, false, ZONE_WAVE, Pointer::Bar},
      {10, 390, false, false, ZONE_STRIP, Pointer::Default},
      {10, 64, false, false, ZONE_NONE, Pointer::Default},
      {10, 300, true, false, ZONE_LOOP_VIEW, Pointer::LoopEnd},
      {900, 300, true, false, ZONE_LOOP_VIEW, Pointer::LoopStart},
      {900, 300, true, true, ZONE_LOOP_VIEW_LOCKED, Pointer::FourWay},
      {10, 64 + 160 - 10, true, false, ZONE_STRIP, Pointer::Default},
  };
  // The geometry is built anew for each case because showing the loop view moves the strip up: it
  // is hit at y 390 without the view and at y 214 with it.
  for (const Case& c : cases) {
    const Hover h = hover_at(mouse_geometry(1000, 13, true, 413, 452, c.shown, 160), c.x, c.y, false, c.lock);
    EXPECT_EQ(h.zone, c.zone) << c.x << "," << c.y;
    EXPECT_EQ(int(h.pointer), int(c.pointer)) << c.x << "," << c.y;
  }

  const struct {
    int x;
    int32_t action;
  } strip[] = {{990, STRIP_RESET}, {975, STRIP_LEVEL_PEAK}, {960, STRIP_LEVEL_UP}, {945, STRIP_LEVEL_DOWN},
               {931, STRIP_ZOOM_IN}, {915, STRIP_ZOOM_OUT}, {120, STRIP_THUMB}, {300, -1}};
  // The thumb starts at 100 and is 40 long, so 120 hits it, while 300 lies on neither thumb nor
  // button and gives -1.
  for (const auto& s : strip) EXPECT_EQ(strip_action(s.x, 1000, 100.0f, 40), s.action) << s.x;
}

// The position is the reference plus the whole distance dragged, then limited, and the result
// tells whether it changed. From 190, 30 pixels stop at 200 and 10 pixels still give 200, so
// nothing changes; adding each step to the limited position would have given 180.
TEST(ThumbDragTest, ShiftIsAHundredTimesSlowerAndTheEndNeedsTheWayBack) {
  int32_t last = 0;
  float ref = 50.0f, pos = 50.0f;
  EXPECT_TRUE(drag_thumb(last, ref, 100, true, pos, 200.0f));
  EXPECT_FLOAT_EQ(pos, 51.0f);

  last = 0;
  ref = pos = 190.0f;
  EXPECT_TRUE(drag_thumb(last, ref, 30, false, pos, 200.0f));
  EXPECT_FLOAT_EQ(pos, 200.0f);
  EXPECT_FALSE(drag_thumb(last, ref, 10, false, pos, 200.0f)) << "still 20 pixels past the end";
  EXPECT_FLOAT_EQ(pos, 200.0f);
  EXPECT_TRUE(drag_thumb(last, ref, 0, false, pos, 200.0f));
  EXPECT_FLOAT_EQ(pos, 190.0f);
}

// The quotient is cut, not rounded: 2400 / 402 is 5.97 and gives 5 notes above 60. A glide sends
// again when the note changes, or when the velocity is at least 4 away in either direction.
TEST(KeyMapTest, NoteUnderThePointerAndTheGlide) {
  // C4 (60) to B4 (71): 24 units of 1/24 octave; rows 62..262 of a 440-pixel map from column 40.
  const KeyHit bottom = key_map_hit(40, 262, 440, 40, 62, 262, 60, 71);
  EXPECT_EQ(bottom.note, 60);
  EXPECT_EQ(bottom.velocity, 0);
  // 100 rows up: 100 * 24 / 402 = 5 notes; the right edge gives velocity 128 -> 127.
  const KeyHit up = key_map_hit(440, 162, 440, 40, 62, 262, 60, 71);
  EXPECT_EQ(up.note, 65);
  EXPECT_EQ(up.velocity, 127);

  EXPECT_FALSE(glide_resends(60, 100, 60, 103));
  EXPECT_TRUE(glide_resends(60, 100, 60, 104));
  EXPECT_TRUE(glide_resends(60, 100, 60, 96));
  EXPECT_TRUE(glide_resends(60, 100, 61, 100));
}

}  // namespace
