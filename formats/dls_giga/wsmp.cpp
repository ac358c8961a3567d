#include "formats/dls_giga/wsmp.h"

#include <algorithm>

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

ChunkLoops chunk_loops(uint32_t declared, uint64_t avail, uint64_t first_at) {
  const uint64_t room = avail >= first_at ? (avail - first_at) / 16 : 0;
  return {declared, std::min<uint64_t>(declared, room)};
}

std::string short_count_text(const ChunkLoops& loops) {
  const std::string head = "its \"wsmp\" chunk counts " + std::to_string(loops.declared) +
                           (loops.declared == 1 ? " loop" : " loops");
  if (!loops.loops()) return head + " and holds no loop record: read without a loop";
  return head + " and holds the record" + (loops.held == 1 ? " of 1" : "s of " + std::to_string(loops.held)) +
         ": the first is read";
}

RecordLoop record_loop(uint32_t start, uint32_t length) {
  const uint32_t end = length == 0xFFFFFFFFu ? start : uint32_t(start + length);
  RecordLoop r{int32_t(std::min<uint32_t>(start, 0x7FFFFFFF)), int32_t(std::min<uint32_t>(end, 0x7FFFFFFF))};
  if (start != end && r.start == r.end) (start < end ? r.start : r.end) = 0x7FFFFFFE;
  return r;
}

void drop_loop(GigaOutFile& out, uint64_t record_at) {
  // The chunk's id lies 36 bytes before the loop start: its size, the
  // header's 20 bytes, and the record's size and type.
  const uint64_t wsmp = record_at - 36;
  out.patch_u32(wsmp + 4, 20);
  out.patch_u32(wsmp + 24, 0);
  out.patch(wsmp + 28, "JUNK", 4);
  out.patch_u32(wsmp + 32, 8);
  out.patch_u32(wsmp + 36, 0);
  out.patch_u32(wsmp + 40, 0);
}

}  // namespace dls_wsmp
