// The Kontakt file container: plain XML text, or a header of 36 bytes
// (Kontakt 1) or 170 bytes (the later versions, marked at bytes 20..23)
// followed by a zlib stream holding the XML text.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats/kontakt/kontakt.h"

namespace {

// Inflates the zlib stream in data through a sink that takes each piece of
// output, until the stream ends, fails, or its output would pass limit.
// Returns zlib's result, or KONTAKT::TOO_LARGE; total is the output's size.
template <class Sink>
int inflate_stream(const uint8_t* data, size_t n, size_t limit, size_t& total, Sink&& sink) {
  total = 0;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = inflateInit(&zs);
  if (rc != Z_OK) return rc;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = uInt(std::min<size_t>(n, 0xFFFFFFFFu));
  uint8_t piece[65536];
  do {
    zs.next_out = piece;
    zs.avail_out = uInt(sizeof piece);
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof piece - zs.avail_out;
    if (got > limit - total) {
      rc = KONTAKT::TOO_LARGE;
      break;
    }
    total += got;
    sink(piece, got);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  return rc;
}

}  // namespace

int KONTAKT::inflate_nki(const uint8_t* data, size_t n, bool& incomplete) {
  incomplete = false;
  xml_text.clear();
  xml_text.shrink_to_fit();
  // The text's size first, keeping nothing: a small stream that unpacks
  // into more than the limit (as a stream of blanks does) is refused before
  // any memory is taken for it. Then the text, in memory of its own size.
  size_t size = 0;
  int rc = inflate_stream(data, n, MAX_XML, size, [](const uint8_t*, size_t) {});
  if (rc == TOO_LARGE) return rc;
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR) return rc;
  xml_text.reserve(size);
  rc = inflate_stream(data, n, size, size, [this](const uint8_t* piece, size_t got) {
    xml_text.append(reinterpret_cast<const char*>(piece), got);
  });
  if (rc == Z_STREAM_END) return 0;
  if (rc == Z_BUF_ERROR) {
    incomplete = true;
    return 0;
  }
  return rc;
}

int KONTAKT::unpack(const std::vector<uint8_t>& file, bool& incomplete) {
  incomplete = false;
  version = 0;
  if (file.size() >= 24) {
    const char* mark = reinterpret_cast<const char*>(file.data() + 20);
    if (std::memcmp(mark, "Kon2", 4) == 0 || std::memcmp(mark, "2noK", 4) == 0) version = 20;
    if (std::memcmp(mark, "Kon3", 4) == 0 || std::memcmp(mark, "3noK", 4) == 0) version = 30;
    if (std::memcmp(mark, "4noK", 4) == 0) version = 40;
  }
  if (file.size() >= 6 && std::memcmp(file.data(), "<?xml ", 6) == 0) {
    if (file.size() > MAX_XML) return TOO_LARGE;
    xml_text.assign(reinterpret_cast<const char*>(file.data()), file.size());
    return 0;
  }
  xml_text.clear();
  if (file.empty()) return 0;
  const size_t skip = version ? 170 : 36;
  // A file too short for its header and a body holds no stream.
  if (file.size() <= skip) return Z_DATA_ERROR;
  return inflate_nki(file.data() + skip, file.size() - skip, incomplete);
}

std::string KONTAKT::xml_unescape(const std::string& text) {
  static const struct {
    const char* entity;
    char plain;
  } entities[] = {{"&apos;", '\''}, {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : entities) {
        const size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.plain;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}
