// Compressed Kontakt 1 files that unpack far past their own size, for the
// tests and the bench that measure how the reader takes them.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrlp::test {

// A Kontakt 1 container whose zlib stream holds head, then piece repeated
// to mib MiB (whole pieces: a little less when the piece's size does not
// divide a MiB), then tail; made without compressing the repeats one by one:
// one MiB of them compressed after a full flush (which lets the stream go on
// from there) is repeated, and the stream ends with an empty last block and
// its check sum. Empty if zlib fails.
inline std::vector<uint8_t> repeat_bomb(const std::string& head, const std::string& piece, size_t mib,
                                        const std::string& tail = "") {
  z_stream zs{};
  if (piece.empty() || deflateInit(&zs, 9) != Z_OK) return {};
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
  std::string block;
  while (block.size() + piece.size() <= (size_t(1) << 20)) block += piece;
  const std::vector<uint8_t> first = flushed(head), repeated = flushed(block);
  const std::vector<uint8_t> last = tail.empty() ? std::vector<uint8_t>() : flushed(tail);
  deflateEnd(&zs);
  if (first.empty() || repeated.empty() || (!tail.empty() && last.empty())) return {};
  std::vector<uint8_t> b(36, 0);  // the Kontakt 1 container's header
  b.insert(b.end(), first.begin(), first.end());
  const auto sum_of = [](const std::string& s) {
    return adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), uInt(s.size()));
  };
  uLong sum = sum_of(head);
  const uLong block_sum = sum_of(block);
  for (size_t i = 0; i < mib; ++i) {
    b.insert(b.end(), repeated.begin(), repeated.end());
    sum = adler32_combine(sum, block_sum, z_off_t(block.size()));
  }
  b.insert(b.end(), last.begin(), last.end());
  sum = adler32_combine(sum, sum_of(tail), z_off_t(tail.size()));
  for (const uint8_t byte :
       {uint8_t(0x03), uint8_t(0x00), uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)})
    b.push_back(byte);
  return b;
}

// The text followed by mib MiB of blanks.
inline std::vector<uint8_t> blank_bomb(const std::string& text, size_t mib) { return repeat_bomb(text, " ", mib); }

}  // namespace vrlp::test
