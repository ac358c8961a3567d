// VST program and bank files from memory, loaded into a plug-in that reads
// every byte it is handed (chunk data to its announced size, names to their
// end), so a chunk handed over beyond the input is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/program_file.h"
#include "plugins/vst_host.h"

namespace {

using namespace vrlp::vst;

int32_t g_sum = 0;

intptr_t dispatcher(AEffect*, int32_t opcode, int32_t, intptr_t value, void* ptr, float) {
  if (opcode == effSetChunk) {
    const uint8_t* p = static_cast<const uint8_t*>(ptr);
    for (intptr_t i = 0; i < value; ++i) g_sum += p[i];
  } else if (opcode == effSetProgramName) {
    g_sum += int32_t(std::strlen(static_cast<const char*>(ptr)));
  } else if (opcode == effGetProgramName || opcode == effGetParamName || opcode == effGetParamLabel ||
             opcode == effGetParamDisplay) {
    std::memcpy(ptr, "x", 2);
  }
  return 0;
}
void set_parameter(AEffect*, int32_t index, float value) {
  if (!(value >= 0.0f && value <= 1.0f) || index < 0 || index >= 8) __builtin_trap();
}
float get_parameter(AEffect*, int32_t) { return 0.5f; }
void process(AEffect*, float**, float**, int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AEffect effect = [] {
    AEffect e{};
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.process = process;
    e.setParameter = set_parameter;
    e.getParameter = get_parameter;
    e.numPrograms = 4;
    e.numParams = 8;
    e.uniqueID = 0x56725473;  // "VrTs", the id of the corpus files
    return e;
  }();
  VstHost host;
  host.plugin.effect = &effect;
  apply_program_file(host, std::vector<uint8_t>(data, data + size));
  host.plugin.effect = nullptr;
  return 0;
}
