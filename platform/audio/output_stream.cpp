#include "platform/audio/output_stream.h"

#include <RtAudio.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/audio/jack_output.h"
#include "platform/audio/rate_converter.h"
#include "platform/audio/rtaudio_devices.h"

namespace vrlp::audio {

const char* const kNullDeviceName = "No sound card (silent output)";

uint32_t bytes_per_sample(SampleFormat f) {
  switch (f) {
    case SampleFormat::Int16: return 2;
    case SampleFormat::Int32:
    case SampleFormat::Float32: return 4;
  }
  return 2;
}

void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  });
}

void RenderGate::close() {
  open_.store(false);
  while (busy_.load()) std::this_thread::yield();
}

namespace {

StreamError map_error(RtAudioError::Type t) {
  switch (t) {
    case RtAudioError::NO_DEVICES_FOUND:
    case RtAudioError::INVALID_DEVICE: return StreamError::NoDevice;
    case RtAudioError::INVALID_PARAMETER:
    case RtAudioError::INVALID_USE: return StreamError::BadFormat;
    case RtAudioError::MEMORY_ERROR: return StreamError::NoMemory;
    default: return StreamError::Driver;
  }
}

RtAudioFormat rt_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::Int16: return RTAUDIO_SINT16;
    case SampleFormat::Int32: return RTAUDIO_SINT32;
    case SampleFormat::Float32: return RTAUDIO_FLOAT32;
  }
  return RTAUDIO_SINT16;
}

class RtOutputStream final : public OutputStream {
 public:
  RtOutputStream(RtAudio::Api api, unsigned device) : api_(api), device_(device) {}
  ~RtOutputStream() override { close(); }

  StreamError open(const StreamConfig& config, RenderFn render) override {
    close();
    config_ = config;
    render_ = std::move(render);
    try {
      rt_ = std::make_unique<RtAudio>(api_);
      rt_->showWarnings(false);
      RtAudio::StreamParameters out;
      out.deviceId = device_;
      out.nChannels = config.channels;
      RtAudio::StreamOptions options;
      options.streamName = "vrlp";
      unsigned frames = config.block_frames;
      rt_->openStream(&out, nullptr, rt_format(config.format), config.rate, &frames, &RtOutputStream::callback, this,
                      &options);
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
      rt_.reset();
      return map_error(e.getType());
    } catch (const std::bad_alloc&) {
      rt_.reset();
      return StreamError::NoMemory;
    }
    return StreamError::None;
  }

  bool start() override {
    if (!rt_) return false;
    gate_.open();
    try {
      if (!rt_->isStreamRunning()) rt_->startStream();
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
      gate_.close();
      return false;
    }
    return true;
  }

  void stop() override {
    gate_.close();
    if (!rt_) return;
    try {
      if (rt_->isStreamRunning()) rt_->abortStream();
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
    }
  }

  void close() override {
    stop();
    if (!rt_) return;
    try {
      if (rt_->isStreamOpen()) rt_->closeStream();
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
    }
    rt_.reset();
  }

  bool is_open() const override { return rt_ != nullptr; }
  const std::string& error_detail() const override { return detail_; }

  // The rates the device lists. JACK lists the server's rate alone; a
  // device that could not be probed is taken to play any rate, as before.
  bool takes_rate(uint32_t rate) override {
    const RtAudio::DeviceInfo& info = probe();
    if (!info.probed || info.sampleRates.empty()) return true;
    return std::find(info.sampleRates.begin(), info.sampleRates.end(), rate) != info.sampleRates.end();
  }

  uint32_t own_rate() override {
    const RtAudio::DeviceInfo& info = probe();
    if (!info.probed) return 0;
    if (info.preferredSampleRate) return info.preferredSampleRate;
    for (unsigned r : {48000u, 44100u})
      if (std::find(info.sampleRates.begin(), info.sampleRates.end(), r) != info.sampleRates.end()) return r;
    return info.sampleRates.empty() ? 0 : info.sampleRates.back();
  }

 private:
  // Asked once per stream, when first needed: a JACK server's rate is the
  // one it runs at now.
  const RtAudio::DeviceInfo& probe() {
    if (probed_) return info_;
    probed_ = true;
    try {
      RtAudio rt(api_);
      rt.showWarnings(false);
      if (device_ < rt.getDeviceCount()) info_ = rt.getDeviceInfo(device_);
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
      info_ = RtAudio::DeviceInfo();
    }
    return info_;
  }

