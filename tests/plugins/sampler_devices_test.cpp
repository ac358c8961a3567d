// The sampler's devices: starting the audio device, the channel pairs and
// menus, the MIDI output and the instrument's event queue.
#include "platform/midi/fake_driver.h"
#include "plugins/converter_layout.h"
#include "tests/plugins/engine_fixture.h"

namespace vrlp::test {
namespace {

class SamplerDevicesTest : public EngineTest {
 protected:
  std::shared_ptr<midi::FakeDriver> midi_driver =
      std::make_shared<midi::FakeDriver>(std::vector<std::string>{}, std::vector<std::string>{"Synth A", "Synth B"});
  std::shared_ptr<midi::Driver> saved_midi;

  void SetUp() override {
    EngineTest::SetUp();
    saved_midi = midi::Devices::instance().set_driver(midi_driver);
    vc.view = &view;
  }
  void TearDown() override {
    vc.close_midi_output();
    vc.asio_stop();
    midi::Devices::instance().set_driver(saved_midi);
    EngineTest::TearDown();
  }
  std::vector<std::vector<uint8_t>> sent(size_t port) { return midi_driver->sent(port); }
};

TEST_F(SamplerDevicesTest, ChannelsPairUpByNames) {
  asio::LoopbackConfig config;
  config.inputs = 3;
  config.input_names = {"A", "B", "C"};
  config.outputs = 2;
  install(config);
  vc.asioselIn = 5;
  vc.asio_start();
  EXPECT_EQ(vc.engine_running, 1);
  EXPECT_EQ(vc.driver_name, "Loopback");
  ASSERT_EQ(vc.input_pairs.size(), 2u);
  EXPECT_EQ(vc.input_pairs[0].name, "A + B");
  EXPECT_EQ(vc.input_pairs[0].left, 0);
  EXPECT_EQ(vc.input_pairs[0].right, 1);
  EXPECT_EQ(vc.input_pairs[1].name, "C");
  EXPECT_EQ(vc.input_pairs[1].left, 2);
  EXPECT_EQ(vc.input_pairs[1].right, 2);
  ASSERT_EQ(vc.output_pairs.size(), 1u);
  EXPECT_EQ(vc.output_pairs[0].name, "Out 1 + Out 2");
  EXPECT_EQ(vc.asioselIn, 0);  // beyond the list
  vc.choose_input_pair(1);
  EXPECT_EQ(engine::state().record_left.load(), 2);
  EXPECT_EQ(engine::state().record_right.load(), 2);
  vc.hardware_mode.store(1);
  const auto items = vc.create_menu_asio_inputs();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].id, 4501);
  EXPECT_TRUE(items[1].checked);
  EXPECT_FALSE(items[0].checked);
}

// A driver that cannot start leaves the fallback block size, empty channel
// lists and greyed "-" menus.
TEST_F(SamplerDevicesTest, FailingDriverLeavesFallbacks) {
  asio::LoopbackConfig config;
  config.fail = asio::LoopbackConfig::Fail::Init;
  install(config);
  vc.asio_start();
  EXPECT_EQ(vc.block_size, 2048);
  EXPECT_TRUE(vc.input_pairs.empty());
  EXPECT_TRUE(vc.output_pairs.empty());
  const auto outputs = vc.create_menu_asio_outputs();
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].id, 5000);
  EXPECT_EQ(outputs[0].text, "-");
  EXPECT_FALSE(outputs[0].enabled);
  const auto drivers = vc.create_menu_asio_drivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].text, "Loopback");
  EXPECT_TRUE(drivers[0].checked);
}

// The Audio button shows whether the device runs, and the reason when not;
// the drivers are listed before any device ran.
TEST_F(SamplerDevicesTest, AudioButtonShowsWhetherTheDeviceRuns) {
  asio::LoopbackConfig config;
  config.fail = asio::LoopbackConfig::Fail::Init;
  install(config);
  const auto drivers = vc.create_menu_asio_drivers();  // nothing started yet
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].text, "Loopback");
  EXPECT_TRUE(drivers[0].enabled);

  vc.hardware_mode.store(1);
  vc.asio_start();
  EXPECT_EQ(vc.engine_running, 0);
  EXPECT_EQ(vc.audio_button, 0);
  EXPECT_EQ(vc.buttons[conv::kAudio].state, 0);
  EXPECT_EQ(vc.audio_problem_text(), "The audio driver \"Loopback\" did not start.");

  // A driver that runs lights it again and leaves no reason behind.
  install({});
  vc.audio_button = 1;
  vc.asio_start();
  EXPECT_EQ(vc.engine_running, 1);
  EXPECT_EQ(vc.audio_button, 1);
  EXPECT_EQ(vc.audio_problem, VSTCONVERTER::AudioProblem::None);
}

TEST_F(SamplerDevicesTest, AudioButtonOffStartsNothing) {
  install({});
  vc.audio_button = 0;
  vc.asio_start();
  EXPECT_EQ(vc.engine_running, 0);
  EXPECT_EQ(vc.engine_attached, 0);
}

