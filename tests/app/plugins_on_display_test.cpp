// Plug-ins whose editors need a real display, in a process of its own on a
// virtual X server (tests/display_child): what a user does in the sampler and
// the rack with Debian's amsynth (a GTK editor), Kars and MVerb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/fakes.h"

namespace {

using vrlp::test::file_installed;
using vrlp::test::run_tool;
using vrlp::test::tool_installed;

}  // namespace

// Sampler: amsynth with its editor, Kars, remove, amsynth again; rack:
// amsynth with its editor, removed, MVerb. The program lives through it, and
// the settings the user made before the first plug-in opened are in the
// settings file then (the child checks the file while it runs).
TEST(PluginsOnDisplay, ChangingAndRemovingPluginsWithAGtkEditorKeepsTheProgramAndItsSettings) {
  ASSERT_TRUE(tool_installed("xvfb-run"));
  for (const char* plugin : {"amsynth_vst.so", "Kars-vst.so", "MVerb-vst.so"})
    ASSERT_TRUE(file_installed(std::string("/usr/lib/vst/") + plugin));
  vrlp::test::TempDir dir;
  // amsynth keeps its presets under the home folder: a home of its own.
  std::filesystem::create_directories(dir.file(".local/share"));
  // On an X display Qt may still have a message in flight for the session
  // bus when the program ends (Qt's own modules ask the bus through Qt's
  // D-Bus interface), which the sanitizer build reports as a leak. The fast unwinder stops inside Qt, short of telling
  // it apart: the child records whole call chains, and the message is left
  // out by the functions of Qt's D-Bus interface that made it, which the
  // program never calls. Whatever else leaks, the program's own code
  // included, is reported. The other build ignores both variables.
  const std::string suppressions = dir.file("qt_dbus.supp");
  {
    std::ofstream supp(suppressions);
    supp << "leak:QDBusConnection::\nleak:QDBusMessage::\nleak:QDBusAbstractInterface::\n";
  }
  // Added to the options the tests run with, not put in their place.
  auto added = [](const char* name, const std::string& option) {
    const char* had = std::getenv(name);
    return std::string(name) + "='" + (had && *had ? std::string(had) + ":" : std::string()) + option + "'";
  };
  int status = -1;
  const std::string out =
      run_tool("env QT_QPA_PLATFORM=xcb HOME='" + dir.path() + "' VRLP_CHILD_DIR='" + dir.path() + "' " +
                   added("ASAN_OPTIONS", "fast_unwind_on_malloc=0") + " " +
                   added("LSAN_OPTIONS", "suppressions=" + suppressions) +
                   " xvfb-run -a -s '-screen 0 1700x1000x24 -nolisten tcp' '" VRLP_DISPLAY_CHILD "'",
               &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  std::ifstream in(dir.file("vrlp.ini"), std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find("Bitrate=16\r\n"), std::string::npos) << ini;
}
