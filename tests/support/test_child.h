// A test's work in a process of its own: a window that is killed, a mount
// in namespaces of the test's own. The child is the test program started
// anew for the one test, never a fork of the test's process: once Qt runs,
// its threads are not in a fork and the locks they hold stay held there (a
// child that paints waits for ever). The child runs the test's body again;
// child_role() tells it what it is, and a SharedTempDir gives it the
// parent's folder.
#pragma once

#include <sys/wait.h>

#include <optional>
#include <string>

#include "tests/support/fakes.h"

namespace vrlp::test {

// The running test's full name, as --gtest_filter takes it.
std::string running_test_name();

// In a child that run_test_child started for the running test, the role it
// was given; empty in the test's own process.
std::string child_role();

struct ChildOptions {
  std::string role;    // what child_role() says in the child; not empty
  std::string folder;  // the SharedTempDir the child takes as its own
  // In a user and mount namespace of its own, where any user may mount a
  // tmpfs; its mounts end with it.
  bool own_namespaces = false;
};

// How a child ended.
struct ChildEnd {
  int status = -1;  // as waitpid gives it; -1 when it could not be started
  bool timed_out = false;
  std::string said;  // its standard output and error
  bool passed() const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  bool killed_by(int sig) const { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

// Starts the test program for the running test in a role and waits for it
// at most deadline_ms; a child still running then is killed.
ChildEnd run_test_child(const ChildOptions& options, int deadline_ms);

// For a child that runs the whole test: passes when the child ran the test
// and passed it; otherwise fails with what it said.
::testing::AssertionResult child_passed(const ChildEnd& end);

// A temporary folder the test shares with its children: made in the test's
// own process (and removed there at the end), the same folder in a child.
class SharedTempDir {
 public:
  SharedTempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // True in a child, where the parent made the folder and what it holds.
  bool in_child() const { return !own_; }

 private:
  std::optional<TempDir> own_;
  std::string path_;
};

// Mounting needs a right only root has in the system's own namespaces. A
// test that mounts begins with
//   if (ran_in_own_namespaces()) return;
// In the test's own process this runs the test again in a child inside a
// user and mount namespace of its own, where any user may mount a tmpfs,
// fails the test when the child failed it, and returns true; in that child
// it returns false and the test goes on.
bool ran_in_own_namespaces();

}  // namespace vrlp::test
