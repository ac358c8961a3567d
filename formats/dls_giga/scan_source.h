// How the Giga File Scanner reads a file.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/io/byte_source.h"

namespace giga_detail {

// The file as the scan's chunk walks read it: thousands of small fields close
// together in the instrument list, and a few headers around each wave with
// its audio skipped. A read that goes on from the block before takes a large
// block; one that jumps takes a small one, so that the audio the walk skips
// is not read along with the next wave's headers.
class ScanSource : public vrlp::io::ByteSource {
 public:
  // small: the block after a jump, large: the block read on from the one before.
  explicit ScanSource(const vrlp::io::ByteSource& inner, size_t small = size_t(1) << 12, size_t large = size_t(1) << 16)
      : inner_(inner), small_(small ? small : 1), large_(std::max(large, small_)) {}
  uint64_t size() const override { return inner_.size(); }
  size_t read_at(uint64_t pos, void* dst, size_t n) const override {
    const uint64_t total = inner_.size();
    if (pos >= total) return 0;
    if (n > total - pos) n = size_t(total - pos);
    if (n == 0) return 0;
    if (pos < start_ || pos + n > start_ + buf_.size()) {
      const bool onward = !buf_.empty() && pos >= start_ && pos <= start_ + buf_.size() + small_;
      // A block never reaches past the end of the file: a small file is
      // not padded out to a large block at each read.
      const size_t block = size_t(std::min<uint64_t>(onward ? large_ : small_, total - pos));
      if (n >= block) return inner_.read_at(pos, dst, n);
      buf_.resize(block);
      buf_.resize(inner_.read_at(pos, buf_.data(), block));
      start_ = pos;
      if (n > buf_.size()) n = buf_.size();
    }
    if (n) std::memcpy(dst, buf_.data() + (pos - start_), n);
    return n;
  }

 private:
  const vrlp::io::ByteSource& inner_;
  size_t small_, large_;
  mutable std::vector<uint8_t> buf_;
  mutable uint64_t start_ = 0;
};

}  // namespace giga_detail
