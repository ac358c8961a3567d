/*
 * Runs queued jobs on worker threads and gives their bytes back by key. An entry stays in entries_
 * from queue until take or take_made, and in waiting_ as well until a thread begins it. The
 * queues, held_ and the begun and made flags change under mutex_, while the job itself runs
 * unlocked. wake_ brings workers to new jobs; made_ tells take that a result is ready.
 */
#include "formats/program_samples/encode_ahead.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "formats/side_task.h"
#include "model/io/byte_sink.h"

namespace vrlp::formats {
namespace {
// -1 means that no number was set and the spare processors decide.
std::atomic<int> g_workers_set{-1};
}

unsigned EncodeAhead::workers_to_start() {
  const int n = g_workers_set.load();
  return n >= 0 ? unsigned(n) : spare_processors();
}

void EncodeAhead::set_workers_to_start(int n) { g_workers_set.store(n < 0 ? -1 : n); }

unsigned EncodeAhead::spare_processors() { return formats::spare_processors(); }

EncodeAhead::EncodeAhead(unsigned workers, uint64_t window) : window_(window) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the threads that started are all there are
    }
  }
}

EncodeAhead::~EncodeAhead() {
  std::deque<std::shared_ptr<Entry>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    dropped.swap(waiting_);
  }
  wake_.notify_all();
  // A worker sees stop_ once its current job is done; it must have ended before the mutex and
  // queues it uses are destroyed.
  for (std::thread& t : threads_) t.join();
}

bool EncodeAhead::room(uint64_t charge) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With a window of 100 and 40 held, a charge of 60 fits and 61 does not.
  return !threads_.empty() && charge <= window_ && held_ + charge <= window_;
}

bool EncodeAhead::queue(const std::string& key, uint64_t charge, Job job, size_t reserve) {
  if (!room(charge) || queued(key)) return false;
  auto entry = std::make_shared<Entry>();
  entry->key = key;
  entry->charge = charge;
  entry->job = std::move(job);
  entry->room.reserve(reserve);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because the lock was free while the entry and its block were made, and another
    // caller may have used the room or the key.
    if (held_ + charge > window_ || entries_.count(key)) return false;
    held_ += charge;
    entries_.emplace(key, entry);
    waiting_.push_back(std::move(entry));
  }
  wake_.notify_one();
  return true;
}

bool EncodeAhead::queued(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.count(key) != 0;
}

EncodeAhead::Result EncodeAhead::run(Entry& entry) {
  Result r;
  try {
    io::ByteWriter out;
    out.bytes() = std::move(entry.room);
    r.ok = entry.job(out) && out.ok();
    if (r.ok) r.bytes = std::move(out.bytes());
  } catch (...) {
    // A worker has no caller to hand it to: the writer does the job again.
    r = Result{};
    r.thrown = true;
  }
  entry.job = nullptr;  // its inputs go now, not when the result is taken
  return r;
}

std::optional<EncodeAhead::Result> EncodeAhead::take(const std::string& key) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // This copy keeps the entry alive while the lock is released below.
  std::shared_ptr<Entry> entry = it->second;
  if (!entry->begun) {
    // No worker has it yet: the caller would only wait, so it runs it.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), entry));
    make(*entry, lock);
  }
  made_.wait(lock, [&] { return entry->made; });
  // Erased by key, not through it: other threads may have changed the map while the lock was off.
  entries_.erase(key);
  held_ -= entry->charge;
  if (entry->result.thrown) return std::nullopt;
  return std::move(entry->result);
}

void EncodeAhead::take_made(const std::function<void(const std::string&, Result&)>& use) {
  std::vector<std::shared_ptr<Entry>> made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second->made) {
        made.push_back(it->second);
        held_ -= it->second->charge;
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The lock is released by now, so use may itself call queue or take.
  for (const auto& entry : made)
    if (!entry->result.thrown) use(entry->key, entry->result);
}

void EncodeAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
    if (stop_) return;
    std::shared_ptr<Entry> entry = std::move(waiting_.front());
    waiting_.pop_front();
    make(*entry, lock);
  }
}

void EncodeAhead::make(Entry& entry, std::unique_lock<std::mutex>& lock) {
  // Set before unlocking, or take would look in waiting_ for an entry already removed and run its
  // job twice.
  entry.begun = true;
  lock.unlock();
  Result r = run(entry);
  lock.lock();
  entry.result = std::move(r);
  entry.made = true;
  // Callers may be waiting for different keys, so all are woken and each checks its own entry.
  made_.notify_all();
}

}  // namespace vrlp::formats
