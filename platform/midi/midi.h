// MIDI in and out in the manner of the multimedia MIDI calls the program was
// designed around: device lists, open and close, short messages out, input
// posted as MM_MIM_DATA messages once started. Ports come from a driver (the
// ALSA sequencer through RtMidi, or a fake in tests) and from outputs inside
// the program (the synth stand-in of the SoundFont card), listed first.
//
// A port is open at most once in the program: a second open of the same
// input or output answers MMSYSERR_ALLOCATED, as a device in use does.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/devices/events.h"

namespace vrlp::midi {

// One complete message as it arrived, on the driver's thread.
using InputFn = std::function<void(const uint8_t* bytes, size_t size)>;

// Receives while it lives; its destructor returns once the input function
// has returned for the last time.
class InputPort {
 public:
  virtual ~InputPort() = default;
};

class OutputPort {
 public:
  virtual ~OutputPort() = default;
  virtual bool send(const uint8_t* bytes, size_t size) = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual std::vector<std::string> input_names() = 0;
  virtual std::vector<std::string> output_names() = 0;
  // On failure nullptr, code an MMSYSERR_ value and detail the driver's words.
  virtual std::unique_ptr<InputPort> open_input(size_t index, InputFn fn, uint32_t& code, std::string& detail) = 0;
  virtual std::unique_ptr<OutputPort> open_output(size_t index, uint32_t& code, std::string& detail) = 0;
};

// The ALSA sequencer's ports through RtMidi; lists nothing when there is no sequencer.
std::shared_ptr<Driver> make_system_driver();

// An output inside the program; open() gives nullptr when it cannot play.
struct LocalOutput {
  std::string name;
  std::function<std::unique_ptr<OutputPort>(uint32_t& code, std::string& detail)> open;
};

// The program's MIDI devices. Lists are asked of the driver on every call.
class Devices {
 public:
  static Devices& instance();
  // Installs another driver (tests install a fake) and returns the one before.
  std::shared_ptr<Driver> set_driver(std::shared_ptr<Driver> driver);
  std::vector<std::string> input_names();
  std::vector<std::string> output_names();
  // Adds an output of the program, or replaces the one of the same name.
  void add_local_output(LocalOutput output);
  void remove_local_output(const std::string& name);

  // Used by MidiIn and MidiOut.
  std::unique_ptr<InputPort> open_input(uint32_t device, InputFn fn, std::string& key, uint32_t& code,
                                        std::string& detail);
  std::unique_ptr<OutputPort> open_output(uint32_t device, std::string& key, uint32_t& code, std::string& detail);
  void release(const std::string& key);

 private:
  std::shared_ptr<Driver> driver();
  std::mutex mutex_;
  std::shared_ptr<Driver> driver_;
  std::vector<LocalOutput> locals_;
  std::set<std::string> held_;
};

class MidiIn {
 public:
  explicit MidiIn(devices::EventSink sink);
  ~MidiIn();
  MidiIn(const MidiIn&) = delete;
  MidiIn& operator=(const MidiIn&) = delete;

  // Posts MM_MIM_OPEN when open; input is delivered only after start().
  uint32_t open(uint32_t device);
  uint32_t start();
  uint32_t stop();
  uint32_t reset();
  // Posts MM_MIM_CLOSE.
  uint32_t close();
  bool is_open() const { return port_ != nullptr; }
  intptr_t id() const { return id_; }
  std::string error_text(uint32_t code) const;

 private:
  void receive(const uint8_t* bytes, size_t size);

  devices::EventSink sink_;
  intptr_t id_;
  std::atomic<bool> started_{false};
  std::unique_ptr<InputPort> port_;
  std::string key_;
  uint32_t last_error_ = 0;
  std::string last_detail_;
};

class MidiOut {
 public:
  MidiOut() = default;
  ~MidiOut();
  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;

  uint32_t open(uint32_t device);
  // status | data1 << 8 | data2 << 16; a first byte below 0x80 continues the
  // running status of the last channel message. Data bytes are sent 7-bit.
  uint32_t short_msg(uint32_t message);
  uint32_t close();
  bool is_open() const { return port_ != nullptr; }
  std::string error_text(uint32_t code) const;

 private:
  std::unique_ptr<OutputPort> port_;
  std::string key_;
  uint8_t running_status_ = 0;
  uint32_t last_error_ = 0;
  std::string last_detail_;
};

// Bytes in a short message that starts with status (1 to 3); 0 for sysex bytes.
size_t short_message_length(uint8_t status);
// status | data1 << 8 | data2 << 16 from up to three bytes.
uint32_t pack_short_message(const uint8_t* bytes, size_t size);

}  // namespace vrlp::midi
