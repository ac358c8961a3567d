/*
 * Appends stamped lines to a log file, opening and closing it on each call, with the clock and
 * folder held in replaceable function-local statics.
 */
#include "app/log_file.h"

#include <cstdio>

#include "app/settings_store.h"
#include "model/window_state.h"

namespace vrlp {
namespace {
std::function<std::tm()>& clock_fn() {
  static std::function<std::tm()> fn = [] {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
  };
  return fn;
}
std::string& folder() {
  static std::string f;
  return f;
}
}  // namespace

void set_log_clock(std::function<std::tm()> clock) { clock_fn() = std::move(clock); }
void set_log_folder(const std::string& f) { folder() = f; }
std::string log_file_path() {
  // The default is looked up on first need and then kept; setting an empty folder brings it back
  // at the next call.
  if (folder().empty()) folder() = program_data_folder();
  std::string f = folder();
  if (f.back() != '/') f += '/';
  return f + "logfile.txt";
}
}  // namespace vrlp

void write_log_line(const char* text) {
  if (!g_logfile_switch) return;
  const std::tm t = vrlp::clock_fn()();
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  std::snprintf(stamp, sizeof stamp, "%04i-%02i-%02i %02i:%02i:%02i  ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  const std::string path = vrlp::log_file_path();
  // Appending never truncates an existing log.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::fputs(stamp, f);
  // A null text still leaves a line holding just the stamp.
  if (text) std::fputs(text, f);
  std::fputs("\r\n", f);
  std::fclose(f);
}
