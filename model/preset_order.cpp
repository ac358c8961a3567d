/*
 * Packs drum flag, bank and program into one integer per preset and lists the preset indices by
 * ascending key.
 */
#include "model/preset_order.h"

#include <utility>

#include "model/bank_model.h"

std::vector<uint32_t> sorted_preset_order(const SF2& bank) {
  struct Entry {
    uint32_t index, key;
  };
  std::vector<Entry> e;
  for (uint32_t i = 1; i <= bank.preset_count && i < bank.presets.size(); ++i) {
    const PRESETDATA& p = bank.presets[i];
    // Bank and program together stay below 1 << 24, so the drum bit outranks them; bank 1, program
    // 5 gives 261.
    e.push_back({i, (p.drum ? (1u << 27) : 0u) + uint32_t(p.bank) * 256u + (p.program & 0xFFu)});
  }
  for (size_t i = 0; i < e.size(); ++i)
    for (size_t j = i + 1; j < e.size(); ++j)
      if (e[i].key > e[j].key) std::swap(e[i], e[j]);
  std::vector<uint32_t> out;
  out.reserve(e.size());
  for (const Entry& x : e) out.push_back(x.index);
  return out;
}

void sort_presets(ModelView& view) { view.RebuildPresetTree(); }
