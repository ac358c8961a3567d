/*
 * Gives tests temporary folders, a file size limit, shell commands with captured output, and work
 * run in a forked child. In run_in_child the child sends its starting memory size and then its
 * text through a pipe; the parent collects them with read_within and ends the child with
 * reap_within, both under one deadline. TempDir and FileSizeLimit undo their effect on
 * destruction. The size limit and its signal setting belong to the whole process, so nested limits
 * must end in reverse order.
 */
#include "tests/support/fakes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vrlp::test {

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_cur_ = limit.rlim_cur;
  // The signal's default action ends the process, so it is ignored before the limit drops; a write
  // past the limit then returns an error instead.
  old_handler_ = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes. The hard limit stays, which lets an unprivileged process raise
  // the soft one again afterwards.
  limit.rlim_cur = rlim_t(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(saved_cur_);
  setrlimit(RLIMIT_FSIZE, &limit);
  // Comes after the limit is restored, so no write can meet the low limit with the old handler in
  // place.
  signal(SIGXFSZ, old_handler_);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vrlp-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer. On
  // failure path_ stays empty and the destructor removes nothing.
  char* p = ::mkdtemp(tmpl.data());
  path_ = p ? std::string(p) : std::string();
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {
// The parentheses make the input redirection cover a whole command list: in "a; b" it would
// otherwise reach only b. A status of -1 means that the pipe could not be opened or the shell did
// not exit normally.
std::string read_pipe(const std::string& command, int* status) {
  std::string out;
  // Outside tools never read the tests' own standard input (a pipe when
  // ctest is fed one): some of them crash or wait on it.
  FILE* p = ::popen(("( " + command + " ) </dev/null").c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}
}  // namespace

std::string run_command(const std::string& command) { return read_pipe(command, nullptr); }

std::string run_tool(const std::string& command, int* status) { return read_pipe(command + " 2>&1", status); }

bool have_tool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

::testing::AssertionResult tool_installed(const char* tool) {
  // A missing tool fails the test that needs it: the test command installs every one.
  return have_tool(tool) ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << tool << " is missing: scripts/deps.sh installs it";
}

::testing::AssertionResult file_installed(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " is missing: scripts/deps.sh installs it";
}

namespace {

// The process's resident size now, in KB (what its peak starts from).
long resident_kb() {
  // Zero-filled and read one byte short, so sscanf finds a terminated string.
  char text[128] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  long size = 0, resident = 0;
  if (n <= 0 || std::sscanf(text, "%ld %ld", &size, &resident) != 2) return 0;
  // The kernel counts pages: with 4096-byte pages, 2500 of them are 10000 KB.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

bool reap_within(pid_t child, int* status, int deadline_ms, struct rusage* used) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  struct rusage none {};
  for (;;) {
    const pid_t r = ::wait4(child, status, WNOHANG, used ? used : &none);
    if (r == child) return true;
    // There is no such child to wait for, so this counts as ended, with status -1.
    if (r < 0) {
      *status = -1;
      return true;
    }
    // Tested after wait4, so even a deadline of 0 reaps a child that has already ended before any
    // kill.
    if (std::chrono::steady_clock::now() >= deadline) break;
    ::usleep(2000);
  }
  ::kill(child, SIGKILL);
  ::wait4(child, status, 0, used ? used : &none);
  // SIGKILL cannot be caught or ignored, so the blocking wait ends and leaves no zombie.
  return false;
}

bool read_within(int fd, std::string& out, int deadline_ms, size_t most) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  char buf[4096];
  while (out.size() < most) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Waits at most a second at a time; a timeout or a signal goes round the loop, which works out
    // the remaining time anew.
    const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return true;
    if (ready <= 0) continue;
    // Never reads past most: with 5000 allowed and 4096 in, at most 904 more are taken.
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // every writer is gone
    out.append(buf, size_t(n));
  }
  return true;
}

ChildRun run_in_child(const std::function<std::string()>& work, size_t most_said, int deadline_ms) {
  ChildRun run;
  run.status = -1;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return run;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return run;
  }
  if (child == 0) {
    // The child's peak starts at its size at the fork, not at the peak the
    // test program reached before (an earlier test's, freed since): the
    // growth is measured from what the child holds before it works.
    const long at_fork = resident_kb();
    // The size goes first at a fixed length, so the parent can split it from the text. _exit skips
    // the exit handlers and stdio buffers inherited from the test program.
    if (::write(pipe_fds[1], &at_fork, sizeof at_fork) != ssize_t(sizeof at_fork)) ::_exit(3);
    const std::string said = work();
    if (::write(pipe_fds[1], said.data(), said.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The parent's write end has to be closed by now, or read_within would never see the end of the
  // data.
  const auto started = std::chrono::steady_clock::now();
  std::string got;
  const bool in_time = read_within(pipe_fds[0], got, deadline_ms, sizeof(long) + most_said);
  ::close(pipe_fds[0]);
  long at_fork = 0;
  const bool measured = got.size() >= sizeof at_fork;
  if (measured) {
    std::memcpy(&at_fork, got.data(), sizeof at_fork);
    run.said = got.substr(sizeof at_fork);
  }
  // What the reading left of the deadline: 1000 ms spent out of 240000 leave 239000, and never
  // less than 0.
  const int left = int(std::max<long long>(
      0, deadline_ms - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                           .count()));
  struct rusage used {};
  // reap_within stands first so that it runs even when reading timed out; the other way round, the
  // child would be left unreaped.
  run.timed_out = !reap_within(child, &run.status, in_time ? left : 0, &used) || !in_time;
  // On Linux ru_maxrss is in KB, like resident_kb. Without a starting size the whole peak is
  // reported.
  run.grown_kb = measured ? used.ru_maxrss - at_fork : used.ru_maxrss;
  return run;
}

}  // namespace vrlp::test
