#include <gtest/gtest.h>

#include "model/edit_script.h"
#include "model/loops.h"
#include "model/sample_edit.h"
#include "tests/model/edit_fixture.h"

using namespace vrlp::test;

namespace {

class SampleEditTest : public ::testing::Test {
 protected:
  HostFixture host;
  SF2& sf2 = host.bank();
  EditForm form;
  void SetUp() override { nowe.reset(); }
  void TearDown() override { nowe.reset(); }

  // Frames left after replaying sample i's script on `frames` frames of 0, 1, 2 ...
  std::vector<int16_t> replay(uint32_t i, int frames) {
    SAMPLEBUFFERS b;
    b.bits = 16;
    b.left.assign(size_t(frames) * 2 + 256, 0);
    for (int k = 0; k < frames; ++k) {
      b.left[size_t(2 * k)] = uint8_t(k);
      b.left[size_t(2 * k + 1)] = uint8_t(k >> 8);
    }
    b.left_bytes = uint32_t(frames * 2);
    nowe.apply_edit_script(sf2, int32_t(i), b);
    std::vector<int16_t> out(b.left_bytes / 2);
    for (size_t k = 0; k < out.size(); ++k) out[k] = int16_t(b.left[2 * k] | (b.left[2 * k + 1] << 8));
    return out;
  }
};

}  // namespace

TEST_F(SampleEditTest, TrimStartMovesLoopMarkersAndZones) {
  make_bank(sf2, 3, 10000, 2);
  link_pair(sf2, 0, 1);
  for (uint32_t i : {0u, 1u}) {
    sf2.samples[i].start_marker = 1000;
    set_loop(sf2, i, 5000, 9000);
  }
  sf2.samples[2].start_marker = 0;
  form.select({0, 1, 2});
  trim_start(sf2, form);

  for (uint32_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    const SAMPLEDATA& s = sf2.samples[i];
    EXPECT_EQ(s.edit_script, "DEL 00000000 000003e8 ") << "the pair is cut once, in both halves";
    EXPECT_EQ(s.start_marker, 0);
    EXPECT_EQ(s.loop_start, 4000);
    EXPECT_EQ(s.loop_end, 8000);
    for (uint32_t z = 2 * i; z < 2 * i + 2; ++z) {
      EXPECT_EQ(sf2.zones[z].start_override, 0);
      EXPECT_EQ(sf2.zones[z].start_override_set, 1);
      EXPECT_EQ(sf2.zones[z].loop_start, 4000);
      EXPECT_EQ(sf2.zones[z].loop_end, 8000);
      EXPECT_EQ(sf2.zones[z].gen_set[GEN_SAMPLE_MODES], 1);
    }
  }
  EXPECT_EQ(sf2.samples[2].edit_script, "") << "a start marker of 0 records nothing";
  EXPECT_EQ(form.FLoopBackup, looprec::format(0, 5000, 9000, 1) + looprec::format(1, 5000, 9000, 1));
  EXPECT_EQ(form.stops, 1);
  EXPECT_EQ(form.reloads, 1);
  EXPECT_TRUE(form.reloading_during_reload);
  EXPECT_EQ(form.FReloadingView, 0);
  EXPECT_EQ(replay(0, 10000).size(), 9000u);
}

TEST_F(SampleEditTest, TrimEndAndAfterLoopEnd) {
  make_bank(sf2, 4, 30000);
  sf2.samples[0].end_marker = 20000;
  form.select({0});
  trim_end(sf2, form);
  EXPECT_EQ(sf2.samples[0].edit_script, "DEL 00004e20 05f5e0ff ");
  EXPECT_EQ(replay(0, 30000).size(), 20000u);

  // Looping 1000 .. 5000 in 10000 frames without end marker: 5100 frames remain.
  sf2.samples[1].data_bytes = 20000;
  set_loop(sf2, 1, 1000, 5000);
  // Interleaved stereo counts frames of both channels: 10000 frames, the cut starts at the end.
  sf2.samples[2].data_bytes = 40000;
  sf2.samples[2].interleaved = 1;
  set_loop(sf2, 2, 1000, 9950);
  // Unlooped: nothing happens.
  sf2.samples[3].data_bytes = 20000;
  form.select({1, 2, 3});
  trim_after_loop_end(sf2, form);
  EXPECT_EQ(sf2.samples[1].edit_script, "DEL 000013ec 05f5e0ff ");
  EXPECT_EQ(replay(1, 10000).size(), 5100u);
  EXPECT_EQ(sf2.samples[2].edit_script, "DEL 00002710 05f5e0ff ");
  EXPECT_EQ(sf2.samples[3].edit_script, "");
}

TEST_F(SampleEditTest, DeleteIgnoresDragDirection) {
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards);
    sf2.reset();
    make_bank(sf2, 1, 1000);
    set_loop(sf2, 0, 500, 900);
    sf2.samples[0].end_marker = 950;
    form = EditForm();
    form.FCurSample = 0;
    if (backwards)
      form.wave_selection(200, 100);
    else
      form.wave_selection(100, 200);
    delete_selection(sf2, form);
    EXPECT_EQ(sf2.samples[0].edit_script, "DEL 00000064 000000c8 ");
    EXPECT_EQ(sf2.samples[0].loop_start, 400);
    EXPECT_EQ(sf2.samples[0].loop_end, 800);
    EXPECT_EQ(sf2.samples[0].end_marker, 850);
    EXPECT_EQ(sf2.zones[0].end_override, 850);
    EXPECT_EQ(sf2.zones[0].end_override_set, 1);
    EXPECT_EQ(sf2.zones[0].start_override_set, 0);
    EXPECT_EQ(sf2.zones[0].loop_start, 400);
  }
  // Without a selection nothing is recorded, but playback is still stopped.
  form.FWaveSelection.present = 0;
  delete_selection(sf2, form);
  EXPECT_EQ(sf2.samples[0].edit_script, "DEL 00000064 000000c8 ");
  EXPECT_EQ(form.stops, 2);
}

