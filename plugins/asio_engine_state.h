// The engine's process-wide state, shared by the buffer switch (driver
// thread) and the vrasio* functions (GUI thread). Everything both threads
// touch is atomic; the take buffers are handed over through the recording
// flag and the take-done event.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/asio_driver.h"
#include "plugins/chain_effect.h"
#include "plugins/manual_event.h"

namespace vrlp::engine {

struct Take {
  std::atomic<uint8_t> recording{0};
  std::atomic<int32_t> position{0};
  std::atomic<int32_t> note{0}, velocity{0};
  // Raw driver-format bytes of the processed record channels.
  std::vector<uint8_t> left, right;
  // Sample type of what each side recorded; -1 until the first copy.
  std::atomic<int32_t> left_type{-1}, right_type{-1};
  // Frames the caller's arrays hold: the take never grows past them.
  std::atomic<int32_t> limit{0};
  std::atomic<uint8_t> note_on_sent{0}, note_off_sent{0};
  // Silence detection of the automatic end.
  std::atomic<int32_t> window_end{0};
  std::atomic<float> previous_max_left{0}, previous_max_right{0};
  std::atomic<float> current_max_left{0}, current_max_right{0};
  float db[4] = {-144, -144, -144, -144};
};

struct Slot {
  std::atomic<ChainEffect*> effect{nullptr};
  std::atomic<int32_t> mode{0};
};

struct State {
  std::unique_ptr<asio::DriverList> drivers;
  std::unique_ptr<ManualResetEvent> buffer_tick, take_done;

  asio::DriverInfo info;
  int32_t input_channels = 0, output_channels = 0;
  int32_t min_size = 0, max_size = 0, granularity = 0;
  std::atomic<int32_t> preferred_size{0};
  double sample_rate = 0;
  uint8_t output_ready = 0;
  int32_t input_latency = 0, output_latency = 0;
  std::atomic<int32_t> created_inputs{0}, created_outputs{0};
  asio::BufferInfo buffers[2 * 64];
  asio::ChannelInfo channels[2 * 64];

  std::atomic<int32_t> record_left{0}, record_right{0}, monitor_left{0}, monitor_right{0};
  Slot slots[64];

  // Work buffers: 65 bus buffers and 65 plug-in outputs, aligned to 128 bytes.
  std::vector<float> bus_store[65], out_store[65];
  float* bus[65] = {};
  float* plugin_out[65] = {};
  int32_t work_size = 0;

  vst::VstMidiEvent ring[2048] = {};
  std::atomic<int32_t> ring_read{0}, ring_write{0};
  vst::EventList event_list;

  Take take;

  std::atomic<float> meter_left{0}, meter_right{0};
  std::atomic<int32_t> meter_frames{0};

  // Load figure.
  int64_t load_frames = 0, load_ticks = 0;
  std::atomic<int32_t> load_rate{0};
  std::atomic<float> load_percent{0}, load_sample_rate{0};
  std::atomic<int32_t> load_block{0};

  std::atomic<uint8_t> mute{0};
  asio::TimeInfo time_info;

  // Buffer switches begun and ended, and the thread running one.
  std::atomic<uint32_t> switches_begun{0}, switches_ended{0};
  std::atomic<std::thread::id> switch_thread{};
};

State& state();
// Returns once a buffer switch running now (on another thread) has ended.
void wait_for_switch_end();
void reset_load();

}  // namespace vrlp::engine
