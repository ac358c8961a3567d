// The "wsmp" chunk the DLS and GigaStudio writers write for their waves,
// regions and dimension regions: the unity note, tuning and attenuation and
// at most one loop, whose record is patched once the wave's frames are
// known (the loop inside them, or none).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/dls_giga/out_file.h"
#include "model/io/byte_sink.h"

namespace dls_wsmp {

struct Fields {
  uint16_t unity = 60;
  int16_t fine = 0;
  int32_t attenuation = 0;
  uint32_t options = 0;  // fulOptions
  bool looped = false;
  uint32_t loop_type = 0, loop_start = 0, loop_length = 0;
  // The loop record whatever the count (all zero without a loop): a
  // GigaStudio dimension region's chunk is 36 bytes whatever it holds.
  // Else the record only when looped, so that the size agrees with the count.
  bool record_always = false;
};

// The chunk, 20 bytes of header and the loop record. Returns the position in
// w of the record's loop start (its length follows), 0 when it has none.
size_t put(vrlp::io::ByteWriter& w, const Fields& f);

// The chunk in out whose one loop record starts (its loop start) at
// record_at holds a loop that came out empty inside its wave: the chunk
// counts no loop, and its record becomes a "JUNK" chunk behind it, so that
// its size still agrees with its loop count.
void drop_loop(GigaOutFile& out, uint64_t record_at);

// The loop of a record of start and length as players read it, its end the
// frame after the loop. A length that wraps past 2^32 ends the loop before
// its start: a loop running backwards (the reader puts it in order); a
// length of 0xFFFFFFFF is no loop, read as one of no length. Ends past what
// the model's fields hold are held at INT32_MAX and below, apart and in
// their order, so that only a loop of no length has its two ends equal.
struct RecordLoop {
  int32_t start = 0, end = 0;
};
RecordLoop record_loop(uint32_t start, uint32_t length);

// The loops a "wsmp" chunk of avail bytes holds, read alike by the DLS and
// GigaStudio readers: the count it declares, and of it the 16-byte loop
// records that stand in the chunk from first_at on (held). The first loop
// plays when the chunk holds its record; a count past the records held is
// named (short_count_text), whatever the reader makes of the rest.
struct ChunkLoops {
  uint32_t declared = 0;
  uint64_t held = 0;
  bool loops() const { return held > 0; }
  bool short_of_count() const { return held < declared; }
};
ChunkLoops chunk_loops(uint32_t declared, uint64_t avail, uint64_t first_at);
// "its "wsmp" chunk counts 2 loops and holds the record of 1: the first is read"
// (or, holding none, "...holds no loop record: read without a loop").
std::string short_count_text(const ChunkLoops& loops);

}  // namespace dls_wsmp
