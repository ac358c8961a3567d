// The writers' rule for never replacing a file the user already has.
#pragma once
#include <string>

namespace vrlp::formats {

// path itself when nothing has that name; else path with its last four
// characters (".sf2", ".dls" ...) replaced by "(i)" + ext for the first i of
// 1..999 that is free. When all of them are taken, the name with 999 comes
// back and all_taken (when given) is set.
std::string free_numbered_name(const std::string& path, const std::string& ext, bool* all_taken = nullptr);

}  // namespace vrlp::formats
