#include "formats/write_failure.h"

#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "platform/host.h"

namespace vrlp::formats {

namespace {
std::string failure_text(int32_t language, const std::string& path, const std::string& reason) {
  return (language == 1 ? "Nie mogę zapisać pliku " : "Can't write to file ") + path + " (" + reason + ")";
}
}  // namespace

std::string cant_write_text(int32_t language, const std::string& path, const std::string& reason) {
  return failure_text(language, path, reason);
}

std::string cant_write(const FormOptions& options, const std::string& path, int error) {
  std::string text = failure_text(options.FLanguage, path, io::failure_reason(error, options.FLanguage));
  report_write_failure(path, text, error);
  return text;
}

std::string output_path(const std::string& path, const std::string& ext, bool replace_existing) {
  if (replace_existing || path.size() <= 4 || !name_taken(path)) return path;
  return free_numbered_path(path.substr(0, path.size() - 4), ext);
}

}  // namespace vrlp::formats
