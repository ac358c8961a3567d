/*
 * Runs a double-buffered audio driver in memory, with step() as its only clock. The host calls
 * init, create_buffers and start in that order, and step() refuses until start has succeeded. Each
 * step flips to the other half of the buffers, loads the bytes stored by set_input, calls the
 * host's buffer_switch on the same thread, then copies that half so the owner can read it through
 * output and input_after. config_ supplies the answers to the host's queries and selects the
 * operation that fails.
 */
#include "platform/audio/asio_loopback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vrlp::asio {

// Gives the storage size of one sample, not its significant bits: Int32LSB18 still takes 4 bytes.
// A type outside the list gives 0, which create_buffers raises to 1.
int32_t sample_type_bytes(int32_t type) {
  switch (type) {
    case Int16MSB:
    case Int16LSB: return 2;
    case Int24MSB:
    case Int24LSB: return 3;
    case Int32MSB:
    case Float32MSB:
    case Int32MSB16:
    case Int32MSB18:
    case Int32MSB20:
    case Int32MSB24:
    case Int32LSB:
    case Float32LSB:
    case Int32LSB16:
    case Int32LSB18:
    case Int32LSB20:
    case Int32LSB24: return 4;
    case Float64MSB:
    case Float64LSB: return 8;
    default: return 0;
  }
}

LoopbackDriver::LoopbackDriver(LoopbackConfig config) : config_(std::move(config)) {}

// The loader holds a weak reference, so a listed entry does not keep the driver alive, and loading
// gives null once the last owner is gone. The driver must already be owned by a shared_ptr here,
// or the reference is empty from the start.
DriverEntry LoopbackDriver::entry() {
  std::weak_ptr<LoopbackDriver> self = weak_from_this();
  return {config_.name, [self]() -> std::shared_ptr<Driver> { return self.lock(); }};
}

int32_t LoopbackDriver::type_of(bool input, int32_t channel) const {
  const auto& types = input ? config_.input_types : config_.output_types;
  // A negative channel turns into a huge size_t, so this one comparison also sends it to the
  // default type.
  return size_t(channel) < types.size() ? types[size_t(channel)] : Float32LSB;
}

const LoopbackDriver::Buffer* LoopbackDriver::find(bool input, int32_t channel) const {
  for (const Buffer& b : buffers_)
    if (b.is_input == input && b.channel == channel) return &b;
  return nullptr;
}

Result LoopbackDriver::init(DriverInfo& info) {
  if (config_.fail == LoopbackConfig::Fail::Init) return Result::HardwareFault;
  info.version = 2;
  info.driver_version = 1;
  std::snprintf(info.name, sizeof info.name, "%s", config_.name.c_str());
  initialised_ = true;
  gone_ = false;
  return Result::Ok;
}

Result LoopbackDriver::exit() {
  // Both calls act only while initialised_ is true, so the flag is cleared after them.
  stop();
  dispose_buffers();
  initialised_ = false;
  return Result::Ok;
}

Result LoopbackDriver::start() {
  // create_buffers accepts a count of 0, but the empty set it leaves cannot be started.
  if (!initialised_ || buffers_.empty()) return Result::InvalidMode;
  if (config_.fail == LoopbackConfig::Fail::Start) return Result::HardwareFault;
  started_ = true;
  return Result::Ok;
}

Result LoopbackDriver::stop() {
  if (!initialised_) return Result::NotPresent;
  started_ = false;
  return Result::Ok;
}

Result LoopbackDriver::get_channels(int32_t& inputs, int32_t& outputs) {
  if (!initialised_) return Result::NotPresent;
  if (config_.fail == LoopbackConfig::Fail::Channels) return Result::HardwareFault;
  inputs = config_.inputs;
  outputs = config_.outputs;
  return Result::Ok;
}

Result LoopbackDriver::get_latencies(int32_t& input, int32_t& output) {
  if (!initialised_) return Result::NotPresent;
  input = config_.input_latency;
  output = config_.output_latency;
  return Result::Ok;
}

Result LoopbackDriver::get_buffer_size(int32_t& min, int32_t& max, int32_t& preferred, int32_t& granularity) {
  if (!initialised_) return Result::NotPresent;
  if (config_.fail == LoopbackConfig::Fail::BufferSize) return Result::HardwareFault;
  min = config_.min_size;
  max = config_.max_size;
  preferred = config_.preferred_size;
  granularity = config_.granularity;
  return Result::Ok;
}

Result LoopbackDriver::can_sample_rate(double rate) {
  if (!initialised_) return Result::NotPresent;
  return std::find(config_.rates.begin(), config_.rates.end(), rate) != config_.rates.end() ? Result::Ok
                                                                                            : Result::NoClock;
}

Result LoopbackDriver::get_sample_rate(double& rate) {
  if (!initialised_) return Result::NotPresent;
  if (config_.fail == LoopbackConfig::Fail::GetRate) return Result::HardwareFault;
  rate = config_.rate;
  return Result::Ok;
}

Result LoopbackDriver::set_sample_rate(double rate) {
  if (!initialised_) return Result::NotPresent;
  if (config_.fail == LoopbackConfig::Fail::SetRate) return Result::HardwareFault;
  if (can_sample_rate(rate) != Result::Ok) return Result::NoClock;
  config_.rate = rate;
  return Result::Ok;
}

Result LoopbackDriver::get_sample_position(double& position, double& system_time) {
  if (!initialised_) return Result::NotPresent;
  position = position_;
  system_time = 0;
  return Result::Ok;
}

