// Processes: starting an external program, the stand-in for CreateProcess
// (an argument list, never a shell), and telling a process of this host
// apart from a later one given the same number.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace vrlp {

// Starts program with args in a session of its own; it outlives this
// program and is never left as a zombie. False when it could not be
// started; reason then holds the system's text (empty when there is none).
bool start_detached(const std::string& program, const std::vector<std::string>& args, std::string* reason = nullptr);

// What one run of run_captured gave: whether the program ended by itself
// with status (else it could not start, was killed or died of a signal), and
// what it wrote to its standard output.
struct CapturedRun {
  bool exited = false;
  int status = -1;
  std::string out;
};
// Runs each command (a program and its arguments), at most parallel at a
// time, each with no input and its error output discarded, and waits for
// them; a run still going after timeout_ms is killed. One result a command,
// in their order.
std::vector<CapturedRun> run_captured(const std::vector<std::vector<std::string>>& commands, int parallel,
                                      int timeout_ms);

// When a process of this host started, so that a later process given the
// same number is told apart from it: the boot it runs in and its start in
// clock ticks since that boot ("boot/ticks"). Empty when the system cannot
// tell (no /proc, or one that hides other users' processes, or no such process).
std::string process_start(pid_t pid);
// This process's start as process_start gives it, found again in a forked child.
std::string own_start();

}  // namespace vrlp
