#include "formats/side_task.h"

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace vrlp::formats {

unsigned spare_processors() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  double load = 0;
  if (n <= 1 || getloadavg(&load, 1) != 1) return 0;
  const double spare = double(n) - 1.0 - std::ceil(load);
  return spare >= 1.0 ? unsigned(spare) : 0u;
}

bool processor_to_spare() { return spare_processors() > 0; }

namespace {
std::atomic<int> g_rule{int(SecondThreads::Auto)};
}  // namespace

SecondThreads set_second_threads(SecondThreads rule) { return SecondThreads(g_rule.exchange(int(rule))); }

bool second_thread_wanted() {
  switch (SecondThreads(g_rule.load())) {
    case SecondThreads::Always: return true;
    case SecondThreads::Never: return false;
    case SecondThreads::Auto: break;
  }
  return processor_to_spare();
}

SideTask::SideTask(std::function<void()> work, bool second_thread) : work_(std::move(work)) {
  auto run = [this] {
    try {
      work_();
    } catch (...) {
      error_ = std::current_exception();
    }
  };
  if (second_thread) {
    try {
      thread_ = std::thread(run);
      threaded_ = true;
      return;
    } catch (const std::system_error&) {
      // No second thread: the work runs here.
    }
  }
  run();
}

SideTask::~SideTask() {
  if (thread_.joinable()) thread_.join();
}

void SideTask::wait() {
  if (thread_.joinable()) thread_.join();
  if (error_) {
    std::exception_ptr e = error_;
    error_ = nullptr;
    std::rethrow_exception(e);
  }
}

}  // namespace vrlp::formats