TEST_F(SampleEditTest, CropKeepsOnlyTheSelection) {
  make_bank(sf2, 1, 1000);
  set_loop(sf2, 0, 400, 600);
  form.FCurSample = 0;
  form.wave_selection(800, 300);
  crop_selection(sf2, form);
  EXPECT_EQ(sf2.samples[0].edit_script, "DEL 00000320 05f5e0ff DEL 00000000 0000012c ");
  const std::vector<int16_t> left = replay(0, 1000);
  ASSERT_EQ(left.size(), 500u);
  EXPECT_EQ(left.front(), 300);
  EXPECT_EQ(left.back(), 799);
  EXPECT_EQ(sf2.samples[0].loop_start, 100);
  EXPECT_EQ(sf2.samples[0].loop_end, 300);
  EXPECT_EQ(sf2.zones[0].loop_end, 300);
  EXPECT_EQ(form.reloads, 1);
}

TEST_F(SampleEditTest, LevelEditsGoToBothHalves) {
  make_bank(sf2, 3, 1000);
  link_pair(sf2, 0, 1);
  form.FCurSample = 1;
  add_level_edit(sf2, form, 0);
  EXPECT_EQ(sf2.samples[0].edit_script, "NOR 00000000 00000000 ");
  EXPECT_EQ(sf2.samples[1].edit_script, "NOR 00000000 00000000 ");
  form.FCurSample = 2;
  form.wave_selection(90, 10);
  add_level_edit(sf2, form, 1);
  add_level_edit(sf2, form, 2);
  EXPECT_EQ(sf2.samples[2].edit_script, "FIN 0000000a 0000005a FOU 0000000a 0000005a ");
  EXPECT_EQ(form.reloads, 3);
  add_level_edit(sf2, form, 3);
  EXPECT_EQ(sf2.samples[2].edit_script.size(), 44u);
}

// Zone 2i of sample i has a start, an end and a loop (until release) of its
// own as loaded; zone 2i + 1 has none of them and plays the sample's loop.
TEST_F(SampleEditTest, UndoRestoresMarkersZonesAndLoops) {
  make_bank(sf2, 3, 10000, 2);
  link_pair(sf2, 0, 1);
  for (uint32_t i : {0u, 1u, 2u}) {
    SAMPLEDATA& s = sf2.samples[i];
    s.start_marker = s.start_marker_at_load = 1000;
    s.end_marker = s.end_marker_at_load = 9000;
    set_loop(sf2, i, 5000, 8000);
    ZONEDATA& own = sf2.zones[2 * i];
    own.start_override = own.start_override_at_load = 1000;
    own.end_override = own.end_override_at_load = 9000;
    own.start_override_set = own.end_override_set = 1;
    own.loop_start = 4000, own.loop_end = 8500;
    own.gens[GEN_SAMPLE_MODES] = 3, own.gen_set[GEN_SAMPLE_MODES] = 1;
    ZONEDATA& plain = sf2.zones[2 * i + 1];
    plain.end_override = plain.end_override_at_load = 10000;  // as the readers leave a zone without an end
    plain.loop_start = 5000, plain.loop_end = 8000;
    plain.gens[GEN_SAMPLE_MODES] = 1, plain.gen_set[GEN_SAMPLE_MODES] = 1;
  }
  const std::vector<ZONEDATA> loaded(sf2.zones.begin(), sf2.zones.begin() + 6);
  form.select({0, 2});
  trim_start(sf2, form);
  trim_end(sf2, form);
  form.FCurSample = 0;
  form.wave_selection(100, 200);
  delete_selection(sf2, form);
  add_level_edit(sf2, form, 2);
  ASSERT_NE(sf2.samples[1].edit_script, "");
  ASSERT_EQ(sf2.samples[0].loop_start, 3900);

  ASSERT_EQ(sf2.zones[0].loop_start, 2900) << "the zone's own loop moved with the cuts";
  ASSERT_EQ(sf2.zones[1].loop_start, 3900) << "the zone playing the sample's loop followed it";

  form.select({0, 2});
  undo_sample_edits(sf2, form);
  for (uint32_t i : {0u, 1u, 2u}) {
    SCOPED_TRACE(i);
    const SAMPLEDATA& s = sf2.samples[i];
    EXPECT_EQ(s.edit_script, "");
    EXPECT_EQ(s.start_marker, 1000);
    EXPECT_EQ(s.end_marker, 9000);
    EXPECT_EQ(s.loop_start, 5000);
    EXPECT_EQ(s.loop_end, 8000);
    // Every zone as loaded, set flags included: a start and end of its own
    // stay set, none stays unset.
    for (uint32_t z : {2 * i, 2 * i + 1}) EXPECT_TRUE(sf2.zones[z].same_bytes(loaded[z])) << z;
  }
  EXPECT_EQ(form.FLoopEdits, "");
  EXPECT_TRUE(form.FZoneLoops.empty());
  EXPECT_EQ(form.reloads, 5);
}