// In hardware mode a message goes out on every enabled send channel.
TEST_F(SamplerDevicesTest, HardwareNotesGoOutOnEveryEnabledChannel) {
  install({});
  vc.hardware_mode.store(1);
  vc.get_midi_outputs();
  EXPECT_EQ(vc.midi_out_names, (std::vector<std::string>{"Synth A", "Synth B"}));
  vc.asiomidiout = 1;
  vc.open_midi_output();
  auto opened = sent(1);
  ASSERT_EQ(opened.size(), 64u);  // four controllers on each of the 16 channels
  EXPECT_EQ(opened[0], (std::vector<uint8_t>{0xB0, 120, 0}));
  EXPECT_EQ(opened[3], (std::vector<uint8_t>{0xB0, 11, 127}));
  EXPECT_EQ(opened[63], (std::vector<uint8_t>{0xBF, 11, 127}));
  vc.asiomidiChannels[9] = 1;
  vc.send_midi(0x93, 60, 100);
  auto out = sent(1);
  ASSERT_EQ(out.size(), 66u);
  EXPECT_EQ(out[64], (std::vector<uint8_t>{0x90, 60, 100}));
  EXPECT_EQ(out[65], (std::vector<uint8_t>{0x99, 60, 100}));
  EXPECT_EQ(vc.engine_running, 1);  // sending starts the audio device
  // Queued events take the same road.
  vc.queue_midi_event(0x80, 60, 0, -5);
  EXPECT_EQ(sent(1).size(), 68u);
  EXPECT_EQ(uint8_t(vc.queue[0].midiData[0]), 0x89);  // the last channel used
  EXPECT_EQ(vc.queue[0].deltaFrames, 0);
}

TEST_F(SamplerDevicesTest, MidiOutputOpening) {
  vc.window_title = "VST Converter";
  vc.asiomidiout = -1;
  vc.open_midi_output();
  EXPECT_EQ(vc.midi_out, nullptr);
  EXPECT_TRUE(view.boxes.empty());
  vc.asiomidiout = 7;  // no such port
  vc.open_midi_output();
  EXPECT_EQ(vc.midi_out, nullptr);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].caption, "VST Converter");
  EXPECT_FALSE(view.boxes[0].text.empty());
  midi_driver->fail_next_open(devices::MMSYSERR_ALLOCATED);
  vc.choose_midi_output(0);
  EXPECT_EQ(vc.midi_out, nullptr);
  EXPECT_EQ(view.boxes.size(), 2u);
  vc.choose_midi_output(0);
  EXPECT_NE(vc.midi_out, nullptr);
  vc.close_midi_output();
  EXPECT_EQ(vc.midi_out, nullptr);
}

// 3000 events between two flushes: 2048 handed over, one per ring slot from
// the read count's slot; the oldest 952 are lost. Nothing goes twice.
TEST_F(SamplerDevicesTest, QueueHandsOverTheLast2048Events) {
  FakeEffect synth;
  synth.effect_flags = vst::effFlagsIsSynth;
  vc.effect.store(&synth);
  for (int i = 0; i < 3000; ++i) vc.queue_midi_event(0x90, uint8_t(i % 128), uint8_t(i / 128), i);
  vc.flush_midi_events();
  ASSERT_EQ(synth.events.size(), 2048u);
  // Slot 0 holds event 2048, slot 951 event 2999, slot 952 event 952.
  EXPECT_EQ(synth.events[0].delta, 2048);
  EXPECT_EQ(synth.events[951].delta, 2999);
  EXPECT_EQ(synth.events[952].delta, 952);
  EXPECT_EQ(synth.events[2047].delta, 2047);
  vc.flush_midi_events();
  EXPECT_EQ(synth.events.size(), 2048u);
  vc.queue_midi_event(0xB0, 1, 2, 3);
  vc.flush_midi_events();
  ASSERT_EQ(synth.events.size(), 2049u);
  EXPECT_EQ(synth.events.back().status, 0xB0);
  // Idle calls.
  vc.plugin_idle();
  int marker = 0;
  vc.editor_window = &marker;
  vc.plugin_idle();
  EXPECT_EQ(synth.idles, (std::vector<int32_t>{vst::effIdle, vst::effIdle, vst::effEditIdle}));
  vc.effect.store(nullptr);
}

// In instrument mode a message reaches the engine's ring only when an
// instrument is loaded.
TEST_F(SamplerDevicesTest, InstrumentModeSendsToTheEngine) {
  install({});
  vc.vst_instrument_mode = 1;
  // The ring is circular: earlier work may have left its write position anywhere.
  const int32_t start = engine::state().ring_write.load();
  vc.send_midi(0x90, 60, 100);
  EXPECT_EQ(engine::state().ring_write.load(), start);
  FakeEffect synth;
  synth.effect_flags = vst::effFlagsIsSynth;
  vc.effect.store(&synth);
  vc.send_midi(0x90, 60, 100);
  EXPECT_EQ(engine::state().ring_write.load(), (start + 1) % engine::kRingSize);
  vc.effect.store(nullptr);
}

TEST_F(SamplerDevicesTest, MidiMenus) {
  vc.choose_midi_latency(7005);
  EXPECT_EQ(vc.midiLatency, 2.5f);
  EXPECT_EQ(vc.check_menu_midi_latency(), 7005);
  vc.toggle_midi_channel(3);
  EXPECT_EQ(vc.asiomidiChannels[3], 1);
  vc.toggle_midi_channel(0);
  EXPECT_EQ(vc.asiomidiChannels[0], 0);
  EXPECT_EQ(view.menu_refills, 3);
}

}  // namespace
}  // namespace vrlp::test
