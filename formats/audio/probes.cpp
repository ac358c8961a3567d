#include "formats/audio/probes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "model/file_names.h"
#include "formats/audio/flac_codec.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"

namespace vrlp::formats {

using io::FileSource;
using io::get_i16be;
using io::get_u16be;
using io::get_u16le;
using io::get_u32be;
using io::get_u32le;

namespace {

// Sizes and positions from files are 64-bit here; a record field takes them
// clamped to its 32 bits rather than wrapped.
uint32_t clamp_u32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }
uint32_t clamp_u32_signed(int64_t v) { return v < 0 ? 0u : clamp_u32(uint64_t(v)); }
uint64_t even(uint64_t v) { return v + (v & 1); }

// Keeps the data inside the file: the offset at most the file size and the
// size at most the bytes behind the offset.
void bound_data(WaveRecord& r, uint64_t offset, uint64_t size, uint64_t file_size) {
  offset = std::min(offset, file_size);
  size = std::min(size, file_size - offset);
  r.data_offset = clamp_u32(offset);
  r.data_size = clamp_u32(size);
}

bool is_hidden_wave_tag(uint16_t tag) { return tag == 2 || tag > 3; }

ProbeResult finish(const WaveRecord& r, std::string text, int image) {
  ProbeResult res;
  res.record = format_wave_record(r);
  res.accepted = true;
  res.node.text = std::move(text);
  res.node.image = uint8_t(image);
  res.node.selected_image = uint8_t(image);
  res.node.data = -1;
  return res;
}

std::string not_recognised_text(const ProbeInputs& in, int slot) {
  std::string t = in.texts ? in.texts(slot) : slot == TEXT_NOT_AIFF_FILE ? "(NOT_AIFF_FILE)" : "(NOT_WAVE_FILE)";
  return in.name + " " + t;
}

// An 80-bit IEEE extended value (AIFF sample rate), truncated to an integer
// in 0 .. 0xFFFFFFFF.
uint32_t extended_to_u32(const uint8_t* p) {
  int exponent = ((p[0] & 0x7f) << 8) | p[1];
  uint64_t mantissa = (uint64_t(get_u32be(p + 2)) << 32) | get_u32be(p + 6);
  if (p[0] & 0x80) return 0;
  if (exponent == 0x7fff || mantissa == 0) return exponent == 0x7fff ? 0xFFFFFFFFu : 0u;
  double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  if (!(v >= 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}

}  // namespace

std::string format_wave_record(const WaveRecord& r) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf,
                        "WAVE %04x DATA %04x %04x %04x %08x %04x %04x %08x %08x %04x %08x %08x %04x %04x ",
                        unsigned(r.index), unsigned(r.kind), unsigned(r.tag), unsigned(r.channels),
                        unsigned(r.rate), unsigned(r.bits), unsigned(r.align), unsigned(r.data_offset),
                        unsigned(r.data_size), unsigned(r.loop), unsigned(r.loop_start), unsigned(r.loop_end),
                        unsigned(uint16_t(r.fine_tune)), unsigned(r.root));
  return std::string(buf, size_t(n));
}

