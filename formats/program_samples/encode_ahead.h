// Encodings made ahead of their use on a few worker threads while the
// calling thread goes on writing. The caller queues a job under a key; a
// worker runs it into memory; the caller takes the bytes when it needs them,
// waiting for a job a worker has begun, or running one no worker has begun
// itself. What is queued and made is held within a window of memory. Each
// job is one encoder run on its own inputs, so its bytes do not depend on the
// thread that makes them.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vrlp::io {
class ByteSink;
}

namespace vrlp::formats {

class EncodeAhead {
 public:
  // Writes the encoding into the sink; false when the encoder refused.
  using Job = std::function<bool(io::ByteSink&)>;
  struct Result {
    bool ok = false;
    std::vector<uint8_t> bytes;
    bool thrown = false;  // the job ended in an exception: as if never queued
  };

  // Starts up to workers threads (fewer where a thread cannot start). A job
  // holds its charge of window bytes from its queueing to its taking.
  EncodeAhead(unsigned workers, uint64_t window);
  // Jobs not begun are dropped; the running ones are waited for.
  ~EncodeAhead();
  EncodeAhead(const EncodeAhead&) = delete;
  EncodeAhead& operator=(const EncodeAhead&) = delete;

  // The processors a conversion may give to workers: those this program may
  // run on, less one for the calling thread, less the threads already
  // waiting to run (the load average); 0 on a busy machine.
  static unsigned spare_processors();
  // The workers a conversion starts: spare_processors(), unless a number
  // was set (n >= 0; -1 goes back to spare_processors()).
  static unsigned workers_to_start();
  static void set_workers_to_start(int n);

  unsigned workers() const { return unsigned(threads_.size()); }
  // Whether a job of charge bytes would be taken now: there are workers, and
  // the charge fits into what the window has left.
  bool room(uint64_t charge) const;
  // Queues job under key; false (nothing queued) without room or when key
  // is already queued. The bytes it writes go into a block of reserve bytes
  // made here, so that the workers seldom take memory of their own.
  bool queue(const std::string& key, uint64_t charge, Job job, size_t reserve = 0);
  bool queued(const std::string& key) const;
  // The result of key's job, which is then forgotten; nullopt when nothing
  // is queued under key, or the job ended in an exception (out of memory).
  std::optional<Result> take(const std::string& key);
  // Hands every result already made to use (on the calling thread), each
  // with its key, and forgets it (a job that ended in an exception is only
  // forgotten).
  void take_made(const std::function<void(const std::string&, Result&)>& use);

 private:
  struct Entry {
    std::string key;
    uint64_t charge = 0;
    Job job;
    std::vector<uint8_t> room;  // the block the bytes go into
    bool begun = false, made = false;
    Result result;
  };
  static Result run(Entry& entry);
  // Runs a job taken off the queue, unlocked, and hands its result over.
  void make(Entry& entry, std::unique_lock<std::mutex>& lock);
  void work();

  const uint64_t window_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a job was queued, or the pool stops
  std::condition_variable made_;  // a job was made
  std::deque<std::shared_ptr<Entry>> waiting_;
  std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;
  uint64_t held_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vrlp::formats
