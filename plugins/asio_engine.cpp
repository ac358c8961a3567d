#include "plugins/asio_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/asio_engine_state.h"
#include "plugins/debug_trace.h"
#include "plugins/vst_converter.h"

namespace vrlp {

using asio::Result;

namespace engine {

namespace {

constexpr uint32_t kWatchedIds[2] = {0x5A6E584E, 0x5A6E5848};  // "ZnXN", "ZnXH"
constexpr int32_t kNoWindow = 99999999;

int64_t counter_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr double kCounterFrequency = 1e9;

bool is_msb(int32_t type) { return type < 16; }

// A sample's bytes in little-endian order, from either byte order.
void read_le(const uint8_t* p, int32_t bytes, bool msb, uint8_t* out) {
  for (int32_t i = 0; i < bytes; ++i) out[i] = msb ? p[bytes - 1 - i] : p[i];
}
void write_le(uint8_t* p, int32_t bytes, bool msb, const uint8_t* in) {
  for (int32_t i = 0; i < bytes; ++i) p[msb ? bytes - 1 - i : i] = in[i];
}

int32_t int32_shift(int32_t type) {
  switch (type & 15) {
    case 8: return 16;
    case 9: return 14;
    case 10: return 12;
    case 11: return 8;
    default: return 0;
  }
}

// trunc(x) within lo..hi; NaN counts as 0.
int32_t trunc_clamped(double x, double lo, double hi) {
  if (!(x == x)) return 0;
  if (x <= lo) return int32_t(lo);
  if (x >= hi) return int32_t(hi);
  return int32_t(std::trunc(x));
}

void alloc_work(State& s, int32_t size) {
  for (int i = 0; i < 65; ++i) {
    // 128-byte alignment inside a vector: 32 floats of slack.
    s.bus_store[i].assign(size_t(size) + 32, 0.0f);
    s.out_store[i].assign(size_t(size) + 32, 0.0f);
    auto align = [](std::vector<float>& v) {
      auto addr = reinterpret_cast<uintptr_t>(v.data());
      return reinterpret_cast<float*>((addr + 127) & ~uintptr_t(127));
    };
    s.bus[i] = align(s.bus_store[i]);
    s.plugin_out[i] = align(s.out_store[i]);
  }
  s.work_size = size;
}

void free_work(State& s) {
  for (int i = 0; i < 65; ++i) {
    std::vector<float>().swap(s.bus_store[i]);
    std::vector<float>().swap(s.out_store[i]);
    s.bus[i] = s.plugin_out[i] = nullptr;
  }
  s.work_size = 0;
}

float block_peak(const float* p, int32_t n) {
  float m = 0;
  for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(p[i]));
  return m;
}

void raise(std::atomic<float>& a, float v) {
  if (v > a.load()) a.store(v);
}

float to_db(float v) { return v > 1e-6f ? float(20.0 * std::log10(double(v))) : -144.0f; }

// Runs one plug-in, watching the two plug-ins known to fall silent.
void run_plugin(State& s, ChainEffect& fx, float** inputs, int32_t frames) {
  const uint32_t id = uint32_t(fx.unique_id());
  const bool watched = id == kWatchedIds[0] || id == kWatchedIds[1];
  bool input_sound = false;
  if (watched)
    for (int c = 0; c < 2 && !input_sound; ++c)
      for (int32_t i = 0; i < frames; ++i)
        if (inputs[c][i] != 0.0f) {
          input_sound = true;
          break;
        }
  fx.process_block(inputs, s.plugin_out, frames);
  if (watched && input_sound) {
    bool silent = true;
    for (int c = 0; c < 2 && silent; ++c)
      for (int32_t i = 0; i < frames; ++i)
        if (s.plugin_out[c][i] != 0.0f) {
          silent = false;
          break;
        }
    if (silent) vst_converter().plugin_silent.store(1);
  }
}

void put(float* dst, const float* src, int32_t n, bool mix) {
  if (mix)
    for (int32_t i = 0; i < n; ++i) dst[i] += src[i];
  else
    std::memcpy(dst, src, size_t(n) * sizeof(float));
}

void collect_ring(State& s) {
  int32_t count = 0;
  int32_t r = s.ring_read.load();
  const int32_t w = s.ring_write.load();
  while (r != w && count < vst::kMaxEvents) {
    s.event_list.events[count++] = reinterpret_cast<vst::VstEvent*>(&s.ring[r]);
    r = (r + 1) % kRingSize;
  }
  s.event_list.numEvents = count;
  s.ring_read.store(w);
}

// The chain over bus left and right; mono runs every plug-in on bus left.
// instruments_only: the effects wait for the take (offline processing); the
// instruments play the notes now.
void run_chain(State& s, int32_t n, bool mono, bool instruments_only) {
  int instruments = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    ChainEffect* fx = s.slots[slot].effect.load();
    if (!fx) continue;
    const bool synth = (fx->flags() & vst::effFlagsIsSynth) != 0;
    if (instruments_only && !synth) continue;
    if (synth) {
      if (s.event_list.numEvents > 0) fx->dispatch(vst::effProcessEvents, 0, 0, &s.event_list, 0.0f);
      ++instruments;
    }
    std::memset(s.plugin_out[0], 0, size_t(n) * sizeof(float));
    std::memset(s.plugin_out[1], 0, size_t(n) * sizeof(float));
    const bool mix = synth && instruments >= 2;
    float* left = s.bus[0];
    float* right = s.bus[1];
    if (mono) {
      std::memcpy(right, left, size_t(n) * sizeof(float));
      run_plugin(s, *fx, s.bus, n);
      put(left, s.plugin_out[0], n, mix);
      continue;
    }
    const int32_t mode = s.slots[slot].mode.load();
    if (fx->num_outputs() < 2) {
      run_plugin(s, *fx, s.bus, n);
      if (mode != 2) put(left, s.plugin_out[0], n, mix);
      if (mode != 1) put(right, s.plugin_out[0], n, mix);
    } else if (mode == 1 || mode == 2) {
      float* keep0 = s.bus[0];
      float* keep1 = s.bus[1];
      s.bus[0] = mode == 1 ? keep0 : keep1;
      s.bus[1] = s.bus[64];
      run_plugin(s, *fx, s.bus, n);
      s.bus[0] = keep0;
      s.bus[1] = keep1;
      put(mode == 1 ? left : right, s.plugin_out[0], n, mix);
    } else {
      run_plugin(s, *fx, s.bus, n);
      put(left, s.plugin_out[0], n, mix);
      put(right, s.plugin_out[1], n, mix);
    }
  }
}

// Gain, meters and the automatic end on bus left and right.
void gain_meters_end(State& s, float* left, float* right, int32_t n) {
  VSTCONVERTER& vc = vst_converter();
  const float gain_db = vc.HardwareGainLevel.load();
  if (gain_db != 0.0f) {
    const float g = float(std::pow(10.0, double(gain_db) / 20.0));
    for (int32_t i = 0; i < n; ++i) left[i] *= g;
    if (right != left)
      for (int32_t i = 0; i < n; ++i) right[i] *= g;
  }
  const float peak_left = block_peak(left, n);
  const float peak_right = block_peak(right, n);
  raise(s.meter_left, peak_left);
  raise(s.meter_right, peak_right);
  if (s.meter_frames.fetch_add(n) + n >= 2048) {
    PEAKMETER& meter = peak_meter();
    meter.level_left.store(s.meter_left.load());
    meter.level_right.store(s.meter_right.load());
    if (vc.view) vc.view->draw_meter();
    s.meter_frames.store(0);
    s.meter_left.store(0);
    s.meter_right.store(0);
  }
  Take& t = s.take;
  raise(t.current_max_left, s.meter_left.load());
  raise(t.current_max_right, s.meter_right.load());
  if (vc.input_monitor.load()) {
    raise(vc.input_peak_left, peak_left);
    raise(vc.input_peak_right, peak_right);
  }
  if (!vc.AutoTrim.load() || !t.recording.load() || t.position.load() < t.window_end.load()) return;
  const double rate = double(vc.VST_samplerate.load());
  const double trim = double(vc.TrimTime.load());
  t.db[0] = to_db(t.previous_max_left.load());
  t.db[1] = to_db(t.current_max_left.load());
  t.db[2] = to_db(t.previous_max_right.load());
  t.db[3] = to_db(t.current_max_right.load());
  const float th_left = vc.silence_threshold_left.load();
  const float th_right = vc.silence_threshold_right.load();
  if (t.db[0] <= th_left && t.db[1] <= th_left && t.db[2] <= th_right && t.db[3] <= th_right) {
    const double window_end = double(t.window_end.load());
    if (!t.note_off_sent.load()) {
      const double hold = std::trunc(std::trunc(window_end + rate * trim) - rate * 0.2);
      vc.take_hold_frames.store(std::max(0, trunc_clamped(hold, -2147483647.0, 2147483647.0)));
      vc.take_release_frames.store(0);
    } else {
      const double release =
          std::trunc(std::trunc(window_end - double(vc.take_hold_frames.load()) + rate * trim) - rate * 0.2);
      vc.take_release_frames.store(std::max(0, trunc_clamped(release, -2147483647.0, 2147483647.0)));
    }
    t.window_end.store(kNoWindow);
  }
  t.previous_max_left.store(t.current_max_left.load());
  t.previous_max_right.store(t.current_max_right.load());
  t.current_max_left.store(0);
  t.current_max_right.store(0);
  t.window_end.store(trunc_clamped(double(t.window_end.load()) + rate * 0.2, 0, 2147483647.0));
}

void record_take(State& s, void* left_buffer, int32_t left_type, void* right_buffer, int32_t right_type,
                 int32_t n) {
  VSTCONVERTER& vc = vst_converter();
  Take& t = s.take;
  const int32_t pos = t.position.load();
  if (!t.note_on_sent.load()) {
    vc.queue_midi_event(0x90, uint8_t(t.note.load()), uint8_t(t.velocity.load()), 0);
    peak_meter().hold_left_db.store(-144.0f);
    peak_meter().hold_right_db.store(-144.0f);
    t.note_on_sent.store(1);
  }
  if (!t.note_off_sent.load() && vc.take_hold_frames.load() <= pos) {
    vc.queue_midi_event(0x80, uint8_t(t.note.load()), uint8_t(t.velocity.load()), vc.take_hold_frames.load() - pos);
    t.note_off_sent.store(1);
  }
  const int64_t total = int64_t(vc.take_hold_frames.load()) + vc.take_release_frames.load() + vc.take_tail_frames.load();
  // The take never outgrows its buffers or the caller's arrays.
  int64_t end = std::min<int64_t>(total, t.limit.load());
  auto room = [&](const std::vector<uint8_t>& buffer, int32_t type) {
    const int32_t bytes = asio::sample_type_bytes(type);
    return bytes > 0 ? int64_t(buffer.size()) / bytes : 0;
  };
  if (left_buffer) end = std::min(end, room(t.left, left_type));
  if (right_buffer) end = std::min(end, room(t.right, right_type));
  const int32_t count = int32_t(std::clamp<int64_t>(end - pos, 0, n));
  if (count > 0) {
    if (left_buffer) {
      const int32_t bytes = asio::sample_type_bytes(left_type);
      std::memcpy(t.left.data() + size_t(pos) * size_t(bytes), left_buffer, size_t(count) * size_t(bytes));
      t.left_type.store(left_type);
    }
    if (right_buffer) {
      const int32_t bytes = asio::sample_type_bytes(right_type);
      std::memcpy(t.right.data() + size_t(pos) * size_t(bytes), right_buffer, size_t(count) * size_t(bytes));
      t.right_type.store(right_type);
    }
  }
  vc.flush_midi_events();
  t.position.store(pos + count);
  if (pos + count >= end) {
    t.recording.store(0);
    if (s.take_done) s.take_done->set();
  }
}

asio::TimeInfo* on_buffer_switch_time_info(asio::TimeInfo* info, int32_t index, bool direct) {
  State& s = state();
  s.switches_begun.fetch_add(1);
  s.switch_thread.store(std::this_thread::get_id());
  if (s.buffer_tick) s.buffer_tick->set();
  const int64_t start = counter_now();
  if (info) s.time_info = *info;
  const int32_t n = s.preferred_size.load();
  VSTCONVERTER& vc = vst_converter();
  s.load_block.store(n);
  s.load_sample_rate.store(float(s.sample_rate));

  // The record pair among the created inputs.
  void* left = nullptr;
  void* right = nullptr;
  int32_t left_type = asio::Float32LSB, right_type = asio::Float32LSB;
  const int32_t inputs = s.created_inputs.load();
  const int32_t outputs = s.created_outputs.load();
  const int32_t rec_left = s.record_left.load(), rec_right = s.record_right.load();
  for (int32_t i = 0; i < inputs; ++i) {
    // A record channel of a type the engine cannot convert is not used.
    if (asio::sample_type_bytes(s.channels[i].type) == 0) continue;
    if (s.buffers[i].channel == rec_left) {
      left = s.buffers[i].buffers[index];
      left_type = s.channels[i].type;
    }
    if (s.buffers[i].channel == rec_right) {
      right = s.buffers[i].buffers[index];
      right_type = s.channels[i].type;
    }
  }
  if (!vc.hardware_mode.load()) {
    if (left) std::memset(left, 0, size_t(n) * size_t(asio::sample_type_bytes(left_type)));
    if (right) std::memset(right, 0, size_t(n) * size_t(asio::sample_type_bytes(right_type)));
  }

  // Which bus each record channel was written back from (the monitor source).
  const float* left_bus = nullptr;
  const float* right_bus = nullptr;
  if (left || right) {
    if (s.work_size != n) alloc_work(s, n);
    const bool mono = !(left && right);
    void* first = left ? left : right;
    const int32_t first_type = left ? left_type : right_type;
    to_float(first_type, first, s.bus[0], n);
    if (!mono) to_float(right_type, right, s.bus[1], n);
    collect_ring(s);
    run_chain(s, n, mono, vc.OfflineProcessing.load() != 0);
    gain_meters_end(s, s.bus[0], mono ? s.bus[0] : s.bus[1], n);
    from_float(first_type, s.bus[0], first, n);
    if (!mono) from_float(right_type, s.bus[1], right, n);
    if (mono) {
      (left ? left_bus : right_bus) = s.bus[0];
    } else {
      left_bus = s.bus[0];
      right_bus = s.bus[1];
    }
  }

  if (s.take.recording.load()) record_take(s, left, left_type, right, right_type, n);

  // Monitor pair, converted from the float bus into each output's own type.
  const bool mute = s.mute.load() != 0;
  const int32_t mon_left = s.monitor_left.load(), mon_right = s.monitor_right.load();
  for (int32_t i = inputs; i < inputs + outputs; ++i) {
    const int32_t type = s.channels[i].type;
    const int32_t bytes = asio::sample_type_bytes(type);
    if (bytes == 0) continue;
    const float* source = nullptr;
    if (s.buffers[i].channel == mon_left && left_bus) source = left_bus;
    if (s.buffers[i].channel == mon_right && right_bus) source = right_bus;
    void* out = s.buffers[i].buffers[index];
    if (source && !mute)
      from_float(type, source, out, n);
    else
      std::memset(out, 0, size_t(n) * size_t(bytes));
  }

  // Load: the share of real time the switch took, once per second of audio.
  s.load_frames += n;
  const int64_t end = counter_now();
  if (end > start) s.load_ticks += end - start;
  const int32_t rate = s.load_rate.load();
  if (s.load_frames >= rate) {
    if (rate > 0)
      s.load_percent.store(
          float(100.0 * (double(s.load_ticks) / kCounterFrequency) / (double(s.load_frames) / double(rate))));
    s.load_frames = 0;
    s.load_ticks = 0;
  }
  if (s.output_ready && s.drivers && s.drivers->current()) s.drivers->current()->output_ready();
  s.switch_thread.store(std::thread::id());
  s.switches_ended.fetch_add(1);
  return info;
}

void on_buffer_switch(int32_t index, bool direct) {
  State& s = state();
  asio::TimeInfo info;
  if (s.drivers && s.drivers->current() &&
      s.drivers->current()->get_sample_position(info.sample_position, info.system_time) == Result::Ok)
    info.flags = asio::TimeInfo::SystemTimeValid | asio::TimeInfo::SamplePositionValid;
  info.sample_rate = s.sample_rate;
  on_buffer_switch_time_info(&info, index, direct);
}

void on_rate_changed(double) {}

int32_t on_message(int32_t selector, int32_t value, void*, double*) {
  switch (selector) {
    case 1:  // selector supported
      return (value == 2 || value == 3 || value == 5 || value == 6 || value == 7 || value == 8 || value == 9) ? 1 : 0;
    case 2: return 2;  // engine version
    case 3: return 1;  // reset request
    case 4: return 0;  // buffer-size change
    case 5: return 1;  // resync request
    case 6: return 1;  // latencies changed
    case 7: return 1;  // supports time info
    default: return 0;
  }
}

asio::Driver* driver() {
  State& s = state();
  return s.drivers ? s.drivers->current() : nullptr;
}

// Reads channels, sizes and rate after init; false at the first failure.
bool read_driver_data(State& s, asio::Driver& d) {
  if (d.get_channels(s.input_channels, s.output_channels) != Result::Ok) return false;
  int32_t preferred = 0;
  if (d.get_buffer_size(s.min_size, s.max_size, preferred, s.granularity) != Result::Ok) return false;
  s.preferred_size.store(preferred);
  if (d.get_sample_rate(s.sample_rate) != Result::Ok) return false;
  if (s.sample_rate <= 0 || s.sample_rate > 96000) {
    if (d.set_sample_rate(44100) != Result::Ok) return false;
    if (d.get_sample_rate(s.sample_rate) != Result::Ok) return false;
  }
  s.output_ready = d.output_ready() == Result::Ok ? 1 : 0;
  return true;
}

bool create_buffers(State& s, asio::Driver& d) {
  const int32_t inputs = std::min(s.input_channels, kMaxChannels);
  const int32_t outputs = std::min(s.output_channels, kMaxChannels);
  for (int32_t i = 0; i < inputs + outputs; ++i) {
    s.buffers[i] = {};
    s.buffers[i].is_input = i < inputs;
    s.buffers[i].channel = i < inputs ? i : i - inputs;
  }
  static const asio::Callbacks callbacks = {on_buffer_switch, on_rate_changed, on_message,
                                            on_buffer_switch_time_info};
  if (d.create_buffers(s.buffers, inputs + outputs, s.preferred_size.load(), callbacks) != Result::Ok) return false;
  for (int32_t i = 0; i < inputs + outputs; ++i) {
    s.channels[i] = {};
    s.channels[i].channel = s.buffers[i].channel;
    s.channels[i].is_input = s.buffers[i].is_input;
    if (d.get_channel_info(s.channels[i]) != Result::Ok) {
      s.created_inputs.store(inputs);
      s.created_outputs.store(outputs);
      return true;
    }
  }
  s.created_inputs.store(inputs);
  s.created_outputs.store(outputs);
  d.get_latencies(s.input_latency, s.output_latency);
  return true;
}

void reset_driver_state(State& s) {
  s.info = {};
  s.input_channels = s.output_channels = 0;
  s.min_size = s.max_size = s.granularity = 0;
  s.preferred_size.store(0);
  s.sample_rate = 0;
  s.output_ready = 0;
  s.input_latency = s.output_latency = 0;
  s.created_inputs.store(0);
  s.created_outputs.store(0);
  for (auto& c : s.channels) c = {};
  for (auto& b : s.buffers) b = {};
}

}  // namespace

