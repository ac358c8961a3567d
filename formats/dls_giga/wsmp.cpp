/*
 * Builds, parses and patches the sampler chunk. put appends it to a memory buffer, so the position
 * it returns must be moved by the buffer's place in the file before drop_loop can use it.
 * read_head takes only the body, behind id and size.
 */
#include "formats/dls_giga/wsmp.h"

#include <algorithm>

#include "model/io/endian.h"

namespace dls_wsmp {

size_t put(vrlp::io::ByteWriter& w, const Fields& f) {
  const bool record = f.looped || f.record_always;
  w.id("wsmp");
  w.u32le(record ? 36 : 20);
  w.u32le(20);
  w.u16le(f.unity);
  w.u16le(uint16_t(f.fine));
  w.u32le(uint32_t(f.attenuation));
  w.u32le(f.options);
  w.u32le(f.looped ? 1 : 0);
  if (!record) return 0;
  w.u32le(16);
  w.u32le(f.loop_type);
  const size_t at = w.size();
  w.u32le(f.loop_start);
  w.u32le(f.loop_length);
  return at;
}

bool read_head(const uint8_t* body, uint64_t avail, Head& out) {
  out = Head{};
  if (!body || avail < 20) return false;
  out.unity = vrlp::io::get_u16le(body + 4);
  out.fine = int16_t(vrlp::io::get_u16le(body + 6));
  out.attenuation = int32_t(vrlp::io::get_u32le(body + 8));
  out.options = vrlp::io::get_u32le(body + 12);
  // A smaller header size counts as 20, so the record never overlaps the fixed fields.
  const uint64_t header = std::max<uint32_t>(vrlp::io::get_u32le(body), 20);
  out.loops = vrlp::io::chunk_loops(vrlp::io::get_u32le(body + 16), avail, header, 16);
  if (out.loops.loops()) {
    out.loop_type = vrlp::io::get_u32le(body + header + 4);
    out.loop_start = vrlp::io::get_u32le(body + header + 8);
    out.loop_length = vrlp::io::get_u32le(body + header + 12);
  }
  return true;
}

RecordLoop record_loop(uint32_t start, uint32_t length) {
  // The sum wraps at 32 bits: start 100 with length 0xFFFFFFF6 ends at 90.
  const uint32_t end = length == 0xFFFFFFFFu ? start : uint32_t(start + length);
  return loop_fields(start, end);
}

void drop_loop(GigaOutFile& out, uint64_t record_at) {
  // The chunk's id lies 36 bytes before the loop start: its size, the
  // header's 20 bytes, and the record's size and type.
  const uint64_t wsmp = record_at - 36;
  // The 16 record bytes become an 8-byte chunk header and 8 zero bytes, so nothing behind them
  // moves.
  out.patch_u32(wsmp + 4, 20);
  out.patch_u32(wsmp + 24, 0);
  out.patch(wsmp + 28, "JUNK", 4);
  out.patch_u32(wsmp + 32, 8);
  out.patch_u32(wsmp + 36, 0);
  out.patch_u32(wsmp + 40, 0);
}

}  // namespace dls_wsmp
