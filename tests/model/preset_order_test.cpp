// The preset tree's order of the loaded presets.
#include <gtest/gtest.h>

#include "model/bank_model.h"
#include "model/preset_order.h"
#include "tests/support/fakes.h"

using namespace vrlp::test;

TEST(PresetOrder, PutsDrumsLastAndUsesTheLowProgramBits) {
  SF2 bank;
  bank.presets.assign(6, PRESETDATA{});
  bank.preset_count = 5;
  const struct {
    uint16_t bank, program;
    uint8_t drum;
  } p[] = {{0, 5, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 300, 0}};
  for (int i = 0; i < 5; ++i) {
    bank.presets[i + 1].bank = p[i].bank;
    bank.presets[i + 1].program = p[i].program;
    bank.presets[i + 1].drum = p[i].drum;
  }
  EXPECT_EQ(sorted_preset_order(bank), (std::vector<uint32_t>{2, 1, 5, 4, 3}));
}

