// A Kontakt program's text compressed on a second thread while the text is
// still being made and the program's sample files are written. The text is
// handed over in parts; zlib's stream does not depend on how its input is
// cut, so the result is byte for byte what compressing the whole text at
// once gives (KONTAKT::compress_nki), at zlib's default level.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrlp::formats {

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
  void deflate_part(const std::string& part, bool last);

  struct Stream;
  Stream* stream_;  // zlib's state and the file so far, used by one thread at a time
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

}  // namespace vrlp::formats
