// The sampling run: one take per velocity layer of every key region, either
// rendered offline block by block through the loaded instrument and the rack,
// or recorded in real time through the engine (hardware_mode). Each take is
// trimmed, faded, measured and written as a 32-bit float WAV file in the
// program's private temporary folder; after the last one the levels are
// adjusted, the files take the chosen word size, and "Sampling.sfz" written
// beside them becomes the current bank.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include "formats/open_bank.h"
#include "formats/format.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/audio_header.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/temp_folder.h"
#include "platform/devices/events.h"
#include "platform/host.h"
#include "platform/reporter.h"
#include "plugins/asio_engine.h"
#include "plugins/vst_converter.h"

namespace vrlp {

namespace {

constexpr uint32_t VK_ESCAPE = 0x1B;
// Delays a plug-in reports beyond this many frames are taken as this many.
constexpr int32_t kMaxDelay = 1 << 20;

// The pump when the window installed none: the host's message pump, no keys.
class HostPump final : public TakePump {
 public:
  void pump(const std::function<void(uint32_t)>&) override { pump_messages(); }
  bool wait(ManualResetEvent&, uint32_t ms) override {
    sleep(ms);
    return false;
  }
  void sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TakePump& pump_of(VSTCONVERTER& vc) {
  static HostPump host_pump;
  return vc.take_pump ? *vc.take_pump : host_pump;
}

void cancel(VSTCONVERTER& vc) {
  vc.pause_requested.store(0);
  vc.abort_requested.store(1);
}

// The run's message pump: Escape cancels.
void pump_run(VSTCONVERTER& vc) {
  pump_of(vc).pump([&vc](uint32_t vk) {
    if (vk == VK_ESCAPE) cancel(vc);
  });
}

void wait_while_paused(VSTCONVERTER& vc) {
  while (vc.pause_requested.load() && !vc.abort_requested.load()) {
    pump_run(vc);
    pump_of(vc).sleep(25);
  }
}

void redraw(VSTCONVERTER& vc) {
  if (vc.view) vc.view->redraw();
}

int32_t live_layers(const VSTCONVERTER::REGIONDATA& r) { return std::clamp<int32_t>(r.layer_count, 0, 128); }

bool polish(const VSTCONVERTER& vc) { return vc.language == 1; }

// "%02i:%02i", or "%02i:%02i:%02i" from one hour on.
std::string clock_text(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  char text[64];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%02i:%02i:%02i", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%02i:%02i", int(seconds / 60), int(seconds % 60));
  return text;
}

// Moves the first length frames of p d frames toward the start and zeroes
// the d frames that frees at the end.
void shift_toward_start(float* p, int32_t length, int32_t d) {
  if (d <= 0 || d >= length) return;
  std::memmove(p, p + d, size_t(length - d) * sizeof(float));
  std::fill(p + (length - d), p + length, 0.0f);
}

// Multiplies the samples of the "data" chunk by gain, at the word size the
// "fmt " chunk names; every other byte of the file stays.
bool rewrite_with_gain(const std::string& path, float gain) {
  std::vector<uint8_t> file;
  io::WaveHeader h;
  {
    std::unique_ptr<io::FileSource> src = io::FileSource::open(path);
    if (!src) return false;
    if (!io::read_wave_header(*src, 0, h) || !h.has_fmt || !h.has_data) return false;
    if (src->read_clamped(0, src->size(), file) != src->size()) return false;
  }
  const uint32_t bits = h.bits;
  if ((bits == 32) != (h.format_tag == 3)) return false;
  uint8_t* p = file.data() + h.data_offset;
  const size_t bytes = size_t(h.data_size);
  auto clamp_trunc = [gain](double x, double low, double high) {
    const double v = std::trunc(x * double(gain));
    return v != v ? 0.0 : std::clamp(v, low, high);
  };
  if (bits == 16) {
    for (size_t i = 0; i + 2 <= bytes; i += 2) {
      const int16_t x = int16_t(p[i] | p[i + 1] << 8);
      const auto y = uint32_t(int32_t(clamp_trunc(x, -32768, 32767)));
      p[i] = uint8_t(y);
      p[i + 1] = uint8_t(y >> 8);
    }
  } else if (bits == 24) {
    for (size_t i = 0; i + 3 <= bytes; i += 3) {
      int32_t x = int32_t(uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16);
      if (x & 0x800000) x -= 0x1000000;
      const auto y = uint32_t(int32_t(clamp_trunc(x, -8388608, 8388607)));
      for (int b = 0; b < 3; ++b) p[i + size_t(b)] = uint8_t(y >> (8 * b));
    }
  } else if (bits == 32) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      float x;
      std::memcpy(&x, p + i, 4);
      x *= gain;
      std::memcpy(p + i, &x, 4);
    }
  } else {
    return false;
  }
  return io::write_file_atomically(path, file, nullptr, io::Existing::Replace);
}

// The SFZ text names its samples; it reads none.
class NoSamples final : public formats::SampleSource {
 public:
  bool fetch(uint16_t, int, int, SAMPLEBUFFERS&) override { return false; }
};

}  // namespace

// ---- names

