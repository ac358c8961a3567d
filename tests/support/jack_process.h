// A JACK server of a test's own: jackd with the dummy driver, started by
// posix_spawn (never a fork, also where Qt runs), and the name it runs under
// as the default server of the process while a test lasts.
#pragma once
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fakes.h"

extern char** environ;

namespace vrlp::test {

// The rate the test servers run at.
constexpr uint32_t kJackServerRate = 44100;

// A jackd process (dummy driver, no realtime) under a name, started with
// posix_spawn and up once a client can join it; stop() ends it and reaps it.
class JackProcess {
 public:
  // Empty when the server is up, else what went wrong.
  std::string start(const std::string& name, const std::string& log) {
    if (name == killed_) killed_.clear();  // the new server takes the name back
    name_ = name;
    const std::string rate = std::to_string(kJackServerRate);
    std::vector<std::string> args = {"jackd", "--no-realtime", "--name", name, "-d", "dummy", "-r", rate, "-p", "256"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&io, 1, 2);
    const int spawned = posix_spawnp(&pid_, "jackd", &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (spawned != 0) {
      pid_ = 0;
      return "jackd could not be started (scripts/deps.sh installs jackd1)";
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      jack_status_t status;
      if (jack_client_t* c = jack_client_open("vrlp-probe", JackNoStartServer, &status)) {
        jack_client_close(c);
        return {};
      }
      int exited = 0;
      if (::waitpid(pid_, &exited, WNOHANG) != 0) {
        pid_ = 0;
        return "jackd ended: " + text_of(log);
      }
      if (std::chrono::steady_clock::now() > until) return "jackd does not answer: " + text_of(log);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Sends the server a signal and leaves it be (SIGSTOP, SIGCONT).
  void send(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
  }

  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    if (signal == SIGKILL) killed_ = name_;
    ::kill(pid_, signal);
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
    pid_ = 0;
  }
  // A killed server leaves its name in the JACK library's registry of
  // servers, which holds eight: a server started under that name again and
  // stopped takes it out.
  ~JackProcess() {
    stop();
    if (killed_.empty()) return;
    const std::string name = killed_;
    if (start(name, "/dev/null").empty()) stop();
  }

  static std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
  }

 private:
  pid_t pid_ = 0;
  std::string name_, killed_;
};

// The default server of this process (JACK_DEFAULT_SERVER) set to a name
// of the test's own, "vrlp-test-" and the process id, while it lives.
class JackServerName {
 public:
  JackServerName() : name("vrlp-test-" + std::to_string(::getpid())) {
    if (const char* v = std::getenv("JACK_DEFAULT_SERVER")) saved_ = std::string(v);
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  }
  ~JackServerName() {
    if (saved_)
      ::setenv("JACK_DEFAULT_SERVER", saved_->c_str(), 1);
    else
      ::unsetenv("JACK_DEFAULT_SERVER");
  }
  JackServerName(const JackServerName&) = delete;
  JackServerName& operator=(const JackServerName&) = delete;
  const std::string name;

 private:
  std::optional<std::string> saved_;
};

}  // namespace vrlp::test
