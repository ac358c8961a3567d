// The driver layer over the sound server's devices (JACK, ALSA) through
// RtAudio: one duplex stream of 32-bit float channels, not interleaved, whose
// blocks are handed to the host as the halves of double buffers. A device
// without inputs still offers two silent inputs, so the host always finds a
// record pair to render into.
//
// When the JACK server stops under a running stream, RtAudio closes the
// stream on a thread of its own and tells nobody: the stream found closed
// while it was started is the driver's loss (lost()).
#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/audio/asio_driver.h"
#include "platform/audio/rtaudio_devices.h"

namespace vrlp::asio {

namespace {

constexpr int32_t kMinInputs = 2;
constexpr unsigned kWantedFrames = 512;

// run() reads channels_ and callbacks_ on RtAudio's thread without a lock, so the host's calls
// change them only after close_stream has ended the stream. init opens a stream just to learn the
// block size; create_buffers opens the one that start then runs.
class RtDriver final : public Driver {
 public:
  RtDriver(RtAudio::Api api, unsigned device, std::string name, const RtAudio::DeviceInfo& info)
      : api_(api), device_(device), name_(std::move(name)), device_inputs_(int32_t(info.inputChannels)),
        device_outputs_(int32_t(info.outputChannels)), rates_(info.sampleRates),
        rate_(info.preferredSampleRate ? double(info.preferredSampleRate) : 44100.0) {}
  // Ends the stream before the members go, since the callback holds a raw pointer to this object.
  ~RtDriver() override { exit(); }

  Result init(DriverInfo& info) override {
    info.version = 2;
    info.driver_version = 1;
    std::snprintf(info.name, sizeof info.name, "%s", name_.c_str());
    // The block size the device really runs at: asked once, so the host
    // plans with it.
    frames_ = kWantedFrames;
    if (!open_stream(frames_)) {
      std::snprintf(info.error_message, sizeof info.error_message, "%s", detail_.c_str());
      return Result::HardwareFault;
    }
    close_stream();
    initialised_ = true;
    return Result::Ok;
  }

  Result exit() override {
    if (!initialised_) return Result::NotPresent;
    stop();
    dispose_buffers();
    initialised_ = false;
    return Result::Ok;
  }

  Result start() override {
    // A stream exists only after create_buffers, so an earlier start answers InvalidMode. So does
    // a start after a loss, until the stream is opened anew.
    if (!rt_ || !rt_->isStreamOpen()) return Result::InvalidMode;
    try {
      if (!rt_->isStreamRunning()) rt_->startStream();
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
      return Result::HardwareFault;
    }
    started_ = true;
    return Result::Ok;
  }

  Result stop() override {
    if (!initialised_) return Result::NotPresent;
    // A lost stream is closed already: RtAudio closed it.
    if (lost()) return Result::Ok;
    // Not reached for a lost stream: started_ stays true there, and lost() goes on saying so until
    // close_stream.
    started_ = false;
    try {
      // Returns once the callback has returned for the last time.
      if (rt_ && rt_->isStreamRunning()) rt_->stopStream();
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
    }
    return Result::Ok;
  }

  // A stream that was never started, was stopped by the host or was released by close_stream does
  // not count as lost.
  bool lost() const override { return started_ && rt_ && !rt_->isStreamOpen(); }

  Result get_channels(int32_t& inputs, int32_t& outputs) override {
    if (!initialised_) return Result::NotPresent;
    // A device with 0 or 1 inputs reports 2, and run() fills the ones it lacks with zeros; 8
    // inputs stay 8.
    inputs = std::max(device_inputs_, kMinInputs);
    outputs = device_outputs_;
    return Result::Ok;
  }

  Result get_latencies(int32_t& input, int32_t& output) override {
    if (!initialised_) return Result::NotPresent;
    long latency = 0;
    try {
      if (rt_ && rt_->isStreamOpen()) latency = rt_->getStreamLatency();
    } catch (const RtAudioError&) {
    }
    // Both directions get the same figure, never less than one block: with 512 frames a stream
    // latency of 300 becomes 512, while 1100 stays. With no stream open the block size alone is
    // given.
    input = output = int32_t(std::max<long>(latency, long(frames_)));
    return Result::Ok;
  }

  Result get_buffer_size(int32_t& min, int32_t& max, int32_t& preferred, int32_t& granularity) override {
    if (!initialised_) return Result::NotPresent;
    min = max = preferred = int32_t(frames_);
    granularity = 0;
    return Result::Ok;
  }

