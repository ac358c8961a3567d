// The trace file "logfile.txt": one stamped line per call while the
// "logfile" switch is on; nothing at all otherwise.
#pragma once
#include <ctime>
#include <functional>
#include <string>

// Appends "YYYY-MM-DD hh:mm:ss  " + text + CR LF. Failures lose the line silently.
void write_log_line(const char* text);

namespace vrlp {
// The clock the stamp is taken from (local time); tests inject a fixed one.
void set_log_clock(std::function<std::tm()> clock);
// The folder of the log file, ending in '/'; by default the program's data folder.
void set_log_folder(const std::string& folder);
std::string log_file_path();
}  // namespace vrlp
