// A Kontakt program's text compressed on a second thread while the text is
// still being made and the program's sample files are written. The text is
// handed over in parts; zlib's stream does not depend on how its input is
// cut, so the result is byte for byte what compressing the whole text at
// once gives, at zlib's default level.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "formats/format.h"

namespace vrlp::formats {

// zlib's stream of one text at its default level and the file it makes
// (the container's header, then the compressed text).
struct DeflateStream;

class TextDeflater {
 public:
  // header starts the compressed file (the container's own header). Without
  // second_thread each part is compressed as it is handed over.
  explicit TextDeflater(std::vector<uint8_t> header, bool second_thread = true);
  // Whether a second thread would find a processor free (the writers' rule
  // for second threads, formats/side_task.h).
  static bool processor_to_spare();
  ~TextDeflater();
  TextDeflater(const TextDeflater&) = delete;
  TextDeflater& operator=(const TextDeflater&) = delete;

  // Hands over all of text but its last character once it holds at least
  // at_least bytes; text keeps that character, so a writer that starts each
  // line but the first with a line break goes on as if nothing was taken.
  void spill(std::string& text, size_t at_least = size_t(1) << 15);
  // Hands over the rest of the text and waits for the compressed file:
  // false, with zlib's error code in zlib_error, when zlib failed.
  bool finish(std::string rest, std::vector<uint8_t>& file, int* zlib_error = nullptr);
  // Bytes of text handed over so far.
  uint64_t text_size() const { return text_size_; }

 private:
  void hand(std::string part, bool last);
  // Takes the next part off the queue and compresses it with the lock let go.
  void compress_next(std::unique_lock<std::mutex>& lock);
  void run();

  // The parts handed over and not yet compressed, at most.
  static constexpr size_t kMostWaiting = 8;

  DeflateStream* stream_;  // zlib's state and the file so far, used by one thread at a time
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> parts_;
  bool last_ = false;     // the last part is queued
  bool stop_ = false;     // abandoned: the thread ends at once
  bool busy_ = false;     // a thread is compressing a part
  bool finished_ = false; // the last part is compressed
  uint64_t text_size_ = 0;
  std::thread worker_;    // empty where no thread could be started: the caller compresses
};

// The programs of one conversion made and compressed on a few threads of
// their own while the conversion goes on with the next programs. A thread
// takes a whole program: it makes the text and compresses it part by part
// as it goes, so the file is byte for byte what TextDeflater makes of the
// same text. A compressed program is finished (its file written, its result
// made) on the caller's thread, in the order the programs were added, when
// the caller collects results. The programs under way are bounded: past the
// bound the caller makes and compresses programs itself.
class DeflatePool {
 public:
  // Makes a program's text, offering it to spill as it grows (spill may
  // take the front of it away, as TextDeflater::spill does); returns the rest.
  using Make = std::function<std::string(const std::function<void(std::string&)>& spill)>;
  // Finishes a compressed program: ok false, with zlib's error code, when
  // zlib failed; file holds the header and the compressed text, text_size
  // counts the bytes of text.
  using Finish = std::function<WriteResult(bool ok, std::vector<uint8_t>& file, int zlib_error, uint64_t text_size)>;
  struct Program;

  // threads: how many to start (fewer where the system refuses one).
  explicit DeflatePool(unsigned threads = threads_to_start());
  // Finishes every program under way (their results are dropped) and ends the threads.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // The workers a conversion starts (EncodeAhead::workers_to_start), at
  // most four: more outrun the caller, who makes what they work on.
  static unsigned threads_to_start();
  // Whether any thread of the pool runs.
  bool threaded() const { return !workers_.empty(); }

  // Adds a program whose file starts with header and is to be written as
  // path; make runs on one of the threads (or here, past the bound), with
  // nothing of the caller's that may change meanwhile.
  const Program* add(std::vector<uint8_t> header, const std::string& path, Make make, Finish finish);
  // Whether a program under way is to be written as path.
  bool holds(const std::string& path) const;
  // Finishes p and every program added before it; their results wait for collect.
  void settle(const Program* p);
  // The results of the programs finished since the last call, in the order
  // they were added; with wait, of every program, once each is finished.
  std::vector<WriteResult> collect(bool wait);

 private:
  // The first program that no thread has taken.
  Program* waiting_program();
  // Makes and compresses p with the lock let go.
  void make(Program* p, std::unique_lock<std::mutex>& lock);
  // Finishes the compressed programs at the front, on the caller's thread.
  void finish_front(std::unique_lock<std::mutex>& lock);
  // Makes a waiting program here, or waits for a thread's progress.
  void help_or_wait(std::unique_lock<std::mutex>& lock);
  void run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Program>> programs_;  // in the order they were added
  std::vector<WriteResult> results_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vrlp::formats
