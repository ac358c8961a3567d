// A JACK server runs at one rate, its own: a JACK server with the dummy
// driver at 44,100 Hz plays a 22,050 Hz sample through the wave player at
// the sample's pitch, heard by a JACK client of the test's own that records
// the player's output port. A server that stops (killed) under a playing
// player and synth ends neither: both say their output is lost, and play
// through the server started after it. The instrument sampler's driver on
// the server says it is lost when the server stops under it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/asio_driver.h"
#include "platform/audio/wave_out.h"
#include "platform/synth/engine.h"
#include "tests/support/fakes.h"
#include "tests/support/jack_process.h"
#include "tests/support/test_child.h"

namespace {
using namespace vrlp::audio;
using namespace vrlp::devices;
using vrlp::test::JackProcess;

constexpr uint32_t kServerRate = vrlp::test::kJackServerRate, kJackSampleRate = 22050;

// Until this moment every JACK server this process asks says it runs at
// 0 Hz, as a server just started does before its driver runs.
std::atomic<std::chrono::steady_clock::time_point> g_zero_hertz_until{};
// Until this moment every JACK server this process asks has no ports, as a
// server just started has none before its driver makes them.
std::atomic<std::chrono::steady_clock::time_point> g_no_ports_until{};
// While set, no client of this process hears of its server's shutdown, as
// a client whose library thread is left waiting on another one does not.
std::atomic<bool> g_no_shutdown_word{false};
constexpr double kJackTone = 441.0;  // 50 frames a cycle at the sample's rate

// A JACK server of the test's own, the default server of this process and
// its children while it runs.
class JackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("JACK_DEFAULT_SERVER");
    had_server_ = saved != nullptr;
    if (saved) saved_server_ = saved;
    // The child a test starts anew plays through its parent's server.
    in_child_ = !vrlp::test::child_role().empty() && saved;
    name_ = in_child_ ? saved_server_ : "vrlp-test-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  }
  void start_server() {
    if (in_child_) return;  // the parent's runs
    const std::string failed = server_.start(name_, dir_.file("jackd.log"));
    ASSERT_TRUE(failed.empty()) << failed;
  }

  void TearDown() override {
    server_.stop();
    if (had_server_)
      ::setenv("JACK_DEFAULT_SERVER", saved_server_.c_str(), 1);
    else
      ::unsetenv("JACK_DEFAULT_SERVER");
  }

  vrlp::test::TempDir dir_;
  JackProcess server_;
  std::string name_;
  bool had_server_ = false;
  bool in_child_ = false;
  std::string saved_server_;
};

// Records the first output port of the player's JACK client.
struct JackRecorder {
  jack_client_t* client = nullptr;
  jack_port_t* in = nullptr;
  std::vector<float> frames = std::vector<float>(kServerRate * 4);
  std::atomic<size_t> count{0};

  static int process(jack_nframes_t n, void* self) {
    auto* r = static_cast<JackRecorder*>(self);
    const auto* buffer = static_cast<const float*>(jack_port_get_buffer(r->in, n));
    size_t at = r->count.load();
    for (jack_nframes_t i = 0; i < n && at < r->frames.size(); ++i) r->frames[at++] = buffer[i];
    r->count.store(at);
    return 0;
  }
  ~JackRecorder() {
    if (client) jack_client_close(client);
  }
};

