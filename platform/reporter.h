// What readers and writers report through: status lines, message boxes, the
// progress bars, the Cancel flag and the message pump. The default forwards
// to the host services (platform/host.h), so a headless run stays quiet;
// tests subclass it to record what a reader or writer said.
#pragma once
#include <string>

namespace vrlp {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A line of the progress window's status list.
  virtual void status(const std::string& line);
  // A message box with the program's caption; returns the ID* answer.
  virtual int message(const std::string& text, const std::string& caption, int flags);
  // The caption the program's message boxes carry: the program's title.
  virtual std::string caption() const;
  // True while a progress window is shown (messages then go to its status
  // list); a job's boxes are for when none is.
  virtual bool has_progress() const;
  virtual bool cancelled() const;
  virtual void sample_progress(int per_mille);
  // A status-bar panel: 0 and 1, the file a writer writes, go to the progress
  // window's file panel; the others (a reader's progress, 3) to the main window's.
  virtual void status_bar(int panel, const std::string& text);
  // The status list's length, and emptying it (writers clear a long list).
  virtual size_t status_count() const;
  virtual void clear_status();
  virtual void pump();
};

// The reporter that forwards to the host services.
Reporter& host_reporter();

}  // namespace vrlp
