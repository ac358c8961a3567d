// The edit-script replay on a fuzzed script over small buffers of every
// sample format, with and without low-order words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/edit_script.h"
#include "model/bank_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const int32_t kBits[] = {16, 24, 32, BITS_FLOAT32, BITS_FLOAT64, 8, 0};
  const int32_t bits = kBits[data[0] % 7];
  const size_t left_bytes = data[1];  // not always a whole number of frames
  const size_t right_bytes = data[2] & 0x7F;
  const uint8_t flags = data[3];
  data += 4;
  size -= 4;

  SAMPLEBUFFERS b;
  b.bits = bits;
  b.left.resize(left_bytes);
  b.right.resize(right_bytes);
  for (size_t k = 0; k < left_bytes; ++k) b.left[k] = uint8_t(k * 37 + 11);
  for (size_t k = 0; k < right_bytes; ++k) b.right[k] = uint8_t(k * 91 + 5);
  // Byte counts that may disagree with the vectors, as a stale buffer would.
  b.left_bytes = uint32_t(flags & 1 ? left_bytes + 64 : left_bytes);
  b.right_bytes = uint32_t(flags & 2 ? right_bytes / 2 : right_bytes);
  if (flags & 4) b.left_low.assign(flags & 8 ? left_bytes / 2 : left_bytes / 4, 0x1234);
  if (flags & 16) b.right_low.assign(right_bytes / 2, 0x8001);

  const std::string script(reinterpret_cast<const char*>(data), size);
  NOWE::apply_script_text(script, b);

  // Through the sample record as well.
  SF2 bank;
  bank.allocate(1, 1, 1, 1);
  bank.sample_count = 1;
  bank.samples[0].edit_script = script;
  nowe.apply_edit_script(bank, 0, b);
  return 0;
}
