// A process of this host told apart from a later one given its number: the
// boot it runs in and the clock tick it started at, as the settings' lock
// files mark their holders.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/process.h"
#include "tests/support/fakes.h"

namespace {

// While it lives, the process calls itself name (the main thread's name is
// the process's); its own name is put back after.
class ProcessName {
 public:
  explicit ProcessName(const char* name) {
    ::prctl(PR_GET_NAME, old_);
    ::prctl(PR_SET_NAME, name);
  }
  ~ProcessName() { ::prctl(PR_SET_NAME, old_); }
  ProcessName(const ProcessName&) = delete;
  ProcessName& operator=(const ProcessName&) = delete;

 private:
  char old_[17] = {};
};

// "boot/ticks": the boot the system gives, and the tick ps takes this
// process's age from; the same under a name of blanks, parentheses and a
// line break (the stat line's name field holds them as they are); nothing
// for a number no process has.
TEST(ProcessStart, TheBootAndTheTickAProcessStartedAtWhateverItsName) {
  ASSERT_TRUE(vrlp::test::tool_installed("ps"));
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  ASSERT_FALSE(boot.empty());
  const std::string start = vrlp::process_start(::getpid());
  ASSERT_EQ(start.rfind(boot + "/", 0), 0u) << start;
  const std::string ticks = start.substr(boot.size() + 1);
  ASSERT_TRUE(!ticks.empty() && ticks.find_first_not_of("0123456789") == std::string::npos) << start;
  EXPECT_EQ(vrlp::own_start(), start);

  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  const std::string age = vrlp::test::run_command("ps -o etimes= -p " + std::to_string(::getpid()));
  ASSERT_FALSE(age.empty());
  EXPECT_NEAR(uptime - std::stod(ticks) / double(::sysconf(_SC_CLK_TCK)), std::stod(age), 2.0) << age;

  {
    const ProcessName renamed("a) (b\n) 9 c");
    EXPECT_EQ(vrlp::process_start(::getpid()), start);
  }
  long most = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> most;
  EXPECT_EQ(vrlp::process_start(pid_t(most > 0 ? most : 4194304)), "");
}

}  // namespace