  Result can_sample_rate(double rate) override {
    if (!initialised_) return Result::NotPresent;
    for (unsigned r : rates_)
      if (double(r) == rate) return Result::Ok;
    return Result::NoClock;
  }

  Result get_sample_rate(double& rate) override {
    if (!initialised_) return Result::NotPresent;
    rate = rate_;
    return Result::Ok;
  }

  Result set_sample_rate(double rate) override {
    if (!initialised_) return Result::NotPresent;
    if (can_sample_rate(rate) != Result::Ok) return Result::NoClock;
    if (rate == rate_) return Result::Ok;
    // Setting the current rate again has already succeeded above, even while running. A different
    // one needs the stream stopped, because RtAudio takes the rate only when a stream opens.
    if (rt_ && rt_->isStreamRunning()) return Result::InvalidMode;
    rate_ = rate;
    if (rt_ && rt_->isStreamOpen()) {
      close_stream();
      unsigned frames = frames_;
      // The host keeps pointers to halves of frames_ samples, so the reopened stream has to run at
      // the same block size.
      if (!open_stream(frames) || frames != frames_) return Result::HardwareFault;
    }
    return Result::Ok;
  }

  Result get_sample_position(double& position, double& system_time) override {
    if (!initialised_) return Result::NotPresent;
    position = double(position_.load());
    system_time = 0;
    return Result::Ok;
  }

  Result get_channel_info(ChannelInfo& info) override {
    if (!initialised_) return Result::NotPresent;
    int32_t inputs = 0, outputs = 0;
    get_channels(inputs, outputs);
    if (info.channel < 0 || info.channel >= (info.is_input ? inputs : outputs)) return Result::InvalidParameter;
    std::snprintf(info.name, sizeof info.name, "%s %d", info.is_input ? "Input" : "Output", info.channel + 1);
    info.type = Float32LSB;
    info.group = 0;
    info.is_active = false;
    for (const Channel& c : channels_)
      if (c.is_input == info.is_input && c.channel == info.channel) info.is_active = true;
    return Result::Ok;
  }

  Result create_buffers(BufferInfo* infos, int32_t count, int32_t size, const Callbacks& callbacks) override {
    if (!initialised_) return Result::NotPresent;
    if (size != int32_t(frames_) || count < 0) return Result::InvalidParameter;
    // Closes any earlier stream, so channels_ can be rebuilt with no callback running. From here
    // on a refusal leaves the driver without buffers.
    dispose_buffers();
    int32_t inputs = 0, outputs = 0;
    get_channels(inputs, outputs);
    for (int32_t i = 0; i < count; ++i)
      if (infos[i].channel < 0 || infos[i].channel >= (infos[i].is_input ? inputs : outputs))
        return Result::InvalidParameter;
    try {
      channels_.resize(size_t(count));
    } catch (const std::bad_alloc&) {
      return Result::NoMemory;
    }
    for (int32_t i = 0; i < count; ++i) {
      Channel& c = channels_[size_t(i)];
      c.is_input = infos[i].is_input;
      c.channel = infos[i].channel;
      for (auto& h : c.halves) h.assign(size_t(size), 0.0f);
      infos[i].buffers[0] = c.halves[0].data();
      infos[i].buffers[1] = c.halves[1].data();
    }
    callbacks_ = callbacks;
    unsigned frames = frames_;
    // frames is a copy, so RtAudio's answer cannot change frames_, the size the halves were just
    // made with. A different answer counts as a failure.
    if (!open_stream(frames) || frames != frames_) {
      close_stream();
      channels_.clear();
      return Result::HardwareFault;
    }
    return Result::Ok;
  }

  Result dispose_buffers() override {
    if (!initialised_) return Result::NotPresent;
    close_stream();
    channels_.clear();
    callbacks_ = {};
    return Result::Ok;
  }

  Result control_panel() override { return Result::NotPresent; }
  Result output_ready() override { return initialised_ ? Result::Ok : Result::NotPresent; }

 private:
  struct Channel {
    bool is_input = false;
    int32_t channel = 0;
    std::vector<float> halves[2];
  };

  // frames is the wanted block size going in and the real one coming out. Any earlier stream is
  // closed first, and a failure leaves rt_ null with RtAudio's message in detail_.
  bool open_stream(unsigned& frames) {
    close_stream();
    try {
      rt_ = std::make_unique<RtAudio>(api_);
      rt_->showWarnings(false);
      RtAudio::StreamParameters in, out;
      in.deviceId = out.deviceId = device_;
      in.nChannels = unsigned(device_inputs_);
      out.nChannels = unsigned(device_outputs_);
      RtAudio::StreamOptions options;
      options.flags = RTAUDIO_NONINTERLEAVED;
      options.streamName = "vrlp";
      // A direction without channels is passed as null, which makes the stream one-way.
      rt_->openStream(device_outputs_ > 0 ? &out : nullptr, device_inputs_ > 0 ? &in : nullptr, RTAUDIO_FLOAT32,
                      unsigned(rate_), &frames, &RtDriver::callback, this, &options);
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
      rt_.reset();
      return false;
    }
    return true;
  }

