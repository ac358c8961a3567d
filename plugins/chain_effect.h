// What the audio engine's effect chain holds: a plug-in seen through the few
// calls the engine and the sampler make of it. The VST host and the DirectX
// stand-in put their plug-in objects behind this interface; tests put fakes.
//
// Also the MIDI event records handed to plug-ins, laid out as the VST 2
// binary interface lays them out (a plug-in reads them in place).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vrlp {

namespace vst {

// Effect flags the engine tests.
enum : int32_t {
  effFlagsCanReplacing = 1 << 4,
  effFlagsIsSynth = 1 << 8,
};

// Dispatcher opcodes the engine and the sampler send.
enum : int32_t {
  effEditIdle = 19,
  effProcessEvents = 25,
  effIdle = 53,
};

// One MIDI event: type 1, byte size 24, then the event.
struct MidiEvent {
  int32_t type = 1;
  int32_t byte_size = 24;
  int32_t delta_frames = 0;
  int32_t flags = 0;
  int32_t note_length = 0;
  int32_t note_offset = 0;
  uint8_t midi_data[4] = {0, 0, 0, 0};
  int8_t detune = 0;
  uint8_t note_off_velocity = 0;
  uint8_t reserved1 = 0;
  uint8_t reserved2 = 0;
};
static_assert(sizeof(MidiEvent) == 32, "a MIDI event record is 32 bytes");

constexpr int32_t kMaxEvents = 2048;

// The event list: count, a reserved word, then pointers to the events.
struct EventList {
  int32_t count = 0;
  intptr_t reserved = 0;
  MidiEvent* events[kMaxEvents] = {};
};
static_assert(offsetof(EventList, events) == 2 * sizeof(intptr_t), "events follow the reserved word");

}  // namespace vst

class ChainEffect {
 public:
  virtual ~ChainEffect() = default;
  virtual int32_t unique_id() const = 0;
  // The plug-in's effect flags (vst::effFlags*).
  virtual int32_t flags() const = 0;
  virtual int32_t num_outputs() const = 0;
  // Processes frames: inputs and outputs are arrays of buffer pointers (up to
  // 65 each). The outputs are zero beforehand; the plug-in's replacing entry
  // is used when it has one and says so, else its accumulating entry.
  virtual void process_block(float** inputs, float** outputs, int32_t frames) = 0;
  // The plug-in's dispatcher (effProcessEvents with a vst::EventList, effIdle,
  // effEditIdle with the editor window as ptr).
  virtual intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
};

}  // namespace vrlp
