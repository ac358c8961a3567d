/*
 * Recognises and describes disc image formats: it finds the data area of a Nero image, builds the
 * trailer that makes plain data one, detects raw CD sectors, and parses a text listing of offsets
 * and hexadecimal words into index entries. The Nero reader starts from the tail at the file's
 * end, follows its offset to the chunk table and walks the chunks from there. The text parser
 * splits the input into lines, each line into tokens, and keeps the lines that yield an offset and
 * data. The functions share no state.
 */
#include "disks/virtual_disk.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "model/io/endian.h"

namespace vrlp::disks {

namespace {

uint64_t get_u64be(const uint8_t* p) { return (uint64_t(io::get_u32be(p)) << 32) | io::get_u32be(p + 4); }

void put_u64be(uint8_t* p, uint64_t v) {
  io::put_u32be(p, uint32_t(v >> 32));
  io::put_u32be(p + 4, uint32_t(v));
}

// A chunk table is a handful of chunks; a walk that finds thousands is
// walking through something else.
constexpr int MAX_NERO_CHUNKS = 4096;

}  // namespace

// Needs 20 readable bytes at tail. The character after "NER" is not compared, so the tail's
// version digit doesn't matter.
bool nero_tail(const uint8_t* tail, uint64_t& table_offset) {
  if (std::memcmp(tail, "END!", 4) != 0 || std::memcmp(tail + 8, "NER", 3) != 0) return false;
  table_offset = get_u64be(tail + 12);
  return true;
}

NeroLayout read_nero_layout(const io::ByteSource& file) {
  NeroLayout l;
  const uint64_t length = file.size();
  uint8_t tail[NERO_TAIL_SIZE];
  if (length < NERO_TAIL_SIZE || !file.read_exact(length - NERO_TAIL_SIZE, tail, NERO_TAIL_SIZE)) return l;
  uint64_t table = 0;
  if (!nero_tail(tail, table) || table == 0 || table >= length) return l;
  l.nero = true;
  l.footer_offset = table;
  l.data_start = 0;
  // Without a usable DAOX chunk, everything before the chunk table counts as data.
  l.data_length = table;
  uint64_t pos = table;
  for (int n = 0; n < MAX_NERO_CHUNKS && file.contains(pos, 8); ++n) {
    uint8_t head[8];
    file.read_exact(pos, head, 8);
    if (std::memcmp(head, "END!", 4) == 0) break;
    const uint32_t size = io::get_u32be(head + 4);
    if (std::memcmp(head, "DAOX", 4) == 0) {
      // The first track's index-1 and end offsets, 64-bit each, at 56 and 64.
      uint8_t track[16];
      // The offsets count from the chunk's head, so the 16 bytes end at 72: the 8-byte head plus
      // 64 of content, the least size accepted.
      if (size >= 64 && file.read_exact(pos + 56, track, sizeof track)) {
        uint64_t start = get_u64be(track);
        uint64_t end = get_u64be(track + 8);
        if (start > length) start = 0;
        if (end > length) end = length;
        // With a length of 1000, a start of 900 and an end of 600 give start 0 and 600 bytes, so
        // the subtraction below can't wrap. If there are several DAOX chunks, the last one read
        // decides.
        if (end < start) start = 0;
        l.data_start = start;
        l.data_length = end - start;
      }
    }
    // The size excludes the 8-byte head, so even an empty chunk moves the walk on; 64-bit
    // arithmetic keeps a huge size from wrapping.
    pos += uint64_t(size) + 8;
  }
  return l;
}

// The trailer must be appended exactly at padded_length, since that value is also stored as the
// table's offset. Each chunk starts 8 bytes plus its content size after the one before: 0, 40, 52,
// 64. Bytes not written stay zero, among them the size of "END!". With no DAOX chunk here,
// read_nero_layout returns the data as 0 to padded_length.
std::array<uint8_t, NERO_TRAILER_SIZE> nero_trailer(uint64_t padded_length) {
  std::array<uint8_t, NERO_TRAILER_SIZE> t{};
  uint8_t* p = t.data();
  std::memcpy(p, "ETN2", 4);
  io::put_u32be(p + 4, 32);
  put_u64be(p + 16, padded_length);
  std::memcpy(p + 40, "SINF", 4);
  io::put_u32be(p + 44, 4);
  io::put_u32be(p + 48, 1);
  std::memcpy(p + 52, "MTYP", 4);
  io::put_u32be(p + 56, 4);
  io::put_u32be(p + 60, 1);
  std::memcpy(p + 64, "END!", 4);
  std::memcpy(p + 72, "NER5", 4);
  put_u64be(p + 76, padded_length);
  return t;
}

bool raw_sector_test(const uint8_t* head, size_t size) {
  static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (size < RAW_TEST_SIZE) return false;
  for (uint8_t frame = 0; frame < 3; ++frame) {
    const uint8_t* s = head + size_t(frame) * RAW_SECTOR_SIZE;
    // The address 00:02:00 is a disc's first data sector and the final 1 is mode 1. Three sectors
    // in a row must match, so the third has to read 00 02 02 01.
    const uint8_t header[4] = {0x00, 0x02, frame, 0x01};
    if (std::memcmp(s, sync, 12) != 0 || std::memcmp(s + 12, header, 4) != 0) return false;
  }
  return true;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A token of an index line: "." reads as "0"; valid when it starts with a
// hexadecimal digit, its value the hexadecimal digits it starts with.
struct Token {
  size_t length = 0;
  bool valid = false;
  uint64_t value = 0;
};

Token read_token(const char* p, size_t n) {
  Token t;
  // The whole length is kept even when the digits stop early: "12xy" has value 0x12 and length 4.
  // "1F.0" reads as 0x1F00.
  t.length = n;
  for (size_t i = 0; i < n; ++i) {
    const int d = hex_digit(p[i] == '.' ? '0' : p[i]);
    if (d < 0) break;
    t.valid = true;
    t.value = (t.value << 4) | uint64_t(d);
  }
  return t;
}

bool parse_index_line(const char* line, size_t n, IndexEntry& entry) {
  constexpr size_t MAX_TOKENS_LOOKED_AT = 33;
  constexpr size_t MAX_TOKEN = 15;
  std::vector<Token> tokens;
  size_t looked = 0;
  for (size_t i = 0; i <= n && looked < MAX_TOKENS_LOOKED_AT;) {
    size_t j = i;
    while (j < n && line[j] != ' ') ++j;
    ++looked;
    const size_t len = j - i;
    // Empty pieces from doubled spaces use up the limit of 33 but take no data position. The limit
    // of 15 digits keeps a value within 60 bits.
    if (len >= 1 && len <= MAX_TOKEN) tokens.push_back(read_token(line + i, len));
    i = j + 1;
  }
  if (tokens.empty() || !tokens[0].valid) return false;
  if (std::count_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.valid; }) < 2) return false;
  entry = IndexEntry{};
  entry.offset = tokens[0].value;
  for (size_t k = 1; k < tokens.size() && k <= 16; ++k) {
    const Token& t = tokens[k];
    if (t.length > 4) break;
    if (!t.valid) continue;
    // Each token is a big-endian 16-bit word placed by its position: in "00000800 4142 43" the
    // offset is 0x800 and the data begins 41 42 00 43. An invalid token keeps its place, while one
    // longer than four characters ends the data.
    entry.data[(k - 1) * 2] = uint8_t(t.value >> 8);
    entry.data[(k - 1) * 2 + 1] = uint8_t(t.value);
  }
  return true;
}

}  // namespace

