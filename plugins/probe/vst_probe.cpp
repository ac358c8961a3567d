// vrlp_vst_probe LIBRARY: tells whether a VST 2 plug-in library is an
// instrument. The sampler starts it for each library of its plug-in menu, so
// that a library that crashes or hangs while it is looked at takes only this
// process with it. It loads the library, runs its entry with a host that
// answers the plain questions and no more, and prints "instrument" or
// "effect" (the effect record's synth flag); it exits with 1 and prints
// nothing when the library is no VST 2 plug-in. The plug-in is neither opened
// nor closed, and the process ends without unloading it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "plugins/vst2.h"

namespace {

using namespace vrlp::vst;

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
  switch (opcode) {
    case audioMasterVersion:
      return 2300;
    case audioMasterGetSampleRate:
      return 44100;
    case audioMasterGetBlockSize:
      return 2048;
    case audioMasterGetVendorString:
      if (ptr) std::memcpy(ptr, "steinberg", 10);
      return 1;
    case audioMasterGetProductString:
      if (ptr) std::memcpy(ptr, "-", 2);
      return 1;
    case audioMasterGetVendorVersion:
    case audioMasterGetLanguage:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // What the plug-in prints goes nowhere; the answer alone reaches the output.
  const int answer = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (answer < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(2);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) _exit(1);
  auto entry = reinterpret_cast<MainEntry>(dlsym(library, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<MainEntry>(dlsym(library, "main"));
  if (!entry) _exit(1);
  AEffect* effect = entry(&host);
  if (!effect || effect->magic != kEffectMagic) _exit(1);
  const char* kind = (effect->flags & effFlagsIsSynth) ? "instrument\n" : "effect\n";
  if (write(answer, kind, std::strlen(kind)) < 0) _exit(1);
  _exit(0);
}
