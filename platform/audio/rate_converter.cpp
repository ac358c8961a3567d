/*
 * Feeds a device that runs at one rate from a render function that works at another. render() asks
 * libsamplerate for frames at the device's rate, and libsamplerate calls pull() whenever it runs
 * short of input. pull() runs the render function for one fixed block and turns its samples into
 * floats; render() turns the converted floats back into the same sample format. The buffers are
 * shared by every call, so two renders must not overlap.
 */
#include "platform/audio/rate_converter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrlp::audio {

namespace {

SRC_STATE* state_of(void* p) { return static_cast<SRC_STATE*>(p); }

// Floats back to the device's words, clipped.
void to_format(const float* in, void* out, size_t samples, SampleFormat format) {
  switch (format) {
    case SampleFormat::Float32: std::memcpy(out, in, samples * sizeof(float)); return;
    case SampleFormat::Int16: {
      auto* o = static_cast<int16_t*>(out);
      // Full scale is lopsided: -1.0 gives -32768, which fits, but 1.0 gives 32768 and is clipped
      // to 32767. Without the clamp that peak would wrap to the most negative sample.
      for (size_t i = 0; i < samples; ++i)
        o[i] = int16_t(std::lrint(std::clamp(double(in[i]) * 32768.0, -32768.0, 32767.0)));
      return;
    }
    case SampleFormat::Int32: {
      auto* o = static_cast<int32_t*>(out);
      for (size_t i = 0; i < samples; ++i)
        o[i] = int32_t(std::llrint(std::clamp(double(in[i]) * 2147483648.0, -2147483648.0, 2147483647.0)));
      return;
    }
  }
}

void from_format(const void* in, float* out, size_t samples, SampleFormat format) {
  switch (format) {
    case SampleFormat::Float32: std::memcpy(out, in, samples * sizeof(float)); return;
    case SampleFormat::Int16: {
      const auto* p = static_cast<const int16_t*>(in);
      for (size_t i = 0; i < samples; ++i) out[i] = float(p[i] / 32768.0);
      return;
    }
    case SampleFormat::Int32: {
      const auto* p = static_cast<const int32_t*>(in);
      for (size_t i = 0; i < samples; ++i) out[i] = float(p[i] / 2147483648.0);
      return;
    }
  }
}

}  // namespace

std::unique_ptr<RateConverter> RateConverter::make(uint32_t from_rate, uint32_t to_rate, SampleFormat format,
                                                   uint32_t channels, RenderFn render) {
  if (from_rate == 0 || to_rate == 0 || channels == 0 || !render) return nullptr;
  // Output rate over input rate, as libsamplerate wants it: 44100 to 48000 gives about 1.088, so
  // one pulled block of 256 frames yields about 278.
  const double ratio = double(to_rate) / double(from_rate);
  if (!src_is_valid_ratio(ratio)) return nullptr;
  std::unique_ptr<RateConverter> c(new RateConverter);
  c->ratio_ = ratio;
  c->format_ = format;
  c->channels_ = channels;
  c->render_ = std::move(render);
  try {
    c->pulled_.assign(size_t(kPullFrames) * channels * bytes_per_sample(format), 0);
    c->in_.assign(size_t(kPullFrames) * channels, 0.0f);
    c->out_.assign(size_t(kPullFrames) * channels, 0.0f);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  int error = 0;
  // libsamplerate keeps this raw pointer and hands it to pull(), so the object must stay at its
  // address; moving the unique_ptr leaves it there.
  c->src_ = src_callback_new(&RateConverter::pull, SRC_SINC_MEDIUM_QUALITY, int(channels), &error, c.get());
  if (!c->src_) return nullptr;
  return c;
}

RateConverter::~RateConverter() {
  if (src_) src_delete(state_of(src_));
}

long RateConverter::pull(void* self, float** data) {
  auto* c = static_cast<RateConverter*>(self);
  c->render_(c->pulled_.data(), kPullFrames);
  from_format(c->pulled_.data(), c->in_.data(), c->in_.size(), c->format_);
  *data = c->in_.data();
  return long(kPullFrames);
}

void RateConverter::render(void* out, uint32_t frames) {
  auto* dst = static_cast<uint8_t*>(out);
  const size_t frame_bytes = size_t(channels_) * bytes_per_sample(format_);
  while (frames > 0) {
    // out_ holds kPullFrames frames, so a larger request goes in pieces: 600 frames become 256,
    // 256 and 88. A read may also return less than asked, hence the advance by got.
    const long want = long(std::min(frames, kPullFrames));
    long got = src_callback_read(state_of(src_), ratio_, want, out_.data());
    if (got <= 0) {
      // The converter failed: silence rather than garbage.
      std::memset(dst, 0, size_t(frames) * frame_bytes);
      return;
    }
    to_format(out_.data(), dst, size_t(got) * channels_, format_);
    dst += size_t(got) * frame_bytes;
    frames -= uint32_t(got);
  }
}

void RateConverter::reset() { src_reset(state_of(src_)); }

}  // namespace vrlp::audio
