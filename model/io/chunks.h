// One chunk walker for every RIFF-like format (RIFF, RIFX, AIFF/IFF, the
// big-endian E-mu and HALION files): id, header position, declared size and
// the body clamped to its parent and to the data present; pad bytes; 64-bit
// positions so that a size near 0xFFFFFFFF can neither wrap nor loop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/io/byte_source.h"

namespace vrlp::io {

enum class Endian { Little, Big };

struct Chunk {
  uint32_t id = 0;        // four-character code, first character in the low byte
  uint64_t header = 0;    // position of the id
  uint64_t body = 0;      // position of the first body byte (header + 8)
  uint32_t declared = 0;  // size as written in the file
  uint64_t size = 0;      // body bytes actually available inside the parent
  bool truncated = false; // declared size runs past the parent or the data
  std::string id_text() const;  // the id as four characters
  uint64_t end() const { return body + size; }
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

 private:
  const ByteSource& src_;
  uint64_t pos_, end_;
  Endian endian_;
  bool pad_even_;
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

// Builds a file field by field, for every writer.
class ByteWriter {
 public:
  std::vector<uint8_t>& bytes() { return buf_; }
  const std::vector<uint8_t>& bytes() const { return buf_; }
  size_t size() const { return buf_.size(); }
  void u8(uint8_t v) { buf_.push_back(v); }
  void u16le(uint16_t v);
  void u32le(uint32_t v);
  void u16be(uint16_t v);
  void u32be(uint32_t v);
  void f32le(float v);
  void id(const char (&s)[5]) { raw(s, 4); }
  void raw(const void* p, size_t n);
  void zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  // A text in a fixed field of n bytes: cut to n - 1 bytes when zero_terminated, zero-filled.
  void fixed_text(const std::string& s, size_t n, bool zero_terminated = true);
  // Writes a placeholder 32-bit size and returns its position for patch_u32*.
  size_t begin_chunk(const char (&id)[5], Endian e = Endian::Little);
  // Patches the size of the chunk begun at pos and pads the body to even length.
  void end_chunk(size_t pos, Endian e = Endian::Little, bool pad_even = true);
  void patch_u32le(size_t pos, uint32_t v);
  void patch_u32be(size_t pos, uint32_t v);

 private:
  std::vector<uint8_t> buf_;
};

}  // namespace vrlp::io
