#include "tests/support/test_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace vrlp::test {
namespace {

// The child's environment: what tells it its test, role and folder.
constexpr const char* kTestVar = "VRLP_TEST_CHILD_OF";
constexpr const char* kRoleVar = "VRLP_TEST_CHILD_ROLE";
constexpr const char* kFolderVar = "VRLP_TEST_CHILD_FOLDER";

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string own_program() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

}  // namespace

std::string running_test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

std::string child_role() {
  const std::string test = running_test_name();
  return !test.empty() && env_or_empty(kTestVar) == test ? env_or_empty(kRoleVar) : std::string();
}

ChildEnd run_test_child(const ChildOptions& options, int deadline_ms) {
  ChildEnd end;
  const std::string program = own_program(), test = running_test_name();
  if (program.empty() || test.empty() || options.role.empty()) {
    end.said = "the test program or the running test is not known";
    return end;
  }
  std::vector<std::string> args;
  // Root may mount in a mount namespace of its own; anyone else first takes
  // a user namespace in which it is root.
  if (options.own_namespaces && ::geteuid() == 0)
    for (const char* a : {"unshare", "--mount"}) args.push_back(a);
  else if (options.own_namespaces)
    for (const char* a : {"unshare", "--user", "--map-root-user", "--mount"}) args.push_back(a);
  args.push_back(program);
  args.push_back("--gtest_filter=" + test);
  args.push_back("--gtest_color=no");
  // The child's environment: this one's, less a report file the child would
  // write over, with its test, role and folder.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    if (name != kTestVar && name != kRoleVar && name != kFolderVar && name != "GTEST_OUTPUT") env.push_back(var);
  }
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{kTestVar, test},
                                    {kRoleVar, options.role},
                                    {kFolderVar, options.folder}}) {
    std::string var = name;
    var += '=';
    var += value;
    env.push_back(std::move(var));
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    end.said = std::string("pipe: ") + std::strerror(errno);
    return end;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // A fresh process group, so that a child past its deadline goes with
  // whatever it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    end.said = std::string("could not start ") + argv[0] + ": " + std::strerror(spawned);
    return end;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end.timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;  // every writer is gone: the child has ended
    end.said.append(buf, size_t(n));
  }
  ::close(out[0]);
  if (end.timed_out) ::kill(-pid, SIGKILL);
  // Its output closed, the child ends at once; a child that closed its
  // output early is given what is left of the deadline, then killed.
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) {
      status = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      end.timed_out = true;
      ::kill(-pid, SIGKILL);
    }
    ::usleep(5000);
  }
  end.status = status;
  if (end.timed_out) end.said += "\n(ended by the test after " + std::to_string(deadline_ms) + " ms)";
  return end;
}

::testing::AssertionResult child_passed(const ChildEnd& end) {
  // gtest says so of a run whose filter matched the one test and passed it.
  if (end.passed() && end.said.find("[  PASSED  ] 1 test.") != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the test's child process failed it (status " << end.status
                                       << "):\n" << end.said;
}

SharedTempDir::SharedTempDir() {
  const std::string given = env_or_empty(kFolderVar);
  if (!child_role().empty() && !given.empty()) {
    path_ = given;
  } else {
    own_.emplace();
    path_ = own_->path();
  }
}

bool ran_in_own_namespaces() {
  if (child_role() == "own namespaces") return false;
  const ChildEnd end = run_test_child({"own namespaces", "", true}, 120000);
  EXPECT_TRUE(child_passed(end)) << "(run in a mount namespace of its own: unshare --mount, and for a user other than root --user --map-root-user)";
  return true;
}

}  // namespace vrlp::test