State& state() {
  static State s;
  return s;
}

void wait_for_switch_end() {
  State& s = state();
  if (s.switch_thread.load() == std::this_thread::get_id()) return;
  const uint32_t begun = s.switches_begun.load();
  while (int32_t(s.switches_ended.load() - begun) < 0) std::this_thread::yield();
}

void reset_load() {
  State& s = state();
  s.load_frames = 0;
  s.load_ticks = 0;
  s.load_percent.store(0);
  s.load_rate.store(int32_t(s.sample_rate));
}

int32_t block_size() { return state().preferred_size.load(); }
bool attached() { return state().drivers != nullptr; }
bool driver_lost() {
  const State& s = state();
  return s.drivers && s.drivers->current() && s.drivers->current()->lost();
}
ChainEffect* slot_effect(int32_t slot) {
  return slot >= 0 && slot < kSlots ? state().slots[slot].effect.load() : nullptr;
}
int32_t slot_mode(int32_t slot) { return slot >= 0 && slot < kSlots ? state().slots[slot].mode.load() : 0; }

bool to_float(int32_t type, const void* src, float* dst, int32_t frames) {
  const int32_t bytes = asio::sample_type_bytes(type);
  if (bytes == 0) return false;
  const auto* p = static_cast<const uint8_t*>(src);
  const bool msb = is_msb(type);
  uint8_t b[8];
  for (int32_t i = 0; i < frames; ++i, p += bytes) {
    read_le(p, bytes, msb, b);
    switch (type | 16) {
      case asio::Int16LSB: {
        const int16_t v = int16_t(uint16_t(b[0] | b[1] << 8));
        dst[i] = float(v) / 32768.0f;
        break;
      }
      case asio::Int24LSB: {
        int32_t v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16);
        if (v & 0x800000) v -= 0x1000000;
        dst[i] = float(v) * (1.0f / 8388608.0f);
        break;
      }
      case asio::Float32LSB: std::memcpy(&dst[i], b, 4); break;
      case asio::Float64LSB: {
        double d;
        std::memcpy(&d, b, 8);
        dst[i] = float(d);
        break;
      }
      default: {  // the 32-bit integer types
        const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        const int32_t v = int32_t(u << int32_shift(type));
        dst[i] = float(v >> 1) * (1.0f / 1073741824.0f);
        break;
      }
    }
  }
  return true;
}

