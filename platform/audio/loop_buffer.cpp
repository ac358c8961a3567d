/*
 * Pulls samples from a two-half ring through a callback on the output stream's thread while an
 * owner thread opens, fills and controls it. Each block asked for goes from render() to
 * copy_out(), which applies the volume, then to tick(), which may call the refill function to
 * rewrite the half just left. One mutex guards samples, flags and refill function; the audio side
 * only tries it, and a refill runs with it held. Opening and closing touch the same state without
 * the mutex, relying on no stream running then.
 */
#include "platform/audio/loop_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrlp::audio {

namespace {

// The buffer whose refill runs on this thread: its write_half() is already
// under the buffer's lock.
thread_local const LoopBuffer* t_refilling = nullptr;

// Larger halves than this are no real buffer size; they only waste memory.
constexpr uint32_t kMaxHalfFrames = 1u << 20;

uint32_t map_open_error(StreamError e) {
  switch (e) {
    case StreamError::None: return DS_OK;
    case StreamError::NoDevice: return DSERR_NODRIVER;
    case StreamError::BadFormat: return DSERR_INVALIDPARAM;
    case StreamError::NoMemory: return DSERR_OUTOFMEMORY;
    case StreamError::Driver: return DSERR_GENERIC;
    case StreamError::Lost: return DSERR_OUTPUTLOST;
  }
  return DSERR_GENERIC;
}

}  // namespace

// The stream's callback holds a bare this, and stream_ is declared before data_ and mutex_, so it
// would be destroyed after them; closing here ends the callbacks first.
LoopBuffer::~LoopBuffer() { close(); }

uint32_t LoopBuffer::open(uint32_t device, uint32_t half_frames, uint16_t bits, uint32_t rate) {
  const auto& list = output_devices();
  if (device >= list.size()) return DSERR_NODRIVER;
  return open(list[device], half_frames, bits, rate);
}

uint32_t LoopBuffer::open(const OutputDevice& device, uint32_t half_frames, uint16_t bits, uint32_t rate) {
  close();
  detail_.clear();
  if ((bits != 16 && bits != 32) || half_frames == 0 || half_frames > kMaxHalfFrames || rate == 0)
    return DSERR_INVALIDPARAM;
  if (!device.make) return DSERR_NODRIVER;
  device_ = device;
  half_ = half_frames;
  bits_ = bits;
  // Two channels: 4 bytes a frame at 16 bits, 8 at 32, so halves of 1024 frames at 16 bits make a
  // ring of 8192 bytes.
  frame_bytes_ = 2u * (bits / 8u);
  try {
    data_.assign(size_t(2) * half_ * frame_bytes_, 0);
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  cursor_ = 0;
  played_ = 0;
  volume_ = 0;
  refill_on_ = false;
  refill_ = nullptr;
  const uint32_t r = open_stream(rate);
  if (r != DS_OK) data_.clear();
  return r;
}

uint32_t LoopBuffer::open_stream(uint32_t rate) {
  std::unique_ptr<OutputStream> stream = device_.make();
  StreamConfig config;
  config.rate = rate;
  config.format = bits_ == 32 ? SampleFormat::Int32 : SampleFormat::Int16;
  const StreamError e = stream->open(config, [this](void* out, uint32_t frames) { render(out, frames); });
  if (e != StreamError::None) {
    detail_ = stream->error_detail();
    return map_open_error(e);
  }
  stream_ = std::move(stream);
  rate_ = rate;
  return DS_OK;
}

void LoopBuffer::close() {
  if (!stream_) return;
  stream_->close();
  stream_.reset();
  playing_ = false;
  refill_ = nullptr;
  refill_on_ = false;
}

uint32_t LoopBuffer::set_frequency(uint32_t rate) {
  if (!stream_) return DSERR_GENERIC;
  if (rate == 0) return DSERR_INVALIDPARAM;
  if (rate == rate_) return DS_OK;
  const bool was_playing = playing_.load();
  const uint32_t old_rate = rate_;
  // Closes the stream alone, not through close(), so samples, cursor, refill function and flags
  // carry over to the new rate.
  stream_->close();
  stream_.reset();
  uint32_t r = open_stream(rate);
  if (r != DS_OK) {
    const std::string why = detail_;
    // Even when the old rate comes back the caller gets the first error; if it fails too, no
    // stream is left and is_open() turns false.
    if (open_stream(old_rate) != DS_OK) {
      playing_ = false;
      return r;
    }
    detail_ = why;
  }
  if (was_playing && !stream_->start()) playing_ = false;
  return r;
}

uint32_t LoopBuffer::write_half(int half, const void* data) {
  if (!stream_ || (half != 0 && half != 1) || !data) return DSERR_INVALIDPARAM;
  const size_t bytes = size_t(half_) * frame_bytes_;
  // The refill runs inside render(), which holds mutex_; locking it again on the same thread would
  // be undefined, as std::mutex is not recursive.
  if (t_refilling == this) {
    std::memcpy(data_.data() + size_t(half) * bytes, data, bytes);
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(data_.data() + size_t(half) * bytes, data, bytes);
  }
  return DS_OK;
}

void LoopBuffer::zero() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(data_.begin(), data_.end(), uint8_t(0));
}

