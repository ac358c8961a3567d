// Version texts. The original platform read them from a version resource in
// the program file; here they come from the build.
#pragma once
#include <string>

namespace vrlp {

// Four numbers "a.b.c.d" of this build.
const char* build_version();
// Path of the running program file (empty when it cannot be found).
std::string program_path();
// "FileVersion" of a file: this build's version for the program's own file,
// empty for any other file (Linux files carry no version resource).
std::string file_version(const std::string& path);

}  // namespace vrlp