  static int callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<RtOutputStream*>(user);
    if (self->gate_.enter()) {
      self->render_(out, frames);
      self->gate_.leave();
    } else {
      std::memset(out, 0, size_t(frames) * self->config_.channels * bytes_per_sample(self->config_.format));
    }
    return 0;
  }

  RtAudio::Api api_;
  unsigned device_;
  StreamConfig config_;
  RenderFn render_;
  std::unique_ptr<RtAudio> rt_;
  RenderGate gate_;
  std::string detail_;
  bool probed_ = false;
  RtAudio::DeviceInfo info_;
};

// Plays into nothing on a thread of its own, at the pace a card would ask
// for blocks, or with no pause at all.
class NullStream final : public OutputStream {
 public:
  NullStream(Pace pace, Tap tap) : pace_(pace), tap_(std::move(tap)) {}
  ~NullStream() override { close(); }

  StreamError open(const StreamConfig& config, RenderFn render) override {
    close();
    if (config.rate == 0 || config.channels == 0 || config.block_frames == 0) return StreamError::BadFormat;
    config_ = config;
    render_ = std::move(render);
    quit_ = false;
    running_ = false;
    woken_ = false;
    thread_ = std::thread(&NullStream::run, this);
    return StreamError::None;
  }

  bool start() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return false;
    running_ = true;
    cv_.notify_all();
    return true;
  }

  void stop() override {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return idle_; });
  }

  void close() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      running_ = false;
      cv_.notify_all();
    }
    thread_.join();
  }

  bool is_open() const override { return thread_.joinable(); }
  const std::string& error_detail() const override { return detail_; }

  // Takes the lock only when the thread sleeps for want of something to
  // play, so a writer never waits on a running thread.
  void wake() override {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!parked_.load()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }

 private:
  void run() {
    using clock = std::chrono::steady_clock;
    std::vector<uint8_t> block(size_t(config_.block_frames) * config_.channels * bytes_per_sample(config_.format));
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(double(config_.block_frames) / config_.rate));
    std::unique_lock<std::mutex> lock(mutex_);
    bool pacing = false;
    for (;;) {
      if (!running_) {
        pacing = false;
        idle_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return quit_ || running_; });
      }
      if (quit_) return;
      // Nothing to play: at the real pace the thread sleeps until something
      // is (no silent blocks are made). The fast pace, the tests' "as fast
      // as it can", keeps running.
      if (pace_ == Pace::RealTime && config_.idle) {
        // Marked before the last look, so that a write after it wakes the thread.
        parked_.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!woken_ && config_.idle()) {
          pacing = false;
          cv_.wait(lock, [this] { return quit_ || !running_ || woken_; });
          parked_.store(false);
          continue;
        }
        parked_.store(false);
      }
      woken_ = false;
      if (!pacing) {
        next_ = clock::now();
        pacing = true;
      }
      idle_ = false;
      lock.unlock();
      render_(block.data(), config_.block_frames);
      if (tap_) tap_(block.data(), config_.block_frames);
      if (pace_ == Pace::RealTime) {
        next_ += period;
        std::this_thread::sleep_until(next_);
      } else {
        std::this_thread::yield();
      }
      lock.lock();
    }
  }

  Pace pace_;
  Tap tap_;
  StreamConfig config_;
  RenderFn render_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false, quit_ = false, idle_ = true, woken_ = false;
  std::atomic<bool> parked_{false};
  std::chrono::steady_clock::time_point next_;
  std::string detail_;
};

}  // namespace

struct NullClock::State {
  uint32_t only_rate = 0;
  std::mutex mutex;
  RenderFn render;
  StreamConfig config;
  Tap tap;
  bool open = false, started = false;
  bool gone = false;
  uint32_t generation = 0;  // grows each time the device goes away
  uint32_t open_generation = 0;  // the open stream's
};

