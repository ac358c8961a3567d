/*
 * Passes trace texts to one process-wide, replaceable callback, with a single mutex guarding both
 * the swap and the call.
 */
#include "plugins/debug_trace.h"

#include <mutex>

namespace vrlp {

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

TraceSink& installed_sink() {
  static TraceSink sink;
  return sink;
}

}  // namespace

TraceSink set_trace_sink(TraceSink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  TraceSink before = std::move(installed_sink());
  installed_sink() = std::move(sink);
  return before;
}

void debug_trace(const std::string& text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(sink_mutex());
  // The sink runs under the lock, so it must not call either function itself.
  if (installed_sink()) installed_sink()(text);
}

}  // namespace vrlp
