// A compressed Kontakt 1 file that unpacks far past its own size, for the
// tests and the bench that measure how a reader refuses it.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::test {

// A Kontakt 1 container whose zlib stream holds text followed by mib MiB of
// blanks, made without compressing them all: one MiB of blanks compressed
// after a full flush (which lets the stream go on from there) is repeated,
// and the stream ends with an empty last block and its check sum. Empty if
// zlib fails.
inline std::vector<uint8_t> blank_bomb(const std::string& text, size_t mib) {
  z_stream zs{};
  if (deflateInit(&zs, 9) != Z_OK) return {};
  auto flushed = [&zs](const std::string& in) {
    std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())) + 64);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const bool ok = deflate(&zs, Z_FULL_FLUSH) == Z_OK && zs.avail_in == 0;
    out.resize(ok ? out.size() - zs.avail_out : 0);
    return out;
  };
  const std::string blanks(size_t(1) << 20, ' ');
  const std::vector<uint8_t> head = flushed(text), repeated = flushed(blanks);
  deflateEnd(&zs);
  if (head.empty() || repeated.empty()) return {};
  std::vector<uint8_t> b(36, 0);  // the Kontakt 1 container's header
  b.insert(b.end(), head.begin(), head.end());
  uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
  const uLong blank_sum =
      adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(blanks.data()), uInt(blanks.size()));
  for (size_t i = 0; i < mib; ++i) {
    b.insert(b.end(), repeated.begin(), repeated.end());
    sum = adler32_combine(sum, blank_sum, z_off_t(blanks.size()));
  }
  for (const uint8_t byte :
       {uint8_t(0x03), uint8_t(0x00), uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)})
    b.push_back(byte);
  return b;
}

}  // namespace vrlp::test
