// Chunk ids of DLS collections and the walk over a reader's chunk image,
// which keeps the file up to the wave pool byte for byte and, from the wave
// pool on, list headers and chunks without the wave data: every walk moves an
// image position (where it reads) and a file offset (what it reports) together.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/io/endian.h"

namespace dls_chunks {

using vrlp::io::fourcc;

constexpr uint32_t kRiff = fourcc("RIFF"), kDls = fourcc("DLS "), kList = fourcc("LIST"), kData = fourcc("data");
constexpr uint32_t kWvpl = fourcc("wvpl"), kLins = fourcc("lins"), kWave = fourcc("wave"), kIns = fourcc("ins ");
constexpr uint32_t kRgn = fourcc("rgn "), kRgn2 = fourcc("rgn2"), kArt1 = fourcc("art1"), kArt2 = fourcc("art2");
constexpr uint32_t kInam = fourcc("INAM"), kFmt = fourcc("fmt "), kSmpl = fourcc("smpl"), kWsmp = fourcc("wsmp");
constexpr uint32_t kWvst = fourcc("wvst"), kInsh = fourcc("insh"), kRgnh = fourcc("rgnh"), kWlnk = fourcc("wlnk");

// A chunk's size with its pad byte.
inline uint64_t padded(uint32_t size) { return uint64_t(size) + (size & 1); }
// The code of a four-character text.
inline uint32_t fourcc_of(const char* s) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

struct Chunk {
  uint32_t id = 0, type = 0;  // type: the list type of a "LIST"
  uint64_t img = 0, file = 0;
  uint32_t declared = 0;      // the size as stored
  uint64_t size = 0;          // padded
  const uint8_t* body = nullptr;
  uint64_t avail = 0;         // body bytes present in the image
  uint64_t end() const { return file + 8 + size; }
};

class Walker {
 public:
  // Walks from (img, file) while the file offset is below end; "data"
  // chunks at or past data_from hold only their header in the image.
  Walker(const std::vector<uint8_t>& image, uint64_t img, uint64_t file, uint64_t end, uint64_t data_from)
      : im_(image), img_(img), file_(file), end_(end), data_from_(data_from) {}

  // The next chunk; lists are entered.
  bool next(Chunk& c) {
    if (file_ >= end_ || img_ + 8 > im_.size()) return false;
    const uint8_t* h = im_.data() + img_;
    c.id = vrlp::io::get_u32le(h);
    c.declared = vrlp::io::get_u32le(h + 4);
    c.size = padded(c.declared);
    c.type = img_ + 12 <= im_.size() ? vrlp::io::get_u32le(h + 8) : 0;
    c.img = img_;
    c.file = file_;
    c.body = h + 8;
    c.avail = std::min<uint64_t>(c.size, im_.size() - img_ - 8);
    if (c.id == kList) {
      img_ += 12;
      file_ += 12;
    } else if (c.id == kData && file_ >= data_from_) {
      img_ += 8;
      file_ += 8 + c.size;
    } else {
      img_ += 8 + c.size;
      file_ += 8 + c.size;
    }
    return true;
  }
  // Moves past the whole of a list that holds no wave data.
  void skip(const Chunk& c) {
    img_ = c.img + 8 + c.size;
    file_ = c.file + 8 + c.size;
  }

 private:
  const std::vector<uint8_t>& im_;
  uint64_t img_, file_, end_, data_from_;
};

// The "LIST" "wave" chunks a walk meets.
inline uint64_t count_wave_lists(Walker w) {
  uint64_t n = 0;
  Chunk c;
  while (w.next(c)) n += c.id == kList && c.type == kWave;
  return n;
}

}  // namespace dls_chunks
