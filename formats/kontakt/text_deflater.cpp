#include "formats/kontakt/text_deflater.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <system_error>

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

bool TextDeflater::processor_to_spare() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  double load = 0;
  return n > 1 && getloadavg(&load, 1) == 1 && load + 1.0 < double(n);
}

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
// The text waiting to be compressed, and the programs under way for each
// thread, past which the caller compresses parts itself.
constexpr size_t kMaxQueued = size_t(8) << 20;
constexpr size_t kProgramsPerThread = 2;
}  // namespace

struct DeflatePool::Program {
  Program(std::vector<uint8_t> header, std::string path) : stream(std::move(header)), path(std::move(path)) {}
  DeflateStream stream;
  std::string path;
  std::deque<std::string> parts;
  uint64_t text_size = 0;
  Finish finish;
  bool last = false;        // the last part is queued
  bool busy = false;        // a thread is compressing a part
  bool compressed = false;  // the last part is compressed
};

namespace {
std::atomic<int> g_threads{-1};
}  // namespace

void DeflatePool::set_threads(int threads) { g_threads = threads; }

unsigned DeflatePool::spare_processors() {
  if (const int set = g_threads; set >= 0) return unsigned(set);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  double load = 0;
  if (n <= 1 || getloadavg(&load, 1) != 1) return 0;
  const double spare = double(n) - 1.0 - load;
  return spare <= 0.0 ? 0u : unsigned(std::ceil(std::min(spare, 4.0)));
}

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
  {
    // A program left without its end (its writer failed) ends here.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& p : programs_)
      if (!p->last) {
        p->last = true;
        p->parts.emplace_back();
      }
  }
  collect(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

DeflatePool::Program* DeflatePool::begin(std::vector<uint8_t> header, const std::string& path) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The programs under way are bounded: each holds zlib's state and its file so far.
  const size_t most = std::max<size_t>(workers_.size(), 1) * kProgramsPerThread;
  for (;;) {
    finish_front(lock);
    if (programs_.size() < most) break;
    help_or_wait(lock);
  }
  programs_.push_back(std::make_unique<Program>(std::move(header), path));
  return programs_.back().get();
}

void DeflatePool::spill(Program* p, std::string& text, size_t at_least) {
  if (text.size() < std::max<size_t>(at_least, 2)) return;
  std::string part;
  part.swap(text);
  text.reserve(std::min(part.capacity(), at_least + (size_t(1) << 12)));
  text.push_back(part.back());
  part.pop_back();
  hand(p, std::move(part), false);
}

void DeflatePool::end(Program* p, std::string rest, Finish finish) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    p->finish = std::move(finish);
  }
  hand(p, std::move(rest), true);
}

uint64_t DeflatePool::text_size(const Program* p) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return p->text_size;
}

bool DeflatePool::holds(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& p : programs_)
    if (p->path == path) return true;
  return false;
}

void DeflatePool::hand(Program* p, std::string part, bool last) {
  std::unique_lock<std::mutex> lock(mutex_);
  p->text_size += part.size();
  queued_ += part.size();
  p->parts.push_back(std::move(part));
  if (last) p->last = true;
  changed_.notify_all();
  // Text made faster than the threads compress it waits only so long.
  while (queued_ > kMaxQueued) help_or_wait(lock);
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

DeflatePool::Program* DeflatePool::ready_program() {
  for (const auto& p : programs_)
    if (!p->busy && !p->parts.empty()) return p.get();
  return nullptr;
}

void DeflatePool::compress_next(Program* p, std::unique_lock<std::mutex>& lock) {
  std::string part = std::move(p->parts.front());
  p->parts.pop_front();
  queued_ -= part.size();
  const bool last = p->last && p->parts.empty();
  p->busy = true;
  lock.unlock();
  p->stream.deflate_part(part, last);
  part = std::string();
  lock.lock();
  p->busy = false;
  if (last) p->compressed = true;
  changed_.notify_all();
}

void DeflatePool::finish_front(std::unique_lock<std::mutex>& lock) {
  while (!programs_.empty() && programs_.front()->compressed) {
    std::unique_ptr<Program> p = std::move(programs_.front());
    programs_.pop_front();
    lock.unlock();
    std::vector<uint8_t> file;
    const bool ok = p->stream.take(file);
    WriteResult r = p->finish ? p->finish(ok, file, p->stream.rc) : WriteResult{};
    p.reset();
    lock.lock();
    results_.push_back(std::move(r));
  }
}

void DeflatePool::help_or_wait(std::unique_lock<std::mutex>& lock) {
  if (Program* p = ready_program()) compress_next(p, lock);
  else changed_.wait(lock);
}

void DeflatePool::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Program* p = nullptr;
    changed_.wait(lock, [&] { return stop_ || (p = ready_program()) != nullptr; });
    if (!p) return;
    compress_next(p, lock);
  }
}

}  // namespace vrlp::formats
