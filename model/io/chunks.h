// One chunk walker for every RIFF-like format (RIFF, RIFX, AIFF/IFF, the
// big-endian E-mu and HALION files): id, header position, declared size and
// the body clamped to its parent and to the data present; pad bytes; 64-bit
// positions so that a size near 0xFFFFFFFF can neither wrap nor loop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"

namespace vrlp::io {

struct Chunk {
  uint32_t id = 0;        // four-character code, first character in the low byte
  uint64_t header = 0;    // position of the id
  uint64_t body = 0;      // position of the first body byte (header + 8)
  uint32_t declared = 0;  // size as written in the file
  uint64_t size = 0;      // body bytes actually available inside the parent
  bool truncated = false; // declared size runs past the parent or the data
  // Where the next chunk starts as the header declares it: the body, the
  // declared size and the pad byte of the walk, not held to the parent.
  uint64_t after = 0;
  std::string id_text() const;  // the id as four characters
  uint64_t end() const { return body + size; }
  // Where the sub-chunks of a list or form start (behind its 4-byte type).
  uint64_t sub_chunks() const { return body + 4; }
};

class ChunkWalker {
 public:
  // Walks chunk headers in [begin, end) of src. With pad_even, odd sizes are
  // followed by one pad byte (the RIFF and IFF rule).
  ChunkWalker(const ByteSource& src, uint64_t begin, uint64_t end, Endian endian = Endian::Little,
              bool pad_even = true);
  // The next chunk, or false at the end (no full header left).
  bool next(Chunk& out);
  // Continues inside a list or form chunk that next returned: its sub-chunks
  // follow its 4-byte type.
  void enter(const Chunk& list);
  // Continues at pos (never beyond the end).
  void seek(uint64_t pos) { pos_ = pos < end_ ? pos : end_; }
  // Position where the next header would be read.
  uint64_t position() const { return pos_; }
  // From now on a header cut by the end is still returned, as the last
  // chunk: its id only when all four bytes of it are present (else 0), its
  // size 0, no body. Formats whose readers took such a header for a chunk
  // of their own keep doing so.
  void read_cut_headers() { cut_headers_ = true; }

 private:
  const ByteSource& src_;
  uint64_t pos_, end_;
  Endian endian_;
  bool pad_even_;
  bool cut_headers_ = false;
};

// The four bytes at pos as a code (0 when they are not present).
uint32_t read_fourcc(const ByteSource& src, uint64_t pos);

// A RIFF-style file: form id ("RIFF"), declared size and form type.
struct FormHeader {
  uint32_t id = 0, type = 0;
  uint32_t declared = 0;
  uint64_t end = 0;  // end of the form's body, clamped to the data present
};
bool read_form_header(const ByteSource& src, uint64_t pos, Endian endian, FormHeader& out);

// Finds the first chunk with id in [begin, end); with list_type non-zero only a
// "LIST" (or "FORM") chunk whose type matches.
bool find_chunk(const ByteSource& src, uint64_t begin, uint64_t end, Endian endian, uint32_t id,
                Chunk& out, uint32_t list_type = 0);

}  // namespace vrlp::io
