// Test fakes of the window-side interfaces, installed for one test's lifetime.
#pragma once
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/bank_document.h"
#include "model/bank_model.h"
#include "platform/host.h"
#include "platform/reporter.h"

namespace vrlp::test {

class FakeMessageBox : public IMessageBox {
 public:
  struct Shown {
    std::string text, caption;
    int flags;
  };
  std::vector<Shown> shown;
  int answer = IDOK;
  int show(const std::string& text, const std::string& caption, int flags) override {
    shown.push_back({text, caption, flags});
    return answer;
  }
  struct Chosen {
    std::string text;
    std::vector<std::string> buttons;
  };
  std::vector<Chosen> chosen;
  int choice = 1;  // the button the fake presses
  int choose(const std::string& text, const std::string&, const std::vector<std::string>& buttons) override {
    chosen.push_back({text, buttons});
    return choice;
  }
};

class FakeProgress : public IProgress {
 public:
  std::string bank_caption, item_caption;
  int bank = 0, sample = 0;
  std::vector<std::string> status;
  bool cancel = false, finished = false;
  bool shown = true;  // the window is on the screen (IProgress::visible)
  void set_bank_caption(const std::string& t) override { bank_caption = t; }
  void set_item_caption(const std::string& t) override { item_caption = t; }
  void set_bank_progress(int v) override { bank = v; }
  void set_sample_progress(int v) override { sample = v; }
  void add_status(const std::string& line) override { status.push_back(line); }
  void clear_status() override { status.clear(); }
  std::size_t status_count() const override { return status.size(); }
  bool cancelled() const override { return cancel; }
  void set_finished(bool f) override { finished = f; }
  bool visible() const override { return shown; }
};

class FakeStatusText : public IStatusText {
 public:
  std::string panels[4];
  void set_status_text(int panel, const std::string& text) override {
    if (panel >= 0 && panel < 4) panels[panel] = text;
  }
};

class FakePump : public IMessagePump {
 public:
  int calls = 0;
  bool escape = false;
  void process_messages() override { ++calls; }
  bool escape_pressed() override {
    bool e = escape;
    escape = false;
    return e;
  }
};

// A reporter that keeps what a reader or writer said: status lines, message
// boxes (answered with button 1) and status-bar texts.
class RecordingReporter : public Reporter {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> messages;
  std::string panels[4];
  void status(const std::string& l) override { lines.push_back(l); }
  int message(const std::string& text, const std::string&, int) override {
    messages.push_back(text);
    return 1;
  }
  size_t status_count() const override { return lines.size(); }
  void clear_status() override { lines.clear(); }
  void pump() override {}
  void sample_progress(int) override {}
  void status_bar(int panel, const std::string& text) override {
    if (panel >= 0 && panel < 4) panels[panel] = text;
  }
  // True when a status line holds the text.
  bool said(const std::string& part) const {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// Installs all four fakes for one test and holds the test's own bank
// document; restores the host on destruction.
class HostFixture {
 public:
  FakeMessageBox message_box;
  FakeProgress progress;
  FakeStatusText status;
  FakePump pump;
  BankDocument document;
  SF2& bank() { return document.bank(); }
  HostFixture() {
    saved_ = host();
    host() = Host{&message_box, &progress, &status, &pump};
  }
  ~HostFixture() { host() = saved_; }

 private:
  Host saved_;
};

// A private temporary folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// While it lives, no file of this process may grow past bytes: every write
// beyond fails with EFBIG, as on a full disk (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t saved_cur_ = 0;
  void (*old_handler_)(int) = nullptr;
};

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Runs a shell command line of the test's own making (peer tools such as
// sf2dump or soxi; only the tests' own temporary paths are passed); returns
// what it printed on its standard output.
std::string run_command(const std::string& command);
// The same with the standard error stream merged in, and the exit status.
std::string run_tool(const std::string& command, int* status = nullptr);
// True when a peer tool is installed.
bool have_tool(const char* tool);
// For ASSERT_TRUE: a peer tool or a bank that the test command installs.
// Missing, the test fails with a message naming what is missing; a check
// never passes or skips for want of it.
::testing::AssertionResult tool_installed(const char* tool);
::testing::AssertionResult file_installed(const std::string& path);
std::vector<uint8_t> read_file(const std::string& path);

// What a forked child said and how it ended, with how far its peak resident
// size grew beyond what it shared with the test at the fork.
struct ChildRun {
  std::string said;
  int status = 0;  // as wait4 gives it; -1 when the child could not be made
  bool timed_out = false;  // killed by the test past its deadline
  bool ended_well() const { return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  long grown_kb = 0;
};
// Runs `work` in a forked child (for measuring one reader's memory apart
// from the test's); what `work` returns is what the child says. A child
// still running after deadline_ms is killed.
ChildRun run_in_child(const std::function<std::string()>& work, size_t most_said = 4096, int deadline_ms = 240000);

// Waits at most deadline_ms for a forked child to end; one still running
// then is killed and reaped. True when it ended of itself; status (and
// used, when given) as wait4 gives them.
bool reap_within(pid_t child, int* status, int deadline_ms = 60000, struct rusage* used = nullptr);
// Reads what fd's writers send until all of them have closed it, `most`
// bytes are in, or deadline_ms has passed; false when the time ran out.
bool read_within(int fd, std::string& out, int deadline_ms, size_t most = size_t(-1));

}  // namespace vrlp::test
