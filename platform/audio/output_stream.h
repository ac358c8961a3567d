// Audio output streams: one interface over the sound-card backends (ALSA,
// PulseAudio, JACK through RtAudio) and a null device that plays into
// nothing at the real pace, or as fast as it can for tests. The wave player
// and the looping buffer sit on top of it; so does the synth's output.
//
// Any rate plays on any device: a stream made by a device of the list (or a
// null device) opens the device at the rate asked for when the device takes
// it, else at the device's own rate (JACK's is the server's, always), and
// then converts what the render function makes to the device's rate. The
// backends say which rates they take (takes_rate, own_rate).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrlp::audio {

enum class SampleFormat : uint8_t { Int16, Int32, Float32 };
uint32_t bytes_per_sample(SampleFormat f);

// Lost: the device was listed, but its server or driver is gone now.
enum class StreamError : uint8_t { None, NoDevice, BadFormat, NoMemory, Driver, Lost };

struct StreamConfig {
  uint32_t rate = 44100;
  SampleFormat format = SampleFormat::Int16;
  uint32_t channels = 2;  // interleaved
  uint32_t block_frames = 512;
  // Optional, asked on the audio thread before a render: true while the
  // render would only write silence. A device that plays into nothing (the
  // null device at the real pace) then sleeps until wake(); a sound card
  // keeps running.
  std::function<bool()> idle;
};

// Runs on the audio thread for every block: writes `frames` interleaved frames to out.
using RenderFn = std::function<void(void* out, uint32_t frames)>;

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Opens the device for config; the stream is stopped afterwards.
  virtual StreamError open(const StreamConfig& config, RenderFn render) = 0;
  virtual bool start() = 0;
  // Returns only once the render function has returned for the last time;
  // no render runs again until start().
  virtual void stop() = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // There is something to play again (see StreamConfig::idle).
  virtual void wake() {}
  // The device went away under the open stream (its sound server stopped):
  // nothing plays any more; close() is still safe, and the stream's owner
  // opens a new one to play again.
  virtual bool lost() const { return false; }
  // The backend's own words on the last failure.
  virtual const std::string& error_detail() const = 0;

  // Whether the device plays `rate` as it is.
  virtual bool takes_rate(uint32_t /*rate*/) { return true; }
  // The rate the device runs at by itself; 0 when it has none to offer.
  virtual uint32_t own_rate() { return 0; }
};

enum class Pace : uint8_t { RealTime, Fast };

// What the null device played, handed over block by block (tests listen here).
using Tap = std::function<void(const void* data, uint32_t frames)>;

struct OutputDevice {
  std::string name;
  bool is_default = false;
  // Makes a closed stream on this device; empty for "no output at all".
  std::function<std::unique_ptr<OutputStream>()> make;
};

std::unique_ptr<OutputStream> make_null_stream(Pace pace, Tap tap = {});
OutputDevice null_device(Pace pace = Pace::RealTime, Tap tap = {});
// The name the null device is listed under.
extern const char* const kNullDeviceName;

// A null device that plays only when told to: advance() renders frames on the
// caller's thread, so tests step the audio exactly. One stream at a time.
// Made with a rate, it stands in for a card that runs at that rate alone and
// refuses every other: what it is given is then at that rate.
class NullClock {
 public:
  explicit NullClock(uint32_t only_rate = 0);
  ~NullClock();
  OutputDevice device(Tap tap = {});
  // Renders frames (at the rate the device runs at) through the started
  // stream; false when none is started.
  bool advance(uint32_t frames);
  // The rate the open stream runs at; 0 when none is open.
  uint32_t rate() const;
  // Stands in for a sound server that stops: the open stream is lost (it
  // plays no more) and opens fail with StreamError::Lost until come_back().
  void go_away();
  void come_back();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The sound-card outputs of every backend, probed once per run; when there is
// none, the null device alone, so the program always has somewhere to play.
// With VRLP_AUDIO_OUTPUT=null in the environment no backend is probed and the
// null device is the only one (the tests run so). PulseAudio is probed only
// when a server's socket is there, so that probing leaves no folder behind.
// JACK outputs are played through streams of make_jack_stream (jack_output.h).
const std::vector<OutputDevice>& output_devices();
// The backend's default output, else the first listed device.
const OutputDevice& default_output_device();

// A sound server's client library writes to sockets and pipes that the
// server closes when it stops, from threads of its own and at any time: the
// process ignores SIGPIPE, so such a write fails instead of ending the
// program. The program calls this at its start; opening an output calls it
// too. The programs this one starts get the default back (platform/process).
void ignore_broken_pipes();

// Keeps a render function from running while its owner changes what it reads.
// The audio thread brackets each render with enter()/leave(); close() returns
// once no render is running, and none starts until open().
class RenderGate {
 public:
  bool enter() {
    busy_.store(true);
    if (open_.load()) return true;
    busy_.store(false);
    return false;
  }
  void leave() { busy_.store(false); }
  void open() { open_.store(true); }
  void close();

 private:
  std::atomic<bool> open_{false}, busy_{false};
};

}  // namespace vrlp::audio
