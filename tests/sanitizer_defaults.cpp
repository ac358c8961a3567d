// Linked into every program of the sanitizer build, so the tests, the corpus
// replays and a program started by hand report alike.
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <cstring>

namespace {

// Whether allocations are recorded with their whole call chain
// (fast_unwind_on_malloc=0 in ASAN_OPTIONS; the last setting counts) rather
// than as far as the frame pointers reach.
bool whole_call_chains() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const char* const key = "fast_unwind_on_malloc=";
  const char* last = nullptr;
  for (const char* at = options; at && (at = std::strstr(at, key)) != nullptr; at += std::strlen(key)) last = at;
  if (!last) return false;
  const char value = last[std::strlen(key)];
  return value == '0' || value == 'f';
}

}  // namespace

extern "C" {

// Leaks inside system libraries the program cannot free, each told by the
// function that allocates where the report names one:
// - GLib's allocating functions: libinstpatch, through which FluidSynth loads
//   DLS collections, drops copies of their info strings, and other GLib users
//   keep blocks for the life of the process; the program itself never
//   allocates through GLib. (With whole call chains GLib is in the chain of
//   everything Qt's event loop runs, the program's own code included, so the
//   library as a whole is never named.)
// - fontconfig keeps its configuration for the life of the process. Its
//   allocating frames are internal and carry no name, so it is told by its
//   library: it never calls into the program, so no allocation of the
//   program's own has a fontconfig frame in its chain.
// - The amsynth plug-in, which the plug-in host tests load, keeps blocks it
//   allocates in its entry point, VSTPluginMain. The frame-pointer unwinder
//   stops at its unnamed frames, so the tests that load it record whole call
//   chains (tests/test_costs.cmake.in). The rule hides as well what the
//   host's own callback would leak while that entry runs: the test plug-in
//   (tests/plugins/test_plugin) asks the host from its entry what amsynth
//   asks there (the product text), in tests that keep the usual call
//   chains, where such a leak is told.
// - libdbus keeps the read buffer of the session bus connection its users
//   (Qt's desktop services, GTK) never close, on an X display.
// - libgig's AKAI library, which the AKAI disc reader's peer program
//   (tests/disks/peer) reads discs with, never frees the partitions it lists.
// - libjack never frees the ports and port connections a client knew when
//   the client is closed after its server went away (RtAudio closes the
//   client of a stream whose JACK server stopped).
const char* __lsan_default_suppressions() {
  if (whole_call_chains())
    return "leak:g_malloc\nleak:g_realloc\nleak:g_try_malloc\nleak:g_try_realloc\nleak:libfontconfig.so\n"
           "leak:VSTPluginMain\nleak:_dbus_read\nleak:AkaiDisk::GetPartitionCount\n"
           "leak:jack_client_handle_port_connection\nleak:jack_port_new\n";
  return "leak:g_malloc\nleak:g_realloc\nleak:g_try_malloc\nleak:g_try_realloc\nleak:libfontconfig.so\n"
         "leak:_dbus_read\nleak:AkaiDisk::GetPartitionCount\nleak:jack_client_handle_port_connection\n"
         "leak:jack_port_new\n";
}

// A report of undefined behaviour names the call chain that led to it.
const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}