bool parse_wave_record(const std::string& records, size_t i, WaveRecord& out) {
  if (i >= records.size() / WAVE_RECORD_SIZE) return false;
  const char* p = records.data() + i * WAVE_RECORD_SIZE;
  if (std::memcmp(p, "WAVE ", 5) != 0 || std::memcmp(p + 9, " DATA ", 6) != 0) return false;
  auto hex = [](const char* s, int width, uint32_t& v) {
    v = 0;
    for (int k = 0; k < width; ++k) {
      char c = s[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
    }
    return true;
  };
  static const int widths[13] = {4, 4, 4, 8, 4, 4, 8, 8, 4, 8, 8, 4, 4};
  uint32_t index = 0, f[13];
  if (!hex(p + 5, 4, index)) return false;
  size_t pos = 15;
  for (int k = 0; k < 13; ++k) {
    if (!hex(p + pos, widths[k], f[k]) || p[pos + size_t(widths[k])] != ' ') return false;
    pos += size_t(widths[k]) + 1;
  }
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

int pcm_icon(uint16_t tag, uint16_t channels, uint16_t bits) {
  if (tag != 1 && tag != 3) return 4;
  if (channels == 1) return bits == 8 ? 5 : bits == 24 ? 7 : bits == 32 ? 9 : 0;
  if (channels == 2) return bits == 8 ? 6 : bits == 24 ? 8 : bits == 32 ? 10 : 1;
  return 4;
}

ProbeResult ProbeWave(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  bool recognised = false;
  if (auto src = FileSource::open(path)) {
    const uint64_t file_size = src->size();
    const uint64_t start = lower_extension(path) == ".scl" ? 20280 : 0;
    uint8_t head[12];
    if (src->read_exact(start, head, 12) && std::memcmp(head, "RIFF", 4) == 0 &&
        (std::memcmp(head + 8, "WAVE", 4) == 0 || std::memcmp(head + 8, "RMID", 4) == 0)) {
      uint64_t pos = start == 0 ? 0 : start + 12;
      uint64_t data_offset = 0, data_size = 0;
      // Every step moves at least 8 bytes forward and the walk ends where
      // no full header is left, so a damaged size can neither wrap nor loop.
      while (pos <= file_size && file_size - pos >= 8) {
        uint8_t ch[8];
        if (!src->read_exact(pos, ch, 8)) break;
        const uint64_t size = get_u32le(ch + 4);
        const uint64_t body = pos + 8;
        uint64_t next = body + even(size);
        if (std::memcmp(ch, "RIFF", 4) == 0) {
          uint8_t form_type[4];
          if (src->read_exact(body, form_type, 4) && std::memcmp(form_type, "RMID", 4) != 0) next = body + 4;
        } else if (std::memcmp(ch, "fmt ", 4) == 0) {
          uint8_t f[16];
          if (size >= 16 && src->read_exact(body, f, 16)) {
            r.tag = get_u16le(f);
            r.channels = get_u16le(f + 2);
            r.rate = get_u32le(f + 4);
            r.align = get_u16le(f + 12);
            r.bits = get_u16le(f + 14);
            recognised = true;
          }
        } else if (std::memcmp(ch, "data", 4) == 0) {
          data_offset = body;
          data_size = even(size);
        } else if (std::memcmp(ch, "voyl", 4) == 0) {
          r.kind = KIND_WAVE_VOYL;
        } else if (std::memcmp(ch, "smpl", 4) == 0) {
          uint8_t s[60] = {};
          size_t got = src->read_at(body, s, size_t(std::min<uint64_t>(60, size)));
          uint32_t root = get_u32le(s + 12);
          double fraction = double(get_u32le(s + 16));
          long tune = std::lround(fraction * 50.0 / 2147483648.0);
          if (tune >= 50 && root < 127) {
            tune -= 100;
            root += 1;
          }
          r.root = uint16_t(root);
          r.fine_tune = int16_t(tune);
          if (got == 60) {
            r.loop = uint16_t(std::min<uint32_t>(get_u32le(s + 28), 1));
            r.loop_start = get_u32le(s + 44);
            r.loop_end = uint32_t(get_u32le(s + 48) + 1u);
          }
        }
        pos = next;
      }
      bound_data(r, data_offset, data_size, file_size);
    }
  }
  if (is_hidden_wave_tag(r.tag) && !in.show_compressed) return ProbeResult{};
  if (!recognised) return finish(r, not_recognised_text(in, TEXT_NOT_WAVE_FILE), 4);
  return finish(r, in.name, pcm_icon(r.tag, r.channels, r.bits));
}

ProbeResult ProbeAiff(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  bool recognised = false;
  uint16_t play_mode = 0;
  int16_t begin_id = 0, end_id = 0;
  std::vector<std::pair<int16_t, uint32_t>> markers;
  if (auto src = FileSource::open(path)) {
    const uint64_t file_size = src->size();
    uint8_t head[12];
    if (src->read_exact(0, head, 12) && std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
      uint64_t pos = 12, data_offset = 0, data_size = 0;
      while (pos <= file_size && file_size - pos >= 8) {
        uint8_t ch[8];
        if (!src->read_exact(pos, ch, 8)) break;
        const uint64_t size = get_u32be(ch + 4);
        const uint64_t body = pos + 8;
        uint8_t b[64] = {};
        const size_t got = src->read_at(body, b, size_t(std::min<uint64_t>(64, size)));
        if (std::memcmp(ch, "COMM", 4) == 0 && got >= 18) {
          recognised = true;
          r.kind = KIND_AIFF;
          r.tag = 1;
          r.channels = b[1];
          r.bits = b[7];
          r.rate = extended_to_u32(b + 8);
          if (got >= 22) {
            if (std::memcmp(b + 18, "fl32", 4) == 0 || std::memcmp(b + 18, "fl64", 4) == 0) r.tag = 3;
            if (std::memcmp(b + 18, "sowt", 4) == 0) r.tag = TAG_SOWT;
          }
          const uint64_t bytes = (uint64_t(r.bits) + 7) / 8;
          r.align = uint16_t(bytes * r.channels);
          data_size = uint64_t(get_u32be(b + 2)) * bytes * r.channels;
        } else if (std::memcmp(ch, "SSND", 4) == 0 && got >= 4) {
          data_offset = uint64_t(get_u32be(b)) + pos + 16;
        } else if (std::memcmp(ch, "INST", 4) == 0 && got >= 2) {
          r.root = b[0];
          r.fine_tune = int8_t(b[1]);
          if (size >= 16 && got >= 14) {
            play_mode = get_u16be(b + 8);
            begin_id = get_i16be(b + 10);
            end_id = get_i16be(b + 12);
          }
        } else if (std::memcmp(ch, "MARK", 4) == 0) {
          // The body as declared, but never more than the file holds nor more
          // than 250 markers with the longest names can fill.
          constexpr uint64_t most_markers_bytes = 2 + 250 * (6 + 256);
          std::vector<uint8_t> m;
          src->read_clamped(body, std::min(size, most_markers_bytes), m);
          if (m.size() >= 2) {
            const size_t count = std::min<size_t>(get_u16be(m.data()), 250);
            size_t p = 2;
            for (size_t k = 0; k < count && p + 7 <= m.size(); ++k) {
              markers.emplace_back(get_i16be(&m[p]), get_u32be(&m[p + 2]));
              size_t text = 1 + size_t(m[p + 6]);
              p += 6 + text + (text & 1);
            }
          }
        }
        pos = body + even(size);
      }
      bound_data(r, data_offset, data_size, file_size);
    }
  }
  if (r.tag > 3 && !in.show_compressed) return ProbeResult{};
  if (play_mode > 0) {
    r.loop = 1;
    for (const auto& [id, position] : markers) {
      if (id == begin_id) { r.loop_start = position; break; }
    }
    for (const auto& [id, position] : markers) {
      if (id == end_id) { r.loop_end = position; break; }
    }
  }
  if (!recognised) return finish(r, not_recognised_text(in, TEXT_NOT_AIFF_FILE), 4);
  return finish(r, in.name, pcm_icon(r.tag, r.channels, r.bits));
}

ProbeResult ProbeOgg(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.root = 60;
  bool recognised = false;
  if (auto src = FileSource::open(path)) {
    uint8_t h[256];
    if (src->read_exact(0, h, sizeof h) && std::memcmp(h, "OggS", 4) == 0) {
      recognised = true;
      r.kind = KIND_OGG;
      // The identification header follows the first page's segment table;
      // its fields are taken only when it really is a Vorbis header.
      const size_t packet = 27 + size_t(h[26]);
      if (packet + 16 <= sizeof h && h[packet] == 1 && std::memcmp(h + packet + 1, "vorbis", 6) == 0) {
        r.channels = h[packet + 11];
        r.rate = get_u32le(h + packet + 12);
      }
    }
  }
  if (!recognised) return finish(r, not_recognised_text(in, TEXT_NOT_WAVE_FILE), 4);
  return finish(r, in.name, 17);
}

ProbeResult ProbeRaw(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  uint8_t h[150];
  auto src = FileSource::open(path);
  if (!src || !src->read_exact(0, h, sizeof h))
    return finish(r, not_recognised_text(in, TEXT_NOT_WAVE_FILE), 4);

  const int64_t file_size = int64_t(std::min<uint64_t>(src->size(), uint64_t(INT64_MAX / 4)));
  const uint32_t flag_rate = h[1] == 0 ? 22050 : 44100;
  const uint32_t header_rate = get_u16le(h + 138);
  const uint32_t rate = header_rate != 0 ? header_rate : flag_rate;
  const int64_t words = get_u32le(h + 26);
  int64_t start = get_u32le(h + 30);
  const int64_t loop_marker = get_u32le(h + 38);
  const int64_t loop_length = get_u32le(h + 44);
  if (words < start) start = 0;

  // Signed 64-bit throughout, so no header value can wrap the offset.
  int64_t offset = std::max<int64_t>(file_size - 2 * words, 150) + 2 * start;
  offset = std::min(offset, file_size);
  const int64_t size = std::min(2 * words, file_size - offset);
  r.data_offset = clamp_u32_signed(offset);
  r.data_size = clamp_u32_signed(size);
  r.loop_start = clamp_u32_signed(std::max<int64_t>(loop_marker - loop_length - start, 0));
  r.loop_end = clamp_u32_signed(std::min(std::max<int64_t>(loop_marker - start, 0), words));
  r.loop = h[16] > 0 && (h[19] == 0 || h[19] == 1) ? 1 : 0;
  r.root = uint16_t(h[2] & 0x7f);

  long tune = std::lround(double(h[20]) * 100.0 / 256.0) + 100L * int8_t(h[21]);
  if (flag_rate != rate) tune += std::lround(1200.0 * std::log2(double(flag_rate) / double(rate)));
  r.fine_tune = int16_t(tune);
  r.kind = KIND_RAW_S;
  r.tag = 1;
  r.channels = 1;
  r.align = 2;
  r.bits = 16;
  r.rate = rate;
  return finish(r, in.name, 20);
}

ProbeResult ProbeFlac(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.kind = KIND_FLAC;
  r.data_offset = 44;
  r.data_size = 44;
  r.root = 60;
  std::vector<uint8_t> head(8448, 0);
  size_t got = 0;
  if (auto src = FileSource::open(path)) got = src->read_at(0, head.data(), 8192);
  // A stream without a readable STREAMINFO keeps the defaults, so the record
  // never carries a zero channel count or block align.
  if (got > 0 && flac.read_info(nullptr, head.data(), got) && flac.channels() > 0 && flac.bits() > 0) {
    r.rate = flac.rate();
    r.channels = flac.channels();
    r.bits = flac.bits();
    r.align = flac.block_align();
  }
  return finish(r, name_without_extension(in.name), 32);
}

ProbeResult ProbeTripleDat(const ProbeInputs& in) {
  const std::string& path = in.path;
  WaveRecord r;
  r.index = uint16_t(in.index);
  r.kind = KIND_TRIPLEDAT;
  r.root = 60;
  const bool mono = lower_extension(path) == ".tdm";
  r.channels = mono ? 1 : 2;
  // Two bytes a frame for mono: the frame count the bank builder derives
  // from the block align must match the data.
  r.align = mono ? 2 : 4;
  if (auto src = FileSource::open(path)) r.data_size = clamp_u32(src->size());
  return finish(r, name_without_extension(in.name), mono ? 67 : 33);
}

}  // namespace vrlp::formats