bool parse_index_text(const uint8_t* text, size_t size, IndexText& out,
                      const std::function<void(uint32_t, uint32_t)>& progress) {
  out = IndexText{};
  const char* s = reinterpret_cast<const char*>(text);
  uint64_t lines = 0;
  for (size_t i = 0; i + 1 < size; ++i)
    if (s[i] == '\r' && s[i + 1] == '\n') ++lines;
  if (lines == 0 || lines > INDEX_TEXT_MAX_LINES) return false;
  out.lines = uint32_t(lines);
  out.entries.reserve(size_t(lines));
  uint64_t largest = 0;
  size_t start = 0;
  for (size_t i = 0; i + 1 < size; ++i) {
    if (s[i] != '\r' || s[i + 1] != '\n') continue;
    const size_t n = i - start;
    IndexEntry e;
    // Lines that are too short, too long or unparsable are skipped without failing the text.
    // Characters after the last CR LF are not read as a line.
    if (n >= 11 && n <= 1023 && parse_index_line(s + start, n, e)) {
      largest = std::max(largest, e.offset);
      out.entries.push_back(e);
      if (progress && out.entries.size() % 100 == 0) progress(uint32_t(out.entries.size()), out.lines);
    }
    start = i + 2;
    ++i;
  }
  // The largest offset in units of 2048 bytes: 0x1800 gives 3. It stays 0 when no line was kept,
  // and the result is still true.
  out.capacity = uint32_t(std::min<uint64_t>(largest >> 11, 0xFFFFFFFFu));
  return true;
}

bool has_index_text_extension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // The cast matters for bytes above 127, because tolower is undefined for negative values other
  // than EOF.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".txt";
}

}  // namespace vrlp::disks
