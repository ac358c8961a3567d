// The low-latency driver layer: one driver at a time, driven through calls in
// the manner of a professional audio driver's host interface (driver list,
// init, channels, buffer sizes, sample rates, channel info, double buffers
// with buffer-switch callbacks, start, stop, output ready).
//
// Backends: the sound server's duplex devices through RtAudio (JACK, ALSA),
// and a loopback driver whose buffers are stepped by its owner (tests and
// offline work; asio_loopback.h). This header includes no device header.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrlp::asio {

// Outcome of a driver call. Only Ok means success.
enum class Result : int32_t {
  Ok = 0,
  NotPresent,        // no driver loaded, or no such device
  HardwareFault,     // the device failed or went away
  InvalidParameter,  // a value out of range (channel, size)
  InvalidMode,       // not possible in the current state (rate while running, ...)
  NoClock,           // the rate is not supported
  NoMemory,
};

// Sample types of the driver's buffers, with the codes the engine's tables use.
enum SampleType : int32_t {
  Int16MSB = 0,
  Int24MSB = 1,
  Int32MSB = 2,
  Float32MSB = 3,
  Float64MSB = 4,
  Int32MSB16 = 8,
  Int32MSB18 = 9,
  Int32MSB20 = 10,
  Int32MSB24 = 11,
  Int16LSB = 16,
  Int24LSB = 17,
  Int32LSB = 18,
  Float32LSB = 19,
  Float64LSB = 20,
  Int32LSB16 = 24,
  Int32LSB18 = 25,
  Int32LSB20 = 26,
  Int32LSB24 = 27,
};

// Bytes per sample of a sample type; 0 for codes outside the table above.
int32_t sample_type_bytes(int32_t type);

struct DriverInfo {
  int32_t version = 0;
  int32_t driver_version = 0;
  char name[32] = {};
  char error_message[124] = {};
};

struct ChannelInfo {
  int32_t channel = 0;  // asked for: channel number
  bool is_input = false;  // asked for: direction
  bool is_active = false;  // a buffer exists for it
  int32_t group = 0;
  int32_t type = Float32LSB;
  char name[32] = {};
};

struct BufferInfo {
  bool is_input = false;
  int32_t channel = 0;
  void* buffers[2] = {nullptr, nullptr};  // filled by create_buffers
};

struct TimeInfo {
  enum : uint32_t { SystemTimeValid = 1, SamplePositionValid = 2 };
  double sample_position = 0;
  double system_time = 0;  // nanoseconds
  double sample_rate = 0;
  uint32_t flags = 0;
};

// Called by the driver on its own thread (buffer_switch, buffer_switch_time_info)
// or on any thread (the others). Index is the half of the double buffers that
// the host fills now; the other half is being played.
struct Callbacks {
  void (*buffer_switch)(int32_t index, bool direct_process) = nullptr;
  void (*sample_rate_changed)(double rate) = nullptr;
  int32_t (*message)(int32_t selector, int32_t value, void* message, double* opt) = nullptr;
  TimeInfo* (*buffer_switch_time_info)(TimeInfo* info, int32_t index, bool direct_process) = nullptr;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual Result init(DriverInfo& info) = 0;
  virtual Result exit() = 0;
  virtual Result start() = 0;
  virtual Result stop() = 0;
  virtual Result get_channels(int32_t& inputs, int32_t& outputs) = 0;
  virtual Result get_latencies(int32_t& input, int32_t& output) = 0;
  virtual Result get_buffer_size(int32_t& min, int32_t& max, int32_t& preferred, int32_t& granularity) = 0;
  virtual Result can_sample_rate(double rate) = 0;
  virtual Result get_sample_rate(double& rate) = 0;
  virtual Result set_sample_rate(double rate) = 0;
  virtual Result get_sample_position(double& position, double& system_time) = 0;
  virtual Result get_channel_info(ChannelInfo& info) = 0;
  // Makes the double buffers of count channels, size frames each; the buffers
  // of input channels are writable (the host may process in place).
  virtual Result create_buffers(BufferInfo* infos, int32_t count, int32_t size, const Callbacks& callbacks) = 0;
  virtual Result dispose_buffers() = 0;
  virtual Result control_panel() = 0;
  // Success tells the host to report each filled half with output_ready().
  virtual Result output_ready() = 0;
  // The device went away under the started driver (its sound server
  // stopped): no buffer switch comes any more. exit() is still safe; the
  // driver is loaded anew to play again.
  virtual bool lost() const { return false; }
};

// One entry of the driver list: its name and how to load it.
struct DriverEntry {
  std::string name;
  std::function<std::shared_ptr<Driver>()> load;
};

// The drivers of the sound server (JACK, ALSA through RtAudio), probed on
// every call; empty when there is none. Each is loaded on its device as the
// backend lists it at the load, so a driver loaded after its JACK server
// stopped and started again runs on the server that runs then.
std::vector<DriverEntry> sound_server_drivers();

// Where the driver list comes from: the sound server unless something else is
// installed (tests install loopback drivers). Returns the source before.
using DriverSource = std::function<std::vector<DriverEntry>()>;
DriverSource set_driver_source(DriverSource source);

// The driver list: built from the source when made, one loaded driver at a time.
class DriverList {
 public:
  DriverList();
  ~DriverList();
  int32_t count() const { return int32_t(entries_.size()); }
  // Name of entry index; empty when out of range.
  std::string name(int32_t index) const;
  // Loads the driver of that name (releasing the current one first); false
  // when there is no such driver or it cannot be loaded.
  bool load(const std::string& name);
  void remove_current();
  Driver* current() const { return current_.get(); }

 private:
  std::vector<DriverEntry> entries_;
  std::shared_ptr<Driver> current_;
};

}  // namespace vrlp::asio
