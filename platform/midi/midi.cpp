/*
 * Connects the program's MIDI input and output objects to driver ports. MidiIn and MidiOut open
 * through the Devices singleton, which numbers the ports, reserves each by name and passes the
 * open on to the RtMidi driver or to an output inside the program. Input travels from RtMidi's
 * thread through the port's callback to MidiIn::receive, which packs it into an event for the
 * sink; output is unpacked from a 32-bit word and sent as bytes. Whoever opened a port destroys it
 * first and releases its key afterwards.
 */
#include "platform/midi/midi.h"

#include <RtMidi.h>

#include <unistd.h>

#include <algorithm>

namespace vrlp::midi {

using namespace vrlp::devices;

// Counts the status byte itself: 0x90 gives 3, 0xC0 gives 2 and 0xF8 gives 1. Zero means that the
// byte cannot start a short message, being either a data byte or one of the two sysex bytes.
size_t short_message_length(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  switch (status) {
    case 0xF0:
    case 0xF7: return 0;
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
  }
}

// The first byte lands in the lowest bits: 0x90, 0x3C, 0x64 become 0x643C90. Absent bytes stay
// zero and those past the third are ignored.
uint32_t pack_short_message(const uint8_t* bytes, size_t size) {
  uint32_t m = 0;
  for (size_t i = 0; i < size && i < 3; ++i) m |= uint32_t(bytes[i]) << (8 * i);
  return m;
}

namespace {

// RtMidi reports through this instead of throwing, so every call is checked
// by looking at what it left here.
struct ErrorNote {
  bool failed = false;
  RtMidiError::Type type = RtMidiError::UNSPECIFIED;
  std::string text;
  static void record(RtMidiError::Type type, const std::string& text, void* user) {
    auto* self = static_cast<ErrorNote*>(user);
    // Warnings leave the note untouched, so they do not turn a working open or send into a
    // failure.
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    self->failed = true;
    self->type = type;
    self->text = text;
  }
};

uint32_t map_error(RtMidiError::Type t) {
  switch (t) {
    case RtMidiError::INVALID_DEVICE:
    case RtMidiError::NO_DEVICES_FOUND: return MMSYSERR_BADDEVICEID;
    case RtMidiError::MEMORY_ERROR: return MMSYSERR_NOMEM;
    case RtMidiError::INVALID_PARAMETER:
    case RtMidiError::INVALID_USE: return MMSYSERR_INVALPARAM;
    default: return MMSYSERR_ERROR;
  }
}

class RtInputPort final : public InputPort {
 public:
  // The note travels with the port because RtMidi keeps its raw address for error reports; being
  // on the heap, it stays put when its owner changes.
  RtInputPort(std::unique_ptr<RtMidiIn> in, std::unique_ptr<ErrorNote> note, InputFn fn)
      : in_(std::move(in)), note_(std::move(note)), fn_(std::move(fn)) {}
  ~RtInputPort() override {
    // Closing the port joins the sequencer's input thread.
    in_->closePort();
    in_->cancelCallback();
  }
  static void callback(double, std::vector<unsigned char>* message, void* user) {
    auto* self = static_cast<RtInputPort*>(user);
    if (message && !message->empty()) self->fn_(message->data(), message->size());
  }
  RtMidiIn& in() { return *in_; }

 private:
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<ErrorNote> note_;
  InputFn fn_;
};

class RtOutputPort final : public OutputPort {
 public:
  RtOutputPort(std::unique_ptr<RtMidiOut> out, std::unique_ptr<ErrorNote> note)
      : out_(std::move(out)), note_(std::move(note)) {}
  ~RtOutputPort() override { out_->closePort(); }
  bool send(const uint8_t* bytes, size_t size) override {
    // The flag stays set once an error is recorded, so it is cleared first to make the answer
    // speak for this send alone.
    note_->failed = false;
    out_->sendMessage(bytes, size);
    return !note_->failed;
  }

