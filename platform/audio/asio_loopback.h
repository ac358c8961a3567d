// A driver with no device: its double buffers are stepped by the owner, one
// buffer switch per step() on the caller's thread, so tests and offline work
// drive the engine exactly. What it offers (channels, types, rates, sizes,
// latencies) is configured; it can refuse rates and fail any step on demand.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/asio_driver.h"

namespace vrlp::asio {

struct LoopbackConfig {
  std::string name = "Loopback";
  int32_t inputs = 2;
  int32_t outputs = 2;
  // Per channel; missing entries are Float32LSB.
  std::vector<int32_t> input_types, output_types;
  // Per channel; missing entries are "In n" / "Out n" (n from 1).
  std::vector<std::string> input_names, output_names;
  int32_t min_size = 64, max_size = 4096, preferred_size = 256, granularity = -1;
  int32_t input_latency = 256, output_latency = 256;
  double rate = 44100;
  std::vector<double> rates = {44100, 48000};  // what can_sample_rate and set_sample_rate accept
  bool output_ready = true;                    // output_ready() answers Ok
  enum class Fail { None, Init, Channels, BufferSize, GetRate, SetRate, CreateBuffers, ChannelInfo, Start };
  Fail fail = Fail::None;
};

class LoopbackDriver final : public Driver, public std::enable_shared_from_this<LoopbackDriver> {
 public:
  explicit LoopbackDriver(LoopbackConfig config = {});

  // An entry for the driver list that loads this very driver.
  DriverEntry entry();

  // Runs one buffer switch when started: the configured input blocks go into
  // the inputs' current half, the host's buffer switch runs, then the outputs'
  // half is kept for output(). False when not started.
  bool step();
  // Raw bytes that every step puts into input channel ch (cut or zero-padded
  // to one block); empty means silence.
  void set_input(int32_t channel, std::vector<uint8_t> bytes);
  // What the host left in output channel ch (or in input ch, processed in
  // place) at the last step; empty when the channel has no buffer.
  std::vector<uint8_t> output(int32_t channel) const;
  std::vector<uint8_t> input_after(int32_t channel) const;
  // Asks the host's message callback; 0 without buffers.
  int32_t send_message(int32_t selector, int32_t value);
  // Stands in for a sound server that stops under the started driver: no
  // step runs any more and the driver says it is lost, until it is
  // initialised again.
  void go_away() { gone_ = true; }
  bool lost() const override { return gone_; }

  LoopbackConfig& config() { return config_; }
  bool started() const { return started_; }
  bool initialised() const { return initialised_; }
  int32_t steps() const { return steps_; }
  int32_t panel_opened() const { return panel_opened_; }
  int32_t output_ready_calls() const { return output_ready_calls_; }
  int32_t buffer_size() const { return size_; }
  int32_t created_buffers() const { return int32_t(buffers_.size()); }

  Result init(DriverInfo& info) override;
  Result exit() override;
  Result start() override;
  Result stop() override;
  Result get_channels(int32_t& inputs, int32_t& outputs) override;
  Result get_latencies(int32_t& input, int32_t& output) override;
  Result get_buffer_size(int32_t& min, int32_t& max, int32_t& preferred, int32_t& granularity) override;
  Result can_sample_rate(double rate) override;
  Result get_sample_rate(double& rate) override;
  Result set_sample_rate(double rate) override;
  Result get_sample_position(double& position, double& system_time) override;
  Result get_channel_info(ChannelInfo& info) override;
  Result create_buffers(BufferInfo* infos, int32_t count, int32_t size, const Callbacks& callbacks) override;
  Result dispose_buffers() override;
  Result control_panel() override;
  Result output_ready() override;

 private:
  struct Buffer {
    bool is_input = false;
    int32_t channel = 0;
    int32_t bytes = 0;  // per sample
    std::vector<uint8_t> halves[2];
  };
  int32_t type_of(bool input, int32_t channel) const;
  const Buffer* find(bool input, int32_t channel) const;

  LoopbackConfig config_;
  bool initialised_ = false, started_ = false, gone_ = false;
  int32_t size_ = 0, index_ = 1, steps_ = 0, panel_opened_ = 0, output_ready_calls_ = 0;
  double position_ = 0;
  Callbacks callbacks_;
  std::vector<Buffer> buffers_;
  std::vector<std::vector<uint8_t>> inputs_;
  std::vector<std::vector<uint8_t>> last_output_, last_input_;
};

}  // namespace vrlp::asio
