// The looping output buffer of the DirectSound path: 2 × H stereo frames
// played round and round, with a play cursor, a volume, a frequency, and the
// two-half refill run on the audio thread:
//
//   start_refill() sets both half flags and clears played_frames(). After
//   every stretch of output (stretches end at each half boundary) the cursor
//   f is checked: while f < H (half 0 plays) and the second-half flag is
//   clear, the flags flip to (0, 1), played_frames() grows by 2 × H and half 1
//   is refilled; while f >= H, a pair of set flags first loses the first
//   flag, and a clear first flag flips them to (1, 0) and refills half 0.
//   Each half is thus refilled once, right after the cursor has left it, and
//   nothing is refilled after a start until the cursor enters half 1.
//
// The refill function runs on the audio thread; it calls write_half() for
// the half it was given. Everything else is called from the owner's thread.
// stop_refill(), stop() and close() return only once the audio thread has
// left the buffer, so what the refill reads may be changed or freed then.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/output_stream.h"

namespace vrlp::audio {

// Result codes as the DirectSound error table of the player numbers them.
enum : uint32_t {
  DS_OK = 0,
  DSERR_GENERIC = 0x80004005,
  DSERR_INVALIDPARAM = 0x80070057,
  DSERR_OUTOFMEMORY = 0x8007000E,
  DSERR_NODRIVER = 0x88780078,
  // This program's own: the device's sound server is not running.
  DSERR_OUTPUTLOST = 0x88780100,
};

class LoopBuffer {
 public:
  using RefillFn = std::function<void(int half)>;

  LoopBuffer() = default;
  ~LoopBuffer();
  LoopBuffer(const LoopBuffer&) = delete;
  LoopBuffer& operator=(const LoopBuffer&) = delete;

  // Opens device `device` of output_devices() (or the given device) with a
  // silent buffer of 2 × half_frames frames of 16 or 32 bits, to be played at
  // rate; stopped, cursor at 0, full volume.
  uint32_t open(uint32_t device, uint32_t half_frames, uint16_t bits, uint32_t rate);
  uint32_t open(const OutputDevice& device, uint32_t half_frames, uint16_t bits, uint32_t rate);
  void close();
  bool is_open() const { return stream_ != nullptr; }
  // The device went away under the open buffer (see OutputStream::lost):
  // close and open again to play.
  bool lost() const { return stream_ && stream_->lost(); }
  uint32_t half_frames() const { return half_; }
  uint16_t bits() const { return bits_; }
  uint32_t frequency() const { return rate_; }
  // Plays the buffer at another rate; on failure the previous rate stays.
  uint32_t set_frequency(uint32_t rate);

  // Copies half_frames() frames from data into half 0 or 1.
  uint32_t write_half(int half, const void* data);
  void zero();
  void set_position(uint32_t frame);
  // The frame (0 .. 2 × H − 1) the device plays next.
  uint32_t play_cursor() const { return cursor_.load(); }
  // Hundredths of a decibel: 0 full level, −10000 and below silent.
  void set_volume(int32_t centibels) { volume_.store(centibels); }
  int32_t volume() const { return volume_.load(); }

  uint32_t play();
  void stop();
  bool playing() const { return playing_.load(); }

  void start_refill(RefillFn refill);
  void stop_refill();
  // Keeps the audio thread out of the buffer and its refill while the owner
  // changes what the refill reads; a block that comes meanwhile plays silent.
  std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(mutex_); }
  uint32_t played_frames() const { return played_.load(); }

  const std::string& error_detail() const { return detail_; }

 private:
  uint32_t open_stream(uint32_t rate);
  void render(void* out, uint32_t frames);
  void tick(uint32_t cursor);
  void refill(int half);
  void copy_out(uint8_t* out, uint32_t from, uint32_t frames, int32_t centibels) const;

  OutputDevice device_;
  std::unique_ptr<OutputStream> stream_;
  uint32_t half_ = 0;
  uint16_t bits_ = 16;
  uint32_t rate_ = 0;
  uint32_t frame_bytes_ = 4;
  std::vector<uint8_t> data_;
  // Held by the audio thread for a whole block (taken with try_lock, so the
  // audio thread never waits); the owner takes it to change the buffer.
  std::mutex mutex_;
  bool first_half_ = true, second_half_ = true;  // under mutex_
  bool refill_on_ = false;                       // under mutex_
  RefillFn refill_;                              // under mutex_
  std::atomic<uint32_t> cursor_{0};
  std::atomic<int32_t> volume_{0};
  std::atomic<uint32_t> played_{0};
  std::atomic<bool> playing_{false};
  std::string detail_;
};

}  // namespace vrlp::audio
