/*
 * Plays caller-owned buffers through an output stream. write() puts headers into a ring on the
 * caller's thread; render(), run by the stream, takes them out in order, copies their bytes and
 * gives each back through finish(). The ring needs no lock because one side moves tail_ and the
 * other head_. reset() stops the stream before it takes over the reading side, and close() refuses
 * until the queue is empty, so a player with buffers waiting is reset first.
 */
#include "platform/audio/wave_out.h"

#include <algorithm>
#include <cstring>

namespace vrlp::audio {

using namespace vrlp::devices;

namespace {

uint32_t map_open_error(StreamError e) {
  switch (e) {
    case StreamError::None: return MMSYSERR_NOERROR;
    case StreamError::NoDevice: return MMSYSERR_BADDEVICEID;
    case StreamError::BadFormat: return WAVERR_BADFORMAT;
    case StreamError::NoMemory: return MMSYSERR_NOMEM;
    case StreamError::Driver: return MMSYSERR_ERROR;
    case StreamError::Lost: return WAVERR_OUTPUTLOST;
  }
  return MMSYSERR_ERROR;
}

}  // namespace

WaveOut::WaveOut(EventSink sink) : sink_(std::move(sink)), id_(next_device_id()) {}

WaveOut::~WaveOut() {
  // Empties the queue, without which close() would refuse. Both calls may still reach the sink, so
  // whatever it uses must outlive the player.
  reset();
  close();
}

uint32_t WaveOut::open(uint32_t device, const WaveFormat& format) {
  const auto& list = output_devices();
  if (device >= list.size()) {
    last_error_ = MMSYSERR_BADDEVICEID;
    last_detail_.clear();
    return last_error_;
  }
  return open(list[device], format);
}

uint32_t WaveOut::open(const OutputDevice& device, const WaveFormat& format) {
  last_detail_.clear();
  if (stream_) return last_error_ = MMSYSERR_ALLOCATED;
  if ((format.bits != 16 && format.bits != 32) || (format.channels != 1 && format.channels != 2) || format.rate == 0)
    return last_error_ = WAVERR_BADFORMAT;
  if (!device.make) return last_error_ = MMSYSERR_NODRIVER;
  std::unique_ptr<OutputStream> stream = device.make();
  StreamConfig config;
  config.rate = format.rate;
  config.channels = format.channels;
  config.format = format.bits == 32 ? SampleFormat::Int32 : SampleFormat::Int16;
  // Nothing queued and nothing under way: a render would be silence.
  config.idle = [this] { return !current_ && head_.load() == tail_.load(); };
  // 16-bit stereo gives 2 * 2 = 4 bytes. The format check above keeps this from being zero, and
  // render() divides by it.
  frame_bytes_ = uint32_t(format.channels) * (format.bits / 8);
  // Set before the stream opens and starts, as render() may read all of these from the audio
  // thread from then on.
  head_ = tail_ = 0;
  queued_ = 0;
  current_ = nullptr;
  offset_ = 0;
  played_ = 0;
  const StreamError e = stream->open(config, [this](void* out, uint32_t frames) { render(out, frames); });
  if (e != StreamError::None) {
    last_detail_ = stream->error_detail();
    return last_error_ = map_open_error(e);
  }
  if (!stream->start()) {
    last_detail_ = stream->error_detail();
    stream->close();
    return last_error_ = MMSYSERR_ERROR;
  }
  // Kept only once the stream runs, so a failed open leaves the player closed and open() can be
  // tried again.
  stream_ = std::move(stream);
  return MMSYSERR_NOERROR;
}

uint32_t WaveOut::prepare(WaveHeader& h) {
  if (!stream_) return MMSYSERR_INVALHANDLE;
  if (!h.data && h.bytes) return MMSYSERR_INVALPARAM;
  h.flags.fetch_or(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

uint32_t WaveOut::unprepare(WaveHeader& h) {
  if (!stream_) return MMSYSERR_INVALHANDLE;
  if (h.in_queue()) return WAVERR_STILLPLAYING;
  h.flags.fetch_and(~uint32_t(WHDR_PREPARED));
  return MMSYSERR_NOERROR;
}

uint32_t WaveOut::write(WaveHeader& h) {
  if (!stream_) return MMSYSERR_INVALHANDLE;
  const uint32_t f = h.flags.load();
  if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  const size_t tail = tail_.load(std::memory_order_relaxed);
  // The indices count up without wrapping at 64, so their difference is the fill: tail 70 and head
  // 6 mean 64 waiting, a full ring.
  if (tail - head_.load(std::memory_order_acquire) >= kQueueSize) return MMSYSERR_NOMEM;
  // The flag and the count come before tail_ is published. The other way round, the audio thread
  // could finish the header first, and this store would then mark it queued for good.
  h.flags.store((f & ~uint32_t(WHDR_DONE)) | WHDR_INQUEUE);
  queued_.fetch_add(1);
  queue_[tail % kQueueSize] = &h;
  tail_.store(tail + 1, std::memory_order_release);
  stream_->wake();
  return MMSYSERR_NOERROR;
}

bool WaveOut::pop(WaveHeader*& h) {
  const size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  h = queue_[head % kQueueSize];
  head_.store(head + 1, std::memory_order_release);
  return true;
}

void WaveOut::finish(WaveHeader* h) {
  h->flags.store((h->flags.load() & ~uint32_t(WHDR_INQUEUE)) | WHDR_DONE);
  queued_.fetch_sub(1);
  // Comes last, so whoever receives the event finds the header already out of the queue and may
  // write it again. The sink is called from the audio thread, and from the caller's thread during
  // reset().
  if (sink_) sink_(DeviceEvent{MM_WOM_DONE, id_, reinterpret_cast<intptr_t>(h)});
}

void WaveOut::render(void* out, uint32_t frames) {
  auto* dst = static_cast<uint8_t*>(out);
  uint32_t left = frames;
  while (left > 0) {
    if (!current_) {
      if (!pop(current_)) break;
      offset_ = 0;
    }
    // Whole frames only: 1027 bytes at 4 bytes a frame play as 256 frames, and the last 3 bytes
    // are skipped.
    const uint32_t whole = current_->bytes / frame_bytes_;
    const uint32_t at = offset_ / frame_bytes_;
    const uint32_t n = std::min(left, whole - at);
    if (n > 0) {
      std::memcpy(dst, current_->data + offset_, size_t(n) * frame_bytes_);
      dst += size_t(n) * frame_bytes_;
      offset_ += n * frame_bytes_;
      left -= n;
      played_.fetch_add(n);
    }
    // Also true for a header without one whole frame: it is handed back at once and the loop goes
    // on to the next, leaving no gap.
    if (at + n >= whole) {
      WaveHeader* done = current_;
      current_ = nullptr;
      finish(done);
    }
  }
  // Nothing queued: the card keeps running on silence and the position stands.
  if (left > 0) std::memset(dst, 0, size_t(left) * frame_bytes_);
}

uint32_t WaveOut::reset() {
  if (!stream_) return MMSYSERR_INVALHANDLE;
  stream_->stop();
  // With the stream stopped, this thread may touch current_ and pop(). The half-played header goes
  // first, so buffers come back in the order they were written.
  if (current_) {
    WaveHeader* h = current_;
    current_ = nullptr;
    finish(h);
  }
  WaveHeader* h = nullptr;
  while (pop(h)) finish(h);
  played_ = 0;
  offset_ = 0;
  stream_->start();
  return MMSYSERR_NOERROR;
}

uint32_t WaveOut::close() {
  if (!stream_) return MMSYSERR_INVALHANDLE;
  if (queued_.load() > 0) return WAVERR_STILLPLAYING;
  stream_->close();
  stream_.reset();
  if (sink_) sink_(DeviceEvent{MM_WOM_CLOSE, id_, 0});
  return MMSYSERR_NOERROR;
}

std::string WaveOut::error_text(uint32_t code) const {
  std::string text = result_text(code);
  if (code == last_error_ && !last_detail_.empty()) text += " (" + last_detail_ + ")";
  return text;
}

}  // namespace vrlp::audio