// Runs body in the test program started anew for this test (the device list
// is probed once per process, and this one may have probed it before any
// JACK server ran); what body said, or how the child ended when it said
// nothing. A child still running after `seconds` is killed, with what it
// started. In the child this runs body and returns what it said, and the
// test goes on to the same checks there.
constexpr const char* kJackSaidBegin = "\n[jack test said]";
constexpr const char* kJackSaidEnd = "[end of what the jack test said]\n";
std::string recorded_in_child(const std::function<std::string()>& body, int seconds = 20) {
  if (vrlp::test::child_role() == "jack") {
    const std::string said = body();
    std::printf("%s%s%s", kJackSaidBegin, said.c_str(), kJackSaidEnd);
    std::fflush(stdout);
    return said;
  }
  const vrlp::test::ChildEnd end = vrlp::test::run_test_child({"jack", "", false}, seconds * 1000);
  const size_t begin = end.said.find(kJackSaidBegin);
  const size_t stop = begin == std::string::npos ? begin : end.said.find(kJackSaidEnd, begin);
  if (stop != std::string::npos) {
    const size_t from = begin + std::strlen(kJackSaidBegin);
    return end.said.substr(from, stop - from);
  }
  if (end.timed_out) return "the child did not end within " + std::to_string(seconds) + " s: " + end.said;
  if (WIFSIGNALED(end.status)) return "the child died of signal " + std::to_string(WTERMSIG(end.status)) + ": " + end.said;
  return "the child said nothing: " + end.said;
}

// The frequency from rising zero crossings, over frames [from, to).
double jack_frequency(const std::vector<float>& v, size_t from, size_t to) {
  size_t first = 0, last = 0, count = 0;
  for (size_t f = from + 1; f < to; ++f) {
    if (v[f - 1] < 0 && v[f] >= 0) {
      if (count++ == 0) first = f;
      last = f;
    }
  }
  return count > 1 ? double(count - 1) * kServerRate / double(last - first) : 0.0;
}

