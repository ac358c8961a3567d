// Every file a writer makes goes through here, so that how output files are
// created (written whole, removed again when they could not be) is decided
// in one place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::formats {

// Writes bytes as the file at path, replacing one that is there. False, with
// the system's reason, when the file could not be written completely; a
// partly written file is removed.
bool write_output_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason);

}  // namespace vrlp::formats
