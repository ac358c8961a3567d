#include "platform/audio/jack_server.h"

#include <jack/jack.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/audio/output_stream.h"

namespace vrlp::audio::jack_server {

namespace {

// How long a server just started is given to set its rate and make its ports.
constexpr std::chrono::seconds kStartingServer{2};

// The library's own words go nowhere by themselves (they would reach the
// terminal); the last one is kept for the error texts.
std::mutex g_said_mutex;
std::string g_said;

void keep_said(const char* text) {
  std::lock_guard<std::mutex> lock(g_said_mutex);
  g_said = text ? text : "";
}

void quiet_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(&keep_said);
    jack_set_info_function([](const char*) {});
  });
}

}  // namespace

jack_client_t* join(const char* name) {
  quiet_library();
  ignore_broken_pipes();
  jack_status_t status{};
  return jack_client_open(name, JackNoStartServer, &status);
}

bool running() {
  jack_client_t* probe = join("vrlp-probe");
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

uint32_t rate(jack_client_t* client) {
  const auto until = std::chrono::steady_clock::now() + kStartingServer;
  for (;;) {
    const uint32_t r = jack_get_sample_rate(client);
    if (r != 0 || std::chrono::steady_clock::now() >= until) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string last_said() {
  std::lock_guard<std::mutex> lock(g_said_mutex);
  return g_said;
}

size_t list_once_ports_are_made(const std::function<size_t()>& list) {
  // The clients list makes join the server too (RtAudio's own).
  ignore_broken_pipes();
  size_t found = list();
  const auto until = std::chrono::steady_clock::now() + kStartingServer;
  while (found == 0 && running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    found = list();
  }
  return found;
}

}  // namespace vrlp::audio::jack_server