std::string VSTCONVERTER::take_name(const ::FormOptions& form, const REGIONDATA& r, int32_t j) const {
  const int32_t offset = form.FOctaveNumbers == 1 ? 12 : form.FOctaveNumbers == 2 ? 24 : 0;
  auto note = [&](int32_t k) {
    const int32_t i = std::clamp(k + offset, 0, 255);
    return get_text(form.FNoteNames[i]);
  };
  const char fill = form.FNameFillChar;
  const char* base = sample_name.c_str();
  const int key = r.root_key, low = r.key_low, high = r.key_high;
  char text[1200];
  switch (form.FWaveNameStyle) {
    case 1: case 4: case 7:
      std::snprintf(text, sizeof text, "%s%c%02i", base, fill, key);
      break;
    case 3: case 6: case 9:
      std::snprintf(text, sizeof text, "%s%c%s", base, fill, note(key).c_str());
      break;
    case 10:
      std::snprintf(text, sizeof text, "%s%c%02i-%02i", base, fill, low, high);
      break;
    case 11:
      std::snprintf(text, sizeof text, "%s%c%s-%s", base, fill, note(low).c_str(), note(high).c_str());
      break;
    case 12:
      std::snprintf(text, sizeof text, "%s%c%03i%c%02i-%02i", base, fill, key, fill, low, high);
      break;
    case 13:
      std::snprintf(text, sizeof text, "%s%c%s%c%s-%s", base, fill, note(key).c_str(), fill, note(low).c_str(),
                    note(high).c_str());
      break;
    default:  // 0, 2, 5, 8
      std::snprintf(text, sizeof text, "%s%c%03i", base, fill, key);
      break;
  }
  std::string name = text;
  if (live_layers(r) > 1) {
    std::snprintf(text, sizeof text, "%c%03i", fill, int(r.layers[size_t(j)].vel_high));
    name += text;
  }
  return name;
}

// ---- the run panel

void VSTCONVERTER::layout_run_panel(int32_t client_width, int32_t client_height) {
  const int32_t cx = client_width / 2, cy = client_height / 2;
  const bool pl = polish(*this);
  const bool hw = hardware_mode.load() != 0;
  run_buttons[RUN_PAUSE] = {pl ? "Wstrzymaj" : "Pause", cx - 105, cy - 27, 100, 21, 1, 0};
  run_buttons[RUN_CANCEL] = {pl ? "Przerwij" : "Cancel", cx + 5, cy - 27, 100, 21, 1, 0};
  run_buttons[RUN_REPEAT] = {pl ? "Powtórz próbkę [R]" : "Repeat Sample [R]", cx - 155, cy + 3, 150, 21, hw, 0};
  run_buttons[RUN_NEXT] = {pl ? "Następna próbka [N]" : "Next Sample [N]", cx + 5, cy + 3, 150, 21, hw, 0};
}

std::string VSTCONVERTER::run_button_caption(int32_t button) const {
  if (button < 0 || button > 3) return {};
  if (button == RUN_PAUSE && pause_requested.load()) return polish(*this) ? "Kontynuuj" : "Continue";
  return run_buttons[button].caption;
}

bool VSTCONVERTER::run_button_active(int32_t button) const {
  switch (button) {
    case RUN_PAUSE: return pause_requested.load() != 0;
    case RUN_CANCEL: return abort_requested.load() != 0;
    case RUN_REPEAT: return repeat_requested.load() != 0;
    case RUN_NEXT: return next_requested.load() != 0;
    default: return false;
  }
}

int32_t VSTCONVERTER::run_progress_segment() const {
  // At least one pixel before doubling: more than 400 layers would give
  // segments of no width, which a drawing loop never gets past.
  int32_t w = std::max(400 / std::max(run_layers, 1), 1);
  for (int i = 0; i < 5 && w < 4; ++i) w *= 2;
  return w;
}

// ---- offline blocks

void VSTCONVERTER::prepare_block() {
  alloc_process_buffers(std::max(block_size, 1));
  for (auto& bank : process_buffers)
    for (PROCESS_BUFFER& b : bank) std::fill(b.data, b.data + process_length, 0.0f);
}

static bool is_instrument(const ChainEffect* fx) { return fx && (fx->flags() & vst::effFlagsIsSynth) != 0; }

