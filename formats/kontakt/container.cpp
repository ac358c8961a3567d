// The Kontakt file container: plain XML text, or a header of 36 bytes
// (Kontakt 1) or 170 bytes (the later versions, marked at bytes 20..23)
// followed by a zlib stream holding the XML text.
#include <zlib.h>

#include <cstring>

#include "formats/kontakt/kontakt.h"

int KONTAKT::inflate_nki(const uint8_t* data, size_t n, bool& incomplete) {
  incomplete = false;
  xml_text.clear();
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = inflateInit(&zs);
  if (rc != Z_OK) return rc;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = uInt(std::min<size_t>(n, 0xFFFFFFFFu));
  constexpr size_t STEP = 32768;
  std::vector<uint8_t> out;
  do {
    if (out.size() >= MAX_XML) {
      rc = TOO_LARGE;
      break;
    }
    const size_t have = out.size();
    out.resize(have + STEP);
    zs.next_out = out.data() + have;
    zs.avail_out = uInt(STEP);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(have + (STEP - zs.avail_out));
  } while (rc == Z_OK);
  inflateEnd(&zs);
  xml_text.assign(reinterpret_cast<const char*>(out.data()), out.size());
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
