#include "formats/kontakt/text_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>

#include "formats/side_task.h"

namespace vrlp::formats {

struct TextDeflater::Stream {
  z_stream z{};
  int rc = Z_OK;  // the first failure, Z_OK while there is none
  bool open = false;
  std::vector<uint8_t> file;
  size_t used = 0;  // bytes of file made
};

bool TextDeflater::processor_to_spare() { return second_thread_wanted(); }

TextDeflater::TextDeflater(std::vector<uint8_t> header, bool second_thread) : stream_(new Stream) {
  stream_->file = std::move(header);
  stream_->used = stream_->file.size();
  stream_->rc = deflateInit(&stream_->z, Z_DEFAULT_COMPRESSION);
  stream_->open = stream_->rc == Z_OK;
  if (!second_thread) return;
  try {
    worker_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No second thread: each part is compressed as it is handed over.
  }
}

TextDeflater::~TextDeflater() {
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    ready_.notify_one();
    worker_.join();
  }
  if (stream_->open) deflateEnd(&stream_->z);
  delete stream_;
}

void TextDeflater::spill(std::string& text, size_t at_least) {
  if (text.size() < std::max<size_t>(at_least, 2)) return;
  std::string part;
  part.swap(text);
  text.reserve(std::min(part.capacity(), at_least + (size_t(1) << 12)));
  text.push_back(part.back());
  part.pop_back();
  hand(std::move(part), false);
}

void TextDeflater::hand(std::string part, bool last) {
  text_size_ += part.size();
  if (!worker_.joinable()) {
    deflate_part(part, last);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    parts_.push_back(std::move(part));
    if (last) last_ = true;
  }
  ready_.notify_all();
}

void TextDeflater::compress_next(std::unique_lock<std::mutex>& lock) {
  // One thread at a time compresses, the parts in the order they came.
  std::string part = std::move(parts_.front());
  parts_.pop_front();
  const bool last = last_ && parts_.empty();
  busy_ = true;
  lock.unlock();
  deflate_part(part, last);
  lock.lock();
  busy_ = false;
  if (last) finished_ = true;
  ready_.notify_all();
}

bool TextDeflater::finish(std::string rest, std::vector<uint8_t>& file, int* zlib_error) {
  hand(std::move(rest), true);
  if (worker_.joinable()) {
    // The parts the second thread has not begun are compressed here: on a
    // busy machine it may not get a processor before this one would wait.
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!finished_) {
        if (!busy_ && !parts_.empty()) compress_next(lock);
        else ready_.wait(lock);
      }
      stop_ = true;
    }
    ready_.notify_all();
    worker_.join();
  }
  Stream& s = *stream_;
  if (zlib_error) *zlib_error = s.rc;
  if (s.rc != Z_OK) {
    file.clear();
    return false;
  }
  s.file.resize(s.used);
  file = std::move(s.file);
  return true;
}

void TextDeflater::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stop_ || finished_ || (!busy_ && !parts_.empty()); });
    if (stop_ || finished_) return;
    compress_next(lock);
  }
}

void TextDeflater::deflate_part(const std::string& part, bool last) {
  Stream& s = *stream_;
  if (s.rc != Z_OK) return;
  constexpr size_t STEP = size_t(1) << 30;  // what one call of zlib takes
  size_t at = 0;
  for (;;) {
    const size_t n = std::min(part.size() - at, STEP);
    const bool end = last && at + n == part.size();
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data() + at));
    s.z.avail_in = uInt(n);
    int rc;
    do {
      if (s.file.size() - s.used < (size_t(1) << 16)) s.file.resize(std::max(2 * s.file.size(), s.used + (size_t(1) << 16)));
      s.z.next_out = s.file.data() + s.used;
      s.z.avail_out = uInt(std::min(s.file.size() - s.used, STEP));
      rc = deflate(&s.z, end ? Z_FINISH : Z_NO_FLUSH);
      s.used = size_t(s.z.next_out - s.file.data());
      if (!end && rc == Z_BUF_ERROR) break;  // nothing more to do until more text comes
      if (rc != Z_OK && rc != Z_STREAM_END) {
        s.rc = rc;
        return;
      }
    } while (end ? rc != Z_STREAM_END : s.z.avail_out == 0);
    at += n;
    if (at == part.size()) return;
  }
}

}  // namespace vrlp::formats
