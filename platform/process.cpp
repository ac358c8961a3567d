/*
 * Starts other programs and identifies running processes. start_detached() launches a program that
 * lives on by itself and learns through a pipe whether exec worked, while run_captured() runs a
 * batch of commands, a limited number at a time, and collects their standard output from one poll
 * loop. process_start() and own_start() build a text from /proc that tells a process from a later
 * one with the same number.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

extern char** environ;

namespace vrlp {

bool start_detached(const std::string& program, const std::vector<std::string>& args, std::string* reason) {
  if (reason) reason->clear();
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  // The pointers refer into owned, so they are taken once it is complete. All of this happens
  // before fork, because a child of a threaded process should not allocate memory.
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // Two forks, so the program is adopted by init and never left as a zombie;
  // the pipe reports a failed exec (it closes unread when exec succeeds).
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    // Here, as when the pipe cannot be made, reason stays empty; only a reported errno fills it.
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    const pid_t started = ::fork();
    if (started == 0) {
      ::setsid();
      // This program ignores SIGPIPE (for its sound servers); the started one gets the default.
      ::signal(SIGPIPE, SIG_DFL);
      ::execv(argv[0], argv.data());
    } else if (started > 0) {
      ::_exit(0);
    }
    // Reached by the grandchild when execv fails and by the first child when the second fork
    // fails; either way errno goes to the parent.
    const int e = errno;
    ssize_t ignored = ::write(fds[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  // The first child exits at once, so this wait is short and does not last as long as the started
  // program.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  // The parent's write end is already closed, otherwise this read would never see the end of the
  // pipe.
  while ((n = ::read(fds[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  // A whole int means failure: for a missing program ENOENT arrives and reason gets its text. A
  // successful exec closes the pipe and the read gives 0.
  if (n == ssize_t(sizeof e)) {
    if (reason) *reason = std::strerror(e);
    return false;
  }
  return true;
}

namespace {

struct Running {
  // Place of the command in the results, kept because entries move as others finish.
  size_t index = 0;
  pid_t pid = -1;
  int fd = -1;
  std::chrono::steady_clock::time_point started;
};

// Starts one command with its output into a pipe; false when it could not be started.
bool spawn_captured(const std::vector<std::string>& command, Running& run) {
  if (command.empty()) return false;
  std::vector<std::string> owned(command);
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps commands running side by side from inheriting each other's write ends,
  // which would delay end of file. The copy made by dup2 does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // This program ignores SIGPIPE (for its sound servers); the started one gets the default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The error number is the return value, not errno. No PATH search is done, so argv[0] must be a
  // path.
  const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (failed) {
    ::close(fds[0]);
    return false;
  }
  run.pid = pid;
  run.fd = fds[0];
  run.started = std::chrono::steady_clock::now();
  return true;
}

}  // namespace

// Results keep the order of the commands, whatever order they finish in. A command that cannot be
// started leaves its entry as constructed, and a parallel below 1 counts as 1.
std::vector<CapturedRun> run_captured(const std::vector<std::vector<std::string>>& commands, int parallel,
                                      int timeout_ms) {
  std::vector<CapturedRun> results(commands.size());
  std::vector<Running> running;
  size_t next = 0;
  const auto limit = std::chrono::milliseconds(timeout_ms);
  while (next < commands.size() || !running.empty()) {
    while (next < commands.size() && int(running.size()) < std::max(parallel, 1)) {
      Running r;
      r.index = next++;
      if (spawn_captured(commands[r.index], r)) running.push_back(r);
    }
    if (running.empty()) continue;
    std::vector<pollfd> fds;
    for (const Running& r : running) fds.push_back({r.fd, POLLIN, 0});
    // Wakes at least every 50 ms so that time limits are checked even while the commands are
    // silent.
    if (::poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    // Going backwards, an erase moves only entries already handled, so fds[i] still belongs to
    // running[i].
    for (size_t i = running.size(); i-- > 0;) {
      Running& r = running[i];
      bool done = false;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        const ssize_t n = ::read(r.fd, buf, sizeof buf);
        // The size is checked before appending, so the text can reach 65535 + 4096 = 69631 bytes.
        // Further output is read and thrown away, so a full pipe does not block the command.
        if (n > 0 && results[r.index].out.size() < 65536) results[r.index].out.append(buf, size_t(n));
        done = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
      }
      // A command over its limit is killed and falls through to be reaped below; it then counts as
      // not exited, with status -1.
      if (!done && now - r.started > limit) ::kill(r.pid, SIGKILL);
      if (!done && now - r.started <= limit) continue;
      ::close(r.fd);
      int status = 0;
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
      results[r.index].exited = WIFEXITED(status);
      results[r.index].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      running.erase(running.begin() + std::ptrdiff_t(i));
    }
  }
  return results;
}

namespace {

// The text of a small file of the system (up to 1 KB); empty when it cannot be read.
std::string system_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char text[1024] = {};
  ssize_t n;
  do n = ::read(fd, text, sizeof text - 1);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  return n > 0 ? std::string(text, size_t(n)) : std::string();
}

}  // namespace

std::string process_start(pid_t pid) {
  std::string boot = system_text("/proc/sys/kernel/random/boot_id");
  boot = boot.substr(0, boot.find('\n'));
  // A slash separates the two halves of the result, so a boot id containing one is refused.
  if (boot.empty() || boot.find_first_of(" /") != std::string::npos) return std::string();
  // One line, but the program's name (in parentheses) may hold blanks,
  // parentheses and line breaks itself: the last ")" ends it. The state,
  // field 3, follows; the start is field 22.
  const std::string stat = system_text("/proc/" + std::to_string(pid) + "/stat");
  // For "42 (x) y) S 1" the last parenthesis follows y, so field 3 is read as S.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::string();
  size_t at = name_end + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    const size_t end = std::min(stat.find_first_of(" \n", at), stat.size());
    if (at >= end) return std::string();
    // The start time counts from boot and could recur after a restart; the boot id in front keeps
    // the two apart.
    if (field == 22) return boot + "/" + stat.substr(at, end - at);
    at = end;
  }
  return std::string();
}

std::string own_start() {
  static std::mutex mutex;
  static pid_t of = 0;
  static std::string start;
  const std::lock_guard<std::mutex> lock(mutex);
  // After a fork the child inherits the cached text but has another pid, so it reads its own.
  if (of != ::getpid()) {
    of = ::getpid();
    start = process_start(of);
  }
  return start;
}

}  // namespace vrlp
