// Finding the help file beside the program.
#pragma once
#include <string>

namespace vrlp {

// Looks in base_folder and its sub-folders (in a fixed order) for the help
// file, preferring the Polish names when language is 1. Returns the full path
// of the first file found, or an empty text.
std::string find_help_file(const std::string& base_folder, int language);

}  // namespace vrlp
