// The converter window's arithmetic without a window: the key under the
// pointer, the knob scales and read-outs, the size estimate, the meter and
// the title line; and the handlers that need no window at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "plugins/converter_layout.h"
#include "tests/plugins/engine_fixture.h"

namespace vrlp::test {
namespace {

namespace cv = vrlp::conv;

class ConverterInputTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    vc.init_window_state();
    vc.clear_zones();
  }
  void TearDown() override {
    vc.asio_stop();
    vc.clear_zones();
    EngineTest::TearDown();
  }
};

TEST_F(ConverterInputTest, KeyUnderThePointer) {
  // At the starting scroll, octave 5 (keys 60..71) begins at x = 6 + 595 - 229.
  ASSERT_EQ(vc.keyboard_scroll, (cv::kKeyboardWidth - 816) / 2);
  const int c5 = 6 + 5 * 119 - vc.keyboard_scroll;
  struct Case {
    int dx, y, key;
  } cases[] = {
      {5, 470, 60},    // the C's lower part
      {12, 470, 60},   // below the C#: still the white key
      {12, 420, 61},   // the C# in the black-key band
      {22, 420, 62},   // just right of the C#
      {35, 440, 63},   // D# (31..41)
      {35, 450, 64},   // below the D#'s 56 pixels: the E
      {60, 470, 65},   // r / 17 = 3: the F
      {104, 420, 70},  // A#
      {118, 470, 71},  // the B
      {119, 470, 72},  // the next octave's C
  };
  for (const Case& c : cases) EXPECT_EQ(vc.key_at(c5 + c.dx, c.y), c.key) << c.dx << "," << c.y;
  // Beyond both ends the key is clamped.
  vc.keyboard_scroll = 0;
  EXPECT_EQ(vc.key_at(0, 470), 0);
  vc.keyboard_scroll = cv::kKeyboardWidth - 816;
  EXPECT_EQ(vc.key_at(827, 470), 127);
  // Deeper into a key is louder: a white key over 90 pixels, a black one over 56.
  vc.keyboard_scroll = (cv::kKeyboardWidth - 816) / 2;
  EXPECT_EQ(vc.click_velocity(c5 + 5, 385 + 45), 45 * 140 / 90);
  EXPECT_EQ(vc.click_velocity(c5 + 12, 385 + 28), 70);
  EXPECT_EQ(vc.click_velocity(c5 + 5, 385 + 89), 127);
}