bool from_float(int32_t type, const float* src, void* dst, int32_t frames) {
  const int32_t bytes = asio::sample_type_bytes(type);
  if (bytes == 0) return false;
  auto* p = static_cast<uint8_t*>(dst);
  const bool msb = is_msb(type);
  uint8_t b[8];
  for (int32_t i = 0; i < frames; ++i, p += bytes) {
    const float x = src[i];
    switch (type | 16) {
      case asio::Int16LSB: {
        const int32_t v = trunc_clamped(double(x) * 32768.0, -32768.0, 32767.0);
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
        break;
      }
      case asio::Int24LSB: {
        const int32_t v = trunc_clamped(double(x) * 8388608.0, -8388608.0, 8388607.0);
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
        b[2] = uint8_t(v >> 16);
        break;
      }
      case asio::Float32LSB: std::memcpy(b, &x, 4); break;
      case asio::Float64LSB: {
        const double d = double(x);
        std::memcpy(b, &d, 8);
        break;
      }
      default: {
        const float y = x * 1073741824.0f;
        int32_t w;
        if (y >= 1073741824.0f)
          w = 0x3FFFFFFF;
        else if (y <= -1073741824.0f)
          w = -0x40000000;
        else
          w = (y == y) ? int32_t(std::trunc(y)) : 0;
        const int32_t v = (2 * w) >> int32_shift(type);
        const auto u = uint32_t(v);
        b[0] = uint8_t(u);
        b[1] = uint8_t(u >> 8);
        b[2] = uint8_t(u >> 16);
        b[3] = uint8_t(u >> 24);
        break;
      }
    }
    write_le(p, bytes, msb, b);
  }
  return true;
}

}  // namespace engine