 private:
  std::unique_ptr<RtMidiOut> out_;
  std::unique_ptr<ErrorNote> note_;
};

class RtMidiDriver final : public Driver {
 public:
  std::vector<std::string> input_names() override { return names<RtMidiIn>(); }
  std::vector<std::string> output_names() override { return names<RtMidiOut>(); }

  std::unique_ptr<InputPort> open_input(size_t index, InputFn fn, uint32_t& code, std::string& detail) override {
    auto note = std::make_unique<ErrorNote>();
    std::unique_ptr<RtMidiIn> in = make<RtMidiIn>(*note);
    if (!in) return fail(*note, code, detail);
    if (index >= in->getPortCount()) {
      code = MMSYSERR_BADDEVICEID;
      return nullptr;
    }
    // Raw pointers are taken before ownership moves into result, because in and note are null
    // after that.
    ErrorNote* n = note.get();
    RtMidiIn* raw = in.get();
    auto result = std::make_unique<RtInputPort>(std::move(in), std::move(note), std::move(fn));
    // The callback is in place before the port opens, so the first message already finds its
    // receiver. It gets the heap address of result, which stays the same when the unique_ptr is
    // returned.
    raw->setCallback(&RtInputPort::callback, result.get());
    raw->openPort(unsigned(index), "vrlp input");
    if (n->failed) {
      raw->cancelCallback();
      // The note belongs to result by now; fail() copies from it before result is destroyed on
      // return.
      return fail(*n, code, detail);
    }
    code = MMSYSERR_NOERROR;
    return result;
  }

  std::unique_ptr<OutputPort> open_output(size_t index, uint32_t& code, std::string& detail) override {
    auto note = std::make_unique<ErrorNote>();
    std::unique_ptr<RtMidiOut> out = make<RtMidiOut>(*note);
    if (!out) return fail(*note, code, detail);
    if (index >= out->getPortCount()) {
      code = MMSYSERR_BADDEVICEID;
      return nullptr;
    }
    out->openPort(unsigned(index), "vrlp output");
    if (note->failed) return fail(*note, code, detail);
    code = MMSYSERR_NOERROR;
    return std::make_unique<RtOutputPort>(std::move(out), std::move(note));
  }

 private:
  // Creates an RtMidi client, or returns null with the reason in note. The note must outlive the
  // client, which keeps its address, so callers declare the note first.
  template <class Port>
  static std::unique_ptr<Port> make(ErrorNote& note) {
    // Without the sequencer's device there is nothing to list; asking ALSA
    // anyway only fills the terminal with its complaints.
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
      note.failed = true;
      note.type = RtMidiError::NO_DEVICES_FOUND;
      note.text = "no ALSA sequencer (/dev/snd/seq)";
      return nullptr;
    }
    // The constructor runs before an error callback is set, so its errors arrive as exceptions and
    // are copied into the same note; later ones go through record().
    try {
      auto port = std::make_unique<Port>(RtMidi::LINUX_ALSA, "vrlp");
      port->setErrorCallback(&ErrorNote::record, &note);
      return port;
    } catch (const RtMidiError& e) {
      note.failed = true;
      note.type = e.getType();
      note.text = e.getMessage();
      return nullptr;
    }
  }

  template <class Port>
  static std::vector<std::string> names() {
    std::vector<std::string> list;
    ErrorNote note;
    std::unique_ptr<Port> port = make<Port>(note);
    if (!port) return list;
    const unsigned n = port->getPortCount();
    for (unsigned i = 0; i < n; ++i) list.push_back(port->getPortName(i));
    return list;
  }

  // Returning nullptr_t lets one helper serve both open functions, whose unique_ptr types differ.
  static std::nullptr_t fail(const ErrorNote& note, uint32_t& code, std::string& detail) {
    code = note.failed ? map_error(note.type) : MMSYSERR_ERROR;
    detail = note.text;
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<Driver> make_system_driver() { return std::make_shared<RtMidiDriver>(); }

// --- Devices

Devices& Devices::instance() {
  static Devices devices;
  return devices;
}

// Creates the system driver on first use. The caller gets its own shared_ptr, so the driver
// survives a set_driver() on another thread while a call into it runs without the lock.
std::shared_ptr<Driver> Devices::driver() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!driver_) driver_ = make_system_driver();
  return driver_;
}

std::shared_ptr<Driver> Devices::set_driver(std::shared_ptr<Driver> driver) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After the swap the parameter holds the former driver. Installing null makes the next driver()
  // call create the system driver again.
  std::swap(driver, driver_);
  return driver;
}

