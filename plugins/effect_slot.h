// A VST 2 plug-in's effect record in the engine's chain: the engine's calls
// become the record's entries.
#pragma once
#include "plugins/chain_effect.h"
#include "plugins/vst2.h"

namespace vrlp {

class AEffectSlot final : public ChainEffect {
 public:
  // The record stays the plug-in's; it must outlive its place in the chain.
  explicit AEffectSlot(vst::AEffect* effect) : effect_(effect) {}
  vst::AEffect* effect() const { return effect_; }

  int32_t unique_id() const override { return effect_->uniqueID; }
  int32_t flags() const override { return effect_->flags; }
  int32_t num_outputs() const override { return effect_->numOutputs; }
  int32_t initial_delay() const override { return effect_->initialDelay; }
  // processReplacing when the plug-in says it can and has it; else process
  // when present, else processReplacing (the outputs are zero beforehand, so
  // the accumulating entry gives the same result).
  void process_block(float** inputs, float** outputs, int32_t frames) override;
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

 private:
  vst::AEffect* effect_;
};

}  // namespace vrlp
