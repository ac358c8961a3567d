/*
 * Sorts plug-in libraries into instruments and effects by running a probe program on each and
 * reading the one word it prints. Answers stay in a map keyed by file identity, so a later call
 * runs the probe only for new or changed files. Setting another probe empties that map.
 */
#include "plugins/plugin_kinds.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <tuple>

#include "platform/process.h"
#include "platform/version.h"

namespace vrlp {

namespace {

constexpr int kParallel = 8;
constexpr int kTimeoutMs = 5000;

std::optional<std::string>& probe_override() {
  static std::optional<std::string> path;
  return path;
}

// A library as it is on disc: a changed file is asked again.
using Identity = std::tuple<std::string, dev_t, ino_t, off_t, int64_t, long>;
std::map<Identity, PluginKind>& kept() {
  static std::map<Identity, PluginKind> answers;
  return answers;
}

// Size and modification time are part of the key, so a library rebuilt in place no longer matches
// its old answer. Missing paths and folders give nullopt and stay Unknown.
std::optional<Identity> identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{path, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

}  // namespace

void set_probe_program(std::optional<std::string> path) {
  probe_override() = std::move(path);
  kept().clear();
}

std::string probe_program() {
  if (probe_override()) return *probe_override();
  const std::string self = program_path();
  const size_t slash = self.find_last_of('/');
  if (slash == std::string::npos) return {};
  const std::string probe = self.substr(0, slash + 1) + "vrlp_vst_probe";
  return ::access(probe.c_str(), X_OK) == 0 ? probe : std::string();
}

std::vector<PluginKind> plugin_kinds(const std::vector<std::string>& paths) {
  std::vector<PluginKind> kinds(paths.size(), PluginKind::Unknown);
  const std::string probe = probe_program();
  if (probe.empty()) return kinds;
  std::vector<std::vector<std::string>> commands;
  // Position in paths of each command: with three paths and the second already kept, asked is {0,
  // 2} and run 1 answers path 2.
  std::vector<size_t> asked;
  std::vector<Identity> identities;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::optional<Identity> id = identity(paths[i]);
    if (!id) continue;
    if (auto it = kept().find(*id); it != kept().end()) {
      kinds[i] = it->second;
      continue;
    }
    commands.push_back({probe, paths[i]});
    asked.push_back(i);
    identities.push_back(*id);
  }
  const std::vector<CapturedRun> runs = run_captured(commands, kParallel, kTimeoutMs);
  for (size_t k = 0; k < runs.size(); ++k) {
    PluginKind kind = PluginKind::Unknown;
    if (runs[k].exited && runs[k].status == 0) {
      if (runs[k].out == "instrument\n") kind = PluginKind::Instrument;
      if (runs[k].out == "effect\n") kind = PluginKind::Effect;
    }
    kinds[asked[k]] = kind;
    // Unknown is kept too, so a library that hung the probe does not cost the timeout again on the
    // next scan.
    kept()[identities[k]] = kind;
  }
  return kinds;
}

}  // namespace vrlp