using namespace engine;

int32_t vrasioAttach() {
  State& s = state();
  s.drivers = std::make_unique<asio::DriverList>();
  s.buffer_tick = std::make_unique<ManualResetEvent>();
  s.take_done = std::make_unique<ManualResetEvent>();
  for (Slot& slot : s.slots) {
    slot.effect.store(nullptr);
    slot.mode.store(0);
  }
  // Notes queued before this attach belong to no instrument of it.
  s.ring_read.store(0);
  s.ring_write.store(0);
  s.event_list.numEvents = 0;
  free_work(s);
  debug_trace("vrasioAttach()");
  return 1;
}

int32_t vrasioDetach() {
  State& s = state();
  if (asio::Driver* d = driver()) {
    d->stop();
    d->dispose_buffers();
    d->exit();
  }
  reset_driver_state(s);
  s.drivers.reset();
  s.buffer_tick.reset();
  s.take_done.reset();
  free_work(s);
  debug_trace("vrasioDetach()");
  return 1;
}

int32_t vrasioGetNumDev() {
  State& s = state();
  return s.drivers ? s.drivers->count() : 0;
}

int32_t vrasioGetDriverName(int32_t index, char* text, int32_t size) {
  if (!text || size <= 0) return 1;
  State& s = state();
  const std::string name = s.drivers ? s.drivers->name(index) : std::string();
  const size_t room = size_t(std::min(size, 256)) - 1;
  const size_t n = std::min(name.size(), room);
  std::memcpy(text, name.data(), n);
  text[n] = 0;
  return 1;
}

