// Chunk ids of DLS collections, and the walk over a reader's chunk image,
// which keeps the file up to the wave pool byte for byte and, from the wave
// pool on, list headers and chunks without the wave data.
#pragma once
#include <cstdint>
#include <string>

#include "model/io/chunk_image.h"
#include "model/io/endian.h"

namespace dls_chunks {

using vrlp::io::fourcc;

constexpr uint32_t kRiff = fourcc("RIFF"), kDls = fourcc("DLS "), kList = fourcc("LIST"), kData = fourcc("data");
constexpr uint32_t kWvpl = fourcc("wvpl"), kLins = fourcc("lins"), kWave = fourcc("wave"), kIns = fourcc("ins ");
constexpr uint32_t kRgn = fourcc("rgn "), kRgn2 = fourcc("rgn2"), kArt1 = fourcc("art1"), kArt2 = fourcc("art2");
constexpr uint32_t kInam = fourcc("INAM"), kFmt = fourcc("fmt "), kSmpl = fourcc("smpl"), kWsmp = fourcc("wsmp");
constexpr uint32_t kWvst = fourcc("wvst"), kInsh = fourcc("insh"), kRgnh = fourcc("rgnh"), kWlnk = fourcc("wlnk");

// The code of a four-character text.
inline uint32_t fourcc_of(const char* s) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// A wave name that already tells its channel ('L' or 'R'): it ends in
// "(L)", "-L" or "_L".
inline bool ends_with_channel(const std::string& name, char channel) {
  const size_t n = name.size();
  if (n >= 3 && name[n - 3] == '(' && name[n - 2] == channel && name[n - 1] == ')') return true;
  return n >= 2 && (name[n - 2] == '-' || name[n - 2] == '_') && name[n - 1] == channel;
}

// The readers walk their chunk image flatly (model/io/chunk_image.h).
using Chunk = vrlp::io::ImageChunk;
using vrlp::io::FlatWalker;

// The "LIST" "wave" chunks a walk meets.
inline uint64_t count_wave_lists(FlatWalker w) {
  uint64_t n = 0;
  Chunk c;
  while (w.next(c)) n += c.id == kList && c.type == kWave;
  return n;
}

}  // namespace dls_chunks
