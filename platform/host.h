// The small window-side services the model and the format code report through.
// The main window installs real implementations; tests install fakes; with
// nothing installed every call is a quiet no-op, so the model runs headless.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp {

// Message-box styles and answers, numbered as the original platform numbered
// them because the program's code compares against these values.
enum : int {
  MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02, MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04, MB_RETRYCANCEL = 0x05,
  MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // Shows text with caption; flags are MB_* values; returns an ID* answer.
  virtual int show(const std::string& text, const std::string& caption, int flags) = 0;
  // A question whose buttons carry the given texts, the first the default;
  // returns the number of the button pressed, from 1.
  virtual int choose(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons) {
    return 1;
  }
};

// The progress window a long job reports to: two bars in per mille, a status
// list, a cancel flag the job polls and a finished flag the job sets.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void set_bank_caption(const std::string& text) = 0;
  virtual void set_item_caption(const std::string& text) = 0;
  virtual void set_bank_progress(int per_mille) = 0;
  virtual void set_sample_progress(int per_mille) = 0;
  virtual void add_status(const std::string& line) = 0;
  virtual void clear_status() = 0;
  virtual std::size_t status_count() const = 0;
  virtual bool cancelled() const = 0;
  virtual void set_finished(bool finished) = 0;
  // The job stops as if Cancel had been pressed (the user said so in another way).
  virtual void request_cancel() {}
  // The file being written, in the window's status bar.
  virtual void set_file_text(const std::string& text) { (void)text; }
  // The window is on the screen: while it is, what a job has to say goes
  // into its status list rather than into boxes (Reporter::has_progress).
  virtual bool visible() const { return true; }
};

class IStatusText {
 public:
  virtual ~IStatusText() = default;
  virtual void set_status_text(int panel, const std::string& text) = 0;
};

class IMessagePump {
 public:
  virtual ~IMessagePump() = default;
  // Handles waiting window events so windows repaint during long jobs.
  virtual void process_messages() = 0;
  // Handles window events as they come for up to ms milliseconds, sleeping
  // while there are none (never spinning).
  virtual void wait_for_messages(uint32_t ms) { process_messages(); }
  // True once when Escape was pressed since the last call.
  virtual bool escape_pressed() = 0;
};

// Told of each file a writer gives up on, as it gives up (the bank file and
// every sample file beside it), so that a conversion counts them all and asks
// the user at the first failure rather than when the writer returns.
class IWriteFailures {
 public:
  virtual ~IWriteFailures() = default;
  // message is the writer's "Can't write to file ..." text; error the errno (0 for none).
  virtual void file_failed(const std::string& path, const std::string& message, int error) = 0;
  // A file took its name, complete (from any thread).
  virtual void file_written(const std::string& path) { (void)path; }
};

struct Host {
  IMessageBox* message_box = nullptr;
  IProgress* progress = nullptr;
  IStatusText* status = nullptr;
  IMessagePump* pump = nullptr;
  IWriteFailures* write_failures = nullptr;
  // The program's title, the caption of every message box (the main window's
  // caption); empty in a headless run.
  std::string caption{};
};

Host& host();

// Convenience calls that do nothing when no implementation is installed.
// A message box with nobody to show it answers as if the default button was
// pressed: IDOK, IDYES, IDRETRY or IDABORT by style (IDNO / IDCANCEL with MB_DEFBUTTON2).
int message_box(const std::string& text, const std::string& caption, int flags);
// IMessageBox::choose; with nobody to ask, the first (default) button.
int choice_box(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons);
void progress_status(const std::string& line);
// IWriteFailures::file_failed; with nobody listening, nothing.
void report_write_failure(const std::string& path, const std::string& message, int error);
void report_file_written(const std::string& path);
void pump_messages();
// IMessagePump::wait_for_messages; with no pump installed, nothing.
void wait_for_messages(uint32_t ms);

}  // namespace vrlp
