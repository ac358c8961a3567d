#include <cstring>

#include "formats/builtin.h"
#include "formats/format.h"

// The formats the program recognises but does not read or write yet: their
// files are identified, listed and captioned, their keys shown disabled.
// Each entry gives way to the real descriptor when its family lands (the
// family registers after these and replaces them).

namespace vrlp::formats {
namespace {

// The sample list's and browser's captions of most file formats.
Captions captions(UiText label3, int offset, UiText static3, UiText static4, const char* bank, const char* presets,
                  const char* samples) {
  Captions c;
  c.label3 = label3;
  c.label3_offset = offset;
  c.static3 = static3;
  c.static4 = static4;
  c.bank = bank;
  c.presets = presets;
  c.samples = samples;
  return c;
}
Captions default_captions(const char* bank, const char* presets, const char* samples) {
  return captions({81}, 4, {82}, {75}, bank, presets, samples);
}

}  // namespace

void register_pending_formats() {
  {
    FormatDescriptor f;
    f.code = SOURCE_AUTODETECT_CD;
    f.kind = SourceKind::DiscDetect;
    f.name = "AUTODETECT_CD";
    f.tag = "AUTODETECT_CD";
    f.captions = default_captions("Banks", "Programs", "Samples");
    register_format(std::move(f));
  }
}

}  // namespace vrlp::formats
