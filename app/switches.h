// The program-wide switches "debug", "dither" and "logfile".
#pragma once
#include <string>

namespace vrlp {

struct Switches {
  bool debug = false, dither = false, logfile = false;
};

// Each word switches its mode on when the command line contains it (letter
// case as written) or when the program file's name, lower-cased, contains it.
Switches read_switches(const std::string& command_line, const std::string& program_file_name);

}  // namespace vrlp
