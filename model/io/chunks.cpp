/*
 * Steps through id-and-size chunks of a byte source. A walker holds one position: next reads the
 * 8-byte header there, fills a Chunk and moves on, while enter only repositions it. find_chunk
 * runs a walker of its own over a range, and read_form_header gives the end of a form's body,
 * which can bound such a range.
 */
#include "model/io/chunks.h"

#include <cstring>

#include "model/io/endian.h"

namespace vrlp::io {

std::string Chunk::id_text() const {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char((id >> (8 * i)) & 0xFF);
  return s;
}

ChunkWalker::ChunkWalker(const ByteSource& src, uint64_t begin, uint64_t end, Endian endian, bool pad_even)
    : src_(src), pos_(begin), end_(end < src.size() ? end : src.size()), endian_(endian), pad_even_(pad_even) {}

bool ChunkWalker::next(Chunk& out) {
  if (pos_ >= end_) return false;
  if (end_ - pos_ < 8) {
    if (!cut_headers_) return false;
    out = Chunk{};
    out.id = end_ - pos_ >= 4 ? read_fourcc(src_, pos_) : 0;
    out.header = pos_;
    out.body = pos_ + 8;
    out.size = 0;
    out.after = out.body;
    out.truncated = true;
    pos_ = end_;
    return true;
  }
  uint8_t h[8];
  if (!src_.read_exact(pos_, h, 8)) return false;
  out = Chunk{};
  // Little-endian even in a big-endian file, so that ids compare equal to fourcc() constants.
  out.id = get_u32le(h);
  out.declared = endian_ == Endian::Little ? get_u32le(h + 4) : get_u32be(h + 4);
  out.header = pos_;
  out.body = pos_ + 8;
  const uint64_t room = end_ - out.body;
  out.size = out.declared <= room ? out.declared : room;
  out.truncated = out.declared > room;
  // The pad byte moves the next header but not the size: 5 declared bytes at header 100 give body
  // 108, size 5 and after 114.
  uint64_t step = uint64_t(out.declared);
  if (pad_even_ && (step & 1)) ++step;
  out.after = out.body + step;
  // 64-bit arithmetic: body + step cannot wrap, and a chunk past the end ends the walk.
  pos_ = out.truncated ? end_ : (out.body + step < end_ ? out.body + step : end_);
  return true;
}

// Only the position changes, so the walk goes on past the list's last sub-chunk up to the walker's
// own end.
void ChunkWalker::enter(const Chunk& list) { seek(list.sub_chunks()); }

uint32_t read_fourcc(const ByteSource& src, uint64_t pos) {
  uint8_t b[4];
  return src.read_exact(pos, b, 4) ? get_u32le(b) : 0;
}

bool read_form_header(const ByteSource& src, uint64_t pos, Endian endian, FormHeader& out) {
  uint8_t h[12];
  if (!src.read_exact(pos, h, 12)) return false;
  out.id = get_u32le(h);
  out.declared = endian == Endian::Little ? get_u32le(h + 4) : get_u32be(h + 4);
  out.type = get_u32le(h + 8);
  // The declared size counts from behind the 8-byte head, type included: 36 at position 0 gives
  // end 44.
  const uint64_t wanted = pos + 8 + uint64_t(out.declared);
  out.end = wanted < src.size() ? wanted : src.size();
  return true;
}

bool find_chunk(const ByteSource& src, uint64_t begin, uint64_t end, Endian endian, uint32_t id, Chunk& out,
                uint32_t list_type) {
  ChunkWalker w(src, begin, end, endian);
  Chunk c;
  while (w.next(c)) {
    if (c.id != id) continue;
    // A body under 4 bytes has no type of its own, and reading one would take bytes from behind
    // it.
    if (list_type && (c.size < 4 || read_fourcc(src, c.body) != list_type)) continue;
    out = c;
    return true;
  }
  return false;
}

}  // namespace vrlp::io