  void close_stream() {
    // Cleared before the stream closes, so that lost() does not take a deliberate close for a
    // loss.
    started_ = false;
    if (!rt_) return;
    try {
      if (rt_->isStreamRunning()) rt_->stopStream();
      if (rt_->isStreamOpen()) rt_->closeStream();
    } catch (const RtAudioError& e) {
      detail_ = e.getMessage();
    }
    rt_.reset();
  }

  static int callback(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<RtDriver*>(user);
    self->run(static_cast<float*>(out), static_cast<const float*>(in), frames);
    return 0;
  }

  void run(float* out, const float* in, unsigned frames) {
    // Copies stop at the frames_ samples a half holds, while offsets into RtAudio's blocks use
    // frames, the size it really passed.
    const size_t n = std::min<size_t>(frames, frames_);
    index_ ^= 1;
    for (Channel& c : channels_) {
      if (!c.is_input) continue;
      float* half = c.halves[index_].data();
      // Fails for the added inputs of a device with fewer than two, and for an output-only stream,
      // where in is null.
      if (in && c.channel < device_inputs_)
        std::memcpy(half, in + size_t(c.channel) * frames, n * sizeof(float));
      else
        std::memset(half, 0, frames_ * sizeof(float));
    }
    // The input halves are filled before this call and the output halves read after it, so what
    // the host renders from a block goes out in the same callback.
    if (callbacks_.buffer_switch) callbacks_.buffer_switch(index_, true);
    if (out) {
      // Zeroing first silences the output channels the host made no buffer for. With 2 outputs of
      // 512 frames this clears 1024 floats, and channel 1 starts at float 512.
      std::memset(out, 0, size_t(frames) * size_t(device_outputs_) * sizeof(float));
      for (const Channel& c : channels_)
        if (!c.is_input && c.channel < device_outputs_)
          std::memcpy(out + size_t(c.channel) * frames, c.halves[index_].data(), n * sizeof(float));
    }
    position_ += frames;
  }

  RtAudio::Api api_;
  unsigned device_;
  std::string name_;
  int32_t device_inputs_, device_outputs_;
  std::vector<unsigned> rates_;
  double rate_;
  unsigned frames_ = kWantedFrames;
  bool initialised_ = false;
  // Started and not stopped since: a stream found closed meanwhile is lost.
  bool started_ = false;
  int index_ = 1;
  std::atomic<uint64_t> position_{0};
  std::unique_ptr<RtAudio> rt_;
  std::vector<Channel> channels_;
  Callbacks callbacks_;
  std::string detail_;
};

// The driver of the device of that name as its backend lists it when it is
// loaded: the server that runs then, also one started again since the list
// was made, is the one joined. Null when the device is not there.
std::shared_ptr<Driver> load_device(RtAudio::Api api, const std::string& name) {
  std::shared_ptr<Driver> driver;
  audio::list_devices(api, [&] {
    audio::each_device(api, 1, [&](unsigned i, const std::string& listed, const RtAudio::DeviceInfo& info) {
      // The first device with the name is taken; testing driver keeps a later one of the same name
      // from replacing it. Building RtDriver opens no stream, which is left to init.
      if (!driver && listed == name) driver = std::make_shared<RtDriver>(api, i, name, info);
    });
    return driver ? 1 : 0;
  });
  return driver;
}

}  // namespace

// Lists the devices without building a driver: each entry copies the backend and the name, because
// it outlives the loop, and load_device looks the name up again. An RtAudio built with neither
// JACK nor ALSA gives an empty list, and a device listed by both gets two entries.
std::vector<DriverEntry> sound_server_drivers() {
  std::vector<DriverEntry> list;
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (RtAudio::Api api : apis) {
    if (api != RtAudio::UNIX_JACK && api != RtAudio::LINUX_ALSA) continue;
    audio::list_devices(api, [&] {
      return audio::each_device(api, 1, [&](unsigned, const std::string& name, const RtAudio::DeviceInfo&) {
        list.push_back({name, [api, name] { return load_device(api, name); }});
      });
    });
  }
  return list;
}

}  // namespace vrlp::asio
