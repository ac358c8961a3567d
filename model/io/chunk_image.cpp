/*
 * Keeps chosen ranges of a file back to back in one buffer and translates file positions into it.
 * keep fills the buffer and the range table, range_of searches that table for image_pos and
 * read_at, and FlatWalker runs a ChunkWalker over the result, adding to each chunk its place in
 * the buffer.
 */
#include "model/io/chunk_image.h"

#include <algorithm>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::io {

void ChunkImage::reset(uint64_t file_size) {
  ranges_.clear();
  last_ = 0;
  image_.clear();
  file_size_ = file_size;
}

// Ranges must be kept in ascending file order, without overlap, because range_of searches them by
// halves. Keeping 0-12, 12-20 and 100-108 gives two ranges, the second at image position 20, so
// file position 104 maps to 24.
size_t ChunkImage::keep(const ByteSource& src, uint64_t from, uint64_t to) {
  if (to <= from) return 0;
  const size_t at = image_.size();
  const size_t want = size_t(to - from);
  image_.resize(at + want);
  const size_t got = src.read_at(from, image_.data() + at, want);
  image_.resize(at + got);
  if (got == 0) return 0;
  // The image end is compared too, since bytes() lets callers change the image between two calls.
  if (!ranges_.empty() && ranges_.back().file + ranges_.back().size == from && ranges_.back().img + ranges_.back().size == at)
    ranges_.back().size += got;
  else
    ranges_.push_back({from, at, got});
  return got;
}

size_t ChunkImage::range_of(uint64_t pos) const {
  const size_t n = ranges_.size();
  auto holds = [&](size_t i) { return i < n && pos >= ranges_[i].file && pos - ranges_[i].file < ranges_[i].size; };
  if (holds(last_)) return last_;
  if (holds(last_ + 1)) return ++last_;
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), pos, [](uint64_t p, const Range& r) { return p < r.file; });
  // The range before the first one starting past pos is the only candidate, and pos may still lie
  // in the gap behind it.
  if (it == ranges_.begin()) return n;
  const size_t i = size_t(it - ranges_.begin()) - 1;
  if (!holds(i)) return n;
  last_ = i;
  return i;
}

uint64_t ChunkImage::image_pos(uint64_t pos) const {
  const size_t i = range_of(pos);
  return i < ranges_.size() ? ranges_[i].img + (pos - ranges_[i].file) : npos;
}

size_t ChunkImage::read_at(uint64_t pos, void* dst, size_t n) const {
  size_t done = 0;
  while (done < n) {
    const size_t i = range_of(pos + done);
    if (i >= ranges_.size()) break;
    const Range& r = ranges_[i];
    const uint64_t in = pos + done - r.file;
    const size_t take = size_t(std::min<uint64_t>(r.size - in, n - done));
    std::memcpy(static_cast<uint8_t*>(dst) + done, image_.data() + r.img + in, take);
    done += take;
  }
  return done;
}

FlatWalker::FlatWalker(const ChunkImage& image, uint64_t from, uint64_t end)
    : image_(image), walk_(image, from, image.size()), end_(end) {}

bool FlatWalker::next(ImageChunk& out) {
  Chunk c;
  // end limits where a header may start, not how far its chunk reaches.
  if (!walk_.next(c) || c.header >= end_) return false;
  out = ImageChunk{};
  out.id = c.id;
  out.type = read_fourcc(image_, c.body);
  out.file = c.header;
  out.declared = c.declared;
  out.after = c.after;
  out.body_pos = c.body;
  // The header is in the image (the walk read it there), and the body follows it.
  const uint64_t header = image_.image_pos(c.header);
  const std::vector<uint8_t>& im = image_.bytes();
  out.body_img = ChunkImage::npos;
  if (header != ChunkImage::npos && header + 8 <= im.size()) {
    out.body_img = header + 8;
    // Points into the image's own vector, so a later keep or reset can invalidate it.
    out.body = im.data() + out.body_img;
    out.avail = std::min<uint64_t>(c.after - c.body, im.size() - out.body_img);
  }
  if (c.id == fourcc("LIST")) walk_.enter(c);
  return true;
}

}  // namespace vrlp::io
