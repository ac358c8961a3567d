#include "platform/audio/jack_output.h"

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/jack_server.h"

namespace vrlp::audio {

namespace {

constexpr uint32_t kChunkFrames = 1024;
constexpr uint32_t kMostChannels = 8;
// A running server calls its clients every period, a few milliseconds: an
// active client not called for this long asks whether the server is still
// there, and asks again no sooner than this.
constexpr std::chrono::milliseconds kQuietBeforeAsking{1000}, kAskAgainAfter{500};

// How many times a client of this process heard its server stop. Every
// client of the program joins the same server, and a client can be left
// without the word (its library thread waiting on another client): a
// stream opened before the count last rose is on a server that is gone.
std::atomic<uint64_t> g_servers_stopped{0};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Asks on a thread of its own whether the server still takes clients: a
// server that is stopped, not gone, answers nobody, and then the asking
// thread waits for it, not the caller. One asking at a time.
struct Probe : std::enable_shared_from_this<Probe> {
  enum Answer { None, There, Gone };
  std::atomic<int> answer{None};
  std::atomic<bool> asking{false};

  void ask() {
    if (asking.exchange(true)) return;
    std::thread([self = shared_from_this()] {
      jack_client_t* client = jack_server::join("vrlp-probe");
      if (client) jack_client_close(client);
      self->answer.store(client ? There : Gone);
      self->asking.store(false);
    }).detach();
  }
};

class JackStream final : public OutputStream {
 public:
  explicit JackStream(std::string device) : device_(std::move(device)) {}
  ~JackStream() override { close(); }

  StreamError open(const StreamConfig& config, RenderFn render) override {
    close();
    detail_.clear();
    if (config.channels == 0 || config.channels > kMostChannels || config.rate == 0 || !render)
      return StreamError::BadFormat;
    client_ = jack_server::join("vrlp");
    if (!client_) {
      detail_ = "no JACK server is running";
      return StreamError::Lost;
    }
    const uint32_t rate = jack_server::rate(client_);
    if (rate == 0) {
      detail_ = "the JACK server has not started running";
      close();
      return StreamError::Lost;
    }
    if (rate != config.rate) {
      detail_ = "the JACK server runs at " + std::to_string(rate) + " Hz";
      close();
      return StreamError::BadFormat;
    }
    config_ = config;
    render_ = std::move(render);
    for (uint32_t c = 0; c < config.channels; ++c) {
      const std::string name = "out_" + std::to_string(c + 1);
      jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!port) {
        detail_ = "the JACK server refused the port " + name;
        close();
        return StreamError::Driver;
      }
      ports_.push_back(port);
    }
    block_.assign(size_t(kChunkFrames) * config.channels * bytes_per_sample(config.format), 0);
    lost_.store(false);
    stopped_before_ = g_servers_stopped.load();
    probe_ = std::make_shared<Probe>();
    if (jack_set_process_callback(client_, &JackStream::process, this) != 0) {
      detail_ = jack_server::last_said();
      close();
      return StreamError::Driver;
    }
    jack_on_shutdown(client_, &JackStream::shutdown, this);
    return StreamError::None;
  }

  bool start() override {
    if (!client_ || lost_.load()) return false;
    gate_.open();
    if (active_) return true;
    if (jack_activate(client_) != 0) {
      detail_ = jack_server::last_said();
      gate_.close();
      return false;
    }
    called_at_.store(now_ns());
    frames_moved_at_ = now_ns();
    active_ = true;
    connect();
    return true;
  }

  void stop() override { gate_.close(); }

  void close() override {
    gate_.close();
    if (!client_) return;
    // After the server stopped this only frees what the client held here.
    jack_client_close(client_);
    client_ = nullptr;
    active_ = false;
    ports_.clear();
  }

  bool is_open() const override { return client_ != nullptr; }
  // The shutdown callback says so when the server stops. It may never come:
  // the library's thread can be left waiting on another client of this
  // process, or going round without the server. Another stream that heard
  // it says so for all; and a client the server has not called for a while,
  // or whose server's frame count has not moved for a while, asks whether
  // the server still takes clients. A server found gone is gone for all.
  bool lost() const override {
    if (lost_.load()) return true;
    if (!client_ || !active_) return false;
    if (g_servers_stopped.load() != stopped_before_ || probe_->answer.load() == Probe::Gone) {
      uint64_t seen = stopped_before_;
      g_servers_stopped.compare_exchange_strong(seen, seen + 1);
      lost_.store(true);
      return true;
    }
    const int64_t now = now_ns();
    const jack_nframes_t frames = jack_last_frame_time(client_);
    if (frames != frames_seen_) {
      frames_seen_ = frames;
      frames_moved_at_ = now;
    }
    const int64_t quiet = std::chrono::nanoseconds(kQuietBeforeAsking).count();
    if ((now - called_at_.load() >= quiet || now - frames_moved_at_ >= quiet) &&
        now - asked_at_.load() >= std::chrono::nanoseconds(kAskAgainAfter).count()) {
      asked_at_.store(now);
      probe_->ask();
    }
    return false;
  }
  const std::string& error_detail() const override { return detail_; }

