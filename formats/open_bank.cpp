#include "formats/open_bank.h"

#include <memory>

#include "formats/format.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "platform/host.h"

namespace {

bool report(std::string* error, const std::string& text) {
  vrlp::progress_status(text);
  if (error) *error = text;
  return false;
}

}  // namespace

bool open_bank(TForm1State& form, int32_t n, std::string* error) {
  using namespace vrlp::formats;
  if (error) error->clear();
  form.FBankPath.clear();
  const int32_t code = sf2.all_formats ? SOURCE_NONE : sf2.source_format;
  const FormatDescriptor* known = find_format(code);
  if (known && (known->kind == SourceKind::LooseAudio || known->kind == SourceKind::DiscDetect)) return false;

  if (known && known->kind == SourceKind::Disc) {
    if (!known->read) return report(error, "Sampler discs of this kind can't be read by this version.");
    const ReadResult r = run_reader(form, *known, nullptr, std::string(), n);
    if (!r.ok && !r.error.empty()) report(error, r.error);
    return r.ok;
  }

  // The path list holds the full path of every listed bank.
  const std::string path = form.path_of(n);
  if (path.empty()) return report(error, "The bank list has no file for entry " + std::to_string(n) + ".");
  form.FBankPath = path;
  std::string open_error;
  std::unique_ptr<vrlp::io::ByteSource> file = vrlp::io::open_source(path, &open_error);
  if (sf2.all_formats) sf2.source_format = file ? SF2::identify_file(*file, path) : SOURCE_NONE;
  if (!file) return report(error, "Can't open file " + path + (open_error.empty() ? "" : ": " + open_error));

  const int32_t format = sf2.source_format;
  if (format == SOURCE_NONE) return report(error, "The format of " + path + " is not recognised.");
  const FormatDescriptor* f = find_format(format);
  if (!f || !f->read)
    return report(error, "Can't read " + path + ": the " + tag_of(format) + " format can't be read by this version.");
  const ReadResult r = run_reader(form, *f, file.get(), path, n);
  if (!r.ok && !r.error.empty()) report(error, "Can't read " + path + ": " + r.error);
  if (r.ok && r.source_format != SOURCE_NONE) sf2.source_format = r.source_format;
  return r.ok;
}
