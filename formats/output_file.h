// The one way writers put a file on disk: the whole content at once, and no
// partial file left behind when that fails.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::formats {

// Writes bytes as path (replacing a file of that name). False with the
// system's reason when the file could not be created or written completely;
// a partly written file is removed.
bool write_output_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason);

}  // namespace vrlp::formats
