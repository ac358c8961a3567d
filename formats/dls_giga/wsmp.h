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
#include "model/io/wave_chunks.h"
#include "model/loops.h"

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
// the model's fields hold are held as loop_fields holds them.
using RecordLoop = LoopFields;
RecordLoop record_loop(uint32_t start, uint32_t length);

// A "wsmp" chunk as the DLS and GigaStudio readers read it, in waves,
// regions and dimension regions alike: the fields of its header, the loops
// it counts (32 bits) against the 16-byte records that stand whole behind
// its header (as long as the header says, at least its 20 bytes), and the
// first record when it holds one (zero when it holds none). The first loop
// plays when its record is there, whatever else the count says; a count
// past the records held is named (ReadLosses::loop_count), never taken for
// a damaged file.
struct Head {
  uint16_t unity = 60;
  int16_t fine = 0;
  int32_t attenuation = 0;
  uint32_t options = 0;  // fulOptions (GigaStudio: its four crossfade points)
  vrlp::io::ChunkLoops loops;
  uint32_t loop_type = 0, loop_start = 0, loop_length = 0;
};
// False when the chunk holds fewer than the 20 bytes of its header.
bool read_head(const uint8_t* body, uint64_t avail, Head& out);

}  // namespace dls_wsmp
