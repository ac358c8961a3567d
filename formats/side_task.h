// Work a writer hands to a second thread while it goes on with its own, such
// as working out the instrument records while the sample data is copied.
// Where no processor is free, or no thread can start, the work runs at once
// on the calling thread, so a writer gets the same result either way.
#pragma once
#include <exception>
#include <functional>
#include <thread>

namespace vrlp::formats {

// The processors a writer may give to threads of its own: those this
// program may run on, less one for the calling thread, less the threads
// already waiting to run (the load average, rounded up); 0 on a busy
// machine, where the hand-overs cost more than the overlap saves. Every
// writer that starts threads goes by this one count.
unsigned spare_processors();
// Whether a second thread would find a processor free: spare_processors() > 0.
bool processor_to_spare();

// When writers start second threads: where a processor is free (Auto), or,
// for comparisons of the two ways, always or never.
enum class SecondThreads { Auto, Always, Never };
// Sets the rule for the whole program and returns the one before.
SecondThreads set_second_threads(SecondThreads rule);
// Whether a writer starts a second thread now, by the rule.
bool second_thread_wanted();

class SideTask {
 public:
  // Starts work on a second thread when second_thread, else runs it here.
  explicit SideTask(std::function<void()> work, bool second_thread = second_thread_wanted());
  // Waits for the work.
  ~SideTask();
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // Waits for the work to end, then throws here what it threw.
  void wait();
  // Whether the work runs on a thread of its own.
  bool threaded() const { return threaded_; }

 private:
  std::function<void()> work_;
  std::thread thread_;
  std::exception_ptr error_;
  bool threaded_ = false;
};

}  // namespace vrlp::formats
