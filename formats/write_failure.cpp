#include "formats/write_failure.h"

#include "model/file_names.h"
#include "model/io/byte_sink.h"

namespace vrlp::formats {

std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason) {
  return (language == 1 ? "Nie mogę zapisać pliku " : "Can't write to file ") + path + " (" + reason + ")";
}

std::string cant_write(const FormOptions& options, const std::string& path, int error) {
  return cant_write_text(options.FLanguage, path, io::failure_reason(error, options.FLanguage));
}

std::string output_path(const std::string& path, const std::string& ext, bool replace_existing) {
  if (replace_existing || path.size() <= 4 || !name_taken(path)) return path;
  return free_numbered_path(path.substr(0, path.size() - 4), ext);
}

}  // namespace vrlp::formats
