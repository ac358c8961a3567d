// What the audio engine's effect chain holds: a plug-in seen through the few
// calls the engine and the sampler make of it. The VST host and the DirectX
// stand-in put their plug-in objects behind this interface; tests put fakes.
//
// The MIDI events handed to plug-ins are the VST 2 records of vst2.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugins/vst2.h"

namespace vrlp {

namespace vst {

constexpr int32_t kMaxEvents = 2048;
using EventList = VstEventList<kMaxEvents>;

// A MIDI event as the engine and the sampler queue it: type MIDI, 24 bytes,
// the three data bytes, everything else zero.
inline VstMidiEvent make_midi_event(uint8_t status, uint8_t data1, uint8_t data2, int32_t delta) {
  VstMidiEvent e{};
  e.type = kVstMidiType;
  e.byteSize = 24;
  e.deltaFrames = delta;
  e.midiData[0] = char(status);
  e.midiData[1] = char(data1);
  e.midiData[2] = char(data2);
  return e;
}

}  // namespace vst

class ChainEffect {
 public:
  virtual ~ChainEffect() = default;
  virtual int32_t unique_id() const = 0;
  // The plug-in's effect flags (vst::effFlags*).
  virtual int32_t flags() const = 0;
  virtual int32_t num_outputs() const = 0;
  // The plug-in's processing delay in frames (its initialDelay).
  virtual int32_t initial_delay() const { return 0; }
  // Processes frames: inputs and outputs are arrays of buffer pointers (up to
  // 65 each). The outputs are zero beforehand; the plug-in's replacing entry
  // is used when it has one and says so, else its accumulating entry.
  virtual void process_block(float** inputs, float** outputs, int32_t frames) = 0;
  // The plug-in's dispatcher (effProcessEvents with a vst::EventList, effIdle,
  // effEditIdle with the editor window as ptr).
  virtual intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
};

}  // namespace vrlp
