/*
 * Passes message boxes, write reports, status lines and message pumping on to the handlers set in
 * one shared Host. Without a handler, questions get a fixed answer and the other calls do nothing,
 * so wait_for_messages then returns at once.
 */
#include "platform/host.h"

namespace vrlp {

Host& host() {
  static Host h;
  return h;
}

int message_box(const std::string& text, const std::string& caption, int flags) {
  if (host().message_box) return host().message_box->show(text, caption, flags);
  // With nobody to ask, the default button is the answer: MB_YESNO gives IDYES, or IDNO when
  // MB_DEFBUTTON2 is set. The low four bits of flags select the button set.
  const bool second = (flags & MB_DEFBUTTON2) != 0;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    default: return IDOK;
  }
}

int choice_box(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons) {
  return host().message_box ? host().message_box->choose(text, caption, buttons) : 1;
}

void report_write_failure(const std::string& path, const std::string& message, int error) {
  if (host().write_failures) host().write_failures->file_failed(path, message, error);
}

void report_file_written(const std::string& path) {
  if (IWriteFailures* w = host().write_failures) w->file_written(path);
}

void progress_status(const std::string& line) {
  if (host().progress) host().progress->add_status(line);
}

void pump_messages() {
  if (host().pump) host().pump->process_messages();
}

void wait_for_messages(uint32_t ms) {
  if (host().pump) host().pump->wait_for_messages(ms);
}

}  // namespace vrlp
