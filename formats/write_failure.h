// The message writers give when a file could not be written.
#pragma once
#include <cstdint>
#include <string>

namespace vrlp::formats {

// "Can't write to file %s" in the language (1 Polish), followed by the reason.
std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason);

}  // namespace vrlp::formats
