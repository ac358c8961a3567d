#include "formats/write_failure.h"

namespace vrlp::formats {

std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason) {
  return (language == 1 ? "Nie mogę zapisać pliku " : "Can't write to file ") + path + " (" + reason + ")";
}

}  // namespace vrlp::formats
