// Sample-rate conversion between a render function and a device that runs
// at another rate, with libsamplerate: the device asks for frames at its
// rate, the converter pulls what it needs from the render function at the
// render's rate. Nothing is allocated once it is made, so it can run on the
// audio thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/output_stream.h"

namespace vrlp::audio {

class RateConverter {
 public:
  // Null when libsamplerate refuses (no memory, too many channels, a ratio
  // out of its range).
  static std::unique_ptr<RateConverter> make(uint32_t from_rate, uint32_t to_rate, SampleFormat format,
                                             uint32_t channels, RenderFn render);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Writes `frames` interleaved frames at the device's rate to out.
  void render(void* out, uint32_t frames);
  // Forgets what is under way; the next render starts afresh.
  void reset();

  // Frames pulled from the render function at a time.
  static constexpr uint32_t kPullFrames = 256;

 private:
  RateConverter() = default;
  static long pull(void* self, float** data);

  void* src_ = nullptr;  // libsamplerate's state
  double ratio_ = 1;
  SampleFormat format_ = SampleFormat::Int16;
  uint32_t channels_ = 2;
  RenderFn render_;
  std::vector<uint8_t> pulled_;  // kPullFrames frames as the render writes them
  std::vector<float> in_, out_;  // kPullFrames frames as floats, either side
};

}  // namespace vrlp::audio
