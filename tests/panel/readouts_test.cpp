// The panel's read-out texts against the examples of the sample, preset,
// layer and zone read-outs.
#include "app/panel/readouts.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "model/loops.h"
#include "model/source_format.h"

using namespace vrlp::panel;

namespace {

// The sharp note-name table: entry i names pitch class i mod 12 of octave i / 12 - 2.
struct Names {
  char t[256][10] = {};
  Names() {
    static const char* const pc[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int i = 0; i < 152; ++i) std::snprintf(t[i], 10, "%s%i", pc[i % 12], i / 12 - 2);
  }
};

TEST(Readouts, SizesAndModes) {
  EXPECT_EQ(lane_bytes(16, 999, 16, 0), 1998);
  EXPECT_EQ(size_text(lane_bytes(16, 999, 16, 0)), "1,998 bytes");
  EXPECT_EQ(size_text(lane_bytes(16, 500000, 16, 500000)), "2,000,000 bytes");
  EXPECT_EQ(size_text(lane_bytes(24, 100, 24, 100)), "600 bytes");
  EXPECT_EQ(size_text(123456789), "123,456,789 bytes");
  EXPECT_EQ(size_text(1000), "1,000 bytes");

  struct Case {
    int bits, tag;
    bool interleaved;
    int channels;
    const char* text;
  } cases[] = {{24, 1, false, 1, "24-bit mono"},        {32, 3, true, 2, "32-bit float stereo"},
               {33, 1, false, 1, "32-bit float mono"},  {64, 3, false, 2, "64-bit float dual"},
               {16, 1, false, 2, "16-bit dual"},        {32, 1, false, 1, "32-bit mono"}};
  for (const Case& c : cases) EXPECT_EQ(mode_text(c.bits, c.tag, c.interleaved, c.channels), c.text);
}

TEST(Readouts, FormatCaptions) {
  SAMPLEDATA s;
  s.bits = 24;
  s.channels = 1;
  EXPECT_EQ(format_caption(SOURCE_WAVE, s, 0), "WAVE 24 bit");
  s.bits = 32;
  s.encoding = 3;
  s.channels = 2;
  EXPECT_EQ(format_caption(SOURCE_WAVE, s, 0), "WAVE IEEE 32 bit");
  s.file_kind = 1;
  EXPECT_EQ(format_caption(SOURCE_SFZ, s, 0), "AIFF IEEE 32 bit");
  s.file_kind = 2;
  EXPECT_EQ(format_caption(SOURCE_WAVE, s, 128000), "Ogg Vorbis 128 kbps");
  s.file_kind = 6;
  s.bits = 16;
  EXPECT_EQ(format_caption(SOURCE_WAVE, s, 0), "FLAC 16-bit stereo");
  s.file_kind = 7;
  s.channels = 1;
  EXPECT_EQ(format_caption(SOURCE_WAVE, s, 0), "tripleDAT mono");
  s.file_kind = 9;
  EXPECT_EQ(format_caption(SOURCE_AKP, s, 0), "Akai MPC type 2");
  s.file_kind = 5;
  EXPECT_EQ(format_caption(SOURCE_NEWFORMAT, s, 0), "Audio ???");
  // Other sources keep the label's caption; GigaStudio names its wave data.
  EXPECT_FALSE(format_caption(SOURCE_SF2, s, 0).has_value());
  SAMPLEDATA g;
  g.bits = 24;
  EXPECT_EQ(format_caption(SOURCE_GIG, g, 0), "Wave 24-bit");
  g.giga_compressed = 1;
  g.ewav_tail = 4;
  EXPECT_EQ(format_caption(SOURCE_GIG, g, 0), "Accelerated 20-bit+");
  g.ewav_tail = 6;
  EXPECT_EQ(format_caption(SOURCE_GIG, g, 0), "Accelerated 18-bit+");
  g.bits = 16;
  EXPECT_EQ(format_caption(SOURCE_GIG, g, 0), "Accelerated 16-bit");
}

TEST(Readouts, CaptionsTimesTuneAndRoot) {
  SAMPLEDATA s, p;
  set_text(s.name, "Left");
  set_text(s.output_name, "Left out");
  set_text(p.output_name, "Right out");
  EXPECT_EQ(sample_caption(SOURCE_SF2, s, &p, 0), "Sample: Left");
  EXPECT_EQ(sample_caption(SOURCE_SF2, s, &p, 1), "Left out");
  EXPECT_EQ(sample_caption(SOURCE_SF2, s, &p, 2), "Right out");
  EXPECT_EQ(sample_caption(SOURCE_WAVE, s, &p, 0), "Left");
  s.editor_file = 1;
  EXPECT_EQ(sample_caption(SOURCE_SF2, s, nullptr, 0), "Sample: Left EDITED");

  EXPECT_EQ(frequency_text(44100.0f), "44100.0 Hz");
  EXPECT_EQ(time_text(44100, 44100.0f), "1.000 sec.");
  EXPECT_EQ(time_text(44100, 0.4f), "--");

  // AKAI disc samples split the fine tune into cents and semitones.
  TuneTexts t = tune_texts(SOURCE_AKAI_CD, 250.0f, "Tune:", "Pitch:");
  EXPECT_EQ(t.tune, "Tune: +50.0");
  EXPECT_EQ(t.pitch, "Pitch: +2.0");
  t = tune_texts(SOURCE_AKAI_CD, -250.0f, "Tune:", "Pitch:");
  EXPECT_EQ(t.tune, "Tune: -50.0");
  EXPECT_EQ(t.pitch, "Pitch: -2.0");
  t = tune_texts(SOURCE_SF2, 12.5f, "Tune:", "Pitch:");
  EXPECT_EQ(t.tune, "Tune: +12.50");
  EXPECT_TRUE(t.pitch.empty());

  const Names n;
  // Middle C 60: key 60 is entry 72.
  EXPECT_EQ(root_text(n.t, 60, 60), "C4  (60)");
  EXPECT_EQ(root_text(n.t, 60, 48), "C3  (60)");
  EXPECT_EQ(loop_mode_text(0), "--");
  EXPECT_EQ(loop_mode_text(1), "ON (1)");
}

TEST(Readouts, NoteNameIndexStaysInTheTable) {
  const Names n;
  // Keys from a file can be anything; the index wraps at 256.
  EXPECT_EQ(note_name(n.t, 300, 60), std::string(n.t[(300 + 12) % 256]));
  EXPECT_EQ(note_name(n.t, -100, 60), std::string(n.t[256 - 88]));
  EXPECT_EQ(note_name(n.t, 32767, 72), std::string(n.t[(32767 + 24) % 256]));
  EXPECT_EQ(note_name(n.t, -32768, 48), std::string(n.t[0]));
}

TEST(Readouts, LoopLinesInRedOnlyAgainstABackupRecord) {
  std::string backup = looprec::format(3, 100, 200, 1) + looprec::format(7, 10, 20, 1);
  LoopChanges c = loop_changes(backup, 7, 15, 20, 1);
  EXPECT_TRUE(c.start);
  EXPECT_FALSE(c.end);
  EXPECT_FALSE(c.mode);
  c = loop_changes(backup, 3, 100, 200, 0);
  EXPECT_TRUE(c.mode);
  c = loop_changes(backup, 5, 1, 2, 3);
  EXPECT_FALSE(c.start || c.end || c.mode);
}

TEST(Readouts, PresetLayerAndZoneTexts) {
  const std::string bytes = "Size:  %i bytes", kb = "Size:  %i Kb";
  EXPECT_EQ(preset_size_text(1536, bytes, kb, true), "Size:  1 Kb");
  EXPECT_EQ(preset_size_text(1023, bytes, kb, true), "Size:  1023 bytes");
  EXPECT_EQ(preset_size_text(0, bytes, kb, true), "Size:  0 bytes !");
  EXPECT_EQ(preset_size_text(0, bytes, kb, false), "Size:  0 bytes");
  EXPECT_EQ(fill(fill("Key Range:  %s .. %s", "C3"), "G7"), "Key Range:  C3 .. G7");

  EXPECT_EQ(zone_pan_text(-500), "Pan:  -50% (0)");
  EXPECT_EQ(zone_pan_text(250), "Pan:  25% (95)");
  EXPECT_EQ(zone_pan_text(255), "Pan:  25.5% (96)");
  EXPECT_EQ(layer_pan_text(250), "+25% (95)");
  EXPECT_EQ(layer_pan_text(0), "+0% (64)");
  EXPECT_EQ(layer_pan_text(-255), "-25.5% (32)");

  ZONEDATA z;
  z.reset();
  EXPECT_EQ(zone_loop_word(z), "");
  z.gen_set[GEN_SAMPLE_MODES] = 1;
  z.gens[GEN_SAMPLE_MODES] = 1;
  EXPECT_EQ(zone_loop_word(z), "SUS");
  z.play_mode = 2;
  EXPECT_EQ(zone_loop_word(z), "ONE SHOT");
  z.play_mode = 0;
  z.gens[GEN_SAMPLE_MODES] = 3;
  EXPECT_EQ(zone_loop_word(z), "RELEASE");
  z.gens[GEN_SAMPLE_MODES] = 7;
  EXPECT_EQ(zone_loop_word(z), "???");

  const Names n;
  EXPECT_EQ(keyswitch_text(z, n.t, 60), "OFF");
  z.dim_count = 2;
  z.dims[0][0] = DIM_KEYSWITCH;
  z.dims[0][1] = z.dims[0][2] = 24;
  z.dims[1][0] = DIM_KEYSWITCH;
  z.dims[1][1] = z.dims[1][2] = 36;
  EXPECT_EQ(keyswitch_text(z, n.t, 60), std::string(n.t[48]) + " (36)");
  z.dims[1][2] = 38;
  EXPECT_EQ(keyswitch_text(z, n.t, 60), std::string(n.t[48]) + ".." + n.t[50] + " (36-38)");
  z.dim_count = 500;  // a damaged count reads only the entries the record has
  EXPECT_EQ(keyswitch_text(z, n.t, 60), std::string(n.t[48]) + ".." + n.t[50] + " (36-38)");

  EXPECT_EQ(zone_volume_text(z), "Vol: 0 dB");
  z.gen_set[GEN_ATTENUATION] = 1;
  z.gens[GEN_ATTENUATION] = 200;
  EXPECT_EQ(zone_volume_text(z), "Vol: -7.7 dB");
}

// The marker read-outs keep their column while they fit in the panel and
// otherwise wrap onto row 60, never past the panel's right edge (4 pixels).
TEST(Readouts, MarkerReadOutsWrapWhenThePanelIsTooNarrow) {
  struct Case {
    int width;
    ReadoutWidths start, end;
    int mode_right, loop_x;
    ReadoutPlace want_start, want_end;
  } cases[] = {
      // Room for the column: its places whatever the row would be.
      {1000, {70, 30}, {60, 35}, 150, 280, {380, 450, 30}, {380, 450, 45}},
      // Just room: the start's value ends at 490, the label pushes nothing.
      {494, {60, 40}, {60, 40}, 150, 280, {380, 450, 30}, {380, 450, 45}},
      // A long label pushes its value right (380 + 84, + 30 = 494): one pixel short of
      // the column; on the row the end keeps 10 pixels from the start, right of the loop column.
      {497, {80, 30}, {60, 30}, 150, 280, {160, 160, 60}, {284, 284, 60}},
      // One pixel short of the column: the row, start at the tune column, end at the loop column.
      {493, {60, 40}, {60, 40}, 150, 280, {160, 160, 60}, {280, 280, 60}},
      // A long mode line moves the start right of it; the end follows the start.
      {400, {70, 30}, {60, 18}, 190, 255, {200, 200, 60}, {314, 314, 60}},
      // The end would run past the edge: pulled left to it (396 - 124) ...
      {400, {70, 30}, {60, 60}, 150, 255, {160, 160, 60}, {272, 272, 60}},
      // ... but never closer than 5 pixels to the start.
      {380, {70, 30}, {60, 35}, 190, 255, {200, 200, 60}, {309, 309, 60}},
  };
  for (const Case& c : cases) {
    const MarkerPlaces at = marker_places(c.width, c.start, c.end, c.mode_right, c.loop_x);
    const std::string where = "width " + std::to_string(c.width);
    EXPECT_EQ(at.start.label_x, c.want_start.label_x) << where;
    EXPECT_EQ(at.start.value_x, c.want_start.value_x) << where;
    EXPECT_EQ(at.start.y, c.want_start.y) << where;
    EXPECT_EQ(at.end.label_x, c.want_end.label_x) << where;
    EXPECT_EQ(at.end.value_x, c.want_end.value_x) << where;
    EXPECT_EQ(at.end.y, c.want_end.y) << where;
  }
}

// The zone form's columns keep their places while the panel has room for
// them (4 pixels at its edge) and otherwise move left only as far as needed,
// 10 pixels apart; then the key switch takes the third column's free row,
// then the texts come 5 pixels apart; what fits nowhere is packed left.
TEST(Readouts, ZoneReadOutsMoveLeftOnlyAsFarAsThePanelNeeds) {
  struct Case {
    const char* what;
    int width;
    int col[3];           // widths of the first three columns' texts (the third has none on row 45)
    ReadoutWidths start;  // the end override's read-out is as wide
    ReadoutWidths key_switch;
    int want_col[3];
    ReadoutPlace want_start, want_key_switch;
  } cases[] = {
      {"room", 1000, {50, 60, 50}, {60, 40}, {60, 40}, {5, 120, 230}, {320, 390, 15}, {320, 390, 45}},
      {"just room (430)", 434, {50, 60, 50}, {60, 40}, {60, 40}, {5, 120, 230}, {320, 390, 15}, {320, 390, 45}},
      {"one pixel short", 433, {50, 60, 50}, {60, 40}, {60, 40}, {5, 120, 230}, {319, 389, 15}, {319, 389, 45}},
      {"the third column moves too", 400, {50, 60, 50}, {60, 40}, {60, 40}, {5, 120, 226}, {286, 356, 15},
       {286, 356, 45}},
      {"a long key switch goes to the third column", 400, {50, 60, 50}, {60, 40}, {60, 150}, {5, 112, 182},
       {286, 356, 15}, {182, 182, 45}},
      {"5 pixels apart", 400, {80, 85, 80}, {80, 45}, {60, 120}, {5, 92, 182}, {267, 337, 15}, {182, 182, 45}},
      {"packed left", 300, {80, 85, 80}, {80, 45}, {60, 120}, {5, 90, 180}, {265, 335, 15}, {180, 180, 45}},
  };
  for (const Case& c : cases) {
    ZoneWidths w;
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) w.text[col][row] = col == 2 && row == 2 ? 0 : c.col[col];
    w.start = w.end = c.start;
    w.key_switch = c.key_switch;
    const ZonePlaces at = zone_places(c.width, w);
    for (int col = 0; col < 3; ++col) EXPECT_EQ(at.column[col], c.want_col[col]) << c.what << ", column " << col;
    const ReadoutPlace want_end{c.want_start.label_x, c.want_start.value_x, 30};
    for (auto [got, want] : {std::pair{at.start, c.want_start}, std::pair{at.end, want_end},
                             std::pair{at.key_switch, c.want_key_switch}}) {
      EXPECT_EQ(got.label_x, want.label_x) << c.what << ", row " << want.y;
      EXPECT_EQ(got.value_x, want.value_x) << c.what << ", row " << want.y;
      EXPECT_EQ(got.y, want.y) << c.what;
    }
  }
}

TEST(Readouts, PercentText) {
  EXPECT_EQ(percent_text(0), "0 %");
  EXPECT_EQ(percent_text(999), "99 %");
  EXPECT_EQ(percent_text(1000), "100 %");
}

}  // namespace
