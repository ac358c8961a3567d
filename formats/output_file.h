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
// "Can't write to file %s" in the language (1 Polish), followed by the reason.
std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason);

}  // namespace vrlp::formats
