// Where an instrument writer puts the sample files of a program, and the
// names they get: the six folder layouts of the sample-folder dialog and
// names made unique within one program without regard to letter case.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::formats {

// A layout for the program named program_name, in the Windows form the
// programs store: the subfolder every sample reference starts with ("" for
// layout 1 and any value that is no layout) and the folders to create for
// it, outermost first. Both are relative to the program's folder, or to the
// absolute sample folder when the user chose one.
struct SampleFolderLayout {
  std::string prefix;                // e.g. "Samples\Strings\"
  std::vector<std::string> folders;  // e.g. "Samples", "Samples\Strings"
};
SampleFolderLayout sample_folder_layout(int32_t mode, const std::string& program_name);

// Makes the names unique, comparing them without regard to ASCII letter
// case: a name equal to an earlier one gets the first free suffix of
// "a".."x", "ba".."xx", "baa"... and becomes lower case.
void make_names_unique(const std::vector<std::string*>& names);

}  // namespace vrlp::formats
