// Virtual disks: image files read as sampler discs. The kinds are told apart
// by content (a Nero chunk table at the end, CD sync patterns at the start),
// and an index text lists the disc's bytes line by line. Every length read
// from an image is bounded by the bytes present.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/io/byte_source.h"

namespace vrlp::disks {

// How an image holds its sectors (the image record's sector_mode).
enum : int32_t { SECTORS_PLAIN = 0, SECTORS_NERO = 1, SECTORS_RAW = 2 };

constexpr uint32_t RAW_SECTOR_SIZE = 2352;
constexpr uint32_t RAW_USER_DATA_OFFSET = 16;  // sync and header before a Mode 1 sector's user bytes
constexpr size_t NERO_TAIL_SIZE = 20;
constexpr size_t NERO_TRAILER_SIZE = 84;
constexpr size_t RAW_TEST_SIZE = 8192;
constexpr uint64_t INDEX_TEXT_LIMIT = 0x4000000;  // 64 MB
constexpr uint32_t INDEX_TEXT_MAX_LINES = 512000;

// The last 20 bytes of a Nero image: "END!", its size, "NER" plus a version
// character, and the 64-bit offset of the chunk table. True with the offset
// when the tail has that shape.
bool nero_tail(const uint8_t* tail, uint64_t& table_offset);

// Where the disc data of a Nero image lies: the chunk table is walked for
// "DAOX" (the first track's start and end), clamped to the file. Without
// one, the data runs from 0 to the table.
struct NeroLayout {
  bool nero = false;
  uint64_t footer_offset = 0;  // the chunk table
  uint64_t data_start = 0;
  uint64_t data_length = 0;
};
NeroLayout read_nero_layout(const io::ByteSource& file);

// The trailer the image creator appends to an .nrg: one track of 2048-byte
// sectors over the padded data length, a track count of 1, media type 1,
// "END!" and the "NER5" footer pointing at the table (at padded_length).
std::array<uint8_t, NERO_TRAILER_SIZE> nero_trailer(uint64_t padded_length);

// The first 8192 bytes hold three consecutive raw CD sectors: sync and the
// Mode 1 headers of minute 0, second 2, frames 0, 1 and 2.
bool raw_sector_test(const uint8_t* head, size_t size);

// One line of an index text: 32 bytes of the disc at a byte offset.
struct IndexEntry {
  uint64_t offset = 0;
  std::array<uint8_t, 32> data{};
};

// An index-text image: lines ending in CR LF, each a hexadecimal byte offset
// and up to sixteen 16-bit words stored high byte first ("." reads as "0").
// Returns false when the text has no CR LF or more than 512000 lines (the
// file is then a plain image). progress gets (entries made, lines counted)
// every 100 entries.
struct IndexText {
  std::vector<IndexEntry> entries;
  uint32_t lines = 0;     // CR LF pairs counted
  uint32_t capacity = 0;  // the largest offset >> 11
};
bool parse_index_text(const uint8_t* text, size_t size, IndexText& out,
                      const std::function<void(uint32_t made, uint32_t lines)>& progress = {});

// True when the path ends in ".txt" (any letter case).
bool has_index_text_extension(const std::string& path);

}  // namespace vrlp::disks
