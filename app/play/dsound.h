// The looping-buffer output of the player: a buffer of two halves on one
// output device, filled by the player's fill routines, refilled on the audio
// thread half by half, silenced at a stop and stopped a second later.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/audio/loop_buffer.h"

namespace vrlp::play {

constexpr uint32_t kDSoundNotChosen = 0xFFFFFFFFu;
extern const char* const kDSoundErrorCaption;  // "DirectSound Initialization Error"
// "Return Code: 0x%08X\r\n" and the line the error table gives the code.
std::string dsound_error_text(uint32_t code);
// The same caption and text in Polish when `polish` is set.
std::string dsound_error_caption(bool polish);
std::string dsound_error_text(uint32_t code, bool polish);

class DSOUND {
 public:
  // Fills half 0 or 1 (write_half) for the refill; runs on the audio thread.
  using FillHalf = std::function<void(int half)>;

  DSOUND() = default;
  ~DSOUND() { close(); }
  DSOUND(const DSOUND&) = delete;
  DSOUND& operator=(const DSOUND&) = delete;

  // The main window's one-second timer behind the delayed stop: started by
  // stop() when none is pending, killed by start() and delayed_stop().
  std::function<void()> start_stop_timer, kill_stop_timer;

  // Opens `device` (numbered `device_index` by the caller) with halves of
  // half_frames frames of 16 or 32 bits at 44,100 Hz. DS_OK, or the code for
  // the error table; kDSoundNotChosen without a device.
  uint32_t open(const audio::OutputDevice* device, int device_index, uint32_t half_frames, int bits);
  // Runs a pending delayed stop at once and releases the buffer.
  void close();
  bool opened() const { return buffer_.is_open(); }
  int device_index() const { return device_index_; }
  uint32_t half_frames() const { return buffer_.half_frames(); }
  int bits() const { return buffer_.bits(); }
  float rate() const { return rate_; }
  void set_frequency(uint32_t rate);

  // Fills both halves, plays from the start at full level and refills on the
  // audio thread; a pending delayed stop is cancelled.
  void start(FillHalf fill);
  // Ends the refill (waiting out one in progress), silences and clears the
  // buffer; the buffer keeps running silently until the delayed stop.
  void stop();
  void delayed_stop();
  bool stop_pending() const { return stop_pending_; }

  uint32_t write_half(int half, const void* data) { return buffer_.write_half(half, data); }
  // Output frames of the completed passes since the start, and the frame the device plays next.
  uint32_t played_frames() const { return buffer_.played_frames(); }
  uint32_t play_cursor() const { return buffer_.play_cursor(); }
  const audio::LoopBuffer& buffer() const { return buffer_; }
  // Held while the window changes what a refill reads (loops, crossfade,
  // play positions) during playback.
  std::unique_lock<std::mutex> hold() { return buffer_.hold(); }

 private:
  audio::LoopBuffer buffer_;
  int device_index_ = -1;
  float rate_ = 44100.0f;
  bool stop_pending_ = false;
};

}  // namespace vrlp::play