int32_t vrasioControlPanel() {
  if (asio::Driver* d = driver()) d->control_panel();
  return 1;
}

int32_t vrasioInit(const char* driver_name, float sample_rate, void* window, int32_t* latency, int32_t* block) {
  State& s = state();
  std::string trace = "vrasioInit()";
  if (driver()) vrasioExit();
  reset_driver_state(s);
  if (latency) *latency = 0;
  if (block) *block = 0;
  asio::Driver* d = nullptr;
  if (s.drivers && driver_name && s.drivers->load(driver_name)) d = s.drivers->current();
  if (!d) {
    debug_trace(trace);
    return 1;
  }
  trace += " 1";
  if (d->init(s.info) != Result::Ok) {
    s.drivers->remove_current();
    debug_trace(trace);
    return 1;
  }
  trace += " 2";
  if (d->can_sample_rate(double(sample_rate)) != Result::Ok)
    d->set_sample_rate(44100);
  else
    d->set_sample_rate(double(sample_rate));
  trace += " 3";
  const bool data_read = read_driver_data(s, *d);
  trace += " 4";
  if (data_read) create_buffers(s, *d);
  trace += " 5";
  if (s.preferred_size.load() > 0) alloc_work(s, s.preferred_size.load());
  trace += " 6";
  reset_load();
  trace += " 7";
  d->start();
  trace += " 8";
  std::string lower = s.info.name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const int32_t lat =
      lower.find("directx") != std::string::npos ? s.input_latency - s.preferred_size.load() : s.input_latency;
  if (latency) *latency = lat;
  if (block) *block = s.preferred_size.load();
  debug_trace(trace);
  return 1;
}

