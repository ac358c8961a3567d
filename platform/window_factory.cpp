#include "platform/window_factory.h"

#include <mutex>
#include <utility>

namespace vrlp {
namespace {
std::mutex g_lock;
WindowFactory& factory() {
  static WindowFactory f;
  return f;
}
}  // namespace

void set_window_factory(WindowFactory f) {
  std::lock_guard<std::mutex> guard(g_lock);
  factory() = std::move(f);
}

uint32_t create_window(const WindowRequest& request) {
  WindowFactory f;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    f = factory();
  }
  return f ? f(request) : 0;
}

}  // namespace vrlp
