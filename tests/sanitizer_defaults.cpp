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

// Leaks inside system libraries the program cannot free: fontconfig keeps its
// configuration for the life of the process; libinstpatch, through which
// FluidSynth loads DLS collections, drops copies of their info strings. Those
// come from GLib's allocator, whose callers the fast unwinder cannot see; the
// program itself never allocates through GLib. The amsynth plug-in, which the
// plug-in host tests load, keeps blocks it allocated while loading and
// opening past its own close (the host has called effClose; nothing is left
// for it to free). On an X display (the virtual display some window tests
// run on) libdbus keeps a buffer of the session bus connection its users
// (Qt's desktop services, GTK) never close. libgig's AKAI library, which
// the AKAI disc reader's peer program (tests/disks/peer) reads discs with,
// never frees the partitions it lists.
//
// With whole call chains GLib is in the chain of everything Qt's event loop
// runs (the loop runs through GLib), the program's own code included: there
// GLib's allocations are told by GLib's allocating functions instead, and
// libinstpatch's by its own frames.
const char* __lsan_default_suppressions() {
  if (whole_call_chains())
    return "leak:libfontconfig.so\nleak:libinstpatch-1.0.so\nleak:g_malloc\nleak:g_realloc\nleak:g_try_malloc\n"
           "leak:g_try_realloc\nleak:amsynth_vst.so\nleak:libdbus-1.so\nleak:libakai.so\n";
  return "leak:libfontconfig.so\nleak:libinstpatch-1.0.so\nleak:libglib-2.0.so\nleak:amsynth_vst.so\nleak:libdbus-1.so\n"
         "leak:libakai.so\n";
}

// A report of undefined behaviour names the call chain that led to it.
const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}