  // A JACK server plays at its own rate alone; with no server running any
  // rate is worth an open, which then says the server is gone.
  bool takes_rate(uint32_t rate) override {
    const uint32_t own = own_rate();
    return own == 0 || own == rate;
  }
  uint32_t own_rate() override {
    if (client_) return jack_server::rate(client_);
    jack_client_t* probe = jack_server::join("vrlp-probe");
    if (!probe) return 0;
    const uint32_t rate = jack_server::rate(probe);
    jack_client_close(probe);
    return rate;
  }

 private:
  // Joins the ports to the device's input ports, channel by channel.
  void connect() {
    const char** inputs = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    if (!inputs) return;
    const std::string prefix = device_ + ":";
    size_t channel = 0;
    for (size_t i = 0; inputs[i] && channel < ports_.size(); ++i) {
      if (std::strncmp(inputs[i], prefix.c_str(), prefix.size()) != 0) continue;
      jack_connect(client_, jack_port_name(ports_[channel++]), inputs[i]);
    }
    jack_free(inputs);
  }

  // On the server's process thread.
  static int process(jack_nframes_t frames, void* self) {
    static_cast<JackStream*>(self)->play(frames);
    return 0;
  }

  void play(uint32_t frames) {
    called_at_.store(now_ns());
    std::array<float*, kMostChannels> out{};
    for (size_t c = 0; c < ports_.size(); ++c) out[c] = static_cast<float*>(jack_port_get_buffer(ports_[c], frames));
    if (!gate_.enter()) {
      for (size_t c = 0; c < ports_.size(); ++c) std::fill(out[c], out[c] + frames, 0.0f);
      return;
    }
    const uint32_t channels = config_.channels;
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(kChunkFrames, frames - done);
      render_(block_.data(), n);
      for (uint32_t f = 0; f < n; ++f)
        for (uint32_t c = 0; c < channels; ++c) out[c][done + f] = sample(f * channels + c);
      done += n;
    }
    gate_.leave();
  }

  float sample(size_t i) const {
    switch (config_.format) {
      case SampleFormat::Int16: {
        int16_t v;
        std::memcpy(&v, block_.data() + i * 2, 2);
        return float(v) / 32768.0f;
      }
      case SampleFormat::Int32: {
        int32_t v;
        std::memcpy(&v, block_.data() + i * 4, 4);
        return float(double(v) / 2147483648.0);
      }
      case SampleFormat::Float32: {
        float v;
        std::memcpy(&v, block_.data() + i * 4, 4);
        return v;
      }
    }
    return 0.0f;
  }

  // On the library's thread when the server stops or drops the client:
  // nothing here touches the client, closing it is the owner's.
  static void shutdown(void* self) {
    auto* stream = static_cast<JackStream*>(self);
    // Counted once per server: a word that comes late, after streams were
    // opened on the next server, leaves those be. Counted before this stream
    // says it is lost, so that the others say so by then too.
    uint64_t seen = stream->stopped_before_;
    g_servers_stopped.compare_exchange_strong(seen, seen + 1);
    stream->lost_.store(true);
  }

  std::string device_;
  StreamConfig config_;
  RenderFn render_;
  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  std::vector<uint8_t> block_;
  bool active_ = false;
  mutable std::atomic<bool> lost_{false};
  // When the server last called this client, and when lost() last asked
  // whether the server is there (steady nanoseconds).
  std::atomic<int64_t> called_at_{0};
  mutable std::atomic<int64_t> asked_at_{0};
  std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
  // g_servers_stopped when the stream opened.
  uint64_t stopped_before_ = 0;
  // The server's frame count as lost() last saw it, and when it last moved
  // (steady nanoseconds); asked on the owner's thread.
  mutable jack_nframes_t frames_seen_ = 0;
  mutable int64_t frames_moved_at_ = 0;
  RenderGate gate_;
  std::string detail_;
};

}  // namespace

std::unique_ptr<OutputStream> make_jack_stream(std::string device) {
  return std::make_unique<JackStream>(std::move(device));
}

}  // namespace vrlp::audio
