// Runs a fuzz target's entry function once on every saved input, without
// libFuzzer, so that any compiler's build can replay the corpus as a test:
//   vrlp_fuzz_replay TARGET FILE|FOLDER...
// Each input is copied into a block of exactly its size, as libFuzzer does, so
// the sanitizers catch a read past its end. An input that takes longer than
// the time limit counts as a hang and fails the run with its name.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/replay_targets.h"

namespace {

// Far above what any saved input takes in the slowest build.
constexpr unsigned kSecondsPerInput = 25;

char current[4096];

void on_alarm(int) {
  static const char prefix[] = "replay: hang (over the time limit) on ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, current, std::strlen(current));
  (void)!::write(2, "\n", 1);
  ::_exit(1);
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The regular files named, and those inside the folders named, in name order.
bool collect(const std::string& arg, std::vector<std::string>& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(arg, ec)) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(arg, ec))
      if (e.is_regular_file(ec)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    out.insert(out.end(), files.begin(), files.end());
    return !ec;
  }
  if (fs::is_regular_file(arg, ec)) {
    out.push_back(arg);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const vrlp_fuzz::ReplayTarget* target = vrlp_fuzz::kReplayTargets;
  while (target->name && (argc < 2 || std::strcmp(target->name, argv[1]) != 0)) ++target;
  if (!target->name) {
    std::fprintf(stderr, "usage: %s TARGET FILE|FOLDER...\ntargets:", argv[0]);
    for (const vrlp_fuzz::ReplayTarget* t = vrlp_fuzz::kReplayTargets; t->name; ++t) std::fprintf(stderr, " %s", t->name);
    std::fprintf(stderr, "\n");
    return 1;
  }
  std::vector<std::string> inputs;
  for (int i = 2; i < argc; ++i) {
    if (!collect(argv[i], inputs)) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  // An empty corpus is a wrong path or a lost folder, never a pass.
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  ::signal(SIGALRM, on_alarm);
  for (const std::string& path : inputs) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 1;
    }
    std::snprintf(current, sizeof current, "%s", path.c_str());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    ::alarm(kSecondsPerInput);
    target->run(exact.get(), bytes.size());
    ::alarm(0);
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
