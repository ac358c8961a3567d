/*
 * Carries the engine's calls into a plug-in's table of C functions, passing the record itself as
 * the first argument and choosing the processing entry anew for each block.
 */
#include "plugins/effect_slot.h"

namespace vrlp {

void AEffectSlot::process_block(float** inputs, float** outputs, int32_t frames) {
  if ((effect_->flags & vst::effFlagsCanReplacing) && effect_->processReplacing)
    effect_->processReplacing(effect_, inputs, outputs, frames);
  else if (effect_->process)
    effect_->process(effect_, inputs, outputs, frames);
  else if (effect_->processReplacing)
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

intptr_t AEffectSlot::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // A record without a dispatcher answers 0 to every opcode.
  return effect_->dispatcher ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

}  // namespace vrlp