TEST_F(ConverterInputTest, KnobScalesAndTexts) {
  struct Case {
    cv::Scale scale;
    double value, position;
  } cases[] = {
      {cv::Scale::Seconds, 0, 0},    {cv::Scale::Seconds, 1, 0.25}, {cv::Scale::Seconds, 3, 0.375},
      {cv::Scale::Seconds, 50, 1},   {cv::Scale::Tempo, 120, 0.5},  {cv::Scale::Tempo, 150, 0.625},
      {cv::Scale::Gain, -96, 0},     {cv::Scale::Gain, -48, 0.25},  {cv::Scale::Gain, 24, 0.75},
      {cv::Scale::Midi, 127, 1},     {cv::Scale::Midi, 63.5, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(cv::knob_position(c.scale, c.value), c.position) << c.value;
    EXPECT_DOUBLE_EQ(cv::knob_value(c.scale, c.position), c.value) << c.position;
  }
  // Outside the table: the end points.
  EXPECT_DOUBLE_EQ(cv::knob_position(cv::Scale::Seconds, -3), 0);
  EXPECT_DOUBLE_EQ(cv::knob_position(cv::Scale::Seconds, 80), 1);
  EXPECT_DOUBLE_EQ(cv::knob_value(cv::Scale::Gain, 1.5), 48);

  EXPECT_EQ(cv::knob_text(cv::kGain, false, 0.0), "0.0 dB");
  EXPECT_EQ(cv::knob_text(cv::kGain, false, 3.0), "+3.0 dB");
  EXPECT_EQ(cv::knob_text(cv::kGain, false, -6.5), "-6.5 dB");
  EXPECT_EQ(cv::knob_text(cv::kHold, false, 1.0), "1.00 sec");
  EXPECT_EQ(cv::knob_text(cv::kRelease, false, 2.25), "2.2 sec");
  EXPECT_EQ(cv::knob_text(cv::kProgram, false, 0.0), "1") << "shown one-based";
  EXPECT_EQ(cv::knob_text(cv::kPauseTempo, true, 0.5), "0.5 sec");
  EXPECT_EQ(cv::knob_text(cv::kPauseTempo, false, 120.0), "120.00");
  EXPECT_EQ(cv::knob_name(cv::kPauseTempo, true), "Pause");
  EXPECT_EQ(cv::knob_name(cv::kPauseTempo, false), "Tempo");
}

TEST_F(ConverterInputTest, SizeEstimateMeterAndTitle) {
  vc.add_region(60, 60, 60);
  // 1 s hold + 1 s release at 44100 Hz, stereo, 32 bit: 705,600 bytes.
  EXPECT_DOUBLE_EQ(cv::estimate_megabytes(vc), 705600.0 / 1048576.0);
  vc.MonoExport = 1;
  vc.Bitrate = 16;
  EXPECT_DOUBLE_EQ(cv::estimate_megabytes(vc), 705600.0 / 4 / 1048576.0);
  vc.regions[0].used = 0;
  EXPECT_DOUBLE_EQ(cv::estimate_megabytes(vc), 0.0);

  EXPECT_EQ(cv::meter_pixels(cv::level_db(1.0)), 777);
  EXPECT_EQ(cv::meter_pixels(cv::level_db(0.0)), 10);
  EXPECT_EQ(cv::meter_pixels(-96.0), 11);
  EXPECT_EQ(cv::meter_pixels(-48.0), 395);

  EXPECT_EQ(cv::title_line("HARDWARE Converter", "Loopback", 48000.7f, 256, 12.345f, ""),
            "HARDWARE Converter  :  Loopback  :  48000 Hz / 256 samples  :  CPU 12.35%");
  EXPECT_EQ(cv::title_line("T", "D", 44100, 64, 0, " - 3/6"), "T  :  D  :  44100 Hz / 64 samples  :  CPU 0.00% - 3/6");
  EXPECT_EQ(cv::title_line("T", "D", 0, 64, 0, "x"), "T") << "no rate: the title alone";

  vc.waiting_for_start_key = 1;
  EXPECT_EQ(cv::prompt_text(vc), "Press [SPACE] or [ENTER] key to Start");
  vc.waiting_for_start_key = 0;
  vc.waiting_for_stop_key = 1;
  vc.language = 1;
  EXPECT_EQ(cv::prompt_text(vc), "Naciśnij [SPACJĘ] lub [ENTER] żeby zakończyć nagrywanie próbki");
}

TEST_F(ConverterInputTest, InputIsIgnoredDuringARunAndOptionCommandsToggle) {
  run();
  vc.add_region(0, 127, 60);
  vc.sampling_active = 1;
  vc.on_command(1119);
  vc.on_key(0x2E);
  vc.on_right_down(0, 400, 300);
  EXPECT_EQ(vc.region_count, 1) << "commands, keys and auditions wait for the run";
  EXPECT_EQ(vc.audition.active, 0);
  // During a run only the run panel's buttons take the left button.
  vc.hardware_mode.store(1);
  vc.layout_run_panel(828, 566);
  auto press = [&](int32_t button) {
    const auto& b = vc.run_buttons[button];
    vc.on_left_down(0, b.x + b.width / 2, b.y + b.height / 2);
  };
  press(VSTCONVERTER::RUN_PAUSE);
  EXPECT_EQ(vc.pause_requested.load(), 1);
  press(VSTCONVERTER::RUN_REPEAT);
  press(VSTCONVERTER::RUN_NEXT);
  EXPECT_EQ(vc.repeat_requested.load(), 1);
  EXPECT_EQ(vc.next_requested.load(), 1);
  press(VSTCONVERTER::RUN_CANCEL);
  EXPECT_EQ(vc.abort_requested.load(), 1);
  EXPECT_EQ(vc.pause_requested.load(), 0) << "Cancel ends the pause";
  press(VSTCONVERTER::RUN_PAUSE);
  EXPECT_EQ(vc.pause_requested.load(), 0) << "no pause once cancelled";
  vc.on_left_down(0, 400, 300);  // in the grid: nothing
  EXPECT_EQ(vc.region_count, 1);
  vc.sampling_active = 0;
  vc.abort_requested.store(0);
  vc.hardware_mode.store(0);

  struct Toggle {
    int32_t id;
    std::function<int32_t()> value;
  } toggles[] = {
      {1305, [&] { return vc.AutoClip; }},
      {1028, [&] { return vc.RecoverVelocity; }},
      {1311, [&] { return vc.AutoTrim.load(); }},
      {1351, [&] { return vc.DisableASIODelayCompensation; }},
      {1350, [&] { return vc.DisablePluginDelayCompensation; }},
      {1031, [&] { return vc.StreamingWait; }},
      {1302, [&] { return int32_t(vc.UseManualStop); }},
  };
  for (const Toggle& t : toggles) {
    const int32_t before = t.value();
    vc.on_command(t.id);
    EXPECT_EQ(t.value(), before ? 0 : 1) << t.id;
    vc.on_command(t.id);
    EXPECT_EQ(t.value(), before) << t.id;
  }
  vc.on_command(1030);
  EXPECT_EQ(vc.MonoExport, 1);
  vc.on_command(1073);
  EXPECT_EQ(vc.MonoExportRight, 1);
  EXPECT_EQ(vc.MonoExport, 0);
  vc.on_command(1340);
  EXPECT_FLOAT_EQ(vc.TrimTime.load(), 10.0f);
  vc.on_command(7500);
  EXPECT_FLOAT_EQ(vc.midiLatency, 250.0f);
  vc.on_command(9999);  // no such command: nothing
  const std::vector<int32_t> on = vc.update_menu_checks();
  for (int32_t id : {1340, 1064, 1073}) EXPECT_NE(std::find(on.begin(), on.end(), id), on.end()) << id;
  EXPECT_EQ(std::find(on.begin(), on.end(), 1030), on.end());
}

}  // namespace
}  // namespace vrlp::test
