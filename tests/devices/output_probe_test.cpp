// Looking for sound cards: with no sound server it leaves no folder behind,
// and with VRLP_AUDIO_OUTPUT=null the silent device is the only one. The
// list is probed once per process, so each case runs in a child of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/audio/output_stream.h"
#include "tests/support/fakes.h"

namespace {

// Runs body in a forked child with a fresh home and temporary folder and
// none of the sound server's variables; its exit code.
int in_child(const std::string& home, const std::string& temp, const char* output, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TMPDIR", temp.c_str(), 1);
    for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "TMP", "TEMP"})
      ::unsetenv(v);
    if (output) ::setenv("VRLP_AUDIO_OUTPUT", output, 1);
    else ::unsetenv("VRLP_AUDIO_OUTPUT");
    ::_exit(body());
  }
  int status = 0;
  if (!vrlp::test::reap_within(child, &status)) return 101;  // still running after a minute
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

bool empty_folder(const std::string& path) {
  return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

TEST(OutputProbe, NoSoundServerLeavesNothingBehind) {
  vrlp::test::TempDir home, temp;
  const int code = in_child(home.path(), temp.path(), nullptr,
                            [] { return vrlp::audio::output_devices().empty() ? 1 : 0; });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(empty_folder(temp.path())) << "probing left something in the temporary folder";
  EXPECT_TRUE(empty_folder(home.path())) << "probing left something in the home folder";
}

TEST(OutputProbe, NullOutputListsTheSilentDeviceAlone) {
  vrlp::test::TempDir home, temp;
  const int code = in_child(home.path(), temp.path(), "null", [] {
    const auto& list = vrlp::audio::output_devices();
    return list.size() == 1 && list[0].name == vrlp::audio::kNullDeviceName && list[0].is_default ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(empty_folder(temp.path()));
}

}  // namespace