std::vector<std::string> Devices::input_names() { return driver()->input_names(); }

std::vector<std::string> Devices::output_names() {
  std::vector<std::string> list;
  {
    // The lock ends with this block because driver() takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LocalOutput& o : locals_) list.push_back(o.name);
  }
  for (std::string& n : driver()->output_names()) list.push_back(std::move(n));
  return list;
}

void Devices::add_local_output(LocalOutput output) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (LocalOutput& o : locals_)
    if (o.name == output.name) {
      // Replacing in place keeps the device numbers of the other outputs unchanged.
      o = std::move(output);
      return;
    }
  locals_.push_back(std::move(output));
}

void Devices::remove_local_output(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  locals_.erase(std::remove_if(locals_.begin(), locals_.end(), [&](const LocalOutput& o) { return o.name == name; }),
                locals_.end());
}

// Reserves the port's name before opening it, so that two threads cannot both get through. On
// success the caller must release key once the port is destroyed; after a failure it must not,
// because with MMSYSERR_ALLOCATED the key belongs to the earlier holder.
std::unique_ptr<InputPort> Devices::open_input(uint32_t device, InputFn fn, std::string& key, uint32_t& code,
                                               std::string& detail) {
  const std::vector<std::string> names = input_names();
  if (device >= names.size()) {
    code = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  key = "in:" + names[device];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_.insert(key).second) {
      code = MMSYSERR_ALLOCATED;
      return nullptr;
    }
  }
  std::unique_ptr<InputPort> port = driver()->open_input(device, std::move(fn), code, detail);
  if (!port) release(key);
  return port;
}

std::unique_ptr<OutputPort> Devices::open_output(uint32_t device, std::string& key, uint32_t& code,
                                                 std::string& detail) {
  const std::vector<std::string> names = output_names();
  if (device >= names.size()) {
    code = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  key = "out:" + names[device];
  std::function<std::unique_ptr<OutputPort>(uint32_t&, std::string&)> open_local;
  size_t locals = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_.insert(key).second) {
      code = MMSYSERR_ALLOCATED;
      return nullptr;
    }
    locals = locals_.size();
    // The opener is copied under the lock and called after it, so it may itself call Devices
    // without deadlock.
    if (device < locals) open_local = locals_[device].open;
  }
  // Local outputs take the first numbers: with two of them, device 3 is the driver's output 1.
  std::unique_ptr<OutputPort> port = device < locals ? open_local(code, detail)
                                                     : driver()->open_output(device - locals, code, detail);
  if (!port) release(key);
  return port;
}

void Devices::release(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.erase(key);
}

// --- MidiIn

MidiIn::MidiIn(EventSink sink) : sink_(std::move(sink)), id_(next_device_id()) {}

// On an open port this still posts MM_MIM_CLOSE, so whatever the sink uses must be alive at this
// point.
MidiIn::~MidiIn() { close(); }

uint32_t MidiIn::open(uint32_t device) {
  last_detail_.clear();
  if (port_) return last_error_ = MMSYSERR_ALLOCATED;
  uint32_t code = MMSYSERR_NOERROR;
  // Cleared before the port opens, since messages may arrive before open() returns and must be
  // dropped until start().
  started_ = false;
  port_ = Devices::instance().open_input(
      device, [this](const uint8_t* b, size_t n) { receive(b, n); }, key_, code, last_detail_);
  // A null port with a zero code still has to be reported as a failure.
  if (!port_) return last_error_ = (code ? code : MMSYSERR_ERROR);
  if (sink_) sink_(DeviceEvent{MM_MIM_OPEN, id_, 0});
  return MMSYSERR_NOERROR;
}