void LoopBuffer::set_position(uint32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Wraps past the end: with halves of 1024, frame 2050 becomes 2.
  cursor_ = half_ ? frame % (2 * half_) : 0;
}

uint32_t LoopBuffer::play() {
  if (!stream_) return DSERR_GENERIC;
  if (playing_) return DS_OK;
  if (!stream_->start()) {
    detail_ = stream_->error_detail();
    return DSERR_GENERIC;
  }
  playing_ = true;
  return DS_OK;
}

void LoopBuffer::stop() {
  if (stream_) stream_->stop();
  playing_ = false;
}

void LoopBuffer::start_refill(RefillFn refill) {
  std::lock_guard<std::mutex> lock(mutex_);
  refill_ = std::move(refill);
  refill_on_ = refill_ != nullptr;
  first_half_ = second_half_ = true;
  played_ = 0;
}

void LoopBuffer::stop_refill() {
  // Taking the lock waits out a block (and its refill) in progress.
  std::lock_guard<std::mutex> lock(mutex_);
  refill_on_ = false;
  refill_ = nullptr;
}

void LoopBuffer::copy_out(uint8_t* out, uint32_t from, uint32_t frames, int32_t centibels) const {
  const uint8_t* src = data_.data() + size_t(from) * frame_bytes_;
  const size_t bytes = size_t(frames) * frame_bytes_;
  if (centibels >= 0) {
    std::memcpy(out, src, bytes);
    return;
  }
  if (centibels <= -10000) {
    std::memset(out, 0, bytes);
    return;
  }
  // 2000 hundredths of a decibel are a factor of ten in amplitude: −600 gives about 0.501, so a
  // sample of 10000 becomes 5012. The gain stays below 1 here, so the rounded value fits its type.
  const double gain = std::pow(10.0, centibels / 2000.0);
  const size_t samples = size_t(frames) * 2;
  if (bits_ == 16) {
    for (size_t i = 0; i < samples; ++i) {
      int16_t v;
      std::memcpy(&v, src + 2 * i, 2);
      v = int16_t(std::lround(v * gain));
      std::memcpy(out + 2 * i, &v, 2);
    }
  } else {
    for (size_t i = 0; i < samples; ++i) {
      int32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      v = int32_t(std::llround(v * gain));
      std::memcpy(out + 4 * i, &v, 4);
    }
  }
}

void LoopBuffer::render(void* out, uint32_t frames) {
  auto* dst = static_cast<uint8_t*>(out);
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  // The cursor stays put too, so the skipped stretch is played by the next block.
  if (!lock.owns_lock()) {
    // The owner is changing the buffer right now: this block stays silent.
    std::memset(dst, 0, size_t(frames) * frame_bytes_);
    return;
  }
  const int32_t centibels = volume_.load();
  uint32_t pos = cursor_.load();
  while (frames > 0) {
    // Stops at the half boundary so tick() sees each crossing: with halves of 1024, 512 frames
    // from 1000 go out as 24, then 488.
    const uint32_t n = std::min(frames, half_ - pos % half_);
    copy_out(dst, pos, n, centibels);
    dst += size_t(n) * frame_bytes_;
    frames -= n;
    pos = (pos + n) % (2 * half_);
    cursor_.store(pos);
    if (refill_on_) tick(pos);
  }
}

void LoopBuffer::tick(uint32_t f) {
  if (f < half_) {
    if (second_half_) return;
    first_half_ = false;
    second_half_ = true;
    // Counted on entering half 0, a whole turn at a time; the unsigned count wraps to 0 past 32
    // bits.
    played_.fetch_add(2 * half_);
    refill(1);
  } else {
    if (first_half_ && second_half_) first_half_ = false;
    if (!first_half_) {
      first_half_ = true;
      second_half_ = false;
      refill(0);
    }
  }
}

void LoopBuffer::refill(int half) {
  // Marks this thread for write_half(). The refill function must not call members that take the
  // mutex, such as zero() or stop_refill().
  t_refilling = this;
  refill_(half);
  t_refilling = nullptr;
}

}  // namespace vrlp::audio