int32_t vrasioExit() {
  State& s = state();
  if (asio::Driver* d = driver()) {
    d->stop();
    d->dispose_buffers();
    // No buffer switch reaches the engine past this point.
    s.created_inputs.store(0);
    s.created_outputs.store(0);
    d->exit();
    s.drivers->remove_current();
  }
  reset_driver_state(s);
  reset_load();
  return 1;
}

int32_t vrasioGetChannel(int32_t index, bool input, char* text) {
  State& s = state();
  asio::Driver* d = driver();
  if (!d || index < 0 || index >= (input ? s.input_channels : s.output_channels)) return 0;
  asio::ChannelInfo info;
  info.channel = index;
  info.is_input = input;
  if (d->get_channel_info(info) != Result::Ok || !info.is_active) return 0;
  if (text) {
    std::memcpy(text, info.name, sizeof info.name);
    text[sizeof info.name - 1] = 0;
  }
  return 1;
}

int32_t vrasioUseChannels(int32_t record_left, int32_t record_right, int32_t monitor_left, int32_t monitor_right) {
  State& s = state();
  peak_meter().max_left_db.store(-144.0f);
  peak_meter().max_right_db.store(-144.0f);
  s.meter_left.store(0);
  s.meter_right.store(0);
  s.meter_frames.store(0);
  const int32_t limit = s.input_channels + s.output_channels;
  auto fix = [limit](int32_t c) { return c < limit ? c : 0; };
  s.record_left.store(fix(record_left));
  s.record_right.store(fix(record_right));
  s.monitor_left.store(fix(monitor_left));
  s.monitor_right.store(fix(monitor_right));
  return 1;
}

