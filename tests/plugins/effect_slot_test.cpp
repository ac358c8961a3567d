// A plug-in's effect record in the chain: which process entry runs.
#include <gtest/gtest.h>

#include "plugins/effect_slot.h"

namespace vrlp {
namespace {

// Entries that leave their name in the output: 1 accumulating, 2 replacing.
void accumulating(vst::AEffect*, float**, float** out, int32_t) { out[0][0] += 1.0f; }
void replacing(vst::AEffect*, float**, float** out, int32_t) { out[0][0] = 2.0f; }
// Gives each argument its own decimal place, so a swapped or dropped opcode, index or value
// changes the sum.
intptr_t dispatcher(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float) {
  return opcode * 100 + index * 10 + value;
}

TEST(AEffectSlot, ProcessEntryFollowsTheFlags) {
  struct Case {
    bool can_replace, has_process, has_replacing;
    float ran;  // 0: none
  };
  // The flag decides only when both entries are set: replacing with it, accumulating without. With
  // a single entry that one runs whatever the flag says, and with neither the output stays
  // untouched.
  const Case cases[] = {
      {true, true, true, 2.0f},   {false, true, true, 1.0f},   {true, true, false, 1.0f},
      {false, false, true, 2.0f}, {true, false, true, 2.0f},  {false, false, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.can_replace << c.has_process << c.has_replacing);
    vst::AEffect e{};
    e.magic = vst::kEffectMagic;
    e.flags = c.can_replace ? vst::effFlagsCanReplacing : 0;
    e.process = c.has_process ? accumulating : nullptr;
    e.processReplacing = c.has_replacing ? replacing : nullptr;
    e.numOutputs = 2;
    e.uniqueID = 0x5A6E584E;
    e.dispatcher = dispatcher;
    AEffectSlot slot(&e);
    // Outputs start at zero, so l names the entry that ran: 0 + 1 is 1 for accumulating, while
    // replacing stores 2.
    float l = 0, r = 0, in = 0;
    float* outputs[2] = {&l, &r};
    float* inputs[2] = {&in, &in};
    slot.process_block(inputs, outputs, 1);
    EXPECT_EQ(l, c.ran);
    EXPECT_EQ(slot.unique_id(), 0x5A6E584E);
    EXPECT_EQ(slot.num_outputs(), 2);
    // Opcode 25, index 1 and value 2 give 2500 + 10 + 2.
    EXPECT_EQ(slot.dispatch(vst::effProcessEvents, 1, 2, nullptr, 0), 2512);
  }
}

}  // namespace
}  // namespace vrlp
