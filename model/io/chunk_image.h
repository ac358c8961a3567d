// A RIFF file kept in memory as a chunk image: the file ranges a reader
// chose to keep (a whole chunk, or only the header of one whose body is
// large, such as the audio of a wave pool), one after the other. Read
// through it, the image is the file again, in file positions, with the
// ranges left out missing; a walk over it reports each chunk's file
// position and where the image holds it.
#pragma once
#include <cstdint>
#include <vector>

#include "model/io/byte_source.h"
#include "model/io/chunks.h"

namespace vrlp::io {

class ChunkImage : public ByteSource {
 public:
  static constexpr uint64_t npos = UINT64_MAX;

  // An empty image of a file of file_size bytes.
  explicit ChunkImage(uint64_t file_size = 0) : file_size_(file_size) {}
  void reset(uint64_t file_size);
  // Appends the bytes of [from, to) that src holds; returns how many.
  size_t keep(const ByteSource& src, uint64_t from, uint64_t to);

  // The image: the kept bytes, one range after the other.
  std::vector<uint8_t>& bytes() { return image_; }
  const std::vector<uint8_t>& bytes() const { return image_; }
  // Where the image holds the byte at file position pos; npos when it was not kept.
  uint64_t image_pos(uint64_t pos) const;

  // The file: its size, and its kept bytes read at file positions (a read
  // stops at the first byte not kept).
  uint64_t size() const override { return file_size_; }
  size_t read_at(uint64_t pos, void* dst, size_t n) const override;

 private:
  struct Range {
    uint64_t file = 0, img = 0, size = 0;
  };
  // The range that holds the byte at file position pos; ranges_.size() when none.
  size_t range_of(uint64_t pos) const;
  std::vector<Range> ranges_;  // in file order
  // The range last found: walks and reads go through the file in order, so
  // the next position is mostly in it or in the one after it. An image is
  // read by one thread at a time.
  mutable size_t last_ = 0;
  std::vector<uint8_t> image_;
  uint64_t file_size_ = 0;
};

// One chunk met by a FlatWalker.
struct ImageChunk {
  uint32_t id = 0, type = 0;      // type: the list type of a "LIST"
  uint64_t file = 0;              // file position of the header
  uint64_t body_pos = 0;          // file position of the body
  uint64_t body_img = 0;          // image position of the body (npos when the image lacks the header)
  uint32_t declared = 0;          // the size as stored
  uint64_t after = 0;             // file position where the next chunk starts as declared (pad byte included)
  const uint8_t* body = nullptr;  // the body in the image
  uint64_t avail = 0;             // body bytes the image holds from there on, at most the size with its pad byte
};

// A walk over a chunk image in which every "LIST" is entered where it
// stands: its sub-chunks come next, as if they were at its level. It goes
// on from chunk to chunk by their declared sizes (pad bytes included) and
// stops at the first header at or past end, or one the image does not hold.
class FlatWalker {
 public:
  // Walks from the header at file position from; end is a file position.
  FlatWalker(const ChunkImage& image, uint64_t from, uint64_t end);
  bool next(ImageChunk& out);
  // Goes on behind a list that next entered, as if it had not.
  void skip(const ImageChunk& list) { walk_.seek(list.after); }

 private:
  const ChunkImage& image_;
  ChunkWalker walk_;
  uint64_t end_;
};

}  // namespace vrlp::io
