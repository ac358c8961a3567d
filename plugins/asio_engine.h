// The low-latency audio engine: drives one driver of the driver layer for the
// instrument sampler and the effects rack. On every buffer switch, on the
// driver's thread, it converts the record pair to float, runs the chain of
// effect slots, applies the gain, measures levels, ends takes when the sound
// has died away, converts back, records the take and feeds the monitor pair.
//
// Its services are the vrasio* functions, all called on the GUI thread. The
// engine is process-wide; vrasioAttach makes its driver list and events and
// vrasioDetach frees them.
#pragma once
#include <cstdint>

#include "plugins/chain_effect.h"

namespace vrlp {

int32_t vrasioAttach();
int32_t vrasioDetach();
int32_t vrasioGetNumDev();
// Copies the name of driver index into text: at most size bytes (256 at the
// most) with its zero; an unlisted index gives an empty name. Always 1.
int32_t vrasioGetDriverName(int32_t index, char* text, int32_t size);
int32_t vrasioControlPanel();
// Loads, initialises and starts the driver; always 1. latency and block_size
// (either may be null) receive the driver's latency and block size, 0 when it
// could not be loaded or initialised.
int32_t vrasioInit(const char* driver_name, float sample_rate, void* window, int32_t* latency, int32_t* block_size);
int32_t vrasioExit();
// The name of an active channel into text (32 bytes, with its zero); 0 for a channel
// out of range, without a buffer or whose query fails.
int32_t vrasioGetChannel(int32_t index, bool input, char* text);
int32_t vrasioUseChannels(int32_t record_left, int32_t record_right, int32_t monitor_left, int32_t monitor_right);
int32_t vrasioGetSampleRate(float* rate);
int32_t vrasioStart();
int32_t vrasioStop();
int32_t vrasioResync(int32_t unused);
// Records one note (see take_recorder.cpp). capacity is the number of floats
// left and right hold; the take never grows past it (0: the take's lengths
// at the start).
int32_t vrasioGetNote(void* instrument, int32_t status, int32_t note, int32_t velocity, float* left, float* right,
                      int32_t* channels, bool wait_for_start_key, bool manual_stop, void* status_target, int32_t x,
                      int32_t y, int32_t capacity = 0);
// Puts effect into chain slot (0 .. 63) with mode 0 (both channels), 1 (left)
// or 2 (right); null empties the slot. Once this returns the engine no longer
// uses an effect it replaced, so its owner may release it.
int32_t vrasioSetVstEffect(int32_t slot, ChainEffect* effect, int32_t mode);
int32_t vrasioBypass(int32_t flag);
int32_t vrasioGetCpu(float* load, float* rate, int32_t* block_size);
int32_t vrasioAddMidi(int32_t status, int32_t data1, int32_t data2);
// Self-test of the driver named "ASIO DirectX Full Duplex Driver"; 0.
int32_t vrasioMain();

namespace engine {

constexpr int32_t kSlots = 64;
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kRingSize = 2048;

// The engine's block size (0 without a driver).
int32_t block_size();
// True between vrasioAttach and vrasioDetach.
bool attached();
// The loaded driver's device went away under it (its sound server stopped):
// no buffer switch comes any more.
bool driver_lost();
// What chain slot holds now.
ChainEffect* slot_effect(int32_t slot);
int32_t slot_mode(int32_t slot);

// Sample conversions of one block between a driver sample type and float.
// Types outside the table convert nothing and answer false.
bool to_float(int32_t type, const void* src, float* dst, int32_t frames);
bool from_float(int32_t type, const float* src, void* dst, int32_t frames);

}  // namespace engine

}  // namespace vrlp
