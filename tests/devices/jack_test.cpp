// A JACK server runs at one rate, its own: a JACK server with the dummy
// driver at 44,100 Hz plays a 22,050 Hz sample through the wave player at
// the sample's pitch, heard by a JACK client of the test's own that records
// the player's output port.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/wave_out.h"
#include "tests/support/fakes.h"

extern char** environ;

namespace {
using namespace vrlp::audio;
using namespace vrlp::devices;

constexpr uint32_t kServerRate = 44100, kJackSampleRate = 22050;
constexpr double kJackTone = 441.0;  // 50 frames a cycle at the sample's rate

// A JACK server of the test's own (dummy driver, no realtime), the default
// server of this process and its children while it runs.
class JackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("JACK_DEFAULT_SERVER");
    had_server_ = saved != nullptr;
    if (saved) saved_server_ = saved;
    name_ = "vrlp-test-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    const std::string rate = std::to_string(kServerRate);
    std::vector<std::string> args = {"jackd", "--no-realtime", "--name", name_, "-d", "dummy", "-r", rate, "-p", "256"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    const std::string log = dir_.file("jackd.log");
    posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&io, 1, 2);
    const int spawned = posix_spawnp(&pid_, "jackd", &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (spawned != 0) pid_ = 0;
    ASSERT_NE(pid_, 0) << "jackd could not be started (scripts/deps.sh installs jackd1)";
    // Up once a client can join it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      jack_status_t status;
      if (jack_client_t* c = jack_client_open("vrlp-probe", JackNoStartServer, &status)) {
        jack_client_close(c);
        break;
      }
      int exited = 0;
      ASSERT_EQ(::waitpid(pid_, &exited, WNOHANG), 0) << "jackd ended: " << text_of(log);
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "jackd does not answer: " << text_of(log);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (had_server_)
      ::setenv("JACK_DEFAULT_SERVER", saved_server_.c_str(), 1);
    else
      ::unsetenv("JACK_DEFAULT_SERVER");
  }

  static std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = vrlp::test::read_file(path);
    return std::string(b.begin(), b.end());
  }

  vrlp::test::TempDir dir_;
  pid_t pid_ = 0;
  std::string name_;
  bool had_server_ = false;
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

// Runs body in a forked child (the device list is probed once per process,
// and this one may have probed it with the sound cards off); what it wrote.
std::string recorded_in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::string said = body();
    if (::write(fds[1], said.data(), said.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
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

TEST_F(JackServer, PlaysASampleAtHalfTheServersRateAtItsPitch) {
  const std::string said = recorded_in_child([]() -> std::string {
    ::unsetenv("VRLP_AUDIO_OUTPUT");
    const OutputDevice* jack = nullptr;
    for (const OutputDevice& d : output_devices())
      if (d.name.rfind("Jack", 0) == 0) jack = &d;
    if (!jack) return "no JACK device listed";

    JackRecorder rec;
    jack_status_t status;
    rec.client = jack_client_open("vrlp-rec", JackNoStartServer, &status);
    if (!rec.client) return "the recorder cannot join the server";
    rec.in = jack_port_register(rec.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!rec.in || jack_set_process_callback(rec.client, &JackRecorder::process, &rec) != 0 || jack_activate(rec.client))
      return "the recorder cannot run";

    EventQueue events;
    WaveOut out(events.sink());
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
  });
  char* end = nullptr;
  const double hz = std::strtod(said.c_str(), &end);
  ASSERT_TRUE(end && end != said.c_str() && *end == 0) << said;
  EXPECT_NEAR(hz, kJackTone, 1.0);
}

}  // namespace