int32_t vrasioGetSampleRate(float* rate) {
  if (!rate) return 0;
  double r = 0;
  if (asio::Driver* d = driver()) d->get_sample_rate(r);
  *rate = float(r);
  return 1;
}

int32_t vrasioStart() {
  reset_load();
  if (asio::Driver* d = driver()) d->start();
  return 1;
}

int32_t vrasioStop() {
  if (asio::Driver* d = driver()) d->stop();
  reset_load();
  return 1;
}

int32_t vrasioResync(int32_t) {
  asio::Driver* d = driver();
  if (d) d->stop();
  reset_load();
  if (d) d->start();
  return 1;
}

int32_t vrasioSetVstEffect(int32_t slot, ChainEffect* effect, int32_t mode) {
  // The effect is named by its unique ID, never by its address.
  char text[64];
  std::snprintf(text, sizeof text, "vrasioSetVstEffect(%08x %08x %08x)", uint32_t(slot),
                effect ? uint32_t(effect->unique_id()) : 0u, uint32_t(mode));
  debug_trace(text);
  if (uint32_t(slot) >= uint32_t(kSlots)) return 1;
  Slot& s = state().slots[slot];
  // Mode first: the new effect is never run with the old one's mode.
  s.effect.store(nullptr);
  s.mode.store(mode);
  s.effect.store(effect);
  // A switch that may still hold the effect taken out ends before its owner
  // can release it.
  wait_for_switch_end();
  return 1;
}