void VSTCONVERTER::process_block(bool recorded_take) {
  const int32_t n = process_length;
  float* ptr[4][65] = {};
  for (int b = 0; b < 4; ++b)
    for (int c = 0; c < 64; ++c) ptr[b][c] = process_buffers[b][c].data;
  float** bus = ptr[1];
  int32_t synths_left = 0, synths_right = 0;
  ChainEffect* instrument = effect.load();
  if (recorded_take && is_instrument(instrument)) instrument = nullptr;
  if (ChainEffect* fx = instrument) {
    // Its inputs are what the bus holds, as in the engine's chain: silence
    // while rendering, the take when a recorded take is processed.
    for (int c = 0; c < 2; ++c) {
      std::copy(bus[c], bus[c] + n, ptr[0][c]);
      std::fill(bus[c], bus[c] + n, 0.0f);
    }
    fx->process_block(ptr[0], bus, n);
    if (fx->num_outputs() == 1) std::copy(bus[0], bus[0] + n, bus[1]);
    if (fx->flags() & vst::effFlagsIsSynth) synths_left = synths_right = 1;
  }
  if (!rack || rack->bypassed()) return;
  float** in = ptr[2];
  float** out = ptr[3];
  float* silence = process_buffers[2][63].data;
  // Runs fx over inputs; its output channel c (of outputs 0 and 1) replaces
  // bus side c, or is added to it from the second instrument of that side on.
  auto run = [&](ChainEffect* fx, float* in0, float* in1, int32_t from, int32_t to) {
    for (int c = 0; c < 2; ++c) std::fill(out[c], out[c] + n, 0.0f);
    std::fill(silence, silence + n, 0.0f);
    in[0] = in0;
    in[1] = in1;
    fx->process_block(in, out, n);
    const bool synth = (fx->flags() & vst::effFlagsIsSynth) != 0;
    for (int32_t side = from; side <= to; ++side) {
      int32_t& count = side == 0 ? synths_left : synths_right;
      const float* src = out[to == from ? 0 : side];
      if (synth && ++count >= 2)
        for (int32_t i = 0; i < n; ++i) bus[side][i] += src[i];
      else
        std::copy(src, src + n, bus[side]);
    }
  };
  for (int32_t slot = 0; slot < 8; ++slot) {
    ChainEffect* left = rack->instance(2 * slot);
    ChainEffect* right = rack->instance(2 * slot + 1);
    if (recorded_take) {
      if (is_instrument(left)) left = nullptr;
      if (is_instrument(right)) right = nullptr;
    }
    if (left && right) {
      run(left, bus[0], silence, 0, 0);
      run(right, bus[1], silence, 1, 1);
    } else if (ChainEffect* one = left ? left : right) {
      // Both outputs over the bus: inputs are the bus, copied first.
      for (int c = 0; c < 2; ++c) std::copy(bus[c], bus[c] + n, process_buffers[2][c].data);
      for (int c = 0; c < 2; ++c) std::fill(out[c], out[c] + n, 0.0f);
      in[0] = process_buffers[2][0].data;
      in[1] = process_buffers[2][1].data;
      one->process_block(in, out, n);
      const bool synth = (one->flags() & vst::effFlagsIsSynth) != 0;
      for (int32_t side = 0; side < 2; ++side) {
        int32_t& count = side == 0 ? synths_left : synths_right;
        if (synth && ++count >= 2)
          for (int32_t i = 0; i < n; ++i) bus[side][i] += out[side][i];
        else
          std::copy(out[side], out[side] + n, bus[side]);
      }
    }
  }
}

void VSTCONVERTER::plugin_delays(int32_t& left, int32_t& right) const {
  left = right = 0;
  if (DisablePluginDelayCompensation) return;
  auto delay = [](const ChainEffect* fx) { return std::clamp(fx->initial_delay(), 0, kMaxDelay); };
  if (const ChainEffect* fx = effect.load()) {
    left += delay(fx);
    right += delay(fx);
  }
  if (rack && !rack->bypassed())
    for (int32_t i = 0; i < 16; ++i)
      if (const ChainEffect* fx = rack->instance(i)) (i % 2 == 0 ? left : right) += delay(fx);
}

// ---- one layer

