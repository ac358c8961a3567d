/*
 * Keeps the recorded lines in one process-wide list, with a mutex around each access. The text
 * vrlp_plugin_call_at returns points into that list, so use it before the next line is added or
 * cleared.
 */
#include "plugin_calls.h"

#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex g_lock;
std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}
}  // namespace

extern "C" {
void vrlp_plugin_call(const char* line) {
  std::lock_guard<std::mutex> l(g_lock);
  calls().emplace_back(line);
}
int vrlp_plugin_call_count() {
  std::lock_guard<std::mutex> l(g_lock);
  return int(calls().size());
}
const char* vrlp_plugin_call_at(int i) {
  std::lock_guard<std::mutex> l(g_lock);
  return i >= 0 && i < int(calls().size()) ? calls()[size_t(i)].c_str() : "";
}
void vrlp_plugin_calls_clear() {
  std::lock_guard<std::mutex> l(g_lock);
  calls().clear();
}
}
