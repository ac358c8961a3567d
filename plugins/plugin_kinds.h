// Whether a plug-in library is an instrument or an effect, which only the
// plug-in's own entry tells. It is asked in a process of its own, the probe
// program beside the program (vrlp_vst_probe), so that a library that
// crashes or hangs while it is looked at takes only the probe with it. The
// answers are kept for the run, per library as it is on disc.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vrlp {

enum class PluginKind { Unknown, Instrument, Effect };

// The kind of each library, in order: Unknown where the probe could not
// tell (no probe program, not a VST 2 library, a probe that failed or took
// longer than a few seconds).
std::vector<PluginKind> plugin_kinds(const std::vector<std::string>& paths);

// The probe program: "vrlp_vst_probe" in the program's folder unless set
// (nullopt: that one again); an empty text asks nothing (every kind
// Unknown). Forgets the kept answers.
void set_probe_program(std::optional<std::string> path);
std::string probe_program();

}  // namespace vrlp
