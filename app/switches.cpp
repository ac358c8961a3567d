#include "app/switches.h"

#include <algorithm>

namespace vrlp {

Switches read_switches(const std::string& command_line, const std::string& program_file_name) {
  std::string name = program_file_name;
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  Switches s;
  s.debug = command_line.find("debug") != std::string::npos || name.find("debug") != std::string::npos;
  s.dither = command_line.find("dither") != std::string::npos || name.find("dither") != std::string::npos;
  s.logfile = command_line.find("logfile") != std::string::npos || name.find("logfile") != std::string::npos;
  return s;
}

}  // namespace vrlp
