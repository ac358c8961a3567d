/*
 * Writes a wave record as fixed-width hexadecimal text and reads it back. Both directions rely on
 * the same column layout, so the format string, the widths table and WAVE_RECORD_SIZE must change
 * together. Records are found by multiplying their number by that size, without any separator.
 */
#include "model/io/wave_record.h"

#include <cstdio>
#include <cstring>

namespace vrlp::io {

std::string format_wave_record(const WaveRecord& r) {
  char buf[128];
  // The 15-character prefix, 72 digits and 13 blanks make 100. fine_tune is narrowed to 16 bits
  // first: -50 prints as ffce, where plain sign extension would print eight digits and shift the
  // columns.
  int n = std::snprintf(buf, sizeof buf,
                        "WAVE %04x DATA %04x %04x %04x %08x %04x %04x %08x %08x %04x %08x %08x %04x %04x ",
                        unsigned(r.index), unsigned(r.kind), unsigned(r.tag), unsigned(r.channels),
                        unsigned(r.rate), unsigned(r.bits), unsigned(r.align), unsigned(r.data_offset),
                        unsigned(r.data_size), unsigned(r.loop), unsigned(r.loop_start), unsigned(r.loop_end),
                        unsigned(uint16_t(r.fine_tune)), unsigned(r.root));
  return std::string(buf, size_t(n));
}

bool parse_wave_record(const std::string& records, size_t i, WaveRecord& out) {
  // Dividing avoids overflow for a huge i and leaves out a partial record at the end: 250
  // characters hold 2.
  if (i >= records.size() / WAVE_RECORD_SIZE) return false;
  const char* p = records.data() + i * WAVE_RECORD_SIZE;
  if (std::memcmp(p, "WAVE ", 5) != 0 || std::memcmp(p + 9, " DATA ", 6) != 0) return false;
  auto hex = [](const char* s, int width, uint32_t& v) {
    v = 0;
    for (int k = 0; k < width; ++k) {
      char c = s[k];
      // Only lower-case digits pass, as %x writes them.
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
    }
    return true;
  };
  // Digits per field, in the order of the format string behind DATA.
  static const int widths[13] = {4, 4, 4, 8, 4, 4, 8, 8, 4, 8, 8, 4, 4};
  uint32_t index = 0, f[13];
  if (!hex(p + 5, 4, index)) return false;
  size_t pos = 15;
  for (int k = 0; k < 13; ++k) {
    if (!hex(p + pos, widths[k], f[k]) || p[pos + size_t(widths[k])] != ' ') return false;
    pos += size_t(widths[k]) + 1;
  }
  // Reached only once every field has parsed, so a malformed record leaves out untouched.
  out.index = uint16_t(index);
  out.kind = uint16_t(f[0]);
  out.tag = uint16_t(f[1]);
  out.channels = uint16_t(f[2]);
  out.rate = f[3];
  out.bits = uint16_t(f[4]);
  out.align = uint16_t(f[5]);
  out.data_offset = f[6];
  out.data_size = f[7];
  out.loop = uint16_t(f[8]);
  out.loop_start = f[9];
  out.loop_end = f[10];
  out.fine_tune = int16_t(uint16_t(f[11]));
  out.root = uint16_t(f[12]);
  return true;
}

}  // namespace vrlp::io
