// The audio engine on the loopback driver: initialisation, channels, the
// buffer switch with its chain, gain, meters, monitor and bypass.
#include <cmath>

#include "tests/plugins/engine_fixture.h"

namespace vrlp::test {
namespace {

using asio::LoopbackConfig;

TEST_F(EngineTest, RateFallsBackTo44100WhenRefusedOrOutOfRange) {
  struct Case {
    float requested;
    double expected;
  };
  for (const Case c : {Case{48000, 48000}, Case{22050, 44100}, Case{192000, 44100}}) {
    SCOPED_TRACE(c.requested);
    LoopbackConfig config;
    config.rate = 48000;
    config.rates = {44100, 48000, 192000};
    run(config, c.requested);
    float rate = 0;
    EXPECT_EQ(vrasioGetSampleRate(&rate), 1);
    EXPECT_EQ(rate, float(c.expected));
    vrasioExit();
  }
  EXPECT_EQ(vrasioGetSampleRate(nullptr), 0);
}

TEST_F(EngineTest, BuffersForAtMost64ChannelsOfEachDirection) {
  LoopbackConfig config;
  config.inputs = 80;
  config.outputs = 8;
  run(config);
  EXPECT_EQ(driver->created_buffers(), 64 + 8);
  char name[32];
  EXPECT_EQ(vrasioGetChannel(63, true, name), 1);
  EXPECT_STREQ(name, "In 64");
  EXPECT_EQ(vrasioGetChannel(70, true, name), 0);  // no buffer
  EXPECT_EQ(vrasioGetChannel(80, true, name), 0);  // no channel
  EXPECT_EQ(vrasioGetChannel(7, false, name), 1);
  EXPECT_EQ(vrasioGetChannel(8, false, name), 0);
}

TEST_F(EngineTest, ChannelNumbersBeyondTheDeviceBecomeChannel0) {
  LoopbackConfig config;
  config.inputs = 8;
  config.outputs = 8;
  run(config);
  vrasioUseChannels(200, 3, 16, 15);
  auto& s = engine::state();
  EXPECT_EQ(s.record_left.load(), 0);
  EXPECT_EQ(s.record_right.load(), 3);
  EXPECT_EQ(s.monitor_left.load(), 0);
  EXPECT_EQ(s.monitor_right.load(), 15);  // below inputs + outputs: kept
}

TEST_F(EngineTest, InitReportsBlockSizeAndLatencyByDriverName) {
  struct Case {
    const char* name;
    int32_t latency;
  };
  for (const Case c : {Case{"Loopback", 700}, Case{"Some DIRECTX driver", 700 - 256}}) {
    SCOPED_TRACE(c.name);
    LoopbackConfig config;
    config.name = c.name;
    config.input_latency = 700;
    config.preferred_size = 256;
    run(config);
    EXPECT_EQ(block, 256);
    EXPECT_EQ(latency, c.latency);
    EXPECT_EQ(trace.back(), "vrasioInit() 1 2 3 4 5 6 7 8");
    vrasioExit();
  }
}

TEST_F(EngineTest, DriverThatFailsLeavesBlockSize0) {
  for (auto fail : {LoopbackConfig::Fail::Init, LoopbackConfig::Fail::BufferSize}) {
    LoopbackConfig config;
    config.fail = fail;
    run(config);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(engine::block_size(), 0);
    EXPECT_FALSE(driver->step());  // never started
    vrasioExit();
  }
  // A name that is not listed.
  install({});
  EXPECT_EQ(vrasioInit("Nothing", 44100, nullptr, &latency, &block), 1);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(trace.back(), "vrasioInit()");
}

TEST_F(EngineTest, DriverNameCopyHonoursTheCallersSize) {
  LoopbackConfig config;
  config.name = "Loopback driver";
  install(config);
  EXPECT_EQ(vrasioGetNumDev(), 1);
  char text[8];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(vrasioGetDriverName(0, text, 5), 1);
  EXPECT_STREQ(text, "Loop");
  EXPECT_EQ(text[5], 'x');
  vrasioGetDriverName(3, text, 8);
  EXPECT_STREQ(text, "");
}

// The record pair goes through the chain to the monitor pair; a plug-in with
// one output in mode 0 feeds both channels.
TEST_F(EngineTest, EffectModesRouteTheBus) {
  struct Case {
    int32_t outputs, mode;
    float left, right;  // monitor output for input 0.25 / 0.5 and an effect multiplying by 2
  };
  const Case cases[] = {
      {2, 0, 0.5f, 1.0f}, {2, 1, 0.5f, 0.5f}, {2, 2, 0.25f, 1.0f},
      {1, 0, 0.5f, 0.5f}, {1, 1, 0.5f, 0.5f}, {1, 2, 0.25f, 0.5f},
  };
  run();
  driver->set_input(0, constant_f32(0.25f, 256));
  driver->set_input(1, constant_f32(0.5f, 256));
  vc.hardware_mode.store(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputs << " outputs, mode " << c.mode);
    FakeEffect fx;
    fx.kind = FakeEffect::Kind::Through;
    fx.level = 2.0f;
    fx.outputs = c.outputs;
    vrasioSetVstEffect(5, &fx, c.mode);
    ASSERT_TRUE(driver->step());
    EXPECT_EQ(f32_values(driver->output(0))[10], c.left);
    EXPECT_EQ(f32_values(driver->output(1))[10], c.right);
    if (c.outputs == 2 && c.mode != 0) {
      EXPECT_EQ(fx.first_inputs[1], 0.0f);  // the silent buffer
    }
    vrasioSetVstEffect(5, nullptr, 0);
  }
}

TEST_F(EngineTest, SecondInstrumentIsAddedToTheFirst) {
  run();
  FakeEffect first, second, effect;
  first.effect_flags = second.effect_flags = vst::effFlagsIsSynth;
  first.level = 0.25f;
  second.level = 0.125f;
  effect.kind = FakeEffect::Kind::Through;
  effect.level = 2.0f;
  vrasioSetVstEffect(0, &first, 0);
  vrasioSetVstEffect(2, &effect, 0);
  vrasioSetVstEffect(3, &second, 0);
  ASSERT_TRUE(driver->step());
  EXPECT_EQ(f32_values(driver->output(0))[0], 0.25f * 2 + 0.125f);
  EXPECT_EQ(f32_values(driver->output(1))[0], 0.25f * 2 + 0.125f);
  // Offline processing: the instruments play the notes now, the effects
  // wait for the recorded take.
  vc.OfflineProcessing.store(1);
  const int32_t blocks = effect.blocks;
  ASSERT_TRUE(driver->step());
  EXPECT_EQ(effect.blocks, blocks);
  EXPECT_EQ(f32_values(driver->output(0))[0], 0.25f + 0.125f);
}

TEST_F(EngineTest, MidiRingReachesTheInstrumentsAtTheNextBuffer) {
  run();
  FakeEffect synth, effect;
  synth.effect_flags = vst::effFlagsIsSynth;
  synth.clock = driver.get();
  vrasioSetVstEffect(0, &synth, 0);
  vrasioSetVstEffect(1, &effect, 0);
  vrasioAddMidi(0x90, 60, 100);
  vrasioAddMidi(0x1B0, 0x107, 0x17F);  // low bytes only
  EXPECT_EQ(trace.back(), "vrasioAddMidi(432 263 383)");
  ASSERT_TRUE(driver->step());
  ASSERT_EQ(synth.events.size(), 2u);
  EXPECT_EQ(synth.events[0].status, 0x90);
  EXPECT_EQ(synth.events[1].status, 0xB0);
  EXPECT_EQ(synth.events[1].data1, 0x07);
  EXPECT_EQ(synth.events[1].data2, 0x7F);
  EXPECT_TRUE(effect.events.empty());
  ASSERT_TRUE(driver->step());
  EXPECT_EQ(synth.events.size(), 2u);  // handed over once
}

// Notes queued before an attach never reach the instruments of the new one.
TEST_F(EngineTest, AttachEmptiesTheMidiRing) {
  vrasioAddMidi(0x90, 61, 100);
  vrasioAddMidi(0x80, 61, 0);
  run();
  FakeEffect synth;
  synth.effect_flags = vst::effFlagsIsSynth;
  synth.clock = driver.get();
  vrasioSetVstEffect(0, &synth, 0);
  ASSERT_TRUE(driver->step());
  EXPECT_TRUE(synth.events.empty());
  EXPECT_EQ(engine::state().ring_read.load(), engine::state().ring_write.load());
}

// The gain multiplies once, whether one or two record channels are used.
TEST_F(EngineTest, GainAppliesOnce) {
  const float g = float(std::pow(10.0, 6.0 / 20.0));
  for (int32_t record_right : {1, 3}) {  // 3: an output, so only record left is found
    SCOPED_TRACE(record_right);
    LoopbackConfig config;
    config.inputs = config.outputs = 2;
    run(config);
    vrasioUseChannels(0, record_right, 0, 1);
    vc.hardware_mode.store(1);
    vc.HardwareGainLevel.store(6.0f);
    driver->set_input(0, constant_f32(0.25f, 256));
    driver->set_input(1, constant_f32(0.125f, 256));
    ASSERT_TRUE(driver->step());
    EXPECT_EQ(f32_values(driver->output(0))[3], 0.25f * g);
    if (record_right == 1)
      EXPECT_EQ(f32_values(driver->output(1))[3], 0.125f * g);
    else
      EXPECT_EQ(f32_values(driver->output(1))[3], 0.0f);  // no right record channel: silence
    vrasioExit();
  }
}

// Monitor outputs of another type than the record channel get the float bus
// converted, not the record channel's bytes.
TEST_F(EngineTest, MonitorConvertsIntoTheOutputsType) {
  LoopbackConfig config;
  config.input_types = {asio::Int16LSB, asio::Int16LSB};
  config.output_types = {asio::Float32LSB, asio::Int24MSB};
  run(config);
  vc.hardware_mode.store(1);
  driver->set_input(0, {0x00, 0x40, 0x00, 0xC0});  // 0.5, -0.5
  driver->set_input(1, {0x00, 0x20});              // 0.25
  ASSERT_TRUE(driver->step());
  const auto left = f32_values(driver->output(0));
  EXPECT_EQ(left[0], 0.5f);
  EXPECT_EQ(left[1], -0.5f);
  const auto right = driver->output(1);
  EXPECT_EQ(std::vector<uint8_t>(right.begin(), right.begin() + 3), (std::vector<uint8_t>{0x20, 0x00, 0x00}));
}

TEST_F(EngineTest, BypassSilencesOutputsWhileProcessingGoesOn) {
  run();
  vc.hardware_mode.store(1);
  driver->set_input(0, constant_f32(0.5f, 256));
  vrasioBypass(1);
  ASSERT_TRUE(driver->step());
  EXPECT_EQ(driver->output(0), constant_f32(0.0f, 256));
  EXPECT_EQ(f32_values(driver->input_after(0))[0], 0.5f);  // processed in place all the same
  vrasioBypass(0);
  ASSERT_TRUE(driver->step());
  EXPECT_EQ(driver->output(0), constant_f32(0.5f, 256));
}

// Outside hardware mode the record pair is silence: the instrument renders alone.
TEST_F(EngineTest, InstrumentModeRendersFromSilence) {
  run();
  driver->set_input(0, constant_f32(0.5f, 256));
  FakeEffect fx;
  fx.kind = FakeEffect::Kind::Through;
  fx.level = 1.0f;
  vrasioSetVstEffect(0, &fx, 0);
  ASSERT_TRUE(driver->step());
  EXPECT_EQ(fx.first_inputs[0], 0.0f);
  EXPECT_EQ(f32_values(driver->output(0))[0], 0.0f);
}

// The meter publishes the highest peak every 2048 frames and asks for a redraw.
TEST_F(EngineTest, MeterPublishesEvery2048Frames) {
  run();
  vc.view = &view;
  vc.hardware_mode.store(1);
  for (int i = 0; i < 7; ++i) {
    driver->set_input(0, constant_f32(i == 2 ? -0.75f : 0.25f, 256));
    driver->set_input(1, constant_f32(0.125f, 256));
    ASSERT_TRUE(driver->step());
  }
  EXPECT_EQ(view.meter_draws, 0);
  EXPECT_EQ(peak_meter().level_left.load(), 0.0f);
  ASSERT_TRUE(driver->step());
  EXPECT_EQ(view.meter_draws, 1);
  EXPECT_EQ(peak_meter().level_left.load(), 0.75f);
  EXPECT_EQ(peak_meter().level_right.load(), 0.125f);
  // Choosing channels resets the maxima and starts a new count.
  peak_meter().max_left_db.store(-3.0f);
  vrasioUseChannels(0, 1, 0, 1);
  EXPECT_EQ(peak_meter().max_left_db.load(), -144.0f);
  for (int i = 0; i < 7; ++i) driver->step();
  EXPECT_EQ(view.meter_draws, 1);
}

TEST_F(EngineTest, InputMonitorKeepsThePeaks) {
  run();
  vc.hardware_mode.store(1);
  vc.input_monitor.store(1);
  driver->set_input(0, f32_bytes({0.1f, -0.6f, 0.2f}));
  driver->set_input(1, f32_bytes({0.3f}));
  driver->step();
  driver->set_input(0, f32_bytes({0.4f}));
  driver->step();
  EXPECT_EQ(vc.input_peak_left.load(), 0.6f);
  EXPECT_EQ(vc.input_peak_right.load(), 0.3f);
}

// A watched plug-in that turns sound into silence marks the take for repeating.
TEST_F(EngineTest, WatchedPluginFallingSilentIsNoted) {
  run();
  vc.hardware_mode.store(1);
  driver->set_input(0, constant_f32(0.5f, 256));
  FakeEffect fx;
  fx.kind = FakeEffect::Kind::Constant;
  fx.level = 0.0f;
  for (int32_t id : {0x12345678, 0x5A6E584E}) {
    fx.id = id;
    vrasioSetVstEffect(1, &fx, 0);
    driver->step();
    EXPECT_EQ(vc.plugin_silent.load(), id == 0x5A6E584E ? 1 : 0) << std::hex << id;
  }
}

TEST_F(EngineTest, SlotsOutOfRangeAreIgnoredButTraced) {
  run();
  FakeEffect fx;
  vrasioSetVstEffect(-1, &fx, 0);
  vrasioSetVstEffect(64, &fx, 0);
  for (int32_t i = 0; i < engine::kSlots; ++i) EXPECT_EQ(engine::slot_effect(i), nullptr);
  EXPECT_EQ(trace.back(), "vrasioSetVstEffect(00000040 00001234 00000000)");
}

// The load figure, rate and block size are published once per second of audio.
TEST_F(EngineTest, CpuFigurePublishedPerSecondOfAudio) {
  LoopbackConfig config;
  config.preferred_size = 441;
  run(config);
  float load = -1, rate = 0;
  int32_t size = 0;
  for (int i = 0; i < 100; ++i) driver->step();
  EXPECT_EQ(vrasioGetCpu(&load, &rate, &size), 1);
  EXPECT_EQ(rate, 44100.0f);
  EXPECT_EQ(size, 441);
  EXPECT_GE(load, 0.0f);
  const int32_t ready = driver->output_ready_calls();
  driver->step();
  EXPECT_EQ(driver->output_ready_calls(), ready + 1);
}

TEST_F(EngineTest, MessageCallbackAnswers) {
  run();
  const std::pair<int32_t, int32_t> supported[] = {{1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 1}, {6, 1},
                                                   {7, 1}, {8, 1}, {9, 1}, {10, 0}};
  for (auto [selector, answer] : supported) EXPECT_EQ(driver->send_message(1, selector), answer) << selector;
  const std::pair<int32_t, int32_t> answers[] = {{2, 2}, {3, 1}, {4, 0}, {5, 1}, {6, 1}, {7, 1}, {8, 0}, {99, 0}};
  for (auto [selector, answer] : answers) EXPECT_EQ(driver->send_message(selector, 0), answer) << selector;
}

}  // namespace
}  // namespace vrlp::test