uint32_t MidiIn::start() {
  if (!port_) return MMSYSERR_INVALHANDLE;
  started_ = true;
  return MMSYSERR_NOERROR;
}

uint32_t MidiIn::stop() {
  if (!port_) return MMSYSERR_INVALHANDLE;
  started_ = false;
  return MMSYSERR_NOERROR;
}

uint32_t MidiIn::reset() { return stop(); }

// The order matters: new input is refused, destroying the port waits for a running callback, and
// only then is the name freed and the close event posted, so no data event follows it. Do not call
// this from the sink during input delivery, as it would wait for itself.
uint32_t MidiIn::close() {
  if (!port_) return MMSYSERR_INVALHANDLE;
  started_ = false;
  port_.reset();
  Devices::instance().release(key_);
  key_.clear();
  if (sink_) sink_(DeviceEvent{MM_MIM_CLOSE, id_, 0});
  return MMSYSERR_NOERROR;
}

// Runs on the driver's thread, which is why started_ is atomic and why the sink must accept calls
// from there.
void MidiIn::receive(const uint8_t* bytes, size_t size) {
  // Long messages (system exclusive) are not short messages; they are dropped.
  if (!started_.load() || size == 0 || size > 3) return;
  if (sink_) sink_(DeviceEvent{MM_MIM_DATA, id_, intptr_t(pack_short_message(bytes, size))});
}

std::string MidiIn::error_text(uint32_t code) const {
  std::string text = result_text(code);
  // The driver's words are added only for the code of the last failed open; other codes get the
  // plain text.
  if (code == last_error_ && !last_detail_.empty()) text += " (" + last_detail_ + ")";
  return text;
}

// --- MidiOut

MidiOut::~MidiOut() { close(); }

uint32_t MidiOut::open(uint32_t device) {
  last_detail_.clear();
  if (port_) return last_error_ = MMSYSERR_ALLOCATED;
  uint32_t code = MMSYSERR_NOERROR;
  port_ = Devices::instance().open_output(device, key_, code, last_detail_);
  if (!port_) return last_error_ = (code ? code : MMSYSERR_ERROR);
  // A new connection has no status to continue, so data-first messages are refused until a channel
  // message sets one.
  running_status_ = 0;
  return MMSYSERR_NOERROR;
}

// After 0x643C90 has gone out as 90 3C 64, the word 0x403E starts with a data byte and goes out as
// 90 3E 40. The remembered status is sent in full each time.
uint32_t MidiOut::short_msg(uint32_t message) {
  if (!port_) return MMSYSERR_INVALHANDLE;
  uint8_t b[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
  uint8_t out[3];
  size_t n = 0;
  if (b[0] < 0x80) {
    if (!running_status_) return MMSYSERR_INVALPARAM;
    out[0] = running_status_;
    out[1] = b[0];
    out[2] = b[1] & 0x7F;
    n = short_message_length(running_status_);
  } else {
    n = short_message_length(b[0]);
    if (n == 0) return MMSYSERR_INVALPARAM;
    out[0] = b[0];
    // The mask keeps a data byte from being taken for a status byte. For a two-byte message the
    // third is filled in but not sent.
    out[1] = b[1] & 0x7F;
    out[2] = b[2] & 0x7F;
    if (b[0] < 0xF0)
      running_status_ = b[0];
    else if (b[0] < 0xF8)
      running_status_ = 0;  // system common messages end a running status; real-time ones do not
  }
  return port_->send(out, n) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

uint32_t MidiOut::close() {
  if (!port_) return MMSYSERR_INVALHANDLE;
  port_.reset();
  // Freed only after the port is gone, so a new open cannot overlap the old connection.
  Devices::instance().release(key_);
  key_.clear();
  return MMSYSERR_NOERROR;
}

std::string MidiOut::error_text(uint32_t code) const {
  std::string text = result_text(code);
  if (code == last_error_ && !last_detail_.empty()) text += " (" + last_detail_ + ")";
  return text;
}

}  // namespace vrlp::midi
