// A MIDI driver with no hardware: named ports, a record of every message
// sent to each output, and input injected by the caller as if it had arrived.
// Install it with Devices::instance().set_driver() and put the old one back.
#pragma once
#include <mutex>
#include <vector>

#include "platform/midi/midi.h"

namespace vrlp::midi {

class FakeDriver final : public Driver, public std::enable_shared_from_this<FakeDriver> {
 public:
  FakeDriver(std::vector<std::string> inputs, std::vector<std::string> outputs);

  // The code the next open of an input or output answers with (0: opens).
  void fail_next_open(uint32_t code);
  // Every message sent to output `index`, in order.
  std::vector<std::vector<uint8_t>> sent(size_t index) const;
  bool input_open(size_t index) const;
  // Delivers bytes on input `index` on the caller's thread; false when it is not open.
  bool inject(size_t index, const std::vector<uint8_t>& bytes);

  std::vector<std::string> input_names() override;
  std::vector<std::string> output_names() override;
  std::unique_ptr<InputPort> open_input(size_t index, InputFn fn, uint32_t& code, std::string& detail) override;
  std::unique_ptr<OutputPort> open_output(size_t index, uint32_t& code, std::string& detail) override;

 private:
  friend class FakeInput;
  friend class FakeOutput;
  mutable std::mutex mutex_;
  std::vector<std::string> inputs_, outputs_;
  std::vector<InputFn> listeners_;
  std::vector<std::vector<std::vector<uint8_t>>> sent_;
  uint32_t fail_code_ = 0;
};

}  // namespace vrlp::midi
