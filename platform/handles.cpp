/*
 * Hands out numbers for object pointers from one table under one lock, so any thread may call in;
 * the table does not own the objects.
 */
#include "platform/handles.h"

#include <mutex>
#include <unordered_map>

namespace vrlp {
namespace {
std::mutex g_lock;
std::unordered_map<uint32_t, void*>& table() {
  static std::unordered_map<uint32_t, void*> t;
  return t;
}
uint32_t g_next = 1;
}  // namespace

uint32_t register_handle(void* object) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto& t = table();
  // Skip 0 and any id still in use after the counter wraps.
  do {
    if (g_next == 0) g_next = 1;
  } while (t.count(g_next) && ++g_next);
  // Counting onward keeps a released id from being reused until the counter wraps.
  const uint32_t id = g_next++;
  t[id] = object;
  return id;
}

void* lookup_handle(uint32_t id) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = table().find(id);
  return it == table().end() ? nullptr : it->second;
}

void release_handle(uint32_t id) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Releasing an unknown id does nothing.
  table().erase(id);
}

}  // namespace vrlp
