// The offline process buffers, the take files (their layout, the walk over
// the recorded ones) and their conversion from 32-bit float to the word
// size the user chose.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/audio/sample_wave.h"
#include "model/dither.h"
#include "model/io/audio_header.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/records.h"
#include "plugins/vst_converter.h"

namespace vrlp {

// Gives each process buffer room for n samples, freeing the old blocks before allocating new ones
// so both sets never coexist. A change of size invalidates earlier data pointers. The same size or
// a negative n changes nothing. New buffers start zeroed.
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

// The integer part of x * scale, saturated to the word's range.
int32_t to_word(float x, double scale) {
  // Truncation goes toward zero. At scale 32768, 0.5 gives 16384, -1.0 gives -32768, and 1.0 is
  // held at 32767.
  const double v = std::trunc(double(x) * scale);
  // NaN passes through clamp, and converting it to an integer is undefined, so it becomes silence
  // here.
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -scale, scale - 1.0));
}

}  // namespace

bool read_float_take(const std::string& path, TakeAudio& out) {
  // Cleared first, so a failed read leaves an empty result instead of a previous take.
  out = TakeAudio{};
  std::unique_ptr<io::FileSource> file = io::FileSource::open(path);
  if (!file) return false;
  io::WaveHeader h;
  if (!io::read_wave_header(*file, 0, h) || !h.has_fmt || !h.has_data) return false;
  if (h.format_tag != 3 || h.bits != 32 || h.channels < 1) return false;
  std::vector<uint8_t> bytes;
  // An incomplete last sample is dropped: 10 data bytes are read as 8, giving two floats. The
  // sample count comes from the bytes obtained, not from the header.
  file->read_clamped(h.data_offset, h.data_size - h.data_size % 4, bytes);
  out.channels = h.channels;
  out.rate = h.rate;
  out.samples.resize(bytes.size() / 4);
  std::memcpy(out.samples.data(), bytes.data(), out.samples.size() * 4);
  return true;
}

// The entries point into regions and their layers, so they hold only while that storage stays in
// place.
std::vector<VSTCONVERTER::RecordedTake> VSTCONVERTER::recorded_takes() {
  std::vector<RecordedTake> takes;
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    if (!r.used) continue;
    for (int32_t j = 0; j < std::clamp<int32_t>(r.layer_count, 0, 128); ++j)
      if (!r.layers[size_t(j)].sample.not_recorded) takes.push_back({&r, &r.layers[size_t(j)]});
  }
  return takes;
}

std::vector<uint8_t> take_wave_file(int32_t bits, uint32_t channels, uint32_t rate, const std::vector<uint8_t>& data) {
  formats::SampleWave wave;
  wave.channels = int(channels);
  wave.rate = int32_t(rate);
  return formats::sample_wave_file(wave, bits, data, {});
}

// Takes that read_float_take rejects are skipped, so one already converted to integer words is
// left alone by a second run.
void VSTCONVERTER::convert_take_files(const ::FormOptions& form) {
  if (Bitrate != 16 && Bitrate != 24) return;
  const uint32_t width = uint32_t(Bitrate / 8);
  const double scale = Bitrate == 16 ? 32768.0 : 8388608.0;
  for (const RecordedTake& recorded : recorded_takes()) {
    VELSAMPLE& take = recorded.take();
    TakeAudio audio;
    if (!read_float_take(take.path, audio)) continue;
    const uint32_t count = uint32_t(audio.samples.size());
    const uint32_t channels = audio.channels;
    auto* samples = reinterpret_cast<uint8_t*>(audio.samples.data());
    // The dither pass works in place and leaves floats, which the loop below turns into words. The
    // stereo call counts frames, hence count / 2.
    if (channels == 1) requantize_with_dither(form, samples, count, BITS_FLOAT32, Bitrate);
    else requantize_stereo_with_dither(form, samples, count / 2, BITS_FLOAT32, Bitrate);
    std::vector<uint8_t> words;
    words.reserve(size_t(count) * width);
    for (float x : audio.samples) {
      const uint32_t w = uint32_t(to_word(x, scale));
      // Low byte first, as WAVE requires. At 24 bits, -2 is written as FE FF FF.
      for (uint32_t b = 0; b < width; ++b) words.push_back(uint8_t(w >> (8 * b)));
    }
    const std::vector<uint8_t> file = take_wave_file(Bitrate, channels, audio.rate, words);
    // The take is the program's own file: the converted one replaces it.
    if (io::write_file_atomically(take.path, file, nullptr, io::Existing::Replace)) take.bits = Bitrate;
  }
}

}  // namespace vrlp