int32_t VSTCONVERTER::record_layer(VELSAMPLE& take, int32_t note, int32_t velocity) {
  const double rate = VST_samplerate.load();
  const int32_t whole_rate = int32_t(std::trunc(rate));
  const int32_t block = block_size > 0 ? block_size : 2048;
  int32_t dl = 0, dr = 0;
  plugin_delays(dl, dr);
  std::vector<float>& left = take_left;
  std::vector<float>& right = take_right;
  int32_t& length = take_length;
  const bool hardware = hardware_mode.load() != 0;
  auto release_arrays = [&] {
    std::vector<float>().swap(left);
    std::vector<float>().swap(right);
    length = 0;
  };

  if (hardware) {
    const int32_t hold = SF2::round_int(double(fHold) * rate);
    const int32_t release = SF2::round_int(double(fRelease) * rate);
    const int64_t tail = int64_t(2) * block + asio_latency + dl + dr;
    take_hold_frames.store(hold);
    take_release_frames.store(AutoTrim.load() ? SF2::round_int(50.0 * rate) : release);
    take_tail_frames.store(int32_t(std::min<int64_t>(tail, 0x7FFFFFFF)));
    double capacity = std::trunc(double(hold) + release + double(tail) + 4.0 * rate);
    if (AutoTrim.load()) capacity += SF2::round_int(10.0 * rate);
    const int32_t room = int32_t(std::clamp(capacity, 1.0, double(0x0FFFFFFF)));
    left.assign(size_t(room) + 256, 0.0f);
    right.assign(size_t(room) + 256, 0.0f);
    void* midi = reinterpret_cast<void*>(uintptr_t(midi_out_handle));
    int32_t width = 828, height = 566;
    if (view) view->client_size(width, height);
    if (!vrasioGetNote(midi, 0x90, note, velocity, left.data(), right.data(), asiomidiChannels, UseManualStart != 0,
                       UseManualStop != 0, view, width, height, room)) {
      release_arrays();
      message(polish(*this) ? "Urządzenie audio nie działa." : "The audio device is not running.", window_title,
              MB_OK | MB_ICONWARNING);
      cancel(*this);
      return 0;
    }
    const int64_t total =
        int64_t(take_hold_frames.load()) + take_release_frames.load() + take_tail_frames.load();
    length = int32_t(std::clamp<int64_t>(total, 0, room));
    // The device went away before this take recorded anything: there is no take.
    if (length == 0 && engine::driver_lost()) {
      release_arrays();
      return 0;
    }
    take.length_frames = int32_t(std::clamp<int64_t>(int64_t(take_hold_frames.load()) + take_release_frames.load(),
                                                     0, length));
    queue_midi_event(0x80, uint8_t(note), uint8_t(velocity), 0);
    flush_midi_events();

    // The instruments played in real time; their effects come now.
    bool any_effect = effect.load() != nullptr && !is_instrument(effect.load());
    if (rack && !rack->bypassed())
      for (int32_t i = 0; i < 16; ++i)
        any_effect = any_effect || (rack->instance(i) != nullptr && !is_instrument(rack->instance(i)));
    if (OfflineProcessing.load() && any_effect) {
      for (int32_t p = 0; p < length; p += block) {
        prepare_block();
        const int32_t n = std::min(block, length - p);
        std::copy(left.begin() + p, left.begin() + p + n, process_buffers[1][0].data);
        std::copy(right.begin() + p, right.begin() + p + n, process_buffers[1][1].data);
        process_block(true);
        // Only the take's own frames come back: the arrays end soon after it.
        std::copy(process_buffers[1][0].data, process_buffers[1][0].data + n, left.begin() + p);
        std::copy(process_buffers[1][1].data, process_buffers[1][1].data + n, right.begin() + p);
      }
    }
  } else {
    int64_t total = int64_t(dl) + take.length_frames + dr + int64_t(2) * block;
    total = std::min<int64_t>(total / block * block, 0x0FFFFFFF / block * block);
    length = int32_t(total);
    left.assign(size_t(length) + 16, 0.0f);
    right.assign(size_t(length) + 16, 0.0f);
    auto render_silence = [&](int64_t frames) {
      for (int64_t p = 0; p < frames; p += block) {
        prepare_block();
        process_block();
      }
    };
    render_silence(whole_rate);
    const int64_t on_frame = 0;
    const int64_t off_frame = int64_t(std::trunc(double(fHold) * rate));
    if (AutoTrim.load()) render_silence(int64_t(5) * whole_rate);
    take_hold_progress = int32_t(std::min<int64_t>(off_frame, 0x7FFFFFFF));
    take_release_progress = std::max(0, take.length_frames - take_hold_progress);
    for (int32_t p = 0; p < length; p += block) {
      if (on_frame >= p && on_frame < p + block)
        queue_midi_event(0x90, uint8_t(note), uint8_t(velocity), int32_t(on_frame - p));
      if (off_frame >= p && off_frame < p + block)
        queue_midi_event(0x80, uint8_t(note), uint8_t(velocity), int32_t(off_frame - p));
      flush_midi_events();
      prepare_block();
      process_block();
      if (StreamingWait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::copy(process_buffers[1][0].data, process_buffers[1][0].data + block, left.begin() + p);
      std::copy(process_buffers[1][1].data, process_buffers[1][1].data + block, right.begin() + p);
      take_position = p;
      pump_run(*this);
      wait_while_paused(*this);
      if (abort_requested.load()) {
        release_arrays();
        return 0;
      }
    }
    queue_midi_event(0x80, uint8_t(note), uint8_t(velocity), 0);
    flush_midi_events();
    render_silence(int64_t(10) * whole_rate);
    const float gain = float(std::pow(10.0, double(HardwareGainLevel.load()) / 20.0));
    for (int32_t i = 0; i < length; ++i) {
      left[size_t(i)] *= gain;
      right[size_t(i)] *= gain;
    }
  }

  // The plug-ins' delays: each side moves by its own sum.
  if (dl > 0 && dl < length) {
    shift_toward_start(left.data(), length, dl);
    length -= dl;
  }
  if (dr > 0 && dr < length) {
    shift_toward_start(right.data(), length, dr);
    length -= dr;
  }
  if (MonoExport)
    std::copy(left.begin(), left.begin() + length, right.begin());
  else if (MonoExportRight)
    std::copy(right.begin(), right.begin() + length, left.begin());

  if (hardware) {
    if (UseManualStop) {
      int32_t i = length - 1;
      while (i >= 100 && left[size_t(i)] == 0.0f && right[size_t(i)] == 0.0f) --i;
      length = i + 1;
      take.length_frames = length;
    }
    if (!DisableASIODelayCompensation && asio_latency > 0 && asio_latency < length) {
      shift_toward_start(left.data(), length, asio_latency);
      shift_toward_start(right.data(), length, asio_latency);
    }
    // No pause before a next take that will not come.
    if (!engine::driver_lost())
      pump_of(*this).sleep(uint32_t(std::clamp(double(fPause) * 1000.0, 0.0, 100000000.0)));
    pump_run(*this);
    wait_while_paused(*this);
    if (abort_requested.load()) {
      release_arrays();
      return 0;
    }
  }

  // Finishing: trim, fade, measure, write.
  if (!hardware && AutoTrim.load()) {
    const float threshold = float(std::pow(10.0, -119.0 / 20.0));
    int32_t i = length - 1;
    while (i > 0 && !(std::fabs(left[size_t(i)]) > threshold || std::fabs(right[size_t(i)]) > threshold)) --i;
    length = int32_t(std::min<int64_t>(int64_t(std::max(i, 0)) + int32_t(std::trunc(0.1 * rate)), length));
  }
  const int32_t m = SF2::round_int(rate * 0.005);
  if (m > 0 && length > m)
    for (int32_t i = length - m; i < length; ++i) {
      const float f = float(length - i) / float(m);
      left[size_t(i)] *= f;
      right[size_t(i)] *= f;
    }
  // A short take is written as 100 frames: the frames past it are silence.
  const int32_t frames = std::max(length, 100);
  const int32_t channels = take.channels == 1 ? 1 : 2;
  std::vector<float> interleaved(size_t(frames) * size_t(channels), 0.0f);
  for (int32_t i = 0; i < length; ++i) {
    if (channels == 1) {
      interleaved[size_t(i)] = left[size_t(i)];
    } else {
      interleaved[2 * size_t(i)] = left[size_t(i)];
      interleaved[2 * size_t(i) + 1] = right[size_t(i)];
    }
  }
  release_arrays();
  float peak = 0.0f;
  for (float x : interleaved) peak = std::max(peak, std::fabs(x));
  take.peak = take.level = peak;
  take.gain = 1.0f;
  if ((NormalizeMode == 2 || NormalizeMode == 3) && peak > 0.0f) {
    const float scale = 1.0f / peak;
    for (float& x : interleaved) x *= scale;
    take.peak = take.gain = 1.0f;
  }
  take.length_frames = frames;
  take.bits = 32;
  std::vector<uint8_t> words(interleaved.size() * sizeof(float));
  std::memcpy(words.data(), interleaved.data(), words.size());
  std::vector<float>().swap(interleaved);
  const std::vector<uint8_t> file =
      take_wave_file(BITS_FLOAT32, uint32_t(channels), uint32_t(SF2::round_int(rate)), words);
  int code = 0;
  if (!io::write_file_atomically(take.path, file, &code, io::Existing::Replace)) {
    message((polish(*this) ? "Nie można zapisać pliku " : "Can't write the file ") + take.path + ": " +
                std::strerror(code),
            window_title, MB_OK | MB_ICONWARNING);
    cancel(*this);
    return 0;
  }
  take.not_recorded = 0;
  return 1;
}

// ---- after the run

void VSTCONVERTER::apply_level_steps() {
  const std::vector<RecordedTake> recorded = recorded_takes();
  auto each_layer = [&recorded](auto&& f) {
    for (const RecordedTake& t : recorded) f(t.take());
  };
  if (RecoverVelocity) {
    // Region by region: the recorded takes of one region follow each other.
    for (auto first = recorded.begin(); first != recorded.end();) {
      const auto end = std::find_if(first, recorded.end(),
                                    [&](const RecordedTake& t) { return t.region != first->region; });
      if (end - first >= 2) {
        float loudest = 0.0f;
        for (auto t = first; t != end; ++t) loudest = std::max(loudest, t->take().peak);
        const float first_level = first->take().level;
        for (auto t = first; t != end; ++t) {
          VELSAMPLE& s = t->take();
          if (s.peak > 0.0f) s.gain = loudest / s.peak;
          s.level = first_level;
        }
      }
      first = end;
    }
  }
  if (NormalizeMode == 3) normalize_take_levels();
  // A take that would clip as it is to be written comes down to full scale.
  // Its level is peak x gain: the velocity recovery has raised quieter takes
  // to the loudest one's level, so they come down with it and a region's
  // layers keep their order of loudness.
  each_layer([](VELSAMPLE& s) {
    if (s.peak > 0.0f && s.peak * s.gain > 1.0f) s.gain = 1.0f / s.peak;
  });
  if (NormalizeMode == 1) {
    float loudest = 0.0f;
    each_layer([&](VELSAMPLE& s) { loudest = std::max(loudest, s.peak * s.gain); });
    if (loudest > 0.0f) each_layer([&](VELSAMPLE& s) { s.gain /= loudest; });
  }
  each_layer([](VELSAMPLE& s) {
    if (s.gain != 1.0f) rewrite_with_gain(s.path, s.gain);
  });
}

bool VSTCONVERTER::hand_over_bank(SamplingTarget form, BankDocument& doc, std::string* error) {
  const std::vector<RecordedTake> takes = recorded_takes();
  if (takes.empty()) return true;
  const uint32_t n = uint32_t(takes.size());

  SF2 bank = BankDocument::fresh_bank_of(doc.bank());
  for (std::string& t : bank.info_texts) t.clear();
  bank.info_texts[13] = "Vorlamp";  // ISFT, the creating software
  bank.allocate(n + 8, 2, 1, n);
  bank.sample_count = n;
  bank.zone_count = n;
  bank.layer_count = 1;
  bank.preset_count = 1;
  LAYERDATA& layer = bank.layers[0];
  for (uint32_t k = 0; k < n; ++k) {
    const REGIONDATA& r = *takes[k].region;
    const VELDATA& v = *takes[k].layer;
    const VELSAMPLE& t = v.sample;
    SAMPLEDATA& s = bank.samples[k];
    set_text(s.name, t.name);
    set_text(s.output_name, t.name);
    s.data_offset = 44;
    const int32_t align = t.bits / 8 * t.channels;
    s.data_bytes = align * t.length_frames;
    if (s.data_bytes == 0) s.data_bytes = align * 100;
    s.file_kind = 0;
    s.encoding = t.bits == 32 ? 3 : 1;
    s.rate = VST_samplerate.load();
    s.bits = int16_t(t.bits);
    s.bytes_per_sample = int16_t(t.bits / 8);
    s.channels = int16_t(t.channels);
    s.interleaved = t.channels == 2;
    s.root_key = r.root_key;
    s.source_path = t.path;
    s.own_file = 1;
    s.in_preset = 1;
    s.zone_used = 1;

    ZONEDATA& z = bank.zones[k];
    z.sample = uint16_t(k);
    auto gen = [&z](int slot, float value) {
      z.gens[slot] = value;
      z.gen_set[slot] = 1;
    };
    gen(GEN_KEY_RANGE, float(r.key_low + 256 * r.key_high));
    gen(GEN_VEL_RANGE, float(v.vel_low + 256 * v.vel_high));
    gen(GEN_ROOT_KEY, float(r.root_key));
    gen(GEN_VOL_ENV_RELEASE, float(1200.0 * std::log2(0.1)));
    z.end_override = z.end_override_at_load = t.length_frames;
    z.end_override_set = 1;
    if (NormalizeMode == 3 && t.level != 1.0f) {
      const double d = t.level < 1e-7f ? -144.0 : 20.0 * std::log10(double(t.level));
      gen(GEN_ATTENUATION, float(-(10.0 / 0.385) * d));
    }
    reflist::append_zone(layer.zone_list, k);
  }
  set_text(layer.name, program_name);
  layer.gens[GEN_KEY_RANGE] = int16_t(FULL_RANGE);
  layer.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
  layer.gens[GEN_INSTRUMENT] = 0;
  layer.gen_set[GEN_KEY_RANGE] = layer.gen_set[GEN_VEL_RANGE] = layer.gen_set[GEN_INSTRUMENT] = 1;
  PRESETDATA& preset = bank.presets[1];
  set_text(preset.name, program_name.substr(0, 20));
  preset.export_mark = 1;
  reflist::append_layer(preset.layer_list, 0);
  bank.source_format = SOURCE_SFZ;

  // The SFZ text beside the takes, through the format table: the takes are
  // its sample files already, so the writer writes the text alone.
  const std::string path = take_folder + "Sampling.sfz";
  const formats::DestKey* key = formats::find_dest_key("sfzet_wave");
  if (!key || !key->write) {
    if (error) *error = polish(*this) ? "Ta wersja nie zapisuje plików SFZ." : "This version does not write SFZ files.";
    return false;
  }
  // The text of an earlier run is the program's own: it is replaced.
  std::remove(path.c_str());
  NoSamples samples;
  const formats::WriteResult written = key->write({.bank = bank,
                                                   .options = form.options,
                                                   .key = key->key,
                                                   .path = path,
                                                   .preset = 1,
                                                   .samples = samples,
                                                   .report = host_reporter(),
                                                   .samples_in_place = true});
  if (!written.ok) {
    if (error) *error = written.error;
    return false;
  }

  // Opened as a click in the bank list opens it, into a document of the
  // run's own: the window's document and lists change only when it opened.
  BankDocument opened;
  opened.bank() = std::move(bank);
  BankList list = form.list;
  list.FPathList = {{false, path}};
  list.FBankIndex = -1;
  list.FBankPath.clear();
  BankCursor cursor = form.cursor;
  cursor.FPresetSelection.clear();
  cursor.FSelection.clear();
  // Opened as the SFZ text it is, whatever the browser's filter; the filter stays.
  const uint8_t all_formats = list.all_formats;
  list.all_formats = 0;
  const formats::OpenResult result = formats::open_entry(opened, {form.options, list, cursor}, 0, false);
  list.all_formats = all_formats;
  if (!result.ok) {
    if (error) *error = result.error;
    return false;
  }
  // The reader names the preset after the file and fills the information
  // texts from it; the bank is the program's name, made by this program.
  SF2& opened_bank = opened.bank();
  if (opened_bank.preset_count >= 1 && opened_bank.presets.size() > 1)
    set_text(opened_bank.presets[1].name, program_name.substr(0, 20));
  for (std::string& t : opened_bank.info_texts) t.clear();
  opened_bank.info_texts[13] = "Vorlamp";
  doc.take(std::move(opened_bank), opened.entry(), opened.path(), opened.captions(), opened.extras());
  // The browser's list keeps its files, so that a click on one opens it; the
  // sampled bank is its last entry (or the entry already naming the file).
  list.FPathList = std::move(form.list.FPathList);
  auto same = std::find_if(list.FPathList.begin(), list.FPathList.end(),
                           [&](const BankList::PathEntry& e) { return !e.wave && e.path == path; });
  if (same == list.FPathList.end()) same = list.FPathList.insert(list.FPathList.end(), {false, path});
  list.FBankIndex = int32_t(same - list.FPathList.begin());
  list.FBankPath = path;
  form.list = std::move(list);
  // Nothing of the bank before is an edit of this one.
  if (form.edits) {
    form.edits->FLoopBackup.clear();
    form.edits->FLoopEdits.clear();
    form.edits->FResampledActive = 0;
  }
  form.cursor = std::move(cursor);
  form.cursor.FCurPreset = 1;
  form.cursor.FCurLayer = form.cursor.FCurZone = -1;
  form.cursor.FCurSample = -1;
  // The window rebuilds its lists from the document.
  if (view) view->show_sampled_bank("SAMPLING", program_name + ".sfz");
  return true;
}

// ---- the run

std::string VSTCONVERTER::take_folder_for_run(std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path system = fs::temp_directory_path(ec);
  auto same_folder = [](const fs::path& a, const fs::path& b) {
    std::error_code e;
    return fs::equivalent(a, b, e);
  };
  if (TempFolder.empty() || ec || same_folder(TempFolder, system)) return private_temp_folder(error);
  // A folder the user chose: the takes go into a folder of the program's own
  // inside it, made anew (never one that was there) and closed to others, so
  // no file of the user's there is ever replaced. It serves the program's
  // later runs while it stays as made.
  std::string base = TempFolder;
  if (base.back() != '/') base += '/';
  auto still_ours = [](const std::string& folder) {
    struct stat st;
    std::string p = folder;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  };
  if (!chosen_take_folder_.empty() && chosen_take_folder_.compare(0, base.size(), base) == 0 &&
      chosen_take_folder_.find('/', base.size()) == chosen_take_folder_.size() - 1 && still_ours(chosen_take_folder_))
    return chosen_take_folder_;
  std::string made = base + "vrlp-takes-XXXXXX";
  if (!::mkdtemp(made.data())) {
    if (error) *error = base + ": " + std::strerror(errno);
    chosen_take_folder_.clear();
    return {};
  }
  chosen_take_folder_ = made + "/";
  return chosen_take_folder_;
}

bool VSTCONVERTER::has_instrument_to_render() const {
  if (effect.load()) return true;
  if (rack && !rack->bypassed())
    for (int32_t i = 0; i < 16; ++i)
      if (is_instrument(rack->instance(i))) return true;
  return false;
}

bool VSTCONVERTER::say_when_no_instrument() {
  if (hardware_mode.load() || has_instrument_to_render()) return false;
  message(polish(*this) ? "Nie wczytano instrumentu." : "No instrument is loaded.", window_title,
          MB_OK | MB_ICONWARNING);
  return true;
}

void VSTCONVERTER::sampling_run(SamplingTarget form, BankDocument& doc) {
  if (region_count <= 0) return;
  // Rendering with nothing to play would make a silent bank in place of the user's.
  if (say_when_no_instrument()) return;
  abort_requested.store(0);
  pause_requested.store(0);
  repeat_requested.store(0);
  next_requested.store(0);
  take_position = 0;
  sort_regions();
  int16_t saved_key_map[128];
  std::copy(std::begin(key_map), std::end(key_map), saved_key_map);
  const int32_t saved_region_count = region_count;

  std::string folder_error;
  take_folder = take_folder_for_run(&folder_error);
  if (take_folder.empty()) {
    message((polish(*this) ? "Nie można utworzyć folderu tymczasowego: " : "Can't make the temporary folder: ") +
                folder_error,
            window_title, MB_OK | MB_ICONWARNING);
    return;
  }

  // Names and records; names stay unique, also where regions share a root.
  status_suffix.clear();
  const double rate = VST_samplerate.load();
  std::set<std::string> file_names;
  int32_t layers = 0;
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    if (!r.used) continue;
    for (int32_t j = 0; j < live_layers(r); ++j) {
      VELDATA& v = r.layers[size_t(j)];
      VELSAMPLE& t = v.sample;
      const std::string name = take_name(form.options, r, j);
      std::string file;
      for (int32_t copy = 1;; ++copy) {
        t.name = name;
        if (copy > 1) t.name += form.options.FNameFillChar + std::to_string(copy);
        // The file name is the name as the sample list holds it, made safe.
        char safe[sizeof SAMPLEDATA::name];
        set_text(safe, t.name);
        SF2::sanitize_name(safe);
        SF2::trim_right(safe);
        file = safe;
        std::string key = file;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (file_names.insert(key).second) break;
      }
      t.path = take_folder + file + ".wav";
      t.hold_frames = SF2::round_int(double(v.hold_time) * rate);
      int32_t length = int32_t(std::clamp(std::trunc((double(v.hold_time) + v.release_time) * rate), 0.0, 1e9));
      t.length_frames = length - length % 2;
      t.gain = 1.0f;
      t.peak = 0.0f;
      t.level = 0.0f;
      t.channels = MonoExport || MonoExportRight ? 1 : 2;
      t.bits = 32;
      t.not_recorded = 1;  // until its take is written
      ++layers;
    }
  }
  run_layers = layers;

  const bool hardware = hardware_mode.load() != 0;
  if (!hardware) run_title = 1;
  run_panel_shown = 1;
  run_progress = 0;
  int32_t width = 828, height = 566;
  if (view) view->client_size(width, height);
  layout_run_panel(width, height);
  saved_caption = view ? view->caption() : std::string();
  const double per_layer = double(fHold) + fRelease + fPause;
  const auto caption_for = [](int64_t seconds) { return "Sampling: " + clock_text(seconds); };
  if (view) view->set_caption(caption_for(int64_t(std::trunc(double(layers == 1 ? 1 : layers + 1) * per_layer))));
  peak_meter().max_left_db.store(-144.0f);
  peak_meter().max_right_db.store(-144.0f);
  peak_meter().hold_left_db.store(-144.0f);
  peak_meter().hold_right_db.store(-144.0f);
  const int32_t saved_latency = asio_latency;
  asio_latency = std::min(asio_latency, block_size) + SF2::round_int(rate * double(midiLatency) * 0.001);

  if (hardware && AutoTrim.load()) {
    // The noise floor: the input's peaks over five seconds, raised by 2 dB.
    input_peak_left.store(0);
    input_peak_right.store(0);
    input_monitor.store(1);
    for (int32_t waited = 0; waited < 5000; waited += 25) {
      pump_run(*this);
      pump_of(*this).sleep(25);
    }
    input_monitor.store(0);
    auto floor_db = [](float peak) { return (peak > 1e-6f ? 20.0f * std::log10(peak) : -144.0f) + 2.0f; };
    silence_threshold_left.store(floor_db(input_peak_left.load()));
    silence_threshold_right.store(floor_db(input_peak_right.load()));
  }

  const auto started = std::chrono::steady_clock::now();
  int32_t done = 0;
  // The driver's device went away (its sound server stopped): the run stops
  // and its bank is the takes recorded until then.
  bool lost = false;
  int32_t written = 0;
  for (int32_t i = 0; i < region_count && !abort_requested.load() && !lost; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    if (!r.used) continue;
    for (int32_t j = 0; j < live_layers(r) && !abort_requested.load() && !lost; ++j) {
      VELDATA& v = r.layers[size_t(j)];
      take_note = r.root_key;
      take_velocity = v.play_velocity;
      fRelease = v.release_time;
      fHold = v.hold_time;
      redraw(*this);
      run_progress = (done * 1000 + 1000) / std::max(layers, 1);
      redraw(*this);
      try {
        written += record_layer(v.sample, r.root_key, v.play_velocity);
      } catch (const std::bad_alloc&) {
        message(polish(*this) ? "Za mało pamięci na nagranie próbki." : "Not enough memory to record the sample.",
                window_title, MB_OK | MB_ICONWARNING);
        cancel(*this);
      }
      const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started).count();
      const int64_t remaining = elapsed * (layers - done - 1) / (done + 1) / 1000;
      if (hardware)
        status_suffix = (polish(*this) ? "  (Pozostały czas: " : "  (Remaining time: ") + clock_text(remaining) + ")";
      else if (view)
        view->set_caption(caption_for(remaining));
      ++done;
      pump_run(*this);
      lost = hardware && engine::driver_lost();
    }
  }

  if (view) view->set_caption(saved_caption);
  run_title = 0;
  if (lost) {
    const bool pl = polish(*this);
    std::string text = devices::result_text(devices::WAVERR_OUTPUTLOST, pl);
    if (written > 0)
      text += pl ? "\r\n\r\nPróbkowanie przerwano: bank tworzą próbki nagrane do tej chwili."
                 : "\r\n\r\nSampling stopped: the samples recorded until then make the bank.";
    else
      text += pl ? "\r\n\r\nPróbkowanie przerwano, zanim cokolwiek nagrano."
                 : "\r\n\r\nSampling stopped before anything was recorded.";
    // Under the program's name, as the program's other boxes are.
    message(text, host().caption, MB_OK | MB_ICONWARNING);
  }
  if (!abort_requested.load()) {
    apply_level_steps();
    convert_take_files(form.options);
    std::string error;
    if (!hand_over_bank(form, doc, &error) && !error.empty()) message(error, window_title, MB_OK | MB_ICONWARNING);
    std::copy(std::begin(saved_key_map), std::end(saved_key_map), key_map);
    region_count = saved_region_count;
  }
  if (view) {
    view->refresh_main_window();
    view->set_busy_cursor(false);
  }
  pause_requested.store(0);
  repeat_requested.store(0);
  next_requested.store(0);
  for (RUN_BUTTON& b : run_buttons) b.visible = b.highlighted = 0;
  asio_latency = saved_latency;
}

}  // namespace vrlp
