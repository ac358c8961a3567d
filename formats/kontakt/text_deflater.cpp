#include "formats/kontakt/text_deflater.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "formats/program_samples/encode_ahead.h"
#include "formats/side_task.h"

namespace vrlp::formats {

struct DeflateStream {
  explicit DeflateStream(std::vector<uint8_t> header) : file(std::move(header)), used(file.size()) {
    rc = deflateInit(&z, Z_DEFAULT_COMPRESSION);
    open = rc == Z_OK;
  }
  ~DeflateStream() {
    if (open) deflateEnd(&z);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  void deflate_part(const std::string& part, bool last);
  // The file made: false when zlib failed.
  bool take(std::vector<uint8_t>& out) {
    if (rc != Z_OK) {
      out.clear();
      return false;
    }
    file.resize(used);
    out = std::move(file);
    return true;
  }

  z_stream z{};
  int rc = Z_OK;  // the first failure, Z_OK while there is none
  bool open = false;
  std::vector<uint8_t> file;
  size_t used = 0;  // bytes of file made
};

bool TextDeflater::processor_to_spare() { return second_thread_wanted(); }

TextDeflater::TextDeflater(std::vector<uint8_t> header, bool second_thread)
    : stream_(new DeflateStream(std::move(header))) {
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
    stream_->deflate_part(part, last);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    parts_.push_back(std::move(part));
    if (last) last_ = true;
    ready_.notify_all();
    // A text made faster than the second thread compresses it is compressed
    // here as well, so that the parts waiting stay few rather than hold the
    // whole text.
    while (!last && parts_.size() > kMostWaiting) {
      if (!busy_) compress_next(lock);
      else ready_.wait(lock);
    }
  }
}

void TextDeflater::compress_next(std::unique_lock<std::mutex>& lock) {
  // One thread at a time compresses, the parts in the order they came.
  std::string part = std::move(parts_.front());
  parts_.pop_front();
  const bool last = last_ && parts_.empty();
  busy_ = true;
  lock.unlock();
  stream_->deflate_part(part, last);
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
  if (zlib_error) *zlib_error = stream_->rc;
  return stream_->take(file);
}

void TextDeflater::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stop_ || finished_ || (!busy_ && !parts_.empty()); });
    if (stop_ || finished_) return;
    compress_next(lock);
  }
}

void DeflateStream::deflate_part(const std::string& part, bool last) {
  DeflateStream& s = *this;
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

// ---- DeflatePool

namespace {
// The programs under way for each thread, past which the caller makes
// programs itself.
constexpr size_t kProgramsPerThread = 2;
}  // namespace

struct DeflatePool::Program {
  Program(std::vector<uint8_t> header, std::string path, Make make, Finish finish)
      : stream(std::move(header)), path(std::move(path)), make(std::move(make)), finish(std::move(finish)) {}
  DeflateStream stream;
  std::string path;
  Make make;
  Finish finish;
  uint64_t text_size = 0;
  bool taken = false;       // a thread makes it
  bool compressed = false;  // made and compressed
};

unsigned DeflatePool::threads_to_start() { return std::min(EncodeAhead::workers_to_start(), 4u); }

DeflatePool::DeflatePool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;  // as many as the system gave
    }
  }
}

DeflatePool::~DeflatePool() {
  collect(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

const DeflatePool::Program* DeflatePool::add(std::vector<uint8_t> header, const std::string& path, Make make,
                                             Finish finish) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The programs under way are bounded: each holds what its text is made
  // from, zlib's state and its file so far.
  const size_t most = std::max<size_t>(workers_.size(), 1) * kProgramsPerThread;
  for (;;) {
    finish_front(lock);
    if (programs_.size() < most) break;
    help_or_wait(lock);
  }
  programs_.push_back(std::make_unique<Program>(std::move(header), path, std::move(make), std::move(finish)));
  const Program* p = programs_.back().get();
  changed_.notify_all();
  return p;
}

bool DeflatePool::holds(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& p : programs_)
    if (p->path == path) return true;
  return false;
}

void DeflatePool::settle(const Program* p) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    finish_front(lock);
    const bool under_way =
        std::any_of(programs_.begin(), programs_.end(), [&](const std::unique_ptr<Program>& q) { return q.get() == p; });
    if (!under_way) return;
    help_or_wait(lock);
  }
}

std::vector<WriteResult> DeflatePool::collect(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    finish_front(lock);
    if (!wait || programs_.empty()) break;
    help_or_wait(lock);
  }
  std::vector<WriteResult> out;
  out.swap(results_);
  return out;
}

DeflatePool::Program* DeflatePool::waiting_program() {
  for (const auto& p : programs_)
    if (!p->taken) return p.get();
  return nullptr;
}

void DeflatePool::make(Program* p, std::unique_lock<std::mutex>& lock) {
  p->taken = true;
  lock.unlock();
  // Only this thread touches p until it is marked compressed.
  const auto spill = [p](std::string& text) {
    constexpr size_t at_least = size_t(1) << 15;
    if (text.size() < at_least) return;
    // All but the last character, as TextDeflater::spill hands over.
    const char kept = text.back();
    text.pop_back();
    p->text_size += text.size();
    p->stream.deflate_part(text, false);
    text.clear();
    text.push_back(kept);
  };
  std::string rest = p->make ? p->make(spill) : std::string();
  p->text_size += rest.size();
  p->stream.deflate_part(rest, true);
  p->make = nullptr;  // what the text was made from goes now
  lock.lock();
  p->compressed = true;
  changed_.notify_all();
}

void DeflatePool::finish_front(std::unique_lock<std::mutex>& lock) {
  while (!programs_.empty() && programs_.front()->compressed) {
    std::unique_ptr<Program> p = std::move(programs_.front());
    programs_.pop_front();
    lock.unlock();
    std::vector<uint8_t> file;
    const bool ok = p->stream.take(file);
    WriteResult r = p->finish ? p->finish(ok, file, p->stream.rc, p->text_size) : WriteResult{};
    p.reset();
    lock.lock();
    results_.push_back(std::move(r));
  }
}

void DeflatePool::help_or_wait(std::unique_lock<std::mutex>& lock) {
  if (Program* p = waiting_program()) make(p, lock);
  else changed_.wait(lock);
}

void DeflatePool::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Program* p = nullptr;
    changed_.wait(lock, [&] { return stop_ || (p = waiting_program()) != nullptr; });
    if (!p) return;
    make(p, lock);
  }
}

}  // namespace vrlp::formats
