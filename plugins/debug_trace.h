// The debug sink of the plug-in layer: trace texts of the engine, the sampler
// and the plug-in host. The main window routes them to its debug log; with no
// sink installed they go nowhere.
#pragma once
#include <functional>
#include <string>

namespace vrlp {

using TraceSink = std::function<void(const std::string&)>;

// Installs the sink and returns the one before.
TraceSink set_trace_sink(TraceSink sink);
void debug_trace(const std::string& text);

}  // namespace vrlp