int32_t vrasioBypass(int32_t flag) {
  state().mute.store(flag != 0 ? 1 : 0);
  return 1;
}

int32_t vrasioGetCpu(float* load, float* rate, int32_t* block) {
  State& s = state();
  if (load) *load = s.load_percent.load();
  if (rate) *rate = s.load_sample_rate.load();
  if (block) *block = s.load_block.load();
  return 1;
}

int32_t vrasioAddMidi(int32_t status, int32_t data1, int32_t data2) {
  State& s = state();
  const int32_t w = s.ring_write.load();
  s.ring[w] = vst::make_midi_event(uint8_t(status), uint8_t(data1), uint8_t(data2), 0);
  s.ring_write.store((w + 1) % kRingSize);
  char text[64];
  std::snprintf(text, sizeof text, "vrasioAddMidi(%i %i %i)", status, data1, data2);
  debug_trace(text);
  return 1;
}

int32_t vrasioMain() {
  asio::DriverList list;
  if (!list.load("ASIO DirectX Full Duplex Driver")) return 0;
  asio::Driver* d = list.current();
  // A state of its own: the engine's driver, if any, is left alone.
  auto s = std::make_unique<State>();
  if (d->init(s->info) == Result::Ok) {
    if (read_driver_data(*s, *d)) {
      d->control_panel();
      static const asio::Callbacks quiet = {[](int32_t, bool) {}, on_rate_changed, on_message,
                                            [](asio::TimeInfo* info, int32_t, bool) { return info; }};
      s->preferred_size.store(std::max(s->preferred_size.load(), 0));
      const int32_t count = std::min(s->input_channels, kMaxChannels) + std::min(s->output_channels, kMaxChannels);
      for (int32_t i = 0; i < count; ++i) {
        s->buffers[i].is_input = i < std::min(s->input_channels, kMaxChannels);
        s->buffers[i].channel = s->buffers[i].is_input ? i : i - std::min(s->input_channels, kMaxChannels);
      }
      if (d->create_buffers(s->buffers, count, s->preferred_size.load(), quiet) == Result::Ok) {
        if (d->start() == Result::Ok) d->stop();
        d->dispose_buffers();
      }
    }
    d->exit();
  }
  list.remove_current();
  return 0;
}

}  // namespace vrlp
