// The offline process buffers and the conversion of the recorded take files
// from 32-bit float to the word size the user chose.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "model/dither.h"
#include "model/records.h"
#include "plugins/vst_converter.h"

namespace vrlp {

void VSTCONVERTER::alloc_process_buffers(int32_t n) {
  if (n == process_length || n < 0) return;
  for (auto& bank : process_buffers)
    for (PROCESS_BUFFER& b : bank) {
      b.raw.reset();
      b.data = nullptr;
    }
  for (auto& bank : process_buffers)
    for (PROCESS_BUFFER& b : bank) {
      b.raw = std::make_unique<float[]>(size_t(n) + 256);
      // 128-byte aligned, with at least n + 128 samples after it.
      const uintptr_t aligned = (reinterpret_cast<uintptr_t>(b.raw.get()) + 512) & ~uintptr_t(127);
      b.data = b.raw.get() + (aligned - reinterpret_cast<uintptr_t>(b.raw.get())) / sizeof(float);
    }
  process_length = n;
  ++process_allocations;
}

namespace {

uint16_t get16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
void put16(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  d[at] = uint8_t(v);
  d[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The integer part of x * scale, saturated to the word's range.
int32_t to_word(float x, double scale) {
  const double v = std::trunc(double(x) * scale);
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -scale, scale - 1.0));
}

}  // namespace

void VSTCONVERTER::convert_take_files(const ::FormOptions& form) {
  if (Bitrate != 16 && Bitrate != 24) return;
  const uint32_t width = uint32_t(Bitrate / 8);
  const double scale = Bitrate == 16 ? 32768.0 : 8388608.0;
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    if (!r.used) continue;
    for (int32_t j = 0; j < std::clamp<int32_t>(r.layer_count, 0, 128); ++j) {
      VELSAMPLE& take = r.layers[size_t(j)].sample;
      std::vector<uint8_t> file;
      {
        std::ifstream in(take.path, std::ios::binary);
        if (!in) continue;
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
      }
      if (file.size() < 44) continue;
      const uint32_t count = uint32_t((file.size() - 44) / 4);
      const uint32_t channels = get16(file, 22);
      const uint32_t rate = get32(file, 24);
      uint8_t* samples = file.data() + 44;
      if (channels == 1) requantize_with_dither(form, samples, count, BITS_FLOAT32, Bitrate);
      else requantize_stereo_with_dither(form, samples, count / 2, BITS_FLOAT32, Bitrate);
      // Packing in place is safe: each word is written at or before the float it came from.
      for (uint32_t k = 0; k < count; ++k) {
        float x;
        std::memcpy(&x, samples + size_t(k) * 4, 4);
        const uint32_t w = uint32_t(to_word(x, scale));
        for (uint32_t b = 0; b < width; ++b) samples[size_t(k) * width + b] = uint8_t(w >> (8 * b));
      }
      const uint32_t data_size = count * width;
      file.resize(44 + size_t(data_size));
      put16(file, 20, 1);
      put16(file, 32, channels * width);
      put16(file, 34, uint32_t(Bitrate));
      put32(file, 28, channels * rate * width);
      put32(file, 40, data_size);
      put32(file, 4, uint32_t(file.size() - 8));
      std::ofstream out(take.path, std::ios::binary | std::ios::trunc);
      if (!out) continue;
      out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
      out.close();
      if (out) take.bits = Bitrate;
    }
  }
}

}  // namespace vrlp