namespace {

class ClockStream final : public OutputStream {
 public:
  ClockStream(std::shared_ptr<NullClock::State> state, Tap tap) : state_(std::move(state)), tap_(std::move(tap)) {}
  ~ClockStream() override { close(); }
  StreamError open(const StreamConfig& config, RenderFn render) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (config.rate == 0 || config.channels == 0) return StreamError::BadFormat;
    if (!takes_rate(config.rate)) {
      detail_ = "the device plays at " + std::to_string(state_->only_rate) + " Hz only";
      return StreamError::BadFormat;
    }
    if (state_->gone) {
      detail_ = "the device is gone";
      return StreamError::Lost;
    }
    // A lost stream holds the device no more: its server is another one now.
    if (state_->open && state_->open_generation == state_->generation) return StreamError::Driver;
    generation_ = state_->open_generation = state_->generation;
    state_->render = std::move(render);
    state_->config = config;
    state_->tap = tap_;
    state_->open = true;
    state_->started = false;
    mine_ = true;
    return StreamError::None;
  }
  bool start() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!mine_) return false;
    state_->started = true;
    return true;
  }
  // advance() renders under the lock, so taking it waits out a render.
  void stop() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (mine_ && generation_ == state_->open_generation) state_->started = false;
  }
  void close() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!mine_) return;
    mine_ = false;
    // A lost stream closed after another took the device leaves that one be.
    if (generation_ != state_->open_generation) return;
    state_->started = state_->open = false;
    state_->render = nullptr;
    state_->tap = nullptr;
  }
  bool is_open() const override { return mine_; }
  bool lost() const override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return mine_ && generation_ != state_->generation;
  }
  const std::string& error_detail() const override { return detail_; }
  bool takes_rate(uint32_t rate) override { return !state_->only_rate || rate == state_->only_rate; }
  uint32_t own_rate() override { return state_->only_rate; }

 private:
  std::shared_ptr<NullClock::State> state_;
  Tap tap_;
  bool mine_ = false;
  uint32_t generation_ = 0;
  std::string detail_;
};

// Opens the device at the rate asked for when it takes it; else, or when it
// refuses that rate after all, at its own rate, with a converter between the
// render function and the device.
class RateMatchedStream final : public OutputStream {
 public:
  explicit RateMatchedStream(std::unique_ptr<OutputStream> device) : device_(std::move(device)) {}
  ~RateMatchedStream() override { close(); }

  StreamError open(const StreamConfig& config, RenderFn render) override {
    close();
    detail_.clear();
    if (config.rate == 0 || config.channels == 0 || !render) return device_->open(config, std::move(render));
    StreamError e = StreamError::BadFormat;
    if (device_->takes_rate(config.rate)) {
      e = device_->open(config, render);
      if (e == StreamError::None) return e;
      // No device, or no memory: another rate would not help.
      if (e == StreamError::NoDevice || e == StreamError::NoMemory || e == StreamError::Lost) return e;
    }
    const uint32_t rate = device_->own_rate();
    if (rate == 0 || rate == config.rate) return e;
    std::unique_ptr<RateConverter> converter =
        RateConverter::make(config.rate, rate, config.format, config.channels, std::move(render));
    if (!converter) {
      detail_ = "no conversion from " + std::to_string(config.rate) + " Hz to " + std::to_string(rate) + " Hz";
      return StreamError::BadFormat;
    }
    StreamConfig at = config;
    at.rate = rate;
    RateConverter* c = converter.get();
    e = device_->open(at, [c](void* out, uint32_t frames) { c->render(out, frames); });
    if (e == StreamError::None) converter_ = std::move(converter);
    return e;
  }

  bool start() override { return device_->start(); }

  void stop() override {
    device_->stop();
    // The device renders no more: what the converter held is dropped, so a
    // start plays nothing from before the stop.
    if (converter_) converter_->reset();
  }

  void close() override {
    device_->close();
    converter_.reset();
  }

  bool is_open() const override { return device_->is_open(); }
  bool lost() const override { return device_->lost(); }
  void wake() override { device_->wake(); }
  const std::string& error_detail() const override { return detail_.empty() ? device_->error_detail() : detail_; }

 private:
  std::unique_ptr<OutputStream> device_;
  std::unique_ptr<RateConverter> converter_;
  std::string detail_;
};

