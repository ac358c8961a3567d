#include "model/io/chunk_image.h"

#include <algorithm>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::io {

void ChunkImage::reset(uint64_t file_size) {
  ranges_.clear();
  image_.clear();
  file_size_ = file_size;
}

size_t ChunkImage::keep(const ByteSource& src, uint64_t from, uint64_t to) {
  if (to <= from) return 0;
  const size_t at = image_.size();
  const size_t want = size_t(to - from);
  image_.resize(at + want);
  const size_t got = src.read_at(from, image_.data() + at, want);
  image_.resize(at + got);
  if (got == 0) return 0;
  if (!ranges_.empty() && ranges_.back().file + ranges_.back().size == from && ranges_.back().img + ranges_.back().size == at)
    ranges_.back().size += got;
  else
    ranges_.push_back({from, at, got});
  return got;
}

uint64_t ChunkImage::image_pos(uint64_t pos) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), pos, [](uint64_t p, const Range& r) { return p < r.file; });
  if (it == ranges_.begin()) return npos;
  --it;
  return pos - it->file < it->size ? it->img + (pos - it->file) : npos;
}

size_t ChunkImage::read_at(uint64_t pos, void* dst, size_t n) const {
  size_t done = 0;
  while (done < n) {
    const uint64_t img = image_pos(pos + done);
    if (img == npos) break;
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), pos + done,
                               [](uint64_t p, const Range& r) { return p < r.file; });
    --it;
    const uint64_t left = it->size - (pos + done - it->file);
    const size_t take = size_t(std::min<uint64_t>(left, n - done));
    std::memcpy(static_cast<uint8_t*>(dst) + done, image_.data() + img, take);
    done += take;
  }
  return done;
}

FlatWalker::FlatWalker(const ChunkImage& image, uint64_t from, uint64_t end)
    : image_(image), walk_(image, from, image.size()), end_(end) {}

bool FlatWalker::next(ImageChunk& out) {
  Chunk c;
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
    out.body = im.data() + out.body_img;
    out.avail = std::min<uint64_t>(c.after - c.body, im.size() - out.body_img);
  }
  if (c.id == fourcc("LIST")) walk_.enter(c);
  return true;
}

}  // namespace vrlp::io
