// Starting an external program, the stand-in for CreateProcess: an argument
// list, never a shell.
#pragma once
#include <string>
#include <vector>

namespace vrlp {

// Starts program with args in a session of its own; it outlives this
// program and is never left as a zombie. False when it could not be
// started; reason then holds the system's text (empty when there is none).
bool start_detached(const std::string& program, const std::vector<std::string>& args, std::string* reason = nullptr);

}  // namespace vrlp