std::unique_ptr<OutputStream> rate_matched(std::unique_ptr<OutputStream> device) {
  return std::make_unique<RateMatchedStream>(std::move(device));
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The first line of the first of these files that can be read.
std::string first_line(std::initializer_list<const char*> files) {
  for (const char* f : files) {
    std::ifstream in(f);
    std::string line;
    if (in && std::getline(in, line) && !line.empty()) return line;
  }
  return std::string();
}

// PulseAudio's client library makes its runtime folder (a "pulse-*" folder
// in the temporary folder, linked from the user's configuration) the moment
// it looks for a server, and with no server there the folder stays behind.
// So the backend is probed only when a server's socket is where the library
// would look for it, found without making anything.
bool pulse_server_present() {
  if (!env("PULSE_SERVER").empty()) return true;
  if (const std::string runtime = env("PULSE_RUNTIME_PATH"); !runtime.empty()) return is_socket(runtime + "/native");
  if (const std::string xdg = env("XDG_RUNTIME_DIR"); !xdg.empty() && is_socket(xdg + "/pulse/native")) return true;
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty() && !env("HOME").empty()) config = env("HOME") + "/.config";
  const std::string machine = first_line({"/etc/machine-id", "/var/lib/dbus/machine-id"});
  if (!config.empty() && !machine.empty() && is_socket(config + "/pulse/" + machine + "-runtime/native")) return true;
  return is_socket("/var/run/pulse/native") || is_socket("/run/pulse/native");
}

std::vector<OutputDevice> probe_devices() {
  ignore_broken_pipes();
  std::vector<OutputDevice> list;
  // Only the silent device, no sound card looked for (the tests run so).
  if (env("VRLP_AUDIO_OUTPUT") == "null") {
    list.push_back(null_device(Pace::RealTime));
    return list;
  }
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (RtAudio::Api api : apis) {
    if (api == RtAudio::RTAUDIO_DUMMY) continue;
    if (api == RtAudio::LINUX_PULSE && !pulse_server_present()) continue;
    // The list is made once a run.
    list_devices(api, [&] {
      return each_device(api, 2, [&](unsigned i, const std::string& name, const RtAudio::DeviceInfo& info) {
        OutputDevice d;
        d.name = name;
        d.is_default = info.isDefaultOutput;
        if (api == RtAudio::UNIX_JACK)
          d.make = [port = info.name] { return rate_matched(make_jack_stream(port)); };
        else
          d.make = [api, i] { return rate_matched(std::make_unique<RtOutputStream>(api, i)); };
        list.push_back(std::move(d));
      });
    });
  }
  if (list.empty()) list.push_back(null_device(Pace::RealTime));
  return list;
}

}  // namespace

NullClock::NullClock(uint32_t only_rate) : state_(std::make_shared<State>()) { state_->only_rate = only_rate; }
NullClock::~NullClock() = default;

OutputDevice NullClock::device(Tap tap) {
  OutputDevice d;
  d.name = kNullDeviceName;
  d.make = [state = state_, tap] { return rate_matched(std::make_unique<ClockStream>(state, tap)); };
  return d;
}

uint32_t NullClock::rate() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->open ? state_->config.rate : 0;
}

void NullClock::go_away() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->gone = true;
  ++state_->generation;
}

void NullClock::come_back() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->gone = false;
}

bool NullClock::advance(uint32_t frames) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->started || !state_->render || state_->open_generation != state_->generation) return false;
  std::vector<uint8_t> block(size_t(frames) * state_->config.channels * bytes_per_sample(state_->config.format));
  state_->render(block.data(), frames);
  if (state_->tap) state_->tap(block.data(), frames);
  return true;
}

std::unique_ptr<OutputStream> make_null_stream(Pace pace, Tap tap) {
  return rate_matched(std::make_unique<NullStream>(pace, std::move(tap)));
}

OutputDevice null_device(Pace pace, Tap tap) {
  OutputDevice d;
  d.name = kNullDeviceName;
  d.is_default = true;
  d.make = [pace, tap] { return make_null_stream(pace, tap); };
  return d;
}

const std::vector<OutputDevice>& output_devices() {
  static const std::vector<OutputDevice> devices = probe_devices();
  return devices;
}

const OutputDevice& default_output_device() {
  const auto& list = output_devices();
  for (const OutputDevice& d : list)
    if (d.is_default) return d;
  return list.front();
}

}  // namespace vrlp::audio
