// What the conversion tests compare audio with: a 16-bit test tone, its bytes
// as a sample file holds them, and a loaded sample's audio as writers get it.
#pragma once
#include <cstdint>
#include <vector>

#include "formats/wiring.h"
#include "app/form_state.h"
#include "model/bank_model.h"

namespace vrlp::test {

inline std::vector<int16_t> tone(int n, int step) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t((i * step) % 16000 - 8000);
  return v;
}

inline std::vector<uint8_t> bytes_of(const std::vector<int16_t>& v) {
  std::vector<uint8_t> out;
  for (int16_t x : v) out.push_back(uint8_t(x)), out.push_back(uint8_t(uint16_t(x) >> 8));
  return out;
}

// The left channel of sample index of the loaded bank, 16-bit.
inline std::vector<uint8_t> fetched(SF2& bank, TForm1State& form, uint16_t index) {
  formats::ModelSamples samples(bank, form);
  SAMPLEBUFFERS b;
  samples.fetch(index, 1, 16, b);
  return std::vector<uint8_t>(b.left.begin(), b.left.begin() + b.left_bytes);
}

}  // namespace vrlp::test
