// Hosted plug-ins in the engine's chain, driven by the loopback driver: two
// test instruments sounding together, the sampler's host routing its plug-in
// into slot 0 and answering with the sampler's values, and a plug-in closed
// from inside its own idle call through the sampler's idle tick.
#include <cmath>

#include "engine_fixture.h"
#include "plugin_fixture.h"
#include "plugins/sampler_plugin_host.h"

namespace vrlp::test {
namespace {

using namespace vrlp::vst;

class VstChainTest : public EngineTest {
 protected:
  HostFixture services;
  VstChainTest() { vrlp_plugin_calls_clear(); }
};

TEST_F(VstChainTest, TwoInstrumentsInTheChainSoundTogether) {
  run();
  ASSERT_EQ(block, 256);
  SamplerPluginHost first(vc);
  first.plugin.path = test_plugin("VrlpSynth");
  ASSERT_TRUE(first.vst_open());
  EXPECT_EQ(engine::slot_effect(0), first.chain_effect());
  EXPECT_EQ(vc.effect.load(), first.chain_effect());

  VstHost second;
  second.plugin.path = test_plugin("VrlpSynth");
  ASSERT_TRUE(second.vst_open());
  AEffect* e2 = second.plugin.effect;
  e2->setParameter(e2, 0, 0.25f);  // Volume: the first plays at 0.5 (its program), the second at 0.25
  vrasioSetVstEffect(2, second.chain_effect(), 0);

  vrasioAddMidi(0x90, 69, 127);
  ASSERT_TRUE(driver->step());
  std::vector<float> left = f32_values(driver->output(0)), right = f32_values(driver->output(1));
  ASSERT_EQ(left.size(), 256u);
  ASSERT_EQ(right.size(), 256u);
  // The second instrument's sound is added to the first's: 0.75 of a 440 Hz
  // sine that starts with the buffer.
  for (size_t n = 0; n < left.size(); ++n) {
    const double expected = 0.75 * std::sin(2 * M_PI * 440.0 * double(n) / 44100.0);
    ASSERT_NEAR(left[n], expected, 1e-4) << n;
    ASSERT_NEAR(right[n], expected, 1e-4) << n;
  }

  vrasioSetVstEffect(2, nullptr, 0);
  second.vst_close();
  first.vst_close();
  EXPECT_EQ(engine::slot_effect(0), nullptr);
  EXPECT_EQ(vc.effect.load(), nullptr);
  ASSERT_TRUE(driver->step());
  for (float v : f32_values(driver->output(0))) ASSERT_EQ(v, 0.0f);
}

TEST_F(VstChainTest, TheSamplersHostAnswersWithTheSamplersValues) {
  vc.VST_samplerate.store(48000.0f);
  vc.block_size = 777;
  vc.tempo = 100.0;
  SamplerPluginHost host(vc);
  host.plugin.path = test_plugin("VrlpSynth");
  ASSERT_TRUE(host.vst_open());
  EXPECT_EQ(plugin_calls("effSetSampleRate"), (std::vector<std::string>{"effSetSampleRate 48000"}));
  EXPECT_EQ(plugin_calls("effSetBlockSize"), (std::vector<std::string>{"effSetBlockSize 777"}));
  AEffect* e = host.plugin.effect;
  EXPECT_EQ(VstHost::VstAudioMasterCallback(e, audioMasterGetBlockSize, 0, 0, nullptr, 0), 777);
  EXPECT_EQ(VstHost::VstAudioMasterCallback(e, audioMasterTempoAt, 0, 0, nullptr, 0), 1000000);
  auto* time = reinterpret_cast<VstTimeInfo*>(VstHost::VstAudioMasterCallback(e, audioMasterGetTime, 0, 0, nullptr, 0));
  EXPECT_EQ(time->tempo, 100.0);
  EXPECT_EQ(time->sampleRate, 48000.0);

  // The sampler's rate change reaches the plug-in once the device runs at it.
  vrlp_plugin_calls_clear();
  vc.VST_samplerate.store(96000.0f);
  host.samplerate_changed();
  EXPECT_EQ(plugin_calls(), (std::vector<std::string>{"effMainsChanged 0", "effSetSampleRate 96000",
                                                      "effSetBlockSize 777", "effMainsChanged 1"}));
}

class ClosingPump : public IMessagePump {
 public:
  std::function<void()> on_pump;
  void process_messages() override {
    if (on_pump) on_pump();
  }
  bool escape_pressed() override { return false; }
};

TEST_F(VstChainTest, ClosedFromItsOwnIdleCallThroughTheSamplersTick) {
  ClosingPump pump;
  vrlp::host().pump = &pump;
  SamplerPluginHost host(vc);
  TempDir own;
  const std::string path = own_copy_of_plugin("VrlpSynth", own);
  host.plugin.path = path;
  ASSERT_TRUE(host.vst_open());
  pump.on_pump = [&] { host.vst_close(); };
  vrlp_plugin_calls_clear();
  vc.plugin_idle();  // effIdle; the plug-in asks for idle; the pump closes it
  EXPECT_EQ(plugin_calls(), (std::vector<std::string>{"effIdle", "effIdle done 1", "effStopProcess 0 0 0.00",
                                                      "effClose"}));
  EXPECT_EQ(vc.effect.load(), nullptr);
  EXPECT_FALSE(library_loaded(path));
}

}  // namespace
}  // namespace vrlp::test
