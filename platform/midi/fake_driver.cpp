/*
 * Keeps pretend MIDI ports in memory behind one mutex. Opening an input stores its callback in a
 * slot, inject() calls that slot, and destroying the port empties it; outputs append what they are
 * sent to a list per port that sent() copies out. Ports share ownership of the driver, so the
 * driver must itself be held by a shared_ptr and lives at least as long as they do.
 */
#include "platform/midi/fake_driver.h"

namespace vrlp::midi {

using namespace vrlp::devices;

class FakeInput final : public InputPort {
 public:
  FakeInput(std::shared_ptr<FakeDriver> driver, size_t index) : driver_(std::move(driver)), index_(index) {}
  ~FakeInput() override {
    // Waits for an inject() in progress, so the callback cannot run once the destructor returns.
    // The callback must not close its own port: inject() holds this non-recursive mutex while
    // calling it.
    std::lock_guard<std::mutex> lock(driver_->mutex_);
    driver_->listeners_[index_] = nullptr;
  }

 private:
  std::shared_ptr<FakeDriver> driver_;
  size_t index_;
};

class FakeOutput final : public OutputPort {
 public:
  FakeOutput(std::shared_ptr<FakeDriver> driver, size_t index) : driver_(std::move(driver)), index_(index) {}
  bool send(const uint8_t* bytes, size_t size) override {
    std::lock_guard<std::mutex> lock(driver_->mutex_);
    driver_->sent_[index_].emplace_back(bytes, bytes + size);
    return true;
  }

 private:
  std::shared_ptr<FakeDriver> driver_;
  size_t index_;
};

// The slots are counted from the members because the parameters have been moved from; this needs
// inputs_ and outputs_ declared before listeners_ and sent_.
FakeDriver::FakeDriver(std::vector<std::string> inputs, std::vector<std::string> outputs)
    : inputs_(std::move(inputs)), outputs_(std::move(outputs)), listeners_(inputs_.size()), sent_(outputs_.size()) {}

void FakeDriver::fail_next_open(uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_code_ = code;
}

std::vector<std::vector<uint8_t>> FakeDriver::sent(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < sent_.size() ? sent_[index] : std::vector<std::vector<uint8_t>>{};
}

bool FakeDriver::input_open(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < listeners_.size() && listeners_[index] != nullptr;
}

bool FakeDriver::inject(size_t index, const std::vector<uint8_t>& bytes) {
  // Held while delivering, as a driver thread holds its port while it calls
  // out: closing the port waits for the delivery to end.
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= listeners_.size() || !listeners_[index]) return false;
  listeners_[index](bytes.data(), bytes.size());
  return true;
}

std::vector<std::string> FakeDriver::input_names() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inputs_;
}

std::vector<std::string> FakeDriver::output_names() {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputs_;
}

std::unique_ptr<InputPort> FakeDriver::open_input(size_t index, InputFn fn, uint32_t& code, std::string& detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One open, of an input or an output, uses up the planned refusal. It comes before the index
  // check, so an open with a bad index spends it too.
  if (fail_code_) {
    code = fail_code_;
    fail_code_ = 0;
    detail = "refused by the fake driver";
    return nullptr;
  }
  if (index >= inputs_.size()) {
    code = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  listeners_[index] = std::move(fn);
  code = MMSYSERR_NOERROR;
  return std::make_unique<FakeInput>(shared_from_this(), index);
}

std::unique_ptr<OutputPort> FakeDriver::open_output(size_t index, uint32_t& code, std::string& detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail_code_) {
    code = fail_code_;
    fail_code_ = 0;
    detail = "refused by the fake driver";
    return nullptr;
  }
  if (index >= outputs_.size()) {
    code = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  code = MMSYSERR_NOERROR;
  return std::make_unique<FakeOutput>(shared_from_this(), index);
}

}  // namespace vrlp::midi
