// Start and end markers between a stereo pair and the zones that play it.
#include "app/form_state.h"
#include "app/panel/markers.h"

#include <gtest/gtest.h>

#include "model/bank_model.h"
#include "tests/support/fakes.h"

using namespace vrlp::panel;

namespace {

struct Markers : ::testing::Test {
  vrlp::test::HostFixture host;
  SF2 bank;
  TForm1State form;
  // Samples 0 (left) and 1 (right) are a pair, sample 2 is mono; zones 0..4.
  void SetUp() override {
    bank.allocate(3, 2, 1, 5);
    bank.sample_count = 3;
    bank.zone_count = 5;
    bank.samples[0].partner = 2;
    bank.samples[0].stereo_role = SAMPLE_LEFT;
    bank.samples[1].partner = 1;
    bank.samples[1].stereo_role = SAMPLE_RIGHT;
    const uint16_t zone_samples[5] = {0, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i) bank.zones[size_t(i)].sample = zone_samples[i];
    bank.zones[3].global = 1;
    for (SAMPLEDATA& s : bank.samples) s.start_marker = s.end_marker = 77;
    form.FCurSample = 0;
  }
};

TEST_F(Markers, ShownSampleTakesItsZonesOverrides) {
  bank.zones[0].start_override = 100;
  bank.zones[0].start_override_at_load = 90;
  bank.zones[0].start_override_set = 1;
  bank.zones[1].end_override = 500;
  bank.zones[1].end_override_at_load = 510;
  bank.zones[1].end_override_set = 1;
  bank.zones[3].start_override = 999;  // a global zone gives nothing
  bank.zones[3].start_override_set = 1;
  bank.zones[2].start_override = 5;  // nor does a zone of another sample
  bank.zones[2].start_override_set = 1;
  load_markers_from_zones(bank, form);
  EXPECT_EQ(bank.samples[0].start_marker, 100);
  EXPECT_EQ(bank.samples[0].start_marker_at_load, 90);
  EXPECT_EQ(bank.samples[0].end_marker, 0);
  EXPECT_EQ(bank.samples[1].start_marker, 0);
  EXPECT_EQ(bank.samples[1].end_marker, 500);
  EXPECT_EQ(bank.samples[1].end_marker_at_load, 510);
  EXPECT_EQ(bank.samples[2].start_marker, 77);

  // Loose audio files have no zones to take markers from; nor has no sample.
  bank.samples[0].start_marker = 3;
  bank.source_format = SOURCE_WAVE;
  load_markers_from_zones(bank, form);
  EXPECT_EQ(bank.samples[0].start_marker, 3);
  bank.source_format = SOURCE_SF2;
  form.FCurSample = -1;
  load_markers_from_zones(bank, form);
  EXPECT_EQ(bank.samples[0].start_marker, 3);
}

TEST_F(Markers, DraggedMarkersGoBackIntoTheZones) {
  bank.samples[0].start_marker = 10;
  bank.samples[0].end_marker = 20;
  bank.samples[1].start_marker = 11;
  bank.samples[1].end_marker = 21;
  HandleSlot h[HANDLE_SLOTS];
  h[HANDLE_START_MARKER].pressed = 1;

  // Linked: the upper lane's handle moves the markers of both halves.
  copy_markers_to_zones(bank, h, true, 0);
  EXPECT_TRUE(bank.zones[0].start_override_set);
  EXPECT_EQ(bank.zones[0].start_override, 10);
  EXPECT_TRUE(bank.zones[1].start_override_set);
  EXPECT_EQ(bank.zones[1].start_override, 11);
  EXPECT_FALSE(bank.zones[0].end_override_set);
  EXPECT_FALSE(bank.zones[2].start_override_set);
  EXPECT_FALSE(bank.zones[3].start_override_set);  // global

  // Unlinked: the partner's zones follow the lower lane's handles.
  for (ZONEDATA& z : bank.zones) z.start_override_set = z.end_override_set = 0;
  h[HANDLE_START_MARKER].pressed = 0;
  h[HANDLE_END_MARKER + 1].pressed = 1;
  copy_markers_to_zones(bank, h, false, 0);
  EXPECT_FALSE(bank.zones[0].end_override_set);
  EXPECT_TRUE(bank.zones[1].end_override_set);
  EXPECT_EQ(bank.zones[1].end_override, 21);
  EXPECT_TRUE(bank.zones[4].end_override_set);

  // A sample index beyond the bank changes nothing.
  for (ZONEDATA& z : bank.zones) z.end_override_set = 0;
  copy_markers_to_zones(bank, h, false, 9);
  for (const ZONEDATA& z : bank.zones) EXPECT_FALSE(z.end_override_set);
}

}  // namespace
