// The wave player: a queue of caller-owned buffers played in the order they
// were written, each handed back with MM_WOM_DONE when the device has played
// it, in the manner of the multimedia wave-out calls the player was designed
// around (open, prepare, write, reset, close, position).
//
// Buffers: the caller owns every WaveHeader and the bytes it points at and
// keeps both alive and unchanged while the header carries WHDR_INQUEUE.
// reset() and close() stop the audio thread before they return, so after
// either no buffer is read any more and all of them may be reused or freed.
//
// Completion: on the audio thread, a finished buffer loses WHDR_INQUEUE,
// gains WHDR_DONE, and MM_WOM_DONE is posted with the header's address in
// LParam and the player's id in WParam. close() posts MM_WOM_CLOSE.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/output_stream.h"
#include "platform/devices/events.h"

namespace vrlp::audio {

enum : uint32_t { WHDR_DONE = 0x01, WHDR_PREPARED = 0x02, WHDR_INQUEUE = 0x10 };

struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bytes = 0;  // bytes to play; a partial frame at the end is skipped
  std::atomic<uint32_t> flags{0};
  uint32_t user = 0;  // free for the caller

  bool in_queue() const { return (flags.load() & WHDR_INQUEUE) != 0; }
};

struct WaveFormat {
  uint32_t rate = 44100;
  uint16_t bits = 16;  // 16 or 32 (signed integers)
  uint16_t channels = 2;  // 1 or 2, interleaved
};

class WaveOut {
 public:
  explicit WaveOut(devices::EventSink sink);
  ~WaveOut();
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  // Opens device `device` of output_devices() (or the given device) and starts
  // playing whatever is written. MMSYSERR_BADDEVICEID, WAVERR_BADFORMAT,
  // MMSYSERR_NOMEM, MMSYSERR_ERROR or WAVERR_OUTPUTLOST (the device's sound
  // server is not running) on failure; error_text() says more.
  uint32_t open(uint32_t device, const WaveFormat& format);
  uint32_t open(const OutputDevice& device, const WaveFormat& format);
  bool is_open() const { return stream_ != nullptr; }
  // The device went away while open (its sound server stopped): the queued
  // buffers are never played nor handed back by the device; reset() hands
  // them back, close() then closes, and a new open() plays again once the
  // server runs.
  bool lost() const { return stream_ && stream_->lost(); }
  intptr_t id() const { return id_; }

  uint32_t prepare(WaveHeader& h);
  // WAVERR_STILLPLAYING while the header is queued.
  uint32_t unprepare(WaveHeader& h);
  // Queues a prepared header behind the others.
  uint32_t write(WaveHeader& h);
  // Stops at once, hands every queued buffer back (MM_WOM_DONE each), sets the
  // position to 0 and keeps the device open for new writes.
  uint32_t reset();
  // WAVERR_STILLPLAYING while buffers are queued (reset first).
  uint32_t close();

  // Frames played from the buffers since open or the last reset.
  uint64_t position() const { return played_.load(); }

  // The text for a result code; for the last failed open, with the backend's words.
  std::string error_text(uint32_t code) const;

 private:
  static constexpr size_t kQueueSize = 64;  // power of two
  void render(void* out, uint32_t frames);
  bool pop(WaveHeader*& h);
  void finish(WaveHeader* h);

  devices::EventSink sink_;
  intptr_t id_;
  std::unique_ptr<OutputStream> stream_;
  uint32_t frame_bytes_ = 4;
  // Single producer (the caller's thread), single consumer (the audio thread,
  // or the caller once the stream is stopped).
  std::array<WaveHeader*, kQueueSize> queue_{};
  std::atomic<size_t> head_{0}, tail_{0};
  WaveHeader* current_ = nullptr;  // audio thread only
  uint32_t offset_ = 0;            // audio thread only
  std::atomic<uint32_t> queued_{0};
  std::atomic<uint64_t> played_{0};
  uint32_t last_error_ = 0;
  std::string last_detail_;
};

}  // namespace vrlp::audio
