// The effects rack with the real DX wrapper and filter registry: the rack's
// DirectX list comes from the registry, and a chosen filter loads, runs in
// the engine's chain and is released like a plug-in.
#include <gtest/gtest.h>

#include "plugins/dx_rack_link.h"
#include "plugins/dx_wrapper.h"
#include "tests/support/dx_filters.h"
#include "tests/support/fakes.h"

namespace vrlp {
namespace {

using namespace vst;
namespace tdx = test::dx;

// The converter is shared by the whole process, so its rate and block size are saved by the member
// initializers, before the constructor body changes them, and put back in the destructor. sampler_
// must stay declared ahead of the two saved values, which read it.
class DxRackTest : public ::testing::Test {
 protected:
  tdx::RegistryFixture registry_;
  test::HostFixture services_;
  VSTCONVERTER& sampler_ = vst_converter();
  float saved_rate_ = sampler_.VST_samplerate.load();
  int32_t saved_block_ = sampler_.block_size;
  ChainEffect* chain_[64] = {};
  std::unique_ptr<FXRACK> rack_;

  DxRackTest() {
    sampler_.VST_samplerate = 48000.0f;
    sampler_.block_size = 4096;
    rack_ = std::make_unique<FXRACK>();
    rack_->sampler = &sampler_;
    // Takes the place of the engine's chain: it notes which effect sits at which position, with
    // null once one is removed.
    rack_->set_vst_effect = [this](int32_t i, ChainEffect* e, int32_t) {
      chain_[i] = e;
      return 1;
    };
    connect_dx_wrapper(*rack_);
  }
  ~DxRackTest() override {
    // The rack goes first, while the converter settings and the registry that its effects were
    // loaded with are still in place.
    rack_.reset();
    sampler_.VST_samplerate = saved_rate_;
    sampler_.block_size = saved_block_;
  }

  static dshow::FilterEntry entry(uint8_t n, const std::string& name) {
    dshow::FilterEntry e;
    e.clsid = dshow::Guid{0x51A70003, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}};
    e.friendly_name = name;
    e.process = "Other";
    return e;
  }
  // The result points into dx_list, so it must not be used after the list is filled anew.
  const FXRACK::FXDATA* listed(const std::string& name) const {
    for (const auto& e : rack_->dx_list)
      if (e.name == name) return &e;
    return nullptr;
  }
};

TEST_F(DxRackTest, ListHoldsTheRegistrysAudioEffectsOnly) {
  // Four of the entries each break one condition for being listed. Bare lacks just its process
  // text, which costs it the folder name but not its place.
  dshow::FilterEntry synth = entry(1, "A Synth"), no_key = entry(2, "No Key"), no_input = entry(3, "No Input"),
                     proxy = entry(4, "Proxy"), bare = entry(5, "Bare");
  synth.soft_synth = true;
  no_key.has_filter_key = false;
  no_input.audio_input = false;
  proxy.clsid = dshow::CLSID_Proxy;
  bare.process.clear();
  for (auto* e : {&synth, &no_key, &no_input, &proxy, &bare}) dshow::filter_registry().add(*e);

  rack_->enum_dx_effects();
  EXPECT_EQ(rack_->dx_list.size(), 12u);  // the eleven test filters and Bare
  for (const char* gone : {"A Synth", "No Key", "No Input", "Proxy"}) EXPECT_EQ(listed(gone), nullptr) << gone;
  const FXRACK::FXDATA* gain = listed("Vrlp Test Stereo Gain");
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->folder, "Vrlp Tests 1.0");
  EXPECT_EQ(gain->clsid_text, dshow::guid_text(tdx::kStereoGain));
  EXPECT_EQ(gain->path, "");
  ASSERT_NE(listed("Bare"), nullptr);
  EXPECT_EQ(listed("Bare")->folder, "");
}

TEST_F(DxRackTest, ChosenFilterRunsInTheChainAtTheEnginesBlockSize) {
  rack_->enum_dx_effects();
  rack_->build_menus();
  const FXRACK::FXDATA* gain = listed("Vrlp Test Stereo Gain");
  ASSERT_NE(gain, nullptr);
  rack_->slots[0].area = 2;  // the left side's menu, as a right click there sets it
  rack_->on_command(gain->command);
  FXRACK::INSTANCE& inst = rack_->slots[0].inst[0];
  ASSERT_TRUE(inst.loaded());
  AEffect* e = inst.plugin().effect;
  EXPECT_EQ(e->uniqueID, TVst::kUniqueId);
  EXPECT_EQ(e->numOutputs, 2);
  ASSERT_NE(chain_[2], nullptr);
  // object is an untyped pointer, so it goes through the AudioEffectX base first; a direct cast to
  // TVst would skip any address adjustment between the two classes.
  auto* tvst = static_cast<TVst*>(static_cast<AudioEffectX*>(e->object));
  // 4096 is above the 2048 a graph starts with, so the engine's size must have reached it.
  EXPECT_EQ(tvst->player()->graph()->block_size(), 4096);
  EXPECT_EQ(tvst->player()->graph()->sample_rate(), 48000);
  // The test sent no resume itself: loading through the rack has done so.
  EXPECT_TRUE(tvst->active());
  ASSERT_TRUE(services_.message_box.shown.empty());

  std::vector<float> l(4096, 0.5f), r(4096, -1.0f), lo(4096), ro(4096);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {lo.data(), ro.data()};
  chain_[2]->process_block(in, out, 4096);
  // The last frame of the left and the first of the right cover both ends of the block, each at
  // half its input.
  EXPECT_FLOAT_EQ(lo[4095], 0.25f);
  EXPECT_FLOAT_EQ(ro[0], -0.5f);

  EXPECT_EQ(dx_players_in_use(), 1);
  rack_->unload_effect(0, 0);
  EXPECT_EQ(chain_[2], nullptr);
  EXPECT_EQ(dx_players_in_use(), 0);
  EXPECT_EQ(tdx::last_filter(), nullptr);  // released with its effect
  EXPECT_FALSE(dshow::initialized());
}

}  // namespace
}  // namespace vrlp
