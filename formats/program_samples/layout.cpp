#include "formats/program_samples/layout.h"

#include <set>

#include "model/file_names.h"
#include "model/stereo.h"

namespace vrlp::formats {

SampleFolderLayout sample_folder_layout(int32_t mode, const std::string& n) {
  SampleFolderLayout l;
  switch (mode) {
    case 2: l.folders = {"Samples"}; break;
    case 3: l.folders = {"Samples", "Samples\\" + n}; break;
    case 5: l.folders = {n}; break;
    case 6: l.folders = {"Waves"}; break;
    case 7: l.folders = {"Waves", "Waves\\" + n}; break;
    default: break;
  }
  if (!l.folders.empty()) l.prefix = l.folders.back() + "\\";
  return l;
}

void make_names_unique(const std::vector<std::string*>& names) {
  std::set<std::string> taken;
  for (std::string* name : names) {
    if (taken.insert(vrlp::ascii_lower(*name)).second) continue;
    for (int32_t j = 0; j < 99999; ++j) {
      std::string candidate = vrlp::ascii_lower(*name + duplicate_letters(j));
      if (taken.insert(candidate).second) {
        *name = std::move(candidate);
        break;
      }
    }
  }
}

}  // namespace vrlp::formats
