/*
 * Reads the head of a file and lets each format in the table rate it, keeping the code of the
 * strongest match.
 */
#include "formats/identify.h"

#include "formats/format.h"
#include "model/bank_model.h"

int32_t identify_head(const uint8_t* data, size_t n, const std::string& path) {
  if (n < 12) return SOURCE_NONE;
  const vrlp::formats::Head head = vrlp::formats::make_head(data, n, path);
  int32_t result = SOURCE_NONE;
  auto best = vrlp::formats::Match::None;
  for (const vrlp::formats::FormatDescriptor& f : vrlp::formats::formats()) {
    if (!f.identify) continue;
    const vrlp::formats::Match m = f.identify(head);
    // Of two equally strong matches the later in the table wins, so the table's order matters.
    if (m != vrlp::formats::Match::None && m >= best) {
      best = m;
      result = f.code;
    }
  }
  return result;
}

int32_t SF2::identify_file(const vrlp::io::ByteSource& file, const std::string& path) {
  uint8_t head[vrlp::formats::Head::SIZE] = {};
  const size_t n = file.read_at(0, head, sizeof head);
  return identify_head(head, n, path);
}
