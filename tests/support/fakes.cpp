#include "tests/support/fakes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vrlp::test {

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_cur_ = limit.rlim_cur;
  old_handler_ = signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = rlim_t(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(saved_cur_);
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, old_handler_);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vrlp-test-XXXXXX").string();
  char* p = ::mkdtemp(tmpl.data());
  path_ = p ? std::string(p) : std::string();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {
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
  char text[128] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  long size = 0, resident = 0;
  if (n <= 0 || std::sscanf(text, "%ld %ld", &size, &resident) != 2) return 0;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

ChildRun run_in_child(const std::function<std::string()>& work, size_t most_said) {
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
    if (::write(pipe_fds[1], &at_fork, sizeof at_fork) != ssize_t(sizeof at_fork)) ::_exit(3);
    const std::string said = work();
    if (::write(pipe_fds[1], said.data(), said.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  long at_fork = 0;
  const bool measured = ::read(pipe_fds[0], &at_fork, sizeof at_fork) == ssize_t(sizeof at_fork);
  run.said.assign(most_said, '\0');
  size_t got = 0;
  for (ssize_t n = 0; got < run.said.size() && (n = ::read(pipe_fds[0], run.said.data() + got, run.said.size() - got)) > 0;)
    got += size_t(n);
  ::close(pipe_fds[0]);
  run.said.resize(got);
  struct rusage used {};
  if (::wait4(child, &run.status, 0, &used) != child) run.status = -1;
  run.grown_kb = measured ? used.ru_maxrss - at_fork : used.ru_maxrss;
  return run;
}

}  // namespace vrlp::test
