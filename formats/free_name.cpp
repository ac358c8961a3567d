/*
 * Probes the disk for an unused variant of a file name; nothing is created or reserved.
 */
#include "formats/free_name.h"

#include "model/bank_model.h"

namespace vrlp::formats {

std::string free_numbered_name(const std::string& path, const std::string& ext, bool* all_taken) {
  if (all_taken) *all_taken = false;
  // An existing name of four characters or fewer is also returned, since cutting four leaves no
  // base.
  if (!SF2::file_exists(path.c_str()) || path.size() <= 4) return path;
  const std::string base = path.substr(0, path.size() - 4);
  std::string candidate;
  for (int i = 1; i <= 999; ++i) {
    candidate = base + "(" + std::to_string(i) + ")" + ext;
    if (!SF2::file_exists(candidate.c_str())) return candidate;
  }
  if (all_taken) *all_taken = true;
  return candidate;
}

}  // namespace vrlp::formats