Result LoopbackDriver::get_channel_info(ChannelInfo& info) {
  if (!initialised_) return Result::NotPresent;
  if (config_.fail == LoopbackConfig::Fail::ChannelInfo) return Result::HardwareFault;
  const int32_t count = info.is_input ? config_.inputs : config_.outputs;
  if (info.channel < 0 || info.channel >= count) return Result::InvalidParameter;
  const auto& names = info.is_input ? config_.input_names : config_.output_names;
  std::string name = size_t(info.channel) < names.size()
                         ? names[size_t(info.channel)]
                         : (info.is_input ? "In " : "Out ") + std::to_string(info.channel + 1);
  std::memset(info.name, 0, sizeof info.name);
  // Copies at most one byte less than the field holds, so a zero byte still ends a name that is
  // too long.
  std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name - 1));
  info.type = type_of(info.is_input, info.channel);
  info.group = 0;
  info.is_active = find(info.is_input, info.channel) != nullptr;
  return Result::Ok;
}

// A bad size or count is refused while the old buffers still stand. Past those checks the old set
// is dropped, so a bad channel leaves the driver stopped and without buffers. The pointers written
// into infos belong to buffers_ and last until dispose_buffers, which exit and the next
// create_buffers also call.
Result LoopbackDriver::create_buffers(BufferInfo* infos, int32_t count, int32_t size, const Callbacks& callbacks) {
  if (!initialised_) return Result::NotPresent;
  if (config_.fail == LoopbackConfig::Fail::CreateBuffers) return Result::HardwareFault;
  if (size < config_.min_size || size > config_.max_size || count < 0) return Result::InvalidParameter;
  dispose_buffers();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t limit = infos[i].is_input ? config_.inputs : config_.outputs;
    if (infos[i].channel < 0 || infos[i].channel >= limit) {
      buffers_.clear();
      return Result::InvalidParameter;
    }
  }
  buffers_.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    Buffer& b = buffers_[size_t(i)];
    b.is_input = infos[i].is_input;
    b.channel = infos[i].channel;
    // An unknown type counts as one byte per sample, so its halves still get storage. A block of
    // 256 frames of Int24LSB takes 256 * 3 = 768 bytes per half.
    b.bytes = std::max(sample_type_bytes(type_of(b.is_input, b.channel)), 1);
    for (auto& h : b.halves) h.assign(size_t(size) * size_t(b.bytes), 0);
    infos[i].buffers[0] = b.halves[0].data();
    infos[i].buffers[1] = b.halves[1].data();
  }
  size_ = size;
  callbacks_ = callbacks;
  // step() flips the index before using it, so 1 here makes half 0 the first one played.
  index_ = 1;
  return Result::Ok;
}

Result LoopbackDriver::dispose_buffers() {
  if (!initialised_) return Result::NotPresent;
  // Dropping the buffers also stops the driver: after a new create_buffers the host has to call
  // start again.
  started_ = false;
  buffers_.clear();
  callbacks_ = {};
  size_ = 0;
  return Result::Ok;
}

Result LoopbackDriver::control_panel() {
  if (!initialised_) return Result::NotPresent;
  ++panel_opened_;
  return Result::Ok;
}

Result LoopbackDriver::output_ready() {
  if (!initialised_) return Result::NotPresent;
  ++output_ready_calls_;
  return config_.output_ready ? Result::Ok : Result::InvalidMode;
}

void LoopbackDriver::set_input(int32_t channel, std::vector<uint8_t> bytes) {
  if (channel < 0) return;
  if (inputs_.size() <= size_t(channel)) inputs_.resize(size_t(channel) + 1);
  inputs_[size_t(channel)] = std::move(bytes);
}

bool LoopbackDriver::step() {
  if (!started_ || gone_) return false;
  index_ ^= 1;
  for (Buffer& b : buffers_) {
    if (!b.is_input) continue;
    auto& half = b.halves[index_];
    std::fill(half.begin(), half.end(), 0);
    if (size_t(b.channel) < inputs_.size()) {
      const auto& src = inputs_[size_t(b.channel)];
      // Copies what fits over the zeros: 1000 source bytes in a 1024-byte half leave 24 zeros at
      // the end, and 2000 are cut to 1024.
      std::memcpy(half.data(), src.data(), std::min(src.size(), half.size()));
    }
  }
  if (callbacks_.buffer_switch) callbacks_.buffer_switch(index_, false);
  // Advanced after the switch, so a host that asks for the position inside the driver's first
  // callback reads 0.
  position_ += size_;
  ++steps_;
  // Emptied on each step so that a channel without a buffer reads back empty instead of keeping an
  // older block. If two buffers name one channel, the later one in buffers_ is kept.
  last_output_.assign(size_t(config_.outputs), {});
  last_input_.assign(size_t(config_.inputs), {});
  for (const Buffer& b : buffers_) (b.is_input ? last_input_ : last_output_)[size_t(b.channel)] = b.halves[index_];
  return true;
}

int32_t LoopbackDriver::send_message(int32_t selector, int32_t value) {
  return callbacks_.message ? callbacks_.message(selector, value, nullptr, nullptr) : 0;
}

std::vector<uint8_t> LoopbackDriver::output(int32_t channel) const {
  return channel >= 0 && size_t(channel) < last_output_.size() ? last_output_[size_t(channel)] : std::vector<uint8_t>{};
}

std::vector<uint8_t> LoopbackDriver::input_after(int32_t channel) const {
  return channel >= 0 && size_t(channel) < last_input_.size() ? last_input_[size_t(channel)] : std::vector<uint8_t>{};
}

}  // namespace vrlp::asio