// The recorder client joined to the running server, its input registered
// and running; empty when done, else what failed.
std::string join_recorder(JackRecorder& rec) {
  jack_status_t status;
  rec.client = jack_client_open("vrlp-rec", JackNoStartServer, &status);
  if (!rec.client) return "the recorder cannot join the server";
  rec.in = jack_port_register(rec.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  if (!rec.in || jack_set_process_callback(rec.client, &JackRecorder::process, &rec) != 0 || jack_activate(rec.client))
    return "the recorder cannot run";
  return {};
}

// Plays a second of the tone at kJackSampleRate through the player's JACK
// device and says the frequency the recorder heard, or what went wrong.
// listed runs once the device list is made, just before the player opens.
std::string tone_heard_through_jack(const std::function<void()>& listed = {}) {
  ::unsetenv("VRLP_AUDIO_OUTPUT");
  const OutputDevice* jack = nullptr;
  for (const OutputDevice& d : output_devices())
    if (d.name.rfind("Jack", 0) == 0) jack = &d;
  if (!jack) return "no JACK device listed";

  JackRecorder rec;
  if (std::string failed = join_recorder(rec); !failed.empty()) return failed;

  EventQueue events;
  WaveOut out(events.sink());
  if (listed) listed();
  const uint32_t code = out.open(*jack, WaveFormat{kJackSampleRate, 16, 2});
  if (code != MMSYSERR_NOERROR) return "open: " + out.error_text(code);
  const char** ports = jack_get_ports(rec.client, "^vrlp:", nullptr, JackPortIsOutput);
  if (!ports || !ports[0]) return "the player has no output port";
  const int connected = jack_connect(rec.client, ports[0], jack_port_name(rec.in));
  jack_free(ports);
  if (connected != 0) return "the recorder cannot listen to the player";

  // A second of the tone, then what the recorder heard after half a second.
  std::vector<int16_t> sound(size_t(kJackSampleRate) * 2);
  for (size_t f = 0; f < kJackSampleRate; ++f)
    sound[2 * f] = sound[2 * f + 1] = int16_t(std::lround(16000 * std::sin(2 * M_PI * kJackTone * double(f) / kJackSampleRate)));
  WaveHeader h;
  h.data = reinterpret_cast<uint8_t*>(sound.data());
  h.bytes = uint32_t(sound.size() * 2);
  out.prepare(h);
  out.write(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const size_t heard = rec.count.load();
  jack_deactivate(rec.client);
  out.reset();
  out.close();

  size_t start = 0;  // the first sound heard
  while (start < heard && std::fabs(rec.frames[start]) < 0.01f) ++start;
  if (heard < start + kServerRate / 4) return "heard too little: " + std::to_string(heard - start) + " frames";
  char line[64];
  std::snprintf(line, sizeof line, "%.3f", jack_frequency(rec.frames, start + 1000, start + kServerRate / 4));
  return line;
}

void expect_tone(const std::string& said) {
  char* end = nullptr;
  const double hz = std::strtod(said.c_str(), &end);
  ASSERT_TRUE(end && end != said.c_str() && *end == 0) << said;
  EXPECT_NEAR(hz, kJackTone, 1.0);
}

TEST_F(JackServer, PlaysASampleAtHalfTheServersRateAtItsPitch) {
  start_server();
  expect_tone(recorded_in_child([] { return tone_heard_through_jack(); }));
}

// A server just started takes clients before its driver has set its rate
// and made its ports, and says 0 Hz and lists no port meanwhile: the device
// list waits for the ports instead of leaving JACK out for the run, an open
// waits for the rate instead of calling the format unplayable, and the
// sample plays at its pitch. The rate is 0 Hz from the moment the list is
// made, so that only the open's own wait gets past it.
TEST_F(JackServer, AServerThatSaysZeroHertzAtFirstIsWaitedFor) {
  start_server();
  expect_tone(recorded_in_child([] {
    g_no_ports_until.store(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    return tone_heard_through_jack(
        [] { g_zero_hertz_until.store(std::chrono::steady_clock::now() + std::chrono::milliseconds(400)); });
  }));
}

// Output ports of clients named "vrlp..." that are not in `known`.
std::vector<std::string> new_player_ports(jack_client_t* c, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  const char** ports = jack_get_ports(c, "^vrlp", nullptr, JackPortIsOutput);
  for (size_t i = 0; ports && ports[i]; ++i)
    if (std::find(known.begin(), known.end(), ports[i]) == known.end()) out.push_back(ports[i]);
  if (ports) jack_free(ports);
  return out;
}

// A recorder client listening to the first of the given ports.
std::string listen_to(JackRecorder& rec, const std::string& port) {
  if (std::string failed = join_recorder(rec); !failed.empty()) return failed;
  if (jack_connect(rec.client, port.c_str(), jack_port_name(rec.in)) != 0) return "the recorder cannot listen to " + port;
  return {};
}

// The peak of what the recorder heard after `from` frames.
float peak(const JackRecorder& rec, size_t from = 0) {
  float p = 0;
  for (size_t f = from; f < rec.count.load(); ++f) p = std::max(p, std::fabs(rec.frames[f]));
  return p;
}

// Stopped under a sample that plays and a synth note, twice (SIGTERM, then
// SIGKILL), the server ends neither the player nor the synth: the broken
// pipes to it do not end the process, both say their output is lost, an open
// while no server runs says the output is lost (not that the format does
// not play), and the server started after it plays the sample and the note.
TEST_F(JackServer, PlayerAndSynthOutliveTheServerAndPlayThroughTheNextOne) {
  const std::string log = dir_.file("jackd.log");
  const std::string name = name_;
  const std::string said = recorded_in_child([&]() -> std::string {
    ::unsetenv("VRLP_AUDIO_OUTPUT");
    ::signal(SIGPIPE, SIG_DFL);  // as a program starts, before the audio layer is asked
    JackProcess server;
    if (std::string failed = server.start(name, log); !failed.empty()) return failed;
    const OutputDevice* jack = nullptr;
    for (const OutputDevice& d : output_devices())
      if (d.name.rfind("Jack", 0) == 0) jack = &d;
    if (!jack) return "no JACK device listed";

    std::vector<int16_t> sound(size_t(kServerRate) * 2 * 4);  // four seconds
    for (size_t f = 0; f < sound.size() / 2; ++f)
      sound[2 * f] = sound[2 * f + 1] = int16_t(std::lround(16000 * std::sin(2 * M_PI * kJackTone * double(f) / kServerRate)));
    vrlp::synth::Engine synth(kServerRate, 64, false);
    std::string error;
    const int bank = synth.load("/usr/share/sounds/sf2/TimGM6mb.sf2", 0, &error);
    if (bank < 0 || !synth.select(0, bank, 0, 0)) return "the synth has no piano: " + error;

    for (int signal : {SIGTERM, SIGKILL}) {
      const std::string round = signal == SIGTERM ? "stopped: " : "killed: ";
      EventQueue events;
      WaveOut out(events.sink());
      if (const uint32_t code = out.open(*jack, WaveFormat{kServerRate, 16, 2}); code != MMSYSERR_NOERROR)
        return round + "open: " + out.error_text(code);
      WaveHeader h;
      h.data = reinterpret_cast<uint8_t*>(sound.data());
      h.bytes = uint32_t(sound.size() * 2);
      out.prepare(h);
      out.write(h);
      if (synth.start_output(*jack, &error) != StreamError::None) return round + "synth: " + error;
      synth.short_message(0x7F3C90);  // middle C, loud

      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      server.stop(signal);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!(out.lost() && synth.output_lost()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!out.lost()) return round + "the player does not say its output is lost";
      if (!synth.output_lost()) return round + "the synth does not say its output is lost";
      out.reset();
      if (out.close() != MMSYSERR_NOERROR) return round + "the lost player does not close";
      if (const uint32_t code = out.open(*jack, WaveFormat{kServerRate, 16, 2}); code != WAVERR_OUTPUTLOST)
        return round + "an open with no server gives " + out.error_text(code);
      synth.short_message(0x7F3C90);  // tries the gone server, and stays lost
      if (!synth.output_lost()) return round + "the synth's output came back with no server";

      if (std::string failed = server.start(name, log); !failed.empty()) return round + "restart: " + failed;
      JackRecorder tone, note;
      jack_status_t status;
      jack_client_t* look = jack_client_open("vrlp-look", JackNoStartServer, &status);
      if (!look) return round + "cannot look at the new server";
      if (const uint32_t code = out.open(*jack, WaveFormat{kServerRate, 16, 2}); code != MMSYSERR_NOERROR)
        return round + "open on the new server: " + out.error_text(code);
      const std::vector<std::string> player = new_player_ports(look, {});
      synth.short_message(0x7F3C90);  // the next note opens the new server
      if (synth.output_lost()) return round + "the synth does not play through the new server";
      const std::vector<std::string> synth_ports = new_player_ports(look, player);
      jack_client_close(look);
      if (player.empty() || synth_ports.empty()) return round + "the new server does not have both outputs";
      if (std::string failed = listen_to(tone, player[0]); !failed.empty()) return round + failed;
      if (std::string failed = listen_to(note, synth_ports[0]); !failed.empty()) return round + failed;
      out.prepare(h);
      out.write(h);
      synth.short_message(0x7F4090);  // another note, heard from its start
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      jack_deactivate(tone.client);
      jack_deactivate(note.client);
      out.reset();
      out.close();
      synth.short_message(0x004090);
      synth.short_message(0x003C90);
      size_t start = 0;
      const size_t heard = tone.count.load();
      while (start < heard && std::fabs(tone.frames[start]) < 0.01f) ++start;
      if (heard < start + kServerRate / 4) return round + "the new server played too little of the sample";
      const double hz = jack_frequency(tone.frames, start + 1000, start + kServerRate / 4);
      if (std::fabs(hz - kJackTone) > 1.0) return round + "the sample plays at " + std::to_string(hz) + " Hz";
      if (peak(note) < 0.01f) return round + "the note is not heard through the new server";
    }
    synth.stop_output();
    server.stop();
    return "survived";
  }, 40);
  EXPECT_EQ(said, "survived");
}

// A server gone while the player's client never hears of it (its library
// thread left waiting): the player, no longer called, finds the server gone
// and says its output is lost; beside a player that hears of it, it says so
// at the same moment. A server stopped (SIGSTOP), not gone, is not lost, and
// asking about it does not wait for it.
TEST_F(JackServer, APlayerThatHearsNothingOfTheServersEndFindsItGone) {
  const std::string log = dir_.file("jackd.log");
  const std::string name = name_;
  const std::string said = recorded_in_child([&]() -> std::string {
    ::unsetenv("VRLP_AUDIO_OUTPUT");
    JackProcess server;
    if (std::string failed = server.start(name, log); !failed.empty()) return failed;
    const OutputDevice* jack = nullptr;
    for (const OutputDevice& d : output_devices())
      if (d.name.rfind("Jack", 0) == 0) jack = &d;
    if (!jack) return "no JACK device listed";
    g_no_shutdown_word.store(true);
    EventQueue events;
    WaveOut out(events.sink());
    if (const uint32_t code = out.open(*jack, WaveFormat{kServerRate, 16, 2}); code != MMSYSERR_NOERROR)
      return "open: " + out.error_text(code);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    server.send(SIGSTOP);
    const auto stopped_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < stopped_until) {
      const auto asked = std::chrono::steady_clock::now();
      if (out.lost()) return "a stopped server is called lost";
      if (std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(100))
        return "asking about a stopped server waits for it";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.send(SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (out.lost()) return "the server that goes on is called lost";

    server.stop(SIGKILL);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!out.lost() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!out.lost()) return "the player does not find the server gone";
    out.reset();
    out.close();

    // A player that hears of the end opened beside one that does not: the
    // moment the one says its output is lost, the other says so too.
    if (std::string failed = server.start(name, log); !failed.empty()) return "restart: " + failed;
    g_no_shutdown_word.store(false);
    WaveOut told(events.sink());
    if (const uint32_t code = told.open(*jack, WaveFormat{kServerRate, 16, 2}); code != MMSYSERR_NOERROR)
      return "open: " + told.error_text(code);
    g_no_shutdown_word.store(true);
    if (const uint32_t code = out.open(*jack, WaveFormat{kServerRate, 16, 2}); code != MMSYSERR_NOERROR)
      return "open beside: " + out.error_text(code);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.stop(SIGKILL);
    const auto told_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!told.lost() && std::chrono::steady_clock::now() < told_until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!told.lost()) return "the player that hears of the end does not say its output is lost";
    if (!out.lost()) return "the player beside it does not say so at once";
    for (WaveOut* player : {&told, &out}) {
      player->reset();
      player->close();
    }
    return "found gone";
  }, 30);
  EXPECT_EQ(said, "found gone");
}

// Buffer switches of the sampler's driver, counted on its thread.
std::atomic<int> g_switches{0};

// The sampler's driver on the JACK server (RtAudio's JACK backend, which
// closes its stream by itself when the server stops and tells nobody),
// listed also when the server is asked before its driver made its ports:
// stopped under the running driver (SIGTERM, then SIGKILL), the server's
// loss is what the driver says, its buffer switches end, it exits without
// harm, and a driver loaded on the server started after it runs.
TEST_F(JackServer, TheSamplersDriverSaysItIsLostWhenTheServerStops) {
  const std::string log = dir_.file("jackd.log");
  const std::string name = name_;
  const std::string said = recorded_in_child([&]() -> std::string {
    ::signal(SIGPIPE, SIG_DFL);  // as a program starts, before the audio layer is asked
    JackProcess server;
    if (std::string failed = server.start(name, log); !failed.empty()) return failed;
    // The first list is asked while the server has no ports yet.
    g_no_ports_until.store(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    using namespace vrlp::asio;
    // Loads and starts the JACK driver with two inputs and two outputs.
    auto run_driver = [](std::shared_ptr<Driver>& driver) -> std::string {
      for (const DriverEntry& e : sound_server_drivers())
        if (e.name.rfind("Jack", 0) == 0) driver = e.load();
      if (!driver) return "no JACK driver listed";
      DriverInfo info;
      if (driver->init(info) != Result::Ok) return std::string("init: ") + info.error_message;
      int32_t inputs = 0, outputs = 0, min = 0, max = 0, size = 0, granularity = 0;
      driver->get_channels(inputs, outputs);
      driver->get_buffer_size(min, max, size, granularity);
      if (outputs < 2 || size <= 0) return "the driver has no outputs or no size";
      BufferInfo buffers[4];
      for (int i = 0; i < 4; ++i) {
        buffers[i].is_input = i < 2;
        buffers[i].channel = i % 2;
      }
      Callbacks callbacks;
      callbacks.buffer_switch = [](int32_t, bool) { g_switches.fetch_add(1); };
      if (driver->create_buffers(buffers, 4, size, callbacks) != Result::Ok) return "no buffers";
      g_switches.store(0);
      if (driver->start() != Result::Ok) return "the driver does not start";
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (g_switches.load() < 10 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (g_switches.load() < 10) return "the driver switches no buffers";
      return driver->lost() ? "the running driver says it is lost" : "";
    };
    for (int signal : {SIGTERM, SIGKILL}) {
      const std::string round = signal == SIGTERM ? "stopped: " : "killed: ";
      std::shared_ptr<Driver> driver;
      if (std::string failed = run_driver(driver); !failed.empty()) return round + failed;
      server.stop(signal);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!driver->lost() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!driver->lost()) return round + "the driver does not say it is lost";
      const int switches = g_switches.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (g_switches.load() != switches) return round + "the lost driver switches buffers";
      if (driver->stop() != Result::Ok || driver->exit() != Result::Ok) return round + "the lost driver does not end";
      driver.reset();

      if (std::string failed = server.start(name, log); !failed.empty()) return round + "restart: " + failed;
      std::shared_ptr<Driver> next;
      if (std::string failed = run_driver(next); !failed.empty()) return round + "on the new server: " + failed;
      next->stop();
      next->exit();
    }
    server.stop();
    return "survived";
  }, 40);
  EXPECT_EQ(said, "survived");
}

}  // namespace

// The JACK library's port listing for every caller in this program, the
// audio layer's device list and RtAudio's too: nothing while a test makes
// the server have no ports (g_no_ports_until), the library's own otherwise.
extern "C" const char** jack_get_ports(jack_client_t* client, const char* name_pattern, const char* type_pattern,
                                       unsigned long flags) {
  using List = const char** (*)(jack_client_t*, const char*, const char*, unsigned long);
  static const List library = reinterpret_cast<List>(::dlsym(RTLD_NEXT, "jack_get_ports"));
  if (std::chrono::steady_clock::now() < g_no_ports_until.load() || !library) return nullptr;
  return library(client, name_pattern, type_pattern, flags);
}

// The JACK library's shutdown registration for every caller in this
// program: left out while a test keeps the word of a shutdown from the
// clients (g_no_shutdown_word).
extern "C" void jack_on_shutdown(jack_client_t* client, JackShutdownCallback function, void* arg) {
  using Register = void (*)(jack_client_t*, JackShutdownCallback, void*);
  static const Register library = reinterpret_cast<Register>(::dlsym(RTLD_NEXT, "jack_on_shutdown"));
  if (!g_no_shutdown_word.load() && library) library(client, function, arg);
}

// The JACK library's rate for every caller in this program, the player's
// own streams too: 0 Hz while a test makes the server say so
// (g_zero_hertz_until), the library's own answer otherwise.
extern "C" jack_nframes_t jack_get_sample_rate(jack_client_t* client) {
  using Rate = jack_nframes_t (*)(jack_client_t*);
  static const Rate library = reinterpret_cast<Rate>(::dlsym(RTLD_NEXT, "jack_get_sample_rate"));
  if (std::chrono::steady_clock::now() < g_zero_hertz_until.load()) return 0;
  return library ? library(client) : 0;
}
