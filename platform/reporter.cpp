/*
 * Passes each report on to the host's services, looking them up afresh at every call, so a
 * progress window or status bar that comes or goes is noticed at once. Calls that need one of
 * these do nothing, or answer false or zero, while it is absent.
 */
#include "platform/reporter.h"

#include "platform/host.h"

namespace vrlp {

void Reporter::status(const std::string& line) { progress_status(line); }

int Reporter::message(const std::string& text, const std::string& caption, int flags) {
  return message_box(text, caption, flags);
}

std::string Reporter::caption() const { return host().caption; }

// A progress object that exists but is hidden counts as none here.
bool Reporter::has_progress() const { return host().progress && host().progress->visible(); }

bool Reporter::cancelled() const { return host().progress && host().progress->cancelled(); }

void Reporter::sample_progress(int per_mille) {
  if (host().progress) host().progress->set_sample_progress(per_mille);
}

void Reporter::status_bar(int panel, const std::string& text) {
  // The main window's first panels say where the browser is, not where a
  // conversion writes.
  if (panel <= 1 && host().progress) return host().progress->set_file_text(text);
  // Panels 0 and 1 arrive here too when the host has no progress object.
  if (host().status) host().status->set_status_text(panel, text);
}

size_t Reporter::status_count() const { return host().progress ? host().progress->status_count() : 0; }

void Reporter::clear_status() {
  if (host().progress) host().progress->clear_status();
}

void Reporter::pump() { pump_messages(); }

Reporter& host_reporter() {
  static Reporter reporter;
  return reporter;
}

}  // namespace vrlp
